// TMDMap: posting the queue: tree ancestors merged in, then each master row
// locked, read and written once.
#include <algorithm>
#include <cstdlib>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "transaction/uMDMap.h"
#include "transaction/uStoreText.h"

namespace qv {

namespace {

constexpr char kRemovedMark[] = "~@*";
constexpr size_t kMaxCondition = 5000;

bool Marked(const std::string& v) { return v.rfind(kRemovedMark, 0) == 0; }
std::string Unmarked(const std::string& v) { return Marked(v) ? v.substr(3) : v; }

std::string BareLower(const std::string& table) {
  const size_t dot = table.find('.');
  return LowerCase(dot == std::string::npos ? table : Trim(std::string_view(table).substr(dot + 1)));
}

std::string KeyTable(const std::string& key) {
  const size_t at = key.find(" where ");
  return Trim(std::string_view(key).substr(0, at));
}

std::string KeyCondition(const std::string& key) {
  const size_t at = key.find(" where ");
  if (at == std::string::npos) return "";
  return key.substr(at + 7, kMaxCondition);
}

// The end of the literal that starts at `from`: a quoted text runs to its
// closing quote (doubled quotes inside), anything else to the next blank.
size_t LiteralEnd(const std::string& text, size_t from) {
  if (from < text.size() && text[from] == '\'') {
    for (size_t i = from + 1; i < text.size(); ++i) {
      if (text[i] != '\'') continue;
      if (i + 1 < text.size() && text[i + 1] == '\'') {
        ++i;
        continue;
      }
      return i + 1;
    }
    return text.size();
  }
  const size_t blank = text.find(' ', from);
  return blank == std::string::npos ? text.size() : blank;
}

}  // namespace

void TMDMap::DoUpdate() {
  if (!Unrunnable.empty()) throw QvException(Unrunnable);
  // Ancestors take each update's own values, as queued: an update that has
  // already taken a descendant's values must not hand them up a second time.
  std::vector<TData> own;
  for (const auto& u : datalist)
    if (u->def && u->def->Tree) own.push_back(*u);
  for (TData& u : own) {
    def = u.def;
    positive = u.Positive;
    QueueTreeParents(u);
  }
  for (size_t i = 0; i < datalist.size(); ++i) {
    if (datalist[i]->SQLString.empty()) continue;
    ShowDataList(static_cast<int>(i));
    PostMasterRow(*datalist[i]);
  }
  ClearDataList();
}

// ---- Tree ancestors

void TMDMap::QueueTreeParents(TData& u) {
  Parents.clear();
  const TDef& d = *u.def;
  const std::string keycol =
      d.TreeLink.empty() ? BareLower(Trim(d.Table)) + "id" : LowerCase(d.TreeLink);
  // The node's key entry is found in the update itself, whichever map made it.
  size_t b = u.target.size();
  for (size_t i = 0; i < u.target.size(); ++i)
    if (LowerCase(u.target[i]) == "@" + keycol) b = i;
  if (b == u.target.size()) return;
  LoadTreeParents(u, b);
  const bool direction = u.Positive;
  Treecall = true;
  sdata = &u;
  const std::string keyType(1, b < u.TargetTypes.size() ? u.TargetTypes[b] : 'n');
  const std::vector<std::string> ancestors = Parents;
  for (const std::string& a : ancestors) {
    positive = direction;
    ParentId = a;
    const std::string key =
        ReplaceKeyValue(u.SQLString, keycol, SqlLiteral(a, keyType, u.source[b]));
    if (key.empty()) continue;
    if (pData g = FindData(key)) {
      MergeTree(*g, u, positive);
      continue;
    }
    auto made = std::make_unique<TData>();
    made->SQLString = key;
    made->table = u.table;
    made->TargetTypes = u.TargetTypes;
    made->target = u.target;
    made->source = u.source;
    made->value = u.value;
    made->decs = u.decs;
    made->detail = u.detail;
    made->value[b] = a;
    made->def = u.def;
    made->Positive = positive;
    MarkGroupStatus(*made);
    made->Append = u.Append;
    made->NoChange = u.NoChange;
    datalist.push_back(std::move(made));
  }
  data = nullptr;
  Treecall = false;
  sdata = nullptr;
}

void TMDMap::LoadTreeParents(const TData& u, size_t keyEntry) {
  const TDef& d = *u.def;
  const std::string table = d.CompanyName + (d.TreeTable.empty() ? d.Table : d.TreeTable);
  const std::string node = u.value[keyEntry];
  if (Trim(node).empty()) return;
  const std::string keyType(1, keyEntry < u.TargetTypes.size() ? u.TargetTypes[keyEntry] : 'n');
  TXDS& q = Dataset(QTree);
  q.SetSqlText("Select * from " + table + " where " + BareLower(table) + "id=" +
               SqlLiteral(node, keyType, u.source[keyEntry]));
  q.open();
  if (!q.isempty()) {
    for (int n = 1; n <= 100; ++n) {
      const auto f = q.findfield("mparent" + std::to_string(n));
      if (!f) break;
      const std::string v = Trim(f->AsString());
      if (v.empty() || v == "0") break;
      Parents.push_back(v);
    }
  }
  q.close();
}

std::string TMDMap::ReplaceKeyValue(const std::string& key, const std::string& column,
                                    const std::string& literal) const {
  // The column is matched as a whole word, so "parentid=" never stands for "id=".
  const std::string term = " " + column + "=";
  const size_t at = key.find(term);
  if (at == std::string::npos) return "";
  const size_t from = at + term.size();
  return key.substr(0, from) + literal + key.substr(LiteralEnd(key, from));
}

void TMDMap::MarkGroupStatus(TData& g) {
  for (size_t i = 0; i < g.target.size(); ++i)
    if (LowerCase(g.target[i].substr(g.target[i].empty() ? 0 : 1)) == "mstatus") g.value[i] = "g";
}

void TMDMap::MergeTree(TData& g, const TData& u, bool adding) {
  // Entries pair by target column: the two updates may come from different
  // maps. A value column the ancestor's update lacks joins it empty.
  for (size_t k = 0; k < u.target.size(); ++k) {
    if (u.target[k].empty() || u.target[k][0] == '@') continue;
    if (std::find(g.target.begin(), g.target.end(), u.target[k]) != g.target.end()) continue;
    g.target.push_back(u.target[k]);
    g.source.push_back(u.source[k]);
    g.decs.push_back(u.decs[k]);
    g.value.emplace_back();
    g.detail.push_back(k < u.detail.size() ? u.detail[k] : "");
    g.TargetTypes += k < u.TargetTypes.size() ? u.TargetTypes[k] : 'c';
  }
  for (size_t i = 0; i < g.target.size(); ++i) {
    size_t j = u.target.size();
    for (size_t k = 0; k < u.target.size(); ++k)
      if (u.target[k] == g.target[i]) {
        j = k;
        break;
      }
    if (j == u.target.size()) continue;
    const std::string& v = u.value[j];
    const std::string raw = Unmarked(v);
    const std::string cur = Unmarked(g.value[i]);
    const std::string t(1, i < g.TargetTypes.size() ? g.TargetTypes[i] : 'c');
    const int d = std::atoi(g.decs[i].c_str());
    std::string& value = g.value[i];
    switch (g.target[i].empty() ? '\0' : g.target[i][0]) {
      case '+':
      case '-':
        value = FixedText(Number(cur) + Number(raw), d);
        break;
      case '>':
        if (!raw.empty() && (cur.empty() || CompareValues(raw, cur, t) > 0))
          value = adding ? v : kRemovedMark + raw;
        break;
      case '<':
        if (!raw.empty() && (cur.empty() || CompareValues(raw, cur, t) < 0))
          value = adding ? v : kRemovedMark + raw;
        break;
      case '*':
        if (adding) {
          value = v;
        } else if (u.def && u.def->InitOnDel) {
          value.clear();
          g.NoChange = false;
        } else {
          g.NoChange = true;
        }
        break;
      default:
        break;
    }
  }
}

// ---- Master rows

void TMDMap::PostMasterRow(TData& u) {
  const std::string tbl = KeyTable(u.SQLString);
  const std::string cond = KeyCondition(u.SQLString);
  const std::string reader = "SELECT * FROM " + u.SQLString;
  const std::string lock = RowLockSql(DbType(), gf().forupdate, reader);
  // The locked select is also the reader: it returns the row as it stands
  // once the lock is held, where a plain read may see an older snapshot.
  TXDS& q = Dataset(lock.empty() ? QUS : QUAL);
  q.SetSqlText(lock.empty() ? reader : lock);
  q.open();
  TXDS& out = Dataset(QUA);
  if (q.isempty()) {
    if (!u.Append) {
      q.close();
      return;
    }
    out.Append(tbl);
    if (const qv::sql::Result* rows = q.Result())
      for (size_t c = 0; c < rows->ColumnCount(); ++c)
        if (rows->ColumnAt(c).kind == qv::sql::FieldKind::Numeric)
          out.Submit(rows->ColumnAt(c).name, "0", "n");
    // A new master row gets its own record id, drawn as the store draws one;
    // a mapped value for the column still wins below.
    if (const auto id = q.findfield(BareLower(tbl) + "id"))
      out.Submit(id->FieldName(), IdText(dbm().Gen_id(dbm().Connection)), "n");
    for (size_t i = 0; i < u.target.size(); ++i)
      if (!u.target[i].empty() && u.target[i][0] == '@')
        out.Submit(u.target[i].substr(1), u.value[i], std::string(1, u.TargetTypes[i]));
    WriteRowValues(u, q, false);
    out.Post();
    q.close();
    return;
  }
  // Several rows under one key each get their own delta, row by row.
  const std::string idColumn = BareLower(tbl) + "id";
  const bool byRow = q.RecordCount() > 1 && q.findfield(idColumn).has_value();
  for (q.first(); !q.eof(); q.next()) {
    std::string where = cond;
    if (byRow)
      where += " and " + idColumn + "=" +
               SqlLiteral(q.fieldbyname(idColumn).AsString(), "n", idColumn);
    out.Edit(tbl, where);
    WriteRowValues(u, q, true);
    out.Post();
    if (!byRow) break;
  }
  q.close();
}

void TMDMap::WriteRowValues(TData& u, TXDS& reader, bool existing) {
  TXDS& out = *QUA;
  for (size_t i = 0; i < u.target.size(); ++i) {
    if (u.target[i].empty()) continue;
    const std::string col = u.target[i].substr(1);
    const std::string& v = u.value[i];
    const int d = std::atoi(u.decs[i].c_str());
    switch (u.target[i][0]) {
      case '+':
      case '-': {
        const double base = existing ? Number(reader.fieldbyname(col).AsString()) : 0;
        out.Submit(col, FixedText(base + Number(v), d), "n");
        break;
      }
      case '>':
        ApplyHighestLowest(u, i, reader, true);
        break;
      case '<':
        ApplyHighestLowest(u, i, reader, false);
        break;
      case '*':
        if (!u.NoChange) out.Submit(col, v, std::string(1, u.TargetTypes[i]));
        break;
      default:
        break;
    }
  }
}

void TMDMap::ApplyHighestLowest(TData& u, size_t i, TXDS& reader, bool highest) {
  const std::string col = u.target[i].substr(1);
  const std::string t(1, u.TargetTypes[i]);
  const bool hasRow = !reader.isempty();
  const std::string m = hasRow ? reader.fieldbyname(col).AsString() : "";
  // Dates are bound as dates; numbers and texts go as text, as they always did.
  const std::string writeType = t == "d" ? "d" : "c";
  const std::string& v = u.value[i];
  if (!Marked(v)) {
    if (v.empty()) return;
    // An empty master column takes the first value, the highest as the lowest.
    const bool better =
        Trim(m).empty() || (highest ? CompareValues(v, m, t) > 0 : CompareValues(v, m, t) < 0);
    if (better) QUA->Submit(col, v, writeType);
    return;
  }
  // A removed value matters only when the master column holds it: the column
  // is then recomputed from the detail rows of the same key.
  const std::string removed = Unmarked(v);
  if (Trim(m).empty() != Trim(removed).empty()) return;
  if (!Trim(m).empty() && CompareValues(removed, m, t) != 0) return;
  size_t j = u.target.size();
  for (size_t k = 0; k < u.target.size(); ++k)
    if (!u.target[k].empty() && u.target[k][0] == '@') {
      j = k;
      break;
    }
  if (j == u.target.size() || Trim(u.source[j]).empty()) return;
  std::string detail = i < u.detail.size() ? u.detail[i] : "";
  if (detail.empty()) {
    ReadField(u.source[i], 1);
    detail = FieldData->table;
  }
  if (Trim(detail).empty()) return;
  const std::string keyLiteral =
      SqlLiteral(u.value[j], std::string(1, u.TargetTypes[j]), u.source[j]);
  std::string where = " where ";
  if (sdef->qvprovider->FieldFound("cancel", TSqlName::Checked(detail))) where += " cancel <> 'T' and ";
  where += u.source[j] + "=" + keyLiteral;
  TXDS& q = Dataset(QMaxMin);
  q.SetSqlText(std::string(highest ? "select max(" : "select min(") + u.source[i] + ") from " +
               detail + where);
  q.open();
  std::string result;
  if (!q.isempty()) {
    const TXField f = q.Fields(0);
    result = f.IsNull() ? "" : (t == "d" ? ProcessDateTimeText(f.AsDateTime(), gf().ShortDateFormat)
                                         : f.AsString());
  }
  q.close();
  QUA->Submit(col, result, writeType);
}

// ---- Traces

void TMDMap::ShowDataList(int i) {
  if (!gf().DoDebug.Active() || i < 0 || static_cast<size_t>(i) >= datalist.size()) return;
  const TData& u = *datalist[i];
  Trace(">>Posting MD Maps : ");
  Trace("Select * from " + u.table + " where " + u.SQLString);
  for (size_t k = 0; k < u.target.size(); ++k) Trace(u.target[k] + "=" + u.value[k]);
}

void TMDMap::ShowDefList() {
  if (!sdef || !gf().DoDebug.Active()) return;
  for (const auto& d : defs) {
    std::string line = "Source Transid = " + d->Transid + ", SourceFrame=" +
                       std::to_string(d->SourceFrame) + ", Table=" + d->CompanyName + d->Table +
                       ", Control=" + d->ControlField;
    if (d->Append) line += ", Append";
    if (d->Tree) line += ", TreeUpdate";
    Trace(line);
    for (size_t k = 0; k < d->target.size(); ++k)
      Trace(d->target[k] + "=" + d->source[k] + " Datatype = " +
            std::string(1, k < d->TargetTypes.size() ? d->TargetTypes[k] : ' ') + " dec = " +
            d->decs[k]);
  }
}

}  // namespace qv
