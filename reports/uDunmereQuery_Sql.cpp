// The report's SQL: datasets per report and parameter SQL, the script
// nodes, selection-table names, server-side paging with the total-row count,
// the primary-SQL override, index-page settings and the drop of the run's
// temporary selection tables.
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uNumberText.h"
#include "expression/uParse.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "metadata/uQvProvider.h"
#include "reports/uDunmereQuery.h"
#include "reports/uReportNode.h"
#include "reports/uReportSqlText.h"

namespace qv {

namespace {
std::string Kind(pugi::xml_node node) { return LowerCase(ReportCode(node, "a4")); }
// Whether the node's kind is `kind` (given in lower case), read in place.
bool KindIs(pugi::xml_node node, std::string_view kind) { return SameText(node.child("a4").text().get(), kind); }

int64_t MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}
}  // namespace

// The text under a2 comes in two shapes. With an l0 child, each child element is one line and gets
// its own CR LF, the last one included; without l0, the text of a2 is the whole statement.
std::string TDunmereQuery::SqlNodeText(pugi::xml_node node) const {
  pugi::xml_node a2 = node.child("a2");
  if (a2.child("l0")) {
    std::string text;
    for (pugi::xml_node line : a2.children()) {
      if (line.type() != pugi::node_element) continue;
      text += line.text().get();
      text += "\r\n";
    }
    return text;
  }
  return a2.text().get();
}

// Here l0 marks a continuation, unlike in SqlNodeText, where each element is a line. An l0 part is
// glued to the current line, while an element of another name ends that line and starts the next.
// Parts l0 "a", l0 "b", x "c" give the two lines "ab" and "c".
void TDunmereQuery::ScriptNodeLines(pugi::xml_node node, TStringList& lines) const {
  lines.Clear();
  pugi::xml_node a2 = node.child("a2");
  if (!a2.child("l0")) {
    lines.Add(a2.text().get());
    return;
  }
  std::string current;
  for (pugi::xml_node part : a2.children()) {
    if (part.type() != pugi::node_element) continue;
    if (std::string_view(part.name()) == "l0") {
      current += part.text().get();
    } else {
      lines.Add(std::move(current));
      current = part.text().get();
    }
  }
  lines.Add(std::move(current));
}

// Makes one dataset per SQL node, in the order of XSQLs; RunAllSQLs later pairs nodes and datasets
// by counting in that same order. validquerystr and RelationFields gain one entry with each report
// SQL. Their positions match those of QueryList only if QueryList is empty on entry, because this
// method just appends to it.
void TDunmereQuery::PrepareSQLs() {
  Trace("Preparing SQL statements");
  validquerystr.clear();
  RelationFields.Clear();
  // Parameter datasets are made afresh, so that a re-run binds the new ones.
  for (auto& q : PQueryList) q->close();
  PQueryList.clear();
  TDBManager& db = *QvProvider->dbm;
  for (const TNodeRecord& rec : XSQLs) {
    XSQL = rec.TNode;
    const std::string kind = Kind(XSQL);
    if (kind != "paramsql" && kind != "reportsql") continue;
    std::unique_ptr<TXDS> ds = db.GetXDS();
    ds->SetBuffered(true);
    ds->Name = Trim(XSQL.name());
    sqlnode = XSQL.child("a2");
    if (kind == "paramsql") {
      ds->SetSqlText(SqlNodeText(XSQL));
      PQueryList.push_back(std::move(ds));
      SetColumnQIndex(ReportCode(XSQL, "a1"), static_cast<int>(PQueryList.size()));
    } else {
      // A filter text, when switched on and not empty, takes the place of the node's own SQL for
      // each report SQL here.
      ds->SetSqlText(filtered_sql && !filtered_sqltext.empty() ? filtered_sqltext : SqlNodeText(XSQL));
      QueryList.push_back(std::move(ds));
      // The size after the push is the 1-based position, so the first report SQL is 1. Parameter
      // SQLs are counted separately in PQueryList.
      SetColumnQIndex(ReportCode(XSQL, "a1"), static_cast<int>(QueryList.size()));
      RelationFields.Add(ReportCode(XSQL, "a3"));
      // A report SQL starts as 'F'; the group query reads no field from a dataset marked this way.
      validquerystr += 'F';
    }
  }
}

void TDunmereQuery::SetColumnQIndex(const std::string& SQLName, int Position) {
  for (auto& c : Cols)
    if (c->QuerySQLName == SQLName) c->QIndex = Position;
}

// Gives the columns the same 1-based report SQL numbers as PrepareSQLs without making datasets.
// Both must count the same nodes in the same order, or a column would read another query's fields.
void TDunmereQuery::AssignQIndex() {
  int n = 0;
  for (const TNodeRecord& rec : XSQLs)
    if (KindIs(rec.TNode, "reportsql")) SetColumnQIndex(ReportCode(rec.TNode, "a1"), ++n);
}

// Puts the run's selection-table names in place of the placeholders. One pass hands each name in
// turn the first placeholder left, looking for the c form, then n, then d. With "T1,T2", "from
// qvpselectionc a, qvpselectionn b" becomes "from T1 a, T2 b". A pass is made per "select " found,
// so that subqueries get the names too; text without one comes back unchanged.
std::string TDunmereQuery::ReplaceSelectionTables(const std::string& sql,
                                                  const std::string& selectTable) {
  std::string text = sql;
  std::string lower = LowerCase(text);
  size_t scan = lower.find("select ");
  if (scan == std::string::npos) return text;
  TStringList names;
  for (int i = 1; i <= TGeneralFunctions::CountNumberOfComma(selectTable) + 1; ++i)
    names.Add(Trim(TGeneralFunctions::GetNthString(selectTable, i)));
  // The names are spliced into the SQL as text and cannot be bound as parameters, so each one is
  // checked before the first replacement.
  for (const std::string& name : names.Items())
    if (!name.empty() && !IsPlainSqlName(name))
      throw QvException("Invalid selection table name: " + name);
  auto pass = [&] {
    for (const std::string& name : names.Items()) {
      for (const char* placeholder : {"qvpselectionc", "qvpselectionn", "qvpselectiond"}) {
        const size_t at = lower.find(placeholder);
        if (at == std::string::npos) continue;
        // Each placeholder is 13 characters long. The lowered copy takes the same replacement as
        // the text, so that an offset found in one stays right for the other.
        text.replace(at, 13, name);
        lower.replace(at, 13, LowerCase(name));
        break;
      }
    }
  };
  pass();
  scan += 8;
  for (size_t next = lower.find("select ", scan); next != std::string::npos;
       next = lower.find("select ", scan)) {
    scan = next + 8;
    pass();
  }
  return text;
}

// Evaluates the script nodes in order. The timeout is read before the first script and again after
// each, so a script that sets qvp_sqltimeout affects the scripts and queries after it. An empty
// variable brings back the default.
void TDunmereQuery::RunScriptNodes(bool readPagingVars) {
  TGeneralFunctions& g = gf();
  TConnection* conn = QvProvider->dbm->Connection;
  auto readTimeout = [&] {
    if (DbType() != "ms sql" || !conn) return;
    const std::string t = Trim(ParserVar("qvp_sqltimeout"));
    conn->dbtimeout = t.empty() ? g.defaultdbtimeout : TextToInt(t);
  };
  readTimeout();
  for (const TNodeRecord& rec : XSQLs) {
    if (!KindIs(rec.TNode, "expr")) continue;
    ScriptNodeLines(rec.TNode, sql_slist);
    parser->EvalExps(&sql_slist);
    readTimeout();
    if (readPagingVars && !g.IsService) {
      const std::string paging = Trim(ParserVar("qvp_sqlpagination"));
      // The page size is set from the paging variable after each script, so the last script
      // decides. With no script node it keeps the value it had.
      g.pagination_pagesize = paging == "false" || paging == "f" ? 0 : pagesize;
      const std::string perf = LowerCase(ParserVar("Qvp_PerfIview"));
      g.PerfIview = perf == "t" || perf == "true";
    }
  }
}

bool TDunmereQuery::HasScripts() const {
  for (const TNodeRecord& rec : XSQLs)
    if (KindIs(rec.TNode, "expr")) return true;
  return false;
}

// Runs one report SQL, paged where the run asks for it, and works out the total-row count. The
// order matters: the run key takes the text before the selection tables go in, and the paged and
// count texts are both built from the text after that.
void TDunmereQuery::RunReportQuery(TXDS& q, bool forXml) {
  TGeneralFunctions& g = gf();
  TDBManager& db = *QvProvider->dbm;
  q.close();
  if (!forXml) {
    // The selection tables are named per call: the text before they are put
    // in is the run's, and their values come with SnapshotRunKey.
    auto add = [this](std::string_view text) { runKeyText_ += std::to_string(text.size()) + ":" + std::string(text); };
    // Each part is written with its length in front, so that different splits cannot give the same
    // key: "ab" and "c" give "2:ab1:c", "a" and "bc" give "1:a2:bc".
    add(q.GetSqlText());
    for (const qv::sql::Param& p : q.BoundParams()) {
      add(p.name);
      // A null value and an empty one get different keys: for type 1 they are "1null" and "1=".
      add(std::to_string(static_cast<int>(p.type)) + (p.value ? "=" + *p.value : "null"));
    }
  }
  if (!g.selectTable.empty()) q.SetSqlText(ReplaceSelectionTables(q.GetSqlText(), g.selectTable));
  const std::string original = q.GetSqlText();
  if (!forXml) unpagedSql_.push_back(original);
  auto countRows = [&] {
    const std::string pagedText = db.ChangeSqlForPagination(original, false);
    // The page's rows need of the count only whether there are any: they go
    // out with it, and are read when there are.
    if (!forXml && !g.GetTotalRowsForWeb) {
      q.SetSqlText(pagedText);
      q.SendAhead();
    }
    q.SetSqlText(db.ChangeSqlForPagination(original, true));
    q.open();
    g.pagination_totalrows = static_cast<int>(q.fieldbyname("recno").AsInteger());
    q.close();
    // When just the count is asked for, the run is left by this exception. The count is already in
    // pagination_totalrows, and the page's rows are never opened.
    if (g.GetTotalRowsForWeb) throw QvException("<totalrows>");
    q.SetSqlText(g.pagination_totalrows > 0 ? pagedText : original);
  };
  // A pivot run is not paged, nor is one without a page size.
  const bool paged = g.IViewSQLPagination && pivot < 0 && g.pagination_pagesize > 0;
  // Page 1 is read before its count: a page short of the page size holds
  // every row, so only a full one needs the count.
  bool countAfter = false;
  bool wholeList = false;
  if (g.IViewSQLPagination) {
    // Page 1 counts its rows when totals are displayed; a later page opens its own rows without a
    // count.
    if (paged && g.pagination_pageno == 1 && g.DisplayTotRows && !forXml && !g.GetTotalRowsForWeb) {
      q.SetSqlText(db.ChangeSqlForPagination(original, false));
      countAfter = true;
    } else if (paged && g.pagination_pageno == 1 && g.DisplayTotRows)
      countRows();
    else if (paged)
      q.SetSqlText(db.ChangeSqlForPagination(original, false));
  } else if (purpose == "list") {
    // No page size asks for every row: their count is the total.
    if (g.pagination_pagesize <= 0)
      wholeList = true;
    else if (g.pagination_pageno == 1)
      countRows();
    else
      q.SetSqlText(db.ChangeSqlForPagination(original, false));
  }
  // The count needs nothing the page's rows answer: it goes out with them,
  // and is read only when the page is full.
  std::unique_ptr<TXDS> counted;
  if (countAfter) {
    counted = CountQuery(q, original);
    counted->SendAhead();
  }
  const auto start = std::chrono::steady_clock::now();
  if (forXml) ChangeSqlForXML(q);
  QueryChanges_sql = q.GetSqlText();
  q.open();
  Trace("Time elapsed = " + std::to_string(MsSince(start)));
  const int count = static_cast<int>(q.RecordCount());
  actualrows = count;
  // With a page size of 50, a first page of 12 rows gives a total of 12 and the count is not read.
  // A page of 50 rows may have more behind it, so the count is read.
  if (countAfter) g.pagination_totalrows = count < g.pagination_pagesize ? count : CountedRows(*counted);
  if (g.IViewSQLPagination) {
    if (forXml) return;
    if (paged && g.pagination_pageno == 1) {
      TotRecCount = g.pagination_totalrows;
      // Without the displayed totals no count was taken for page 1, so a total of zero gives way
      // to the rows just read.
      if (TotRecCount == 0 && !g.DisplayTotRows) TotRecCount = count;
    } else {
      // On a later page this is the number of rows on that page; pagination_totalrows is left
      // alone unless the page size is 0, when the rows read are the whole result.
      TotRecCount = count;
      if (g.pagination_pagesize == 0) g.pagination_totalrows = TotRecCount;
    }
  } else if (count > 0) {
    TotRecCount = count;
    // A paged list keeps the total it counted on page 1, since the rows read here are one page of
    // it.
    if (purpose != "list" || wholeList) g.pagination_totalrows = TotRecCount;
  }
  if (count > 0) q.first();
}

// The count gets a dataset of its own, with the same connection and bound values, so that it can
// be pending while the page's rows are open in the other one.
std::unique_ptr<TXDS> TDunmereQuery::CountQuery(const TXDS& q, const std::string& sql) {
  TDBManager& db = *QvProvider->dbm;
  auto count = std::make_unique<TXDS>(q.Name, q.Connection(), &db.gf);
  count->SetBuffered(true);
  count->SetSqlText(db.ChangeSqlForPagination(sql, true));
  count->AssignParams(q.BoundParams());
  return count;
}

int TDunmereQuery::CountedRows(TXDS& count) {
  count.open();
  const int rows = static_cast<int>(count.fieldbyname("recno").AsInteger());
  count.close();
  return rows;
}

void TDunmereQuery::RunSQLs() { RunAllSQLs(false); }

void TDunmereQuery::RunSQLsForXML() { RunAllSQLs(true); }

// Runs the scripts first, wherever they stand among the nodes, then opens the queries in node
// order. An XML run keeps the record number, the unpaged texts and the run key of the run before
// it.
void TDunmereQuery::RunAllSQLs(bool forXml) {
  TGeneralFunctions& g = gf();
  TotRecCount = 0;
  actualrows = 0;
  if (!forXml) {
    RecordNo = 0;
    unpagedSql_.clear();
    runKeyText_.clear();
  }
  RunScriptNodes(!forXml);
  size_t reportNo = 0, paramNo = 0;
  for (const TNodeRecord& rec : XSQLs) {
    const std::string kind = Kind(rec.TNode);
    if (kind == "reportsql" && reportNo < QueryList.size()) {
      RunReportQuery(*QueryList[reportNo++], forXml);
    } else if (kind == "paramsql" && paramNo < PQueryList.size()) {
      TXDS& q = *PQueryList[paramNo++];
      q.close();
      if (!g.selectTable.empty()) q.SetSqlText(ReplaceSelectionTables(q.GetSqlText(), g.selectTable));
      Trace(q.GetSqlText());
      q.open();
    }
  }
  CacheFieldIndexes();
  if (!g.selectTable.empty()) {
    // The names move to selTables once the queries have been opened, as each of them still needed
    // selectTable. DropTempSelTables finds the tables to drop there.
    selTables = g.selectTable;
    g.selectTable.clear();
  }
  SetIndexPageProperty();
}

// The override applies just when the report consists of a single report SQL; with several nodes it
// would be unclear which one it replaces. An empty variable leaves the SQL as prepared.
void TDunmereQuery::ApplyPrimarySQL() {
  if (build) return;
  const std::string sql = ParserVar("Qvp_primarysql");
  if (sql.empty() || XSQLs.size() != 1 || !KindIs(XSQLs.front().TNode, "reportsql") ||
      QueryList.size() != 1)
    return;
  QueryList.front()->SetSqlText(sql);
}

void TDunmereQuery::SetIndexPageProperty() {
  printIndexPage = LowerCase(ParserVar("indexpage")) == "true";
  IsAppendIndpage = LowerCase(ParserVar("appendindexpage")) == "true";
  startingpageno = 0;
  const std::string start = ParserVar("startingpageno");
  if (start.empty()) return;
  try {
    // A start page that is not a number is logged and leaves 0 rather than failing the run.
    startingpageno = TextToInt(start);
  } catch (const std::exception& e) {
    LogError("SetIndexPageProperty", e.what());
  }
}

// Drops the tables that RunAllSQLs noted in selTables. Each drop has its own transaction, so a
// table that fails is rolled back and logged while the others still go.
void TDunmereQuery::DropTempSelTables() {
  if (!DelSelTables || !displayParamWin || selTables.empty()) return;
  TGeneralFunctions& g = gf();
  TDBManager& db = *QvProvider->dbm;
  try {
    TStringList dropped;
    for (int i = 1;; ++i) {
      const std::string name = Trim(TGeneralFunctions::GetNthString(selTables, i));
      if (name.empty()) break;
      // A name listed twice is dropped once, since the second drop would fail on a missing table.
      if (dropped.IndexOf(name) >= 0) continue;
      dropped.Add(name);
      if (!IsPlainSqlName(name)) {
        LogError("DropTempSelTables", "Invalid selection table name: " + name);
        continue;
      }
      try {
        db.StartTransaction(g.connectionname);
        QvProvider->ExecSQL("drop table " + name, "", "", false);
        db.Commit(g.connectionname);
      } catch (const std::exception& e) {
        LogError("DropTempSelTables", e.what());
        try {
          db.RollBack(g.connectionname);
        } catch (const std::exception& rollback) {
          g.DoDebug.Msg(std::string("Rolling back failed too: ") + rollback.what());
        }
      }
    }
  } catch (const std::exception& e) {
    LogError("DropTempSelTables", e.what());
  }
  // The list is cleared even when a drop failed, so a second call does not try the same tables
  // again.
  selTables.clear();
}

}  // namespace qv
