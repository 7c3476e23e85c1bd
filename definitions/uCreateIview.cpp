// A new report from its SQL as definition XML.
#include "definitions/uCreateIview.h"

#include <algorithm>
#include <vector>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "definitions/uDefinitionNames.h"
#include "definitions/uDesignRows.h"
#include "definitions/uIViewTables.h"
#include "definitions/uReportParamTypes.h"
#include "definitions/uReportPublishing.h"
#include "definitions/uiViewXML.h"
#include "foundation/uClientText.h"
#include "foundation/uCommaText.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "metadata/uXmlText.h"
#include "platform/sql/SqlTypes.h"

namespace qv {

// Writes a start message when built and an end message when destroyed, so a method that holds one
// as a local gets its end line on every way out, an exception included. It keeps only a reference
// to gf, which must outlive it.
struct TCreateIview::TModule {
  TModule(TGeneralFunctions& g, std::string n) : gf(g), name(std::move(n)) {
    gf.DoDebug.Msg(name + " module starts");
  }
  ~TModule() { gf.DoDebug.Msg(name + " module ends"); }
  TGeneralFunctions& gf;
  std::string name;
};

// Splits at commas outside double quotes and drops the quotes themselves: a,"b,c" gives a and b,c.
// Empty text gives no items, but a trailing comma gives a last empty one, so "a," yields two.
// After an unpaired quote the rest of the text stays one item.
std::vector<std::string> CommaItems(const std::string& text) {
  std::vector<std::string> items;
  std::string item;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    else if (c == ',' && !quoted) items.push_back(std::move(item)), item.clear();
    else item += c;
  }
  if (!item.empty() || !items.empty()) items.push_back(std::move(item));
  return items;
}

namespace {

void Attr(pugi::xml_node node, const char* name, const std::string& value) { SetAttribute(node, name, value); }

// Without the separator, find answers npos and the whole text comes back, so an entry holding just
// a name still compares by that name.
std::string Before(const std::string& text, char separator) { return text.substr(0, text.find(separator)); }

// Every occurrence of `token` in `text`, letter case ignored, replaced by `by`.
std::string ReplaceText(const std::string& text, const std::string& token, const std::string& by) {
  // Positions found in the lowered copy are used to cut the original, so both must have the same
  // length.
  const std::string lowered = LowerCase(text);
  const std::string key = LowerCase(token);
  std::string out;
  size_t from = 0;
  // The search resumes behind the token just replaced, so text put in by a replacement is not
  // searched again here. The token must not be empty, since the search would then never advance;
  // callers pass one that holds at least its two braces.
  for (size_t at = lowered.find(key); at != std::string::npos; at = lowered.find(key, from)) {
    out += text.substr(from, at - from) + by;
    from = at + key.size();
  }
  return out + text.substr(from);
}

// The type word of a result column, from the engine's native type as the
// dataset layer classifies it.
std::string ColumnTypeWord(qv::sql::FieldKind kind) {
  switch (kind) {
    case qv::sql::FieldKind::Numeric: return "Numeric";
    case qv::sql::FieldKind::DateTime: return "Date/Time";
    default: return "Character";
  }
}

// The report SQL without the blanks and semicolons that end it, to stand
// inside another statement.
std::string TrimmedSql(const std::string& sql) {
  std::string body = Trim(sql);
  // Semicolons and blanks may alternate at the end, so they are taken off one by one: "select 1 ;
  // ;" becomes "select 1". The cast keeps bytes above 127 from reaching isspace as negative
  // numbers.
  while (!body.empty() && (body.back() == ';' || std::isspace(static_cast<unsigned char>(body.back()))))
    body.pop_back();
  return body;
}

// The report SQL as a query that answers its columns and no rows: the report
// may read a large table, and only its columns are wanted here.
std::string ColumnsOnly(const std::string& sql) {
  // The line break before the closing parenthesis matters: if the report's SQL ends in a "--"
  // comment, the parenthesis would otherwise become part of that comment.
  return "select * from (" + TrimmedSql(sql) + "\n) qv_report_columns where 1=0";
}

// Rows read to learn the decimals of numbers whose column declares none, the
// most decimals taken from them, and the decimals of such a column when
// the report has no rows yet and the application sets none (qvdecimal).
constexpr int kDecimalSampleRows = 100;
constexpr int kMaxSampledDecimals = 6;
constexpr int kDefaultDecimals = 2;

// The decimals a number's text shows as the database wrote it; -1 for an
// empty value or one in exponent form.
int DecimalsOfText(const std::string& text) {
  // "12.50" gives 2, since trailing zeros count, "7" gives 0 and "1e5" gives -1. The -1 loses
  // against any real count when the caller takes the maximum.
  const std::string value = Trim(text);
  if (value.empty() || value.find_first_of("eE") != std::string::npos) return -1;
  const size_t point = value.find('.');
  return point == std::string::npos ? 0 : static_cast<int>(value.size() - point - 1);
}

// What the builder is told of a report SQL the database refused, by the
// SQL state of PostgreSQL and MariaDB alike; nothing where the state says
// little.
std::string RefusalReason(const std::string& state) {
  static const std::pair<const char*, const char*> kReasons[] = {
      {"42601", "its syntax is wrong"},
      {"42000", "its syntax is wrong, or the project's login may not read what it names"},
      {"42P01", "a table or view it reads does not exist"},
      {"42S02", "a table or view it reads does not exist"},
      {"42703", "a column it names does not exist"},
      {"42S22", "a column it names does not exist"},
      {"42702", "a column name it uses is ambiguous"},
      {"23000", "a column name it uses is ambiguous"},
      {"42883", "a function or operator it uses does not exist"},
      {"42803", "a column is neither grouped nor aggregated"},
      {"42501", "the project's login may not read what it names"},
      {"42804", "the types of its values do not match"},
  };
  // Codes are compared whole, and just after that does the class test on the first two characters
  // follow, so a state such as 22012 gets the general wording.
  for (const auto& [code, reason] : kReasons)
    if (state == code) return std::string(": ") + reason;
  if (state.rfind("22", 0) == 0) return ": a value in it does not fit its type";
  return "";
}

}  // namespace

// Qvp and its dbm must be valid already here, because the three datasets are fetched from them in
// the initialisers.
TCreateIview::TCreateIview(TQvProvider* Qvp)
    : Qvpro(Qvp), vxds(Qvp->dbm->GetXDS()), cxds(Qvp->dbm->GetXDS()), qxds(Qvp->dbm->GetXDS()) {}

TCreateIview::~TCreateIview() {
  if (vxds) vxds->close();
  if (qxds) qxds->close();
}

TGeneralFunctions& TCreateIview::gf() const { return Qvpro->dbm->gf; }

// Returns an empty string on success and the error's text otherwise; standard exceptions do not
// leave it. The definition is built in memory and the SQL tried before SaveIview stores anything,
// so a refused SQL stops the save. A non-empty answer does not prove that nothing was stored,
// however: SaveIview reports missing access rows after the report is saved.
std::string TCreateIview::CreateIviewXML(const std::string& ivName, const std::string& ivCap,
                                         const std::string& sqltext, const std::string& paramtext,
                                         const std::string& defPage) {
  TModule module(gf(), "CreateIviewXML");
  try {
    // Has to come before the Add methods, which copy their default properties from the tree loaded
    // here.
    LoadIViewPropsXML();
    iViewName = ivName;
    iViewCap = ivCap;
    if (const std::string refused = ReportNameRefusal(*Qvpro, ivName); !refused.empty())
      throw QvException(refused);
    if (ReportExists(Qvpro, ivName)) {
      // A report that exists is changed in place: the steps below keep the parameter and column
      // nodes they find and add the missing ones.
      vxml = Qvpro->GetStructure("iviews", ivName, ivCap, "");
      wNewIview = false;
    } else {
      vxml = std::make_unique<pugi::xml_document>();
      vxml->load_string("<root></root>");
      wNewIview = true;
    }
    // venode points into the document that vxml owns, so vxml must not be replaced while the later
    // steps work on it.
    venode = vxml->document_element();
    if (!venode) throw QvException("The stored definition of report " + ivName + " has no root");
    AddIviewNode();
    AddCompNode();
    AddSqlNode(sqltext);
    AddParamNodes(paramtext);
    // Leaves vxds open on a query without rows and decimals_ filled; AddColumnNodes reads both, so
    // the two calls cannot change places.
    ExecuteIviewSQL(paramtext);
    AddColumnNodes();
    SaveIview(defPage);
    return "";
  } catch (const std::exception& e) {
    const std::string line = gf().Qvp_logstr + "\\uCreateIView\\CreateIviewXML - " + e.what();
    gf().DoDebug.Log(line);
    gf().DoDebug.Msg(line);
    return e.what();
  }
}

void TCreateIview::LoadIViewPropsXML() {
  TModule module(gf(), "LoadIViewPropsXML");
  // The document is kept in a member because penode is merely a handle into it.
  pxml = TiViewXML().ConstructXML();
  penode = pxml->document_element();
}

// Copies the names and texts of the default properties of one kind, not their attributes. It
// appends without looking for an element of the same name, so it belongs on a node just created,
// before properties are set by name; the other order could leave duplicates.
void TCreateIview::AddDefProps(const char* kind, pugi::xml_node node) const {
  TModule module(gf(), "AddDefProps");
  // A kind the defaults do not hold gives a null node, whose children are an empty range, so
  // nothing is added.
  pugi::xml_node kindNode = penode.child(kind);
  for (pugi::xml_node prop : kindNode.children())
    node.append_child(prop.name()).text().set(prop.text().get());
}

void TCreateIview::AddIviewNode() {
  TModule module(gf(), "AddIviewNode");
  pugi::xml_node iview = venode.child("iview");
  if (!iview) {
    iview = venode.append_child("iview");
    AddDefProps("iview", iview);
    Attr(iview, "cat", "iview");
    Attr(iview, "parrange", "1");
    SetProperty(iview, "b9", DefaultHeading());
    SetProperty(iview, "a55", "select row");
  } else {
    // The old caption has to be read before a2 is overwritten below. AddCompNode compares the
    // title with it too, which is why this method runs first.
    IviewCaption = iview.child_value("a2");
    // With old caption "Sales" and new caption "Sales 2", a heading "Sales" becomes "Sales 2",
    // while "Sales by region" matches neither the caption nor the name and stays.
    if (IsGivenHeading(iview.child_value("b9"), IviewCaption)) SetProperty(iview, "b9", DefaultHeading());
  }
  SetProperty(iview, "a0", iViewName);
  SetProperty(iview, "a2", iViewCap);
}

std::string TCreateIview::DefaultHeading() const {
  // The report's first heading is what its readers know it by.
  return iViewCap.empty() ? iViewName : iViewCap;
}

// An empty heading never counts as given, even when the old caption was empty as well, so a
// heading that was cleared stays cleared.
bool TCreateIview::IsGivenHeading(const std::string& heading, const std::string& oldCaption) const {
  return !heading.empty() && (heading == oldCaption || heading == iViewName);
}

void TCreateIview::AddCompNode() {
  TModule module(gf(), "AddCompNode");
  if (pugi::xml_node comps = venode.child("comps")) {
    // The title the report got follows its new caption; one of the designer's stays.
    pugi::xml_node title = comps.child("x__head");
    // IviewCaption still holds the caption from before this run, while iViewCap is the new one.
    // The buttons of an existing report are left as they are.
    if (title && title.attribute("caption").value() == IviewCaption)
      title.attribute("caption").set_value(iViewCap.c_str());
    return;
  }
  pugi::xml_node comps = venode.append_child("comps");
  Attr(comps, "cat", "comps");
  Attr(comps, "LocalNum", "9");
  defualtbtnadd(comps);
}

void TCreateIview::defualtbtnadd(pugi::xml_node comps) {
  TModule module(gf(), "defualtbtnadd");
  // The number written here equals the number of entries in kButtons; check both when a button is
  // added or removed.
  Attr(comps, "btn", "6");
  struct TButton { const char* hint; const char* img; const char* task; };
  static const TButton kButtons[] = {
      {"Print", "print.bmp", "print"},
      {"Preview", "preveiw.bmp", "preview"},
      {"Page Setup / Printer Setting", "printersetting.bmp", "printersetting"},
      {"View", "view.bmp", "view"},
      {"Find", "find.bmp", "find"},
      {"Tasks", "tasks.bmp", "tasks"},
  };
  int n = 0;
  for (const TButton& b : kButtons) {
    // The counter is raised before use, so the nodes are named btn1 to btn6 in the order of the
    // table.
    pugi::xml_node btn = comps.append_child(("btn" + std::to_string(++n)).c_str());
    for (const auto& [name, value] :
         {std::pair{"caption", ""}, std::pair{"hint", b.hint}, std::pair{"img", b.img},
          std::pair{"position", "Left"}, std::pair{"flat", "true"}, std::pair{"sname", ""},
          std::pair{"container", ""}, std::pair{"action", ""}, std::pair{"task", b.task},
          std::pair{"def", "right"}, std::pair{"cat", "btn"}, std::pair{"parent", "btnPanel"},
          std::pair{"tlhw", "7,1,20,20"}, std::pair{"font", "Tahoma,8,clWindowText,ffff"}})
      btn.append_attribute(name).set_value(value);
  }
  pugi::xml_node head = comps.append_child("x__head");
  // All values are C strings so that every pair has the same type, which the braced list needs;
  // hence c_str() on the caption. pugixml copies the text into the document.
  for (const auto& [name, value] :
       {std::pair{"caption", iViewCap.c_str()}, std::pair{"cat", "txt"}, std::pair{"parent", "pnlButton"},
        std::pair{"align", "none"}, std::pair{"def", "left"}, std::pair{"tlhw", "7,5,24,75"},
        std::pair{"font", "Tahoma,12,clWindowText,tfff"}})
    head.append_attribute(name).set_value(value);
}

// Writes the SQL into the definition and also into vxds, from where ExecuteIviewSQL fetches it
// back, so this step must come before that one.
void TCreateIview::AddSqlNode(const std::string& sqltext) {
  TModule module(gf(), "AddSqlNode");
  pugi::xml_node row = venode.child("row1");
  if (!row) {
    row = venode.append_child("row1");
    Attr(row, "cat", "sql");
    AddDefProps("sql", row);
    SetProperty(row, "a1", "Task1");
    SetProperty(row, "a4", "reportsql");
  }
  // The a2 element is reused but emptied first, or lines of a longer earlier SQL would remain
  // behind the new ones. The text is then stored line by line: "select a" and "from t" on two
  // lines become l0 and l1.
  pugi::xml_node lines = row.child("a2") ? row.child("a2") : row.append_child("a2");
  while (lines.first_child()) lines.remove_child(lines.first_child());
  TStringList sql;
  sql.SetText(sqltext);
  for (size_t i = 0; i < sql.Count(); ++i)
    lines.append_child(("l" + std::to_string(i)).c_str()).text().set(sql[i].c_str());
  vxds->close();
  vxds->SetBuffered(true);
  vxds->SetSqlText(sqltext);
}

// Letter case is ignored, and any letter other than n or d, or none at all, means Character.
std::string TCreateIview::ParamTypeWord(const std::string& letter) {
  const std::string l = LowerCase(letter);
  if (l == "n") return "Numeric";
  if (l == "d") return "Date/Time";
  return "Character";
}

void TCreateIview::AddParamNodes(const std::string& paramtext) {
  TModule module(gf(), "AddParamNodes");
  SetCommaText(ParamList, paramtext);
  for (size_t k = 0; k < ParamList.Count(); ++k) {
    const std::string& item = ParamList[k];
    const size_t eq = item.find('=');
    const std::string name = item.substr(0, eq);
    const std::string type = eq == std::string::npos ? "" : item.substr(eq + 1);
    // A node of that name stays untouched, which keeps changes made to an existing parameter and
    // also stops a name listed twice from getting two nodes.
    if (venode.child(name.c_str())) continue;
    gf().DoDebug.Msg("Adding param " + name);
    // The order number is the place in the list counted from 1, skipped entries included: if the
    // first of two parameters exists already, the second still gets 2.
    AddParamNode(name, type, static_cast<int>(k + 1));
  }
}

pugi::xml_node TCreateIview::AddParamNode(const std::string& name, const std::string& letter, int ord) {
  pugi::xml_node param = AppendElement(venode, name);
  AddDefProps("params", param);
  Attr(param, "cat", "params");
  Attr(param, "ord", std::to_string(ord));
  SetProperty(param, "a1", "Task1");
  SetProperty(param, "a0", name);
  SetProperty(param, "a2", name);
  SetProperty(param, "a4", ParamTypeWord(letter));
  SetProperty(param, "a13", "Accept");
  return param;
}

// Cuts out each {dynamicfilter ...} from its opening brace to the next closing one, in any letter
// case, and searches again until none is left. One that is never closed throws, which
// ExecuteIviewSQL turns into a QvException.
std::string TCreateIview::ChangeSQLForDynamicFilter(const std::string& sql) {
  std::string text = sql;
  for (;;) {
    const size_t p = LowerCase(text).find("{dynamicfilter");
    if (p == std::string::npos) return text;
    const size_t q = text.find('}', p);
    if (q == std::string::npos) throw qv::sql::SqlError("Invalid SQL");
    text.erase(p, q - p + 1);
  }
}

// Replaces tokens in braces by the parameter's value, put in as it stands: with "dept~c~7", "where
// d={dept}" becomes "where d=7". A name without an entry or value is replaced by empty text.
std::string TCreateIview::ChangeSQLForParamValues(const std::string& sql, const std::string& paramtext) {
  if (sql.find('{') == std::string::npos) return sql;
  std::string text = sql;
  for (size_t n = 0;; ++n) {
    const size_t open = text.find('{', n);
    if (open == std::string::npos) return text;
    const size_t close = text.find('}', open);
    // A brace that is never closed is no token. The start position moves on by one each turn until
    // it has passed the brace, and the text is returned with it.
    if (close == std::string::npos) continue;
    const std::string token = text.substr(open, close - open + 1);
    const std::string name = Trim(token.substr(1, token.size() - 2));
    // Replaces the token wherever it occurs, blanks inside the braces included, though the name is
    // looked up without them.
    text = ReplaceText(text, token, FindParamValue(paramtext, name));
  }
}

// Entries have the form name~letter~value. The first one with exactly this name counts, and unlike
// in the binding of parameters, letter case matters here.
std::string TCreateIview::FindParamValue(const std::string& paramtext, const std::string& name) {
  for (const std::string& item : CommaItems(paramtext)) {
    const std::vector<std::string> parts = SplitText(item, '~');
    if (parts[0] == name) return parts.size() > 2 ? parts[2] : "";
  }
  return "";
}

// Runs the report's SQL for its columns alone. Afterwards vxds holds the opened query instead of
// the report's own text, which is why that text is read first.
void TCreateIview::ExecuteIviewSQL(const std::string& paramtext) {
  TModule module(gf(), "ExecuteIviewSQL");
  const auto fail = [this](const std::string& message) {
    gf().DoDebug.Log(gf().Qvp_logstr + "\\uCreateIView\\ExecuteIviewSQL - " + message);
    gf().DoDebug.Msg(message);
  };
  std::string sql;
  try {
    sql = ChangeSQLForDynamicFilter(vxds->GetSqlText());
    sql = ChangeSQLForParamValues(sql, paramtext);
  } catch (const std::exception& e) {
    fail(e.what());
    throw QvException(e.what());
  }
  // Entries may come as name~letter~value or name=letter; turning "~" into "=" lets one split
  // serve both, so "p~n~5" becomes "p=n=5" and its letter is n.
  std::string list = paramtext;
  for (char& c : list)
    if (c == '~') c = '=';
  std::vector<std::string> entries = CommaItems(list);
  if (!paramTypesFrom.empty()) AddSourceParamTypes(ColumnsOnly(sql), entries);
  // Gives each parameter an empty value and the type letter of the first entry that names it, c
  // where the letter is missing; a parameter without an entry is not assigned. ColumnDecimals uses
  // the same function on its own dataset, so both queries get the same types.
  const auto bind = [&entries](TXDS& ds) {
    const std::vector<std::string> names = ds.GetParamNames();
    for (size_t i = 0; i < names.size(); ++i) {
      for (const std::string& entry : entries) {
        if (!SameText(Before(entry, '='), names[i])) continue;
        const std::vector<std::string> parts = SplitText(entry, '=');
        const std::string letter = parts.size() > 1 && !parts[1].empty() ? LowerCase(parts[1]) : "c";
        ds.AssignParam(static_cast<int>(i), "", letter);
        break;
      }
    }
  };
  try {
    vxds->close();
    vxds->SetSqlText(ColumnsOnly(sql));
    bind(*vxds);
    // The SqlError handler must stand before the general one, as it alone can turn the SQL state
    // into a reason.
    OpenReportSql(*vxds);
  } catch (const qv::sql::SqlError& e) {
    fail(e.what());
    // The database's words are the operator's; the builder is told which
    // report and what kind of fault, without the statement the server ran.
    LogRefusedByDatabase("the SQL of report " + iViewName, e.what(), e.Detail());
    throw QvException("The SQL of report " + iViewName + " was refused by the database" +
                      RefusalReason(e.SqlState()));
  } catch (const std::exception& e) {
    fail(e.what());
    // The application's database answers through a manager of its own,
    // whose failure keeps the database's words but not its SQL state.
    if (!gf().WebAppConXML) throw QvException(e.what());
    LogRefusedByDatabase("the SQL of report " + iViewName, e.what(), CurrentFailureDetail());
    throw QvException("The SQL of report " + iViewName + " was refused by the database");
  }
  ColumnDecimals(sql, bind);
}

// Adds an entry for each parameter of the SQL that the caller's list does not name, and leaves the
// caller's own entries alone. The probe dataset is never opened; it serves to find the parameter
// names.
void TCreateIview::AddSourceParamTypes(const std::string& sql, std::vector<std::string>& entries) {
  std::unique_ptr<TXDS> probe = Qvpro->dbm->GetXDS();
  probe->SetSqlText(sql);
  std::vector<std::string> unnamed;
  for (const std::string& name : probe->GetParamNames()) {
    bool named = false;
    for (const std::string& entry : entries) named = named || SameText(Before(entry, '='), name);
    if (!named) unnamed.push_back(name);
  }
  if (unnamed.empty()) return;
  const std::string typed = ReportParamTypes(*Qvpro->dbm, paramTypesFrom, unnamed);
  for (const std::string& name : unnamed) {
    // Type c is the default when the answer says nothing of the name; an item "dept~n" makes it
    // "dept=n", the form the binding splits.
    std::string entry = name + "=c";
    for (const std::string& item : SplitText(typed, ','))
      if (SameText(Before(item, '~'), name)) entry = name + "=" + item.substr(item.find('~') + 1);
    entries.push_back(entry);
  }
}

void TCreateIview::OpenReportSql(TXDS& ds) {
  if (gf().WebAppConXML) Qvpro->GetDataFromAppDB(&ds, "");
  else ds.open();
}

// Needs vxds open. In decimals_, -1 means that no number of decimals is known; columns that are
// not numeric keep it to the end.
void TCreateIview::ColumnDecimals(const std::string& sql, const std::function<void(TXDS&)>& bind) {
  decimals_.assign(vxds->FieldCount(), -1);
  bool sample = false;
  for (size_t i = 0; i < vxds->FieldCount(); ++i) {
    const qv::sql::Column& column = vxds->Fields(i).Column();
    if (column.kind != qv::sql::FieldKind::Numeric) continue;
    // A column that declares its decimals needs no sampling, and a negative scale counts as 0. One
    // free column is enough to make the sample query run.
    if (column.freeScale) sample = true;
    else decimals_[i] = std::max(column.scale, 0);
  }
  // A number without declared decimals shows the decimals its values bring;
  // a few rows of the report tell them.
  std::vector<int> found(decimals_.size(), -1);
  if (sample) {
    std::unique_ptr<TXDS> rows = Qvpro->dbm->GetXDS();
    rows->SetBuffered(true);
    rows->SetSqlText(FirstRowsSql(Qvpro->dbm->Connection->DbType, "select * from (" + TrimmedSql(sql) +
                                                                      "\n) qv_report_decimals", kDecimalSampleRows));
    bind(*rows);
    // On PostgreSQL a failed statement blocks the rest of its transaction; the savepoint lets the
    // save go on after a failed sample.
    std::string error;
    // A report whose values fail to read here is shown with the default.
    if (Qvpro->dbm->TryUnderSavepoint([&] { OpenReportSql(*rows); }, &error)) {
      // The largest count among the sampled rows wins: 1.5, 2.25 and 3 give 2. Columns are matched
      // by position, which works because both queries wrap the same SQL.
      for (rows->first(); !rows->eof(); rows->next())
        for (size_t i = 0; i < found.size() && i < rows->FieldCount(); ++i)
          if (decimals_[i] < 0 && vxds->Fields(i).Column().kind == qv::sql::FieldKind::Numeric)
            found[i] = std::max(found[i], DecimalsOfText(rows->Fields(i).AsString()));
    } else {
      gf().DoDebug.Msg("The report's values could not be read for their decimals : " + error);
    }
    rows->close();
  }
  // A negative qvdecimal means not set; 0 is a valid setting and gives whole numbers.
  const int fallback = gf().qvdecimal >= 0 ? gf().qvdecimal : kDefaultDecimals;
  // Fills the numeric columns still open: 9 sampled decimals are cut to 6, and a column whose
  // sample had no rows, or just empty or exponent values, takes the fallback.
  for (size_t i = 0; i < decimals_.size(); ++i)
    if (decimals_[i] < 0 && vxds->Fields(i).Column().kind == qv::sql::FieldKind::Numeric)
      decimals_[i] = found[i] >= 0 ? std::min(found[i], kMaxSampledDecimals) : fallback;
}

void TCreateIview::AddColumnNodes() {
  TModule module(gf(), "AddColumnNodes");
  for (size_t i = 0; i < vxds->FieldCount(); ++i) {
    const TXField field = vxds->Fields(i);
    const std::string name = LowerCase(field.FieldName());
    // Names are compared in lower case with every node under the root, so a column named like a
    // parameter gets no node of its own. The loop only adds; it does not remove nodes of columns
    // the SQL no longer has.
    if (venode.child(name.c_str())) continue;
    gf().DoDebug.Msg("Adding node for column " + name);
    // The index is the column's place in the query, not among the added nodes, because decimals_
    // is filled by that place.
    AddQueryColNode(name, field, i);
  }
}

pugi::xml_node TCreateIview::AddQueryColNode(const std::string& name, const TXField& field, size_t index) {
  pugi::xml_node column = AppendElement(venode, name);
  Attr(column, "cat", "querycol");
  AddDefProps("querycol", column);
  const std::string type = ColumnTypeWord(field.Column().kind);
  if (type == "Numeric") SetProperty(column, "a14", "Right");
  // Where the decimals are unknown, a5 keeps whatever the defaults gave it; a count of 0 is
  // written.
  if (index < decimals_.size() && decimals_[index] >= 0) SetProperty(column, "a5", std::to_string(decimals_[index]));
  SetProperty(column, "a1", "Task1");
  SetProperty(column, "a2", name);
  SetProperty(column, "a3", name);
  SetProperty(column, "a4", type);
  return column;
}

void TCreateIview::SaveIview(const std::string& defPage) {
  TModule module(gf(), "SaveIview");
  StoreReportDependencies(Qvpro, venode);
  Qvpro->SetStructure("iviews", iViewName, iViewCap, *vxml, false);
  std::string accessErrors;
  // Access rows and the page are made for a new report alone; saving an existing one skips both.
  // Access errors are held back here so that the tables below are still filled.
  if (wNewIview) {
    accessErrors = SaveReportUserAccess(Qvpro, iViewName);
    // Just "t" and "true", in any letter case, ask for a page.
    const std::string page = LowerCase(defPage);
    if (page == "t" || page == "true") CreateReportPage(Qvpro, iViewName, iViewCap, accessErrors);
  }
  gf().DoDebug.Msg("Inserting data into iview related tables starts");
  TIViewTables tables(Qvpro);
  // The tables are filled from the same tree that was just stored, so the node must be set before
  // the insert.
  tables.enode = venode;
  tables.InsertIntoIViewTables();
  gf().DoDebug.Msg("Inserting data into iview related tables ends");
  // Every role was tried and the report is stored: the caller learns which
  // access rows are missing.
  if (!accessErrors.empty()) throw QvException(accessErrors);
}

}  // namespace qv
