/*
 * Checks how the mirror behaves as a whole: the smaller rewrite at run time, the walk over the
 * stored reports, the log file, the columns each calling service fills, and a mirrored report read
 * back by a widget. Most tests start from the small report of FillReport, which gives one row for
 * each kind of component, and then change one thing in it. The log tests depend on KeepTrace,
 * since no file is made while tracing is off.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "database/uDBManager.h"
#include "definitions/uIViewTablesTestFixture.h"
#include "session/uSessionTestSupport.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using IViewRuns = IViewTablesTest;
using IViewRoundTrip = SessionTest;

// The mirror's log files in `folder`, each as its lines joined by "|".
std::vector<std::string> MirrorLogs(const fs::path& folder) {
  // A log without lines still adds an empty string, so an empty file and no file at all can be
  // told apart. The folder is read in no set order, so a caller with several logs can only compare
  // them as a list when their texts are equal.
  std::vector<std::string> logs;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind("iviewtbl_service", 0) != 0) continue;
    std::ifstream in(entry.path());
    std::string text;
    for (std::string line; std::getline(in, line);) text += (text.empty() ? "" : "|") + line;
    logs.push_back(text);
  }
  return logs;
}

// A small complete report: main row, one column, one sub-total, one button,
// one parameter, one SQL and one hyperlink.
void FillReport(TestReport& report, const std::string& column) {
  report.Iview();
  report.Column(column);
  TestReport::Set(report.Add("st", "subtotals", "subtotals"), "a1", column);
  pugi::xml_node comps = report.root().append_child("comps");
  comps.append_attribute("cat").set_value("comps");
  comps.append_child("btn1").append_attribute("caption").set_value("Print");
  report.Param("p1", 1);
  TestReport::Set(report.Sql("row1", "Task1", "reportsql"), "a2", "select 1");
  pugi::xml_node links = report.root().append_child("hyperlinks");
  links.append_attribute("cat").set_value("hyperlinks");
  links.append_child("h1").append_child("p1").append_attribute("n").set_value("code");
}

TEST_P(IViewRuns, RunTimeRewriteLeavesTheOtherTablesAlone) {
  TestReport before("run", "cap");
  FillReport(before, "amount");
  before.Column("qty");
  Mirror(before);
  TestReport after("run", "cap");
  FillReport(after, "amount");
  TestReport::Set(after.root().child("iview"), "b9", "New heading");
  after.root().remove_child("hyperlinks");
  after.root().remove_child("row1");
  // The lost column goes; the sub-total, button, SQL and hyperlink rows stay.
  Exec("update IVIEWSQL set SCRIPTTEXT = 'kept' where INAME = 'run'");
  TIViewTables tables(provider.get());
  tables.enode = after.root();
  tables.UpdateIviewTablesAtRun();
  EXPECT_EQ(Rows("select F_NAME from IVIEWCOLS order by F_NAME"), "amount;");
  EXPECT_EQ(Row("select HEADER1 from IVIEWMAIN"), "New heading");
  EXPECT_EQ(Count("IVIEWPARAMS"), 1);
  // The mark set by hand would be gone if the SQL row had been deleted or written again from a
  // definition.
  EXPECT_EQ(Row("select SCRIPTTEXT from IVIEWSQL"), "kept");
  for (const char* table : {"IVIEWSUBTOTALS", "IVIEWBUTTONS", "IVIEWHYPLINK", "IVIEWHYPPARVAL",
                            "IVIEWCOMPS"})
    EXPECT_EQ(Count(table), 1) << table;
}

TEST_P(IViewRuns, EveryStoredReportIsVisited) {
  // With tracing on, the walk opens its log even when no report is stored, so one empty file is
  // expected below.
  KeepTrace();
  TIViewTables none(provider.get());
  none.UpdateIViewTables();  // nothing stored: nothing done, no log line
  EXPECT_EQ(none.ErrorMsg, "");
  const std::vector<std::string> emptyLogs = MirrorLogs(startPath);
  ASSERT_EQ(emptyLogs.size(), 1u);
  EXPECT_EQ(emptyLogs[0], "");
  // Clears away the first walk's log, so the single file counted at the end is that of the second
  // walk.
  fs::remove_all(startPath);
  fs::create_directories(startPath);

  for (const char* name : {"rep1", "rep2", "rep3"}) {
    TestReport report(name, std::string("Report ") + name);
    FillReport(report, std::string("col") + name);
    // A non-number in a8 fails the main row of rep2 alone: its column row is still written, and
    // the walk goes on to rep3.
    if (std::string(name) == "rep2") TestReport::Set(report.root().child("iview"), "a8", "many");
    provider->SetStructure("iviews", name, std::string("Report ") + name, report.doc, false);
  }
  std::vector<std::string> progress;
  TIViewTables tables(provider.get());
  tables.pnlBtm = [&](const std::string& text) { progress.push_back(text); };
  tables.UpdateIViewTables();
  EXPECT_EQ(progress, (std::vector<std::string>{"Storing Values to rep1(IView) tables",
                                                "Storing Values to rep2(IView) tables",
                                                "Storing Values to rep3(IView) tables"}));
  EXPECT_EQ(Rows("select INAME from IVIEWMAIN order by INAME"), "rep1;rep3;");
  EXPECT_EQ(Rows("select INAME from IVIEWCOLS order by INAME"), "rep1;rep2;rep3;");
  // rep3 goes through after the failure, and the message of rep2 is still there at the end.
  EXPECT_EQ(tables.ErrorMsg, "'many' is not a number for LINES_PER_PAGE");
  // The main writer's line, then the walk's own for the same report.
  const std::vector<std::string> logs = MirrorLogs(startPath);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0], "'many' is not a number for LINES_PER_PAGE|'many' is not a number for "
                     "LINES_PER_PAGE");
}

TEST_P(IViewRuns, TheLogIsTheCallsOwnAndOnlyWhileTracing) {
  TestReport report("logs", "cap");
  FillReport(report, "amount");
  // A column without a5 fails and gives each mirror one log line, so the logs compared below have
  // a known text.
  report.Column("bad").remove_child("a5");
  Mirror(report);  // tracing off: no file
  EXPECT_TRUE(MirrorLogs(startPath).empty());

  KeepTrace();
  auto first = Mirror(report);
  auto second = Mirror(report);  // a second mirror of the same call never shares the file
  ASSERT_TRUE(first->Log().IsOpen());
  EXPECT_NE(first->Log().Path(), second->Log().Path());
  EXPECT_EQ(fs::path(first->Log().Path()).filename().string().rfind("iviewtbl_service_", 0), 0u);
  EXPECT_EQ(MirrorLogs(startPath),
            (std::vector<std::string>{"Property a5 is missing in bad", "Property a5 is missing in bad"}));

  // A folder where no file can be made: the lines are dropped, the rows written.
  dbm->gf.StartPath = (startPath / "missing" / "deeper").string();
  auto lost = Mirror(report);
  EXPECT_FALSE(lost->Log().IsOpen());
  // The two logs that opened took one try each, and the third used up all kNames tries. The mirror
  // made with tracing off added none.
  EXPECT_EQ(TraceLinesStartingWith("Rewirte - RetryCount : "), 2 + TMirrorLog::kNames);
  EXPECT_EQ(Count("IVIEWCOLS"), 1);
}

// CallService decides which columns are filled. The first two services differ in HIDEPROJNAME
// alone. The third writes no order numbers, no footer and no component row, stores F for HIDDEN in
// spite of a21, and puts 80 in DOS_GRAPHICMODE where the others put it in COLUMN_WIDTH.
TEST_P(IViewRuns, ServicesWriteTheirOwnRows) {
  struct Case {
    const char* service;
    const char* main;     // HIDEPROJNAME|FOOTER1|parrange|Page_Size|HIDDEN
    const char* column;   // ordno|COLUMN_WIDTH|DOS_GRAPHICMODE|LINESPACE|SET_CELLFONT
    const char* param;    // ordno|clrcache
    const char* sql;      // ORDNO|CAT
    const char* button;   // ordno
    int comps;
  };
  const Case cases[] = {
      {"NexoAction", "yes|foot|1|12|T", "1|80|<null>|<null>|c~s@#", "1|F", "1|sql", "1", 1},
      {"NexoTStruct", "<null>|foot|1|12|T", "1|80|<null>|<null>|c~s@#", "1|F", "1|sql", "1", 1},
      {"NexoIViewRest", "<null>|<null>|<null>|<null>|F", "<null>|<null>|80|shown|<null>",
       "<null>|<null>", "<null>|<null>", "<null>", 0},
  };
  for (const Case& c : cases) {
    // A component row outlives a mirror that writes none, so the third case, which expects 0,
    // would otherwise count the row of the case before. The column, parameter, SQL and button
    // tables are not emptied here: the mirror must clear its old rows itself for the third case to
    // read null order numbers.
    for (const char* table : {"IVIEWCOMPS", "IVIEWMAIN"}) Exec(std::string("delete from ") + table);
    dbm->gf.CallService = c.service;
    TestReport report("svc", "cap");
    FillReport(report, "amount");
    pugi::xml_node iview = report.root().child("iview");
    iview.append_attribute("hideprojname").set_value("yes");
    TestReport::Set(iview, "b15", "foot");
    TestReport::Set(iview, "a51", "12");
    TestReport::Set(iview, "a21", "true");
    pugi::xml_node column = report.root().child("amount");
    TestReport::Set(column, "a18", "shown");
    pugi::xml_node format = column.append_child("a22").append_child("s");
    format.text().set("c");
    format.append_attribute("textstyle").set_value("s");
    Mirror(report);
    EXPECT_EQ(Row("select HIDEPROJNAME, FOOTER1, parrange, Page_Size, HIDDEN from IVIEWMAIN"), c.main)
        << c.service;
    EXPECT_EQ(Row("select ordno, COLUMN_WIDTH, DOS_GRAPHICMODE, LINESPACE, SET_CELLFONT from "
                  "IVIEWCOLS"),
              c.column)
        << c.service;
    EXPECT_EQ(Row("select ordno, clrcache from IVIEWPARAMS"), c.param) << c.service;
    EXPECT_EQ(Row("select ORDNO, CAT from IVIEWSQL"), c.sql) << c.service;
    EXPECT_EQ(Row("select ordno from IVIEWBUTTONS"), c.button) << c.service;
    EXPECT_EQ(Count("IVIEWCOMPS"), c.comps) << c.service;
  }
}

TEST_P(IViewRoundTrip, AMirroredReportFeedsTheReportWidget) {
  Exec("create table items (code VARCHAR(20), qty NUMERIC(10,2))");
  Exec("insert into items values ('a1', 0)");
  Exec("insert into items values ('a2', 4)");
  auto session = Opened("<root><qvprops/></root>");
  TestReport report("stock", "Stock");
  report.Iview();
  pugi::xml_node sql = report.Sql("row1", "Task1", "reportsql");
  sql.child("a2").append_child("l0").text().set("select code from items");
  // The two lines are stored with a break between them; run together they would read itemswhere
  // and the query would fail. The condition drops a1 with its 0 and keeps a2 with its 4.
  sql.child("a2").append_child("l1").text().set("where qty > 0");
  TIViewTables tables(session->QvProvider.get());
  tables.enode = report.root();
  tables.InsertIntoIViewTables();
  ASSERT_EQ(tables.ErrorMsg, "");
  pugi::xml_document widgets;
  // The widget names the report as istock: the letter i, then the report name stock.
  widgets.load_string("<w><iview iviewname='istock' pagesize='10'>c3</iview></w>");
  session->GetIndividualWIdDetails(widgets.document_element());
  // Only a piece of the JSON is matched, with the column name in upper case. The whole text is
  // printed on a failure.
  EXPECT_NE(session->jsonwidgetstr.find("\"c3\":{\"data\":[['a2']],\"iviewmetaData\":[{name:\"CODE\"}]"),
            std::string::npos)
      << session->jsonwidgetstr;
}

QV_ON_EVERY_ENGINE(IViewRuns);
QV_ON_EVERY_ENGINE(IViewRoundTrip);

}  // namespace
}  // namespace qv::testing
