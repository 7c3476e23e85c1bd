// TMDMap: reading the maps of a form (mdmap elements, map text) and queueing
// one update per master row while the store saves, deletes or cancels.
#include "transaction/uMDMap.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "base/uXmlRead.h"
#include "database/uDBManager.h"
#include "database/uDateText.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlNames.h"
#include "structure/uStructDef.h"
#include "transaction/uStoreText.h"

namespace qv {

namespace {

// Turns the maps of a form into definitions, then folds every detail row into queued updates of
// master rows. LoadDef must come first, and GetFieldData and GetRowCount must be set before
// anything is queued. SubmitDef and DeleteRow set def and positive, which BuildLocateKeys,
// QueueRow and Apply then read as shared state. Each field read goes through the single FieldData
// buffer, so a value is valid only until the next ReadField. Rows with the same key text share one
// entry of datalist, which holds net changes and not master totals; nothing here writes a master
// row.
constexpr char kRemovedMark[] = "~@*";


// The text after the first "." trimmed, or the whole text.
std::string BareTable(const std::string& table) {
  // "dbo.ordhdr" gives "ordhdr"; a name without a dot comes back as it is, untrimmed.
  const size_t dot = table.find('.');
  return dot == std::string::npos ? table : Trim(std::string_view(table).substr(dot + 1));
}

// Apply puts the three-character mark before a Highest or Lowest candidate that came from a
// removed row. It must come off before comparing: "~@*50" reads as "50".
std::string Unmarked(const std::string& v) {
  return v.rfind(kRemovedMark, 0) == 0 ? v.substr(3) : v;
}

// An empty target gives '\0', which matches no kind, so Apply passes over it.
char Kind(const std::string& target) { return target.empty() ? '\0' : target[0]; }

std::string LetterOf(qv::sql::FieldKind kind) {
  if (kind == qv::sql::FieldKind::Numeric) return "n";
  if (kind == qv::sql::FieldKind::DateTime) return "d";
  return "c";
}

}  // namespace

TMDMap::TMDMap() : FieldData(std::make_unique<TFieldData>()) {}

TMDMap::~TMDMap() {
  // The queue goes first, then the datasets that were opened. Dataset creates them on first use,
  // so some may still be null.
  ClearDataList();
  for (auto* ds : {&QUAL, &QUA, &w, &QTree, &QMaxMin, &QUS})
    if (*ds) (*ds)->close();
}

// ---- Shared helpers

TDBManager& TMDMap::dbm() const {
  // sdef stays null until LoadDef has run, so a call made too early raises here instead of
  // following a null pointer.
  if (!sdef || !sdef->qvprovider || !sdef->qvprovider->dbm)
    throw QvException("The master-detail maps have no database connection");
  return *sdef->qvprovider->dbm;
}

TGeneralFunctions& TMDMap::gf() const { return dbm().gf; }

const std::string& TMDMap::DbType() const {
  TDBManager& m = dbm();
  return m.Connection ? m.Connection->DbType : m.gf.dbase;
}

std::string TMDMap::DummyDate() const {
  // The report service never posts; its build reads empty dates as this text.
  if (gf().CallService == "NexoIViewRest") return "01/01/1900";
  return gf().DummyDate;
}

void TMDMap::Trace(const std::string& text) const {
  // The whole chain is tested because gf() itself raises when there is no connection, and tracing
  // must not replace the error being traced.
  if (sdef && sdef->qvprovider && sdef->qvprovider->dbm && gf().DoDebug.Active())
    gf().DoDebug.Msg(text);
}

TXDS& TMDMap::Dataset(std::unique_ptr<TXDS>& ds) {
  if (!ds) ds = dbm().GetXDS();
  // A dataset is reused between queries, so it is closed before it gets new SQL. The loading
  // queries all share w: each must finish with its result before calling another helper that uses
  // w.
  ds->close();
  return *ds;
}

double TMDMap::Number(const std::string& text) const { return gf().strtofloatz(text); }

std::string TMDMap::FixedText(double value, int decimals) {
  if (decimals < 0) decimals = 0;
  char buffer[400];
  // Fifteen significant digits first, then the decimals.
  std::snprintf(buffer, sizeof buffer, "%.14e", value);
  // Reading back 15 significant digits drops the binary noise of sums: 1.1 + 2.2 is held as
  // 3.3000000000000003 and becomes 3.3 before the decimals are cut.
  const double rounded = std::strtod(buffer, nullptr);
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, rounded);
  std::string text = buffer;
  // A result that rounds to zero loses its sign: "-0.00" becomes "0.00", while "-0.01" holds
  // another digit and keeps it.
  if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  return text;
}

std::string TMDMap::SqlLiteral(const std::string& value, const std::string& letter,
                               const std::string& field) const {
  if (letter == "n") {
    // Thousands separators are taken out first, so "1,250.50" is read as 1250.50.
    const std::string plain = Trim(gf().RemoveCommas(value));
    double number = 0;
    // A number that parses but is infinite or not a number is refused too, as it has no SQL
    // literal.
    if (!TryTextToFloat(plain, number) || !std::isfinite(number))
      throw QvException("Invalid number \"" + value + "\" in field " + field +
                        " of a master-detail map");
    // Text that is already a plain decimal is carried on as text; only other spellings are
    // rendered from the double.
    return IsDecimalNumberText(plain) ? LoadedNumberText(plain) : FloatToFixedText(number);
  }
  if (letter == "d") {
    // An empty date becomes the dummy date, so a date column gets a literal and not an empty text.
    // CompareValues reads empty dates the same way, which keeps both in step.
    const std::string text = Trim(value).empty() ? DummyDate() : Trim(value);
    TDateTime date = 0;
    if (!TryStrToDateTime(text, gf().ShortDateFormat, &date) && !ParseDriverDateTime(text, &date))
      throw QvException("Invalid date \"" + value + "\" in field " + field +
                        " of a master-detail map");
    return gf().FindAndReplace(gf().DbDateString, ":value",
                               TGeneralFunctions::ConvertToDBDateValue(DbType(), date));
  }
  return QuotedSqlText(DbType(), value);
}

double TMDMap::CompareValues(const std::string& a, const std::string& b,
                             const std::string& letter) const {
  // Only the sign of the result has a fixed meaning: numbers and dates return their difference,
  // texts return -1, 0 or 1.
  if (letter == "n") return Number(a) - Number(b);
  if (letter == "d") {
    const auto read = [&](const std::string& v) {
      const std::string text = Trim(v).empty() ? DummyDate() : Trim(v);
      TDateTime date = 0;
      if (!TryStrToDateTime(text, gf().ShortDateFormat, &date) &&
          !ParseDriverDateTime(text, &date))
        throw QvException("'" + v + "' is not a valid date");
      return date;
    };
    return read(a) - read(b);
  }
  // Texts compare character by character, so "10" sorts before "9"; numeric columns need the
  // letter "n" to compare by size.
  return a < b ? -1 : (a == b ? 0 : 1);
}

// ---- Loading

std::string TMDMap::GetOperator(const std::string& word) const {
  if (word == "Add") return "+";
  if (word == "Less") return "-";
  if (word == "Highest") return ">";
  if (word == "Lowest") return "<";
  // "^" and "!" exist only while loading; SetAutoIncDec turns both into "+" entries.
  if (word == "Inc") return "^";
  if (word == "Dec") return "!";
  if (word == "Replace") return "*";
  return "";
}

int TMDMap::GetSourceFrame(pugi::xml_node element) {
  const std::string word = ChildText(element, "a9");
  // Inc and Dec take no detail field, so a missing one is an error only for the other operators.
  const bool incDec = word == "Inc" || word == "Dec";
  pFld detail = nullptr;
  if (!incDec) {
    detail = sdef->GetField(LowerCase(ChildText(element, "a5")));
    if (!detail) throw QvException("DetailField of MdMap does not exist");
  }
  pFld search = sdef->GetField(LowerCase(ChildText(element, "a7")));
  if (!search) throw QvException("DetailSearchField of MdMap does not exist");
  pFld control = nullptr;
  const std::string ctrl = LowerCase(ChildText(element, "a11"));
  if (!ctrl.empty()) {
    control = sdef->GetField(ctrl);
    if (!control) throw QvException("ControlField of MdMap does not exist");
  }
  // The first grid field among detail, search and control decides the frame, because its rows are
  // the ones to walk. Without a grid field the detail field's frame is used, or frame 1 for Inc
  // and Dec.
  for (pFld f : {detail, search, control})
    if (f && f->AsGrid) return f->FrameNo;
  return detail ? detail->FrameNo : 1;
}

pDef TMDMap::FindDef(const std::string& table, const std::string& transid,
                     const std::string& ctrl, const std::string& key, const std::string& src) {
  for (const auto& d : defs) {
    if (d->Table != table || d->Transid != transid || d->ControlField != ctrl) continue;
    // Key and source must match in the same entry. Elements that find their master row the same
    // way then share one definition, and LoadElementMap adds just their value entry to it.
    for (size_t i = 0; i < d->target.size(); ++i)
      if (d->target[i] == key && d->source[i] == src) return d.get();
  }
  return nullptr;
}

std::string TMDMap::GetColumnType(const std::string& table, const std::string& column) {
  const std::string cacheKey = LowerCase(table + "." + column);
  // Only successful reads are cached, since a failing query leaves before the entry is stored. The
  // next element that needs the column asks the database again.
  if (auto hit = columnTypes_.find(cacheKey); hit != columnTypes_.end()) return hit->second;
  TXDS& q = Dataset(w);
  // The query is run for the type of its column, not for its rows, and relies on the table having
  // a key column named after it: "ordhdr" is filtered on ordhdrid=0.
  q.SetSqlText("select " + column + " from " + table + " where " + BareTable(table) + "id=0");
  // A failure must not end the caller's transaction on PostgreSQL.
  dbm().Connection->UnderSavepoint([&] { q.open(); });
  const std::string letter = LetterOf(q.Fields(0).DataType());
  q.close();
  columnTypes_[cacheKey] = letter;
  return letter;
}

std::string TMDMap::GetSchemaPrefix(const std::string& formId) {
  TXDS& q = Dataset(w);
  q.SetSqlText("select distinct(schemaname) from qvschema where " + gf().SQLLower +
               "(transid)=" + QuotedSqlText(DbType(), formId));
  std::string error;
  // LoadDef catches the exception raised below and carries on with the next element. Unrunnable is
  // what outlives it, so the reason is still known when the updates are due.
  if (!dbm().TryUnderSavepoint([&] { q.open(); }, &error)) {
    // Without the schema table no map of the form can be placed: the save
    // must fail rather than commit without its postings.
    Unrunnable = "The master-detail maps of form " + LowerCase(sdef ? sdef->Transid : formId) +
                 " cannot run: the platform table qvschema cannot be read (" + error + ")";
    throw QvException(Unrunnable);
  }
  std::string prefix;
  // No row, or a blank schema name, means no prefix; otherwise the dot is included, so callers can
  // put the prefix straight before a table name.
  if (!q.isempty()) {
    const std::string name = Trim(q.Fields(0).AsString());
    if (!name.empty()) prefix = name + ".";
  }
  q.close();
  return prefix;
}

void TMDMap::LoadElementMap(pugi::xml_node element) {
  // Everything that can fail comes first, so that a failing element adds nothing.
  const int frame = GetSourceFrame(element);
  std::string table = LowerCase(ChildText(element, "a8"));
  CompanyName = GetSchemaPrefix(LowerCase(ChildText(element, "a3")));
  // The schema found for the form takes the place of one written in the map. Keeping both would
  // give a name with two prefixes.
  if (!CompanyName.empty() && table.find('.') != std::string::npos) table = BareTable(table);
  std::string key = LowerCase(ChildText(element, "a6"));
  // "default" stands for the table's own id column: table "ordhdr" gives ordhdrid.
  if (key == "default") key = BareTable(table) + "id";
  const std::string keyColumn = key;
  key = "@" + key;
  const std::string src = LowerCase(ChildText(element, "a7"));
  const std::string ctrl = LowerCase(ChildText(element, "a11"));
  const std::string decText = Trim(ChildText(element, "a14"));
  const int dec = decText.empty() ? 0 : TextToInt(decText);
  const std::string transid = LowerCase(sdef->Transid);
  const std::string valueColumn = LowerCase(ChildText(element, "a4"));
  const std::string keyType = GetColumnType(CompanyName + table, keyColumn);
  const std::string valueType = GetColumnType(CompanyName + table, valueColumn);

  // An element that joins an existing definition brings only entries; the flags and the frame stay
  // those of the element that created it.
  pDef d = FindDef(table, transid, ctrl, key, src);
  if (!d) {
    auto made = std::make_unique<TDef>();
    made->Transid = transid;
    made->Table = table;
    made->CompanyName = CompanyName;
    made->ControlField = ctrl;
    made->Tree = ChildText(element, "a10") == std::string("True");
    made->InitOnDel = ChildText(element, "a13") == std::string("True");
    made->SourceFrame = frame;
    made->PostOnApprove = LowerCase(ChildText(element, "a17")) == "true";
    made->PostOnReject = LowerCase(ChildText(element, "a18")) == "true";
    d = made.get();
    defs.push_back(std::move(made));
  }
  bool hasKey = false;
  for (size_t i = 0; i < d->source.size(); ++i)
    if (d->source[i] == src) {
      hasKey = d->target[i] == key;
      break;
    }
  // The four lists are parallel and must grow together, one type letter per entry, because
  // everything later reads them by one index.
  const auto add = [&](const std::string& target, const std::string& source,
                       const std::string& type) {
    d->target.push_back(target);
    d->source.push_back(source);
    d->decs.push_back(std::to_string(dec));
    d->TargetTypes += type;
  };
  if (!hasKey) add(key, src, keyType);
  add(GetOperator(ChildText(element, "a9")) + valueColumn, LowerCase(ChildText(element, "a5")),
      valueType);
  // The entry just added is the last one. Its "^" or "!" must be rewritten here, as Apply has no
  // case for either.
  SetAutoIncDec(*d, d->target.size() - 1);
}

void TMDMap::SplitMapLine(const std::string& line, std::string& key, std::string& value) {
  // Only the first "=" splits, so "a=b=c" gives key "a" and value "b=c". A line without one
  // raises.
  const size_t eq = line.find('=');
  if (eq == std::string::npos) throw QvException("Improper Map definition" + line);
  key = Trim(std::string_view(line).substr(0, eq));
  value = Trim(std::string_view(line).substr(eq + 1));
  if (value.size() > 100) value.resize(100);
}

void TMDMap::SetAutoIncDec(TDef& d, size_t i) {
  std::string& t = d.target[i];
  if (Kind(t) == '^') {
    // Counting becomes plain addition from a reserved source name. Its value is asked for through
    // GetFieldData like that of a field, so the value source has to answer to both names.
    t[0] = '+';
    d.source[i] = "__autoinc";
  } else if (Kind(t) == '!') {
    t[0] = '+';
    d.source[i] = "__autodec";
  }
}

void TMDMap::ParseMapLine(TDef& d, const std::string& line) {
  std::string key, value;
  SplitMapLine(line, key, value);
  const bool yes = LowerCase(value) == "true";
  // Setting names are matched exactly, case included. Any other key is taken as an entry, with its
  // kind in the first character, as in "+balance".
  if (key == "transid") d.Transid = LowerCase(value);
  else if (key == "sourceframe") d.SourceFrame = TextToInt(value);
  else if (key == "tablename") d.Table = value;
  else if (key == "mastertransid") return;
  else if (key == "controlfield") d.ControlField = value;
  else if (key == "append") d.Append = yes;
  else if (key == "treeupdate") d.Tree = yes;
  else if (key == "treetable") d.TreeTable = value;
  else if (key == "treelink") d.TreeLink = value;
  else if (key == "initondel") d.InitOnDel = yes;
  else {
    const std::string src = TGeneralFunctions::GetNthString(value, 1);
    const std::string decText = Trim(TGeneralFunctions::GetNthString(value, 2));
    int dec = 0;
    if (SameText(decText, "_currdecimal")) dec = gf()._CurrDecimal;
    else if (!decText.empty()) dec = TextToInt(decText);
    d.target.push_back(key);
    d.source.push_back(src);
    d.decs.push_back(std::to_string(dec));
    // No type letter is added here, because the table may be named on a later line; SetTargetTypes
    // fills all letters once the map is complete.
    SetAutoIncDec(d, d.target.size() - 1);
  }
}

void TMDMap::SetTargetTypes(TDef& d) {
  d.TargetTypes.clear();
  if (d.target.empty()) return;
  TXDS& q = Dataset(w);
  // The first entry's column serves as the filter, with its kind character cut off by substr(1).
  // All columns are selected so that one query gives the type of every target.
  q.SetSqlText("select * from " + d.CompanyName + d.Table + " where " + d.target[0].substr(1) +
               "=:v");
  const auto attempt = [&](const std::string& v, const char* type) {
    q.AssignParam(0, v, type);
    dbm().Connection->UnderSavepoint([&] { q.open(); });
  };
  const auto logged = [&](const std::exception& e) {
    gf().DoDebug.Log(gf().Qvp_logstr + "\\uMDMap\\SetTargetTypes - " + e.what());
  };
  // The type of the filter column is not known yet, so the parameter is tried as text, then as a
  // number, then as a date. Each try has its own savepoint, so a refused one does not spoil the
  // next; a failure of the third goes to the caller.
  try {
    attempt("", "c");
  } catch (const std::exception& e) {
    logged(e);
    try {
      attempt("0", "n");
    } catch (const std::exception& e2) {
      logged(e2);
      attempt(DummyDate(), "d");
    }
  }
  for (const std::string& t : d.target) {
    const std::string column = t.substr(1);
    const auto f = q.findfield(Trim(column));
    if (!f) throw QvException("Column " + column + " not found in " + d.CompanyName + d.Table);
    d.TargetTypes += LetterOf(f->DataType());
  }
  q.close();
}

void TMDMap::LoadMapText(const std::vector<std::string>& lines) {
  TDef* open = nullptr;
  const auto close = [&] {
    if (open) SetTargetTypes(*open);
    open = nullptr;
  };
  for (const std::string& raw : lines) {
    const std::string line = Trim(raw);
    if (line.empty() || line.rfind("//", 0) == 0) continue;
    // Any line starting with "{" ends the open map. The same line is then tested as a header, so a
    // different block closes the map and its lines are skipped until the next "{mdmap".
    if (open && line[0] == '{') close();
    if (!open) {
      if (line.compare(0, 6, "{mdmap") != 0) continue;
      auto made = std::make_unique<TDef>();
      made->PostOnApprove = map && LowerCase(ChildText(map, "a17")) == "true";
      made->PostOnReject = map && LowerCase(ChildText(map, "a18")) == "true";
      open = made.get();
      defs.push_back(std::move(made));
      continue;
    }
    ParseMapLine(*open, line);
  }
  // The last map has no header after it to close it, so its types are read here.
  close();
}

void TMDMap::LoadDef(TStructDef* pStruct) {
  sdef = pStruct;
  if (!sdef) return;
  if (sdef->XML()) {
    for (pugi::xml_node element : sdef->XML()->document_element().children()) {
      if (std::string_view(element.attribute("cat").value()) != "mdmap") continue;
      map = element;
      const size_t before = defs.size();
      try {
        // "False" marks a map given by separate child elements; otherwise the map is the text in
        // a15.
        if (ChildText(element, "a16") == std::string("False")) {
          LoadElementMap(element);
          continue;
        }
        pugi::xml_node text = element.child("a15");
        if (!text) continue;
        std::vector<std::string> lines;
        for (pugi::xml_node n : text.children()) {
          const std::string value = n.type() == pugi::node_element ? n.child_value() : n.value();
          for (const std::string& line : SplitAt(value, '\n')) lines.push_back(line);
        }
        std::string joined;
        for (const std::string& l : lines) joined += l;
        if (Trim(joined).empty()) continue;
        // The added header makes LoadMapText open a definition at once. If the text has a header
        // of its own, this first definition closes with no targets and SetTargetTypes runs no
        // query for it.
        lines.insert(lines.begin(), "{mdmap}");
        LoadMapText(lines);
      } catch (const std::exception& e) {
        // Map text can hold several maps, and some may already be in defs when a later one fails.
        // Cutting back to the earlier size removes them all.
        defs.resize(before);
        Trace(std::string("LoadDef - ") + e.what());
      }
    }
  }
  LoadMapText(sdef->ExprSetList.Items());
}

// ---- Queueing

void TMDMap::ReadField(const std::string& name, int r) {
  *FieldData = TFieldData();
  // FieldData has just been reset, so parts that the callback leaves out read as empty or 0 and
  // not as those of the previous field.
  if (!GetFieldData) throw QvException("The master-detail maps have no value source");
  GetFieldData(name, r, FieldData.get());
}

void TMDMap::Submit(const std::string& Transid, bool Delete) {
  const std::string form = LowerCase(Transid);
  for (const auto& d : defs) {
    if (d->Transid != form) continue;
    InitOld = false;
    // Without an active workflow every map of the form posts. With one, a map flagged for approval
    // or rejection waits for the matching WorkFlow: under "" it is skipped, under "approve" a
    // PostOnApprove map posts.
    bool posts = !HasWorkFlow || (!d->PostOnApprove && !d->PostOnReject);
    if (!posts && ((d->PostOnApprove && WorkFlow == "approve") ||
                   (d->PostOnReject && WorkFlow == "reject"))) {
      posts = true;
      // With InitOld set the old value is ignored. A row changed from 5 to 8 then posts 8 on
      // approval and not the difference of 3.
      InitOld = SetInitOld;
    }
    if (posts) SubmitDef(*d, Delete);
  }
}

void TMDMap::SubmitOnApprove(const std::string& transid, bool Delete) {
  const std::string form = LowerCase(transid);
  for (const auto& d : defs) {
    // Maps with neither flag are left out here; they belong to Submit.
    if (d->Transid != form || (!d->PostOnApprove && !d->PostOnReject)) continue;
    InitOld = false;
    if ((d->PostOnApprove && WorkFlow == "approve") || (d->PostOnReject && WorkFlow == "reject")) {
      InitOld = SetInitOld;
      SubmitDef(*d, Delete);
    }
  }
}

void TMDMap::SubmitDef(TDef& d, bool Delete) {
  def = &d;
  if (!GetRowCount) throw QvException("The master-detail maps have no value source");
  const int rows = GetRowCount(d.SourceFrame);
  for (int r = 1; r <= rows; ++r) {
    // QueueRow can switch positive off when a control field turns to "f", so the direction is set
    // again for each row.
    positive = !Delete;
    std::string newKey, oldKey;
    BuildLocateKeys(r, newKey, oldKey);
    if (newKey.empty() && oldKey.empty()) continue;
    // An old key exists only when the row moved to another master row. If its quantity also went
    // from 5 to 8, an Add entry gives the new master row +8 and the old one -5.
    LinkChanged = !oldKey.empty();
    QueueRow(newKey, r);
    positive = !Delete;
    if (!oldKey.empty()) {
      positive = false;
      QueueRow(oldKey, r);
    }
  }
  // DeleteRow and Apply read the same flag, so the last row's state must not stay behind.
  LinkChanged = false;
}

void TMDMap::DeleteRow(const std::string& transid, int FrameNo, int RowNo) {
  const std::string form = LowerCase(transid);
  for (const auto& d : defs) {
    if (d->Transid != form || d->SourceFrame != FrameNo) continue;
    def = d.get();
    // With positive off, the keys come from the stored old values and no old key is built, so one
    // key is enough.
    positive = false;
    InitOld = LinkChanged = false;
    std::string newKey, oldKey;
    BuildLocateKeys(RowNo, newKey, oldKey);
    if (!newKey.empty()) QueueRow(newKey, RowNo);
  }
}

void TMDMap::BuildLocateKeys(int r, std::string& newKey, std::string& oldKey) {
  // The leading blank lets the duplicate test find the first term as well, as it looks for the
  // term between two blanks.
  std::string newCond = " ", oldCond = " ";
  bool moved = false;
  const auto append = [](std::string& cond, const std::string& col, const std::string& lit) {
    const std::string term = col + "=" + lit;
    if (cond.find(" " + term + " ") == std::string::npos) cond += term + " and ";
  };
  for (size_t i = 0; i < def->target.size(); ++i) {
    if (Kind(def->target[i]) != '@') continue;
    const std::string col = LowerCase(def->target[i].substr(1));
    const std::string t(1, i < def->TargetTypes.size() ? def->TargetTypes[i] : 'c');
    ReadField(def->source[i], r);
    const TFieldData& fd = *FieldData;
    std::string nv, ov;
    // A text field that feeds a numeric key holds a picked record, so the record's id is the key
    // and not its text. An old id of 0 means nothing was picked before.
    if (fd.datatype == "c" && t == "n") {
      if (positive) {
        nv = IdText(fd.id);
        ov = fd.oldid == 0 ? "" : IdText(fd.oldid);
      } else {
        nv = fd.oldid == 0 ? "" : IdText(fd.oldid);
      }
    } else if (positive) {
      nv = fd.Value;
      ov = fd.OldValue;
    } else {
      nv = fd.OldValue;
    }
    if (nv.empty() && ov.empty()) continue;
    const auto literal = [&](const std::string& v) -> std::string {
      std::string lit = SqlLiteral(v, t, def->source[i]);
      // A zero in a numeric key refers to no master row, so its condition is dropped. When no
      // condition is left, the key stays empty and the row is skipped.
      if (t == "n" && lit == "0") lit.clear();
      return lit;
    };
    const std::string nl = literal(nv);
    // An empty old value names no earlier master row (a new row has none).
    const std::string ol = ov.empty() ? std::string() : literal(ov);
    if (!nl.empty()) append(newCond, col, nl);
    if (!ol.empty() && ol != nl) {
      append(oldCond, col, ol);
      moved = true;
    } else if (!nl.empty()) {
      // An unchanged key part goes into the old key too, to keep it complete: item A moved from
      // store 1 to store 2 needs item=A in both keys.
      append(oldCond, col, nl);
    }
  }
  const std::string head = LowerCase(def->CompanyName + Trim(def->Table)) + " where ";
  // The last five characters are the trailing " and ". Only table and column names are
  // lower-cased, since changing the case of a literal could name another master row.
  newKey = newCond.size() > 1 ? head + newCond.substr(0, newCond.size() - 5) : std::string();
  oldKey = moved && oldCond.size() > 1 ? head + oldCond.substr(0, oldCond.size() - 5)
                                       : std::string();
}

pData TMDMap::FindData(const std::string& key) const {
  // The key is compared as text, so two rows meet in one update only if their literals are spelled
  // alike.
  for (const auto& d : datalist)
    if (d->SQLString == key) return d.get();
  return nullptr;
}

void TMDMap::QueueRow(const std::string& key, int r) {
  ControlChanged = false;
  if (!def->ControlField.empty()) {
    ReadField(def->ControlField, r);
    const std::string value = LowerCase(FieldData->Value);
    const std::string old = LowerCase(FieldData->OldValue);
    if (positive) {
      // Anything but "f" lets the row post, an empty value included. If the control value has just
      // changed, Apply brings in the whole value, not just the difference.
      if (value != "f") {
        // The row was posted before and is now switched off, so its old value is taken back. An
        // empty old control marks a row with nothing to reverse, and for a moved row SubmitDef
        // reverses the old master row itself.
        ControlChanged = value != old;
      } else if (!LinkChanged && old != "f" && !old.empty()) {
        positive = false;
        ControlChanged = true;
      } else {
        return;
      }
    } else if (old == "f") {
      // A row whose stored control was "f" had not been posted, so there is nothing to reverse.
      return;
    }
  }
  pData u = FindData(key);
  if (!u) {
    auto made = std::make_unique<TData>();
    made->SQLString = key;
    made->table = def->Table;
    made->TargetTypes = def->TargetTypes;
    // The lists are copied, not referenced, because FindOrAddEntry extends them when another
    // definition reaches the same master row.
    made->target = def->target;
    made->source = def->source;
    made->decs = def->decs;
    made->value.assign(def->target.size(), "");
    made->detail.assign(def->target.size(), "");
    made->Append = def->Append;
    made->Positive = positive;
    made->def = def;
    u = made.get();
    datalist.push_back(std::move(made));
  }
  data = u;
  if (positive) ApplyPositive(*u, r);
  else ApplyNegative(*u, r);
}

size_t TMDMap::FindOrAddEntry(TData& u, size_t i) {
  // Target and source must both match: two "+balance" entries fed by different fields keep
  // separate sums.
  for (size_t b = 0; b < u.target.size(); ++b)
    if (u.target[b] == def->target[i] && u.source[b] == def->source[i]) return b;
  u.target.push_back(def->target[i]);
  u.source.push_back(def->source[i]);
  u.decs.push_back(def->decs[i]);
  u.value.emplace_back();
  u.detail.emplace_back();
  u.TargetTypes += i < def->TargetTypes.size() ? def->TargetTypes[i] : 'c';
  return u.target.size() - 1;
}

void TMDMap::ApplyPositive(TData& u, int r) { Apply(u, r, true); }
void TMDMap::ApplyNegative(TData& u, int r) { Apply(u, r, false); }

void TMDMap::Apply(TData& u, int r, bool adding) {
  for (size_t i = 0; i < def->target.size(); ++i) {
    const size_t b = FindOrAddEntry(u, i);
    ReadField(def->source[i], r);
    const TFieldData& fd = *FieldData;
    if (!fd.table.empty()) u.detail[b] = fd.table;
    const std::string& V = fd.Value;
    // A row new to this master row brings its whole value.
    const std::string O =
        adding && (ControlChanged || LinkChanged || InitOld) ? std::string() : fd.OldValue;
    const std::string t(1, u.TargetTypes[b]);
    // The mark is removed so that a value left by a removed row can be compared with the next
    // candidate.
    const std::string cur = Unmarked(u.value[b]);
    const int d = std::atoi(u.decs[b].c_str());
    const bool pickedKey = fd.datatype == "c" && t == "n";
    std::string& value = u.value[b];
    switch (Kind(def->target[i])) {
      case '@':
        if (adding) value = pickedKey ? IdText(fd.id) : V;
        else value = pickedKey ? IdText(fd.oldid) : O;
        break;
      case '+':
        // The entry collects the net change. With "10.00" queued and a row going from 5 to 8, the
        // result is "13.00"; removing a row that held 5 gives "5.00".
        value = FixedText(Number(cur) + (adding ? Number(V) : 0) - Number(O), d);
        break;
      case '-':
        // The mirror of Add: from "10.00", a row going from 5 to 8 gives "7.00".
        value = FixedText(Number(cur) - (adding ? Number(V) : 0) + Number(O), d);
        break;
      case '>':
      case '<': {
        const std::string& candidate = adding ? V : O;
        const double order = cur.empty() ? 0 : CompareValues(candidate, cur, t);
        const bool better = cur.empty() || (Kind(def->target[i]) == '>' ? order > 0 : order < 0);
        // A tie keeps the queued value. For Highest with "5" queued, a saved 8 stores "8" and a
        // removed 8 stores "~@*8", which shows that the best value is going away.
        if (better) value = adding ? candidate : kRemovedMark + candidate;
        break;
      }
      case '*':
        // The last row queued wins. On removal the column is emptied only if InitOnDel asks for
        // it; otherwise NoChange holds back the Replace entries of the whole update, not of this
        // entry alone.
        if (adding) {
          value = V;
        } else if (def->InitOnDel) {
          value.clear();
          u.NoChange = false;
        } else {
          u.NoChange = true;
        }
        break;
      default:
        break;
    }
  }
}

void TMDMap::ClearDataList() {
  datalist.clear();
  // Both pointers can refer to entries of the queue, so they are cleared along with it.
  data = sdata = nullptr;
}

}  // namespace qv
