// The list operations and the Excel export of the report service end to
// end: qvhost serving libNexoIViewRest.so over HTTP against a scratch project
// on PostgreSQL and MariaDB. SaveAsExcel has no REST method: it is called on
// a worker in this process, against the same services folder and project.
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/uLogQueue.h"
#include "foundation/uFileUtils.h"
#include "platform/sql/SqlConnection.h"
#include "services/report/ReportHostTest.h"
#include "testsupport/WorkbookReader.h"
#include "services/report/uNexoIViewRestObj.h"
#include "session/uNexoCommonObj.h"

namespace fs = std::filesystem;

namespace qv {
namespace {

const char* const kForm =
    "<root><salesform cat=\"tstruct\"><a1>salesform</a1></salesform>"
    "<dc1 cat=\"dc\"><a1>dc1</a1><a3>1</a3><a5>sales</a5></dc1>"
    "<viewfilter cat=\"field\"><a1>viewfilter</a1><a3>c</a3><a13>VIEWFILTER</a13></viewfilter></root>";

class ListServiceTest : public ReportHostTest {
 protected:
  void SetUp() override {
    ReportHostTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    StoreStructure("lviews", "saleslist");
    StoreStructure("iviews", "salesreport");
    // The form the list belongs to, with the view filter the list applies.
    project->Raw().Execute("drop table if exists tstructs");
    project->Raw().Execute(std::string("CREATE TABLE tstructs (name VARCHAR(30), caption VARCHAR(60), props ") +
                           (GetParam() == "postgre" ? "BYTEA" : "LONGBLOB") +
                           ", blobno NUMERIC(3), createdon VARCHAR(30), createdby VARCHAR(30), updatedon VARCHAR(30),"
                           " updatedby VARCHAR(30), importedon VARCHAR(30), importedby VARCHAR(30), workflow VARCHAR(1),"
                           " runtimemod VARCHAR(10), runtimetstruct VARCHAR(10))");
    SetViewFilter("{%r%}");
  }
  void SetViewFilter(const std::string& expression) {
    std::string text = kForm;
    text.replace(text.find("VIEWFILTER"), 10, expression);
    StoreStructureText("tstructs", "salesform", text);
  }

  // The answer of GetLView for the members added to a paged call.
  Json LView(const std::string& members, int* status = nullptr) {
    HttpAnswer a = Post("GetLView", R"({"getlview":{"qvpapp":"proj","name":"saleslist","pageno":"1","pagesize":"10",)" +
                                        members + "}}");
    if (status) *status = a.status;
    return Result(a);
  }
  // The ids of the answer's rows, in order, joined by blanks.
  static std::string Ids(const Json& answer) {
    std::string ids;
    if (!answer.contains("row")) return "<no rows> " + answer.dump();
    for (const Json& r : answer["row"]) {
      const Json& id = r["id"];
      ids += (ids.empty() ? "" : " ") + (id.is_string() ? id.get<std::string>() : id.dump());
    }
    return ids;
  }

  // SaveAsExcel on a worker of this process, serving from the test's folder.
  std::string SaveAsExcel(const std::string& request) {
    SetServicesFolder(folder);
    return TNexoIViewObj().SaveAsExcel(request);
  }
  // All trace files of the services folder, one after the other.
  std::string TraceTexts() const { return FileTexts(folder, ".txt"); }
  // The texts of one sheet row from column A on, up to the first empty cell.
  static std::string RowTexts(const TReadBook& book, int row) {
    std::string texts;
    for (char column = 'A'; column <= 'Z'; ++column) {
      const std::string cell = book.Cell(std::string(1, column) + std::to_string(row));
      if (cell == "<none>" || cell.empty()) break;
      texts += (texts.empty() ? "" : "|") + cell;
    }
    return texts;
  }
  // The texts of one sheet row's first `columns` cells, empty ones too
  // ("<none>" for a cell not written).
  static std::string RowCells(const TReadBook& book, int row, int columns) {
    std::string texts;
    for (int column = 1; column <= columns; ++column)
      texts += (column > 1 ? "|" : "") + book.Cell(std::string(1, static_cast<char>('A' + column - 1)) + std::to_string(row));
    return texts;
  }
  // The sheet row whose column A reads `text`; 0 when none.
  static int RowOf(const TReadBook& book, const std::string& text) {
    for (int row = 1; row < 50; ++row)
      if (book.Cell("A" + std::to_string(row)) == text) return row;
    return 0;
  }
};

TEST_P(ListServiceTest, FilterSortAndParametersReachTheRows) {
  struct Case {
    std::string members, ids;
  };
  const Case cases[] = {
      // The definition's literal 'South' keeps its case: South stays out;
      // the form's view filter keeps Süd out. The hidden minid takes the
      // value of its SQL (0), not its expression (5) nor the request's (2).
      {R"("s":"sess1","params":{"maxamt":"100","minid":"2"})", "1 2 3"},
      {R"("s":"sess1","params":{"maxamt":"6","minid":"2"})", "1"},
      {R"("s":"sess1","params":{"maxamt":"100","minid":"2"},"fcolnm":"Region","fcolopr":"contains","fcolval1":"NOR")", "1 2 3"},
      // A filter value is bound, never SQL text.
      {R"("s":"sess1","params":{"maxamt":"100","minid":"2"},"fcolnm":"Region","fcolopr":"contains","fcolval1":"x' or '1'='1")", ""},
      // The aliased column is filtered on its expression.
      {R"("s":"sess1","params":{"maxamt":"100","minid":"2"},"fcolnm":"Amount","fcolopr":"greaterthan","fcolval1":"5")", "2 3"},
      {R"("s":"sess1","params":{"maxamt":"100","minid":"2"},"scol":"3","sorder":"DESC")", "2 3 1"},
      {R"("s":"sess1","params":{"maxamt":"100","minid":"2"},"pagesize":"2","pageno":"2")", "3"},
      // A customised view name in another case, or blank, is the list itself.
      {R"("s":"sess1","custviewname":"SalesList","params":{"maxamt":"100","minid":"2"})", "1 2 3"},
      {R"("s":"sess1","custviewname":"  ","params":{"maxamt":"100","minid":"2"})", "1 2 3"},
  };
  for (const Case& c : cases) {
    int status = 0;
    Json answer = LView(c.members, &status);
    EXPECT_EQ(status, 200) << c.members << answer.dump();
    EXPECT_TRUE(answer.contains("headrow")) << answer.dump();
    EXPECT_EQ(Ids(answer), c.ids) << c.members << answer.dump();
  }
}

// A list's first page reads its count, then its rows: on PostgreSQL the
// rows go out with the count, one round trip for both, taken when there are
// any. A first page without rows and a later page, which reads no count,
// answer as alone. Workers of this process, warm, the pooled connection's
// reset counted.
TEST_P(ListServiceTest, AWarmFirstPageReadsItsRowsWithTheirCount) {
  SetServicesFolder(folder);
  const bool pg = GetParam() == "postgre";
  const struct {
    std::string members, shown;
    uint64_t roundTrips;
  } cases[] = {
      {R"("pageno":"1","pagesize":"2","params":{"maxamt":"100","minid":"2"})", "1 2 | 3", pg ? 12u : 22u},
      {R"("pageno":"1","pagesize":"2","params":{"maxamt":"1","minid":"2"})", " | 0", pg ? 11u : 22u},
      {R"("pageno":"2","pagesize":"2","params":{"maxamt":"100","minid":"2"})", "3 | -", pg ? 10u : 20u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.members);
    const auto page = [&] {
      const rest::RestAnswer a = TNexoIViewObj().GetLView(
          Json::parse(R"({"getlview":{"s":"sess1","qvpapp":"proj","name":"saleslist",)" + c.members + "}}"));
      return a.written ? a.text : a.value.dump();
    };
    for (int warmUp = 0; warmUp < 3; ++warmUp) page();
    FlushLogRows();
    const uint64_t before = qv::sql::ThreadRoundTrips();
    const std::string answer = page();
    EXPECT_EQ(qv::sql::ThreadRoundTrips() - before, c.roundTrips);
    const Json j = Json::parse(answer, nullptr, false);
    EXPECT_EQ(Ids(j) + " | " + (j.contains("headrow") ? j["headrow"].value("totalrows", std::string("-")) : "?"),
              c.shown)
        << answer;
  }
}

TEST_P(ListServiceTest, ACustomisedViewIsTheUsersOwnElseTheSharedOne) {
  project->Raw().Execute(
      "INSERT INTO qvmconnections (sessionid, username, usergroup, groupno, userroles, pageaccess, project) "
      "VALUES ('sess3', 'lead', 'leads', '3', 'default', '', 'proj')");
  // A view of the list: the same definition with its own condition and sort.
  auto variant = [](const std::string& condition, const std::string& order) {
    pugi::xml_document doc;
    doc.load_file((qv::testing::TestDataDir() + "/reportsvc/saleslist.xml").c_str());
    pugi::xml_node sql = doc.document_element().child("sql1").child("a2");
    std::string text = sql.text().get();
    text.replace(text.find("order by s.id"), 13, condition + " order by " + order);
    sql.text().set(text.c_str());
    return std::make_unique<pugi::xml_document>(std::move(doc));
  };
  auto dbm = project->Manager();
  dbm->gf.StartPath = folder;
  TQvProvider provider(dbm.get());
  // admin's own "Mine" of this list (the form's list, as transid), and the shared one.
  provider.SetStructure("lviews", "mine", "mine", "admin", "saleslist", "", *variant("and s.id > 1", "s.id desc"),
                        false);
  provider.SetStructure("lviews", "mine", "mine", "all", "", "", *variant("and s.id < 3", "s.id"), false);
  EXPECT_EQ(Ids(LView(R"("s":"sess1","custviewname":"Mine","params":{"maxamt":"100","minid":"2"})")), "3 2");
  EXPECT_EQ(Ids(LView(R"("s":"sess3","custviewname":"mine","params":{"maxamt":"100","minid":"2"})")), "1 2");
  // The client's paging and sort apply on top of the view.
  EXPECT_EQ(Ids(LView(R"("s":"sess1","custviewname":"mine","scol":"1","sorder":"asc","params":{"maxamt":"100","minid":"2"})")),
            "2 3");
  Json missing = LView(R"("s":"sess1","custviewname":"nosuch","params":{"maxamt":"100","minid":"2"})");
  EXPECT_EQ(missing.dump(), R"({"error":{"status":"Failed","msg":"Parent List View not found for the structure [nosuch]. Please check structure definition"}})");
}

TEST_P(ListServiceTest, RolesAreComparedWhole) {
  project->Raw().Execute(
      "INSERT INTO qvmconnections (sessionid, username, usergroup, groupno, userroles, pageaccess, project) "
      "VALUES ('sess3', 'lead', 'leads', '3', 'clerks,default', '', 'proj')");
  EXPECT_EQ(Ids(LView(R"("s":"sess3","params":{"maxamt":"100","minid":"2"})")), "1 2 3");
  // "nodefaults" holds the text "default" but is not the role "default".
  EXPECT_EQ(LView(R"("s":"sess2","params":{"maxamt":"100","minid":"2"})").dump(),
            R"({"error":{"status":"Failed","msg":"User does not have access to this structure..."}})");
}

TEST_P(ListServiceTest, ALanguageOtherThanEnglishBringsTheFormsCaptions) {
  project->Raw().Execute("INSERT INTO qvlanguage (sname, dispname, compname, compcaption) "
                         "VALUES ('tsaleslist', 'french', 'region', 'Région')");
  for (const auto& [lang, caption] : {std::pair<const char*, const char*>{"ENGLISH", "<none>"}, {"French", "Région"}}) {
    const Json answer = LView(R"("s":"sess1","lang":")" + std::string(lang) + R"(","params":{"maxamt":"100","minid":"2"})");
    ASSERT_TRUE(answer.contains("headrow")) << answer.dump();
    EXPECT_EQ(answer["headrow"]["region"].value("caption_french", "<none>"), caption) << lang << answer.dump();
  }
}

TEST_P(ListServiceTest, AViewFilterThatFailsFailsTheCall) {
  SetViewFilter("nosuchfunction(1)");
  int status = 0;
  Json answer = LView(R"("s":"sess1","params":{"maxamt":"100","minid":"2"})", &status);
  EXPECT_EQ(status, 400);
  EXPECT_NE(answer["error"]["msg"].get<std::string>().find("The view filter of salesform cannot be evaluated"),
            std::string::npos)
      << answer.dump();
}

TEST_P(ListServiceTest, RefusalsAndFailuresAreAnsweredAsJson) {
  const Refusal cases[] = {
      {R"({"getlview":{"qvpapp":"proj","name":"saleslist"}})",
       R"({"error":"Sessionid not specified in call to webservice getLView"})"},
      {R"({"getlview":{"s":"sess1","name":"saleslist"}})",
       R"({"error":"qvpapp tag not specified in call to webservice getLView"})"},
      {R"({"getlview":{"s":"sess1","qvpapp":"proj"}})", R"({"error":"name not specified in call to getLView Webservice"})"},
      {R"({"getlview":{"username":"admin","qvpapp":"proj","name":"saleslist"}})",
       R"({"error":{"status":"Failed","msg":"Invalid Session"}})"},
      {R"({"getlview":{"s":"sess1","qvpapp":"proj","name":"nosuch","pageno":"1","pagesize":"5"}})",
       R"({"error":{"status":"Failed","msg":"Parent List View not found for the structure [nosuch]. Please check structure definition"}})"},
      {R"({"getlview":{"s":"sess1","qvpapp":"proj","name":"saleslist","pageno":"1","pagesize":"5","scol":"1; drop table sales","params":{"maxamt":"100","minid":"2"}}})",
       R"({"error":{"status":"Failed","msg":"'1; drop table sales' is not a valid integer value"}})"},
      {R"({"getlview":{"s":"sess1","qvpapp":"proj","name":"saleslist","pageno":"one","pagesize":"5"}})",
       R"({"error":{"status":"Failed","msg":"'one' is not a valid integer value"}})"},
      {R"({"getlview":{"s":"sess1","qvpapp":"proj","name":"saleslist","pageno":"1"}})",
       R"({"error":{"status":"Failed","msg":"'' is not a valid integer value"}})"},
  };
  for (const Refusal& c : cases) ExpectRefused("GetLView", c);
  auto rows = project->Raw().Query("select count(*) from sales");
  rows->First();
  EXPECT_EQ(rows->Text(0), "5");
  // A long message is cut for the call log between characters, so the row
  // is written and the call keeps its own failure.
  std::string umlauts;
  for (int i = 0; i < 120; ++i) umlauts += "\xC3\xA4";
  int status = 0;
  Json answer = LView(R"("s":"sess1","scol":"x)" + umlauts + R"(","params":{"maxamt":"100","minid":"2"})", &status);
  EXPECT_EQ(status, 400);
  EXPECT_EQ(answer["error"]["msg"], "'x" + umlauts + "' is not a valid integer value");
  EXPECT_EQ(LoggedValue("select count(*) from qvmwslog where serviceresult like '''x%'", "1"), "1");
}

TEST_P(ListServiceTest, ListExportHoldsTheFilteredListAndItsParameters) {
  const std::string request =
      R"(<root sessionid=" sess1 " qvpapp="proj" fname="" stype="lview" sname="saleslist" )"
      R"(fcolnm="Amount" fcolopr="greaterthan" fcolval1="5" scol="1" sorder="DESC" pageno="1" pagesize="1">)"
      R"(<params><maxamt hide="false" caption="Maximum">100</maxamt><minid hide="true" caption="Min">9</minid></params></root>)";
  const std::string book = folder + "/MobileLog/sess1/saleslist.xlsx";
  for (int run = 0; run < 2; ++run) {  // the second export replaces the first
    ASSERT_EQ(SaveAsExcel(request), book);
    TReadBook sheet(book);
    EXPECT_EQ(RowTexts(sheet, 1).substr(0, 17), "Sales list|Date :") << RowTexts(sheet, 1);
    EXPECT_EQ(RowTexts(sheet, 2), "Maximum|100");
    const int head = RowOf(sheet, "Id");
    ASSERT_GT(head, 2);
    EXPECT_EQ(RowTexts(sheet, head), "Id|Region|Amount");
    // Page size and number are not the export's: every matching row.
    EXPECT_EQ(RowTexts(sheet, head + 1), "3|North|7");
    EXPECT_EQ(RowTexts(sheet, head + 2), "2|North|10");
    EXPECT_EQ(RowTexts(sheet, head + 3), "");
  }
  pugi::xml_document data;
  ASSERT_TRUE(data.load_file((folder + "/MobileLog/sess1/proj/saleslist.xml").c_str()));
  EXPECT_STREQ(data.document_element().first_child().name(), "comps");
}

TEST_P(ListServiceTest, ReportExportHoldsTheHeaderAndDataRowsOfTheKeptRun) {
  HttpAnswer run = Post("GetIView", R"({"getiview":{"s":"sess1","qvpapp":"proj","name":"salesreport",)"
                                    R"("params":{"reg":"North"}}})");
  ASSERT_EQ(run.status, 200) << run.body;
  const std::string answer =
      SaveAsExcel(R"(<root sessionid="sess1" qvpapp="proj" fname="x" sname="salesreport.xls"/>)");
  ASSERT_EQ(answer, folder + "/MobileLog/sess1/salesreport.xlsx");
  TReadBook sheet(answer);
  const int head = RowOf(sheet, "Id");
  ASSERT_GT(head, 0) << RowTexts(sheet, 1);
  EXPECT_EQ(RowTexts(sheet, head), "Id|Region|Amount");
  EXPECT_EQ(RowTexts(sheet, head + 1), "1|North|5");
  EXPECT_EQ(RowTexts(sheet, head + 2), "2|North|10");
  EXPECT_EQ(RowTexts(sheet, head + 3), "3|North|7");
}

// The kept report of a whole run with sub-totals and a grand total: the
// data rows stand among the run's own rows by their numbers, their texts
// escaped as the XML save escapes them, the file is that save's text, and
// the export shows every row in order.
TEST_P(ListServiceTest, AKeptRunWithSubTotalsIsTheSavedDocumentAndExportsInOrder) {
  project->Load("../reportsvc/pagedtotals");
  StoreStructure("iviews", "pagedtotals");
  // Texts the XML save escapes: markup, a tab, a control character, a line feed.
  project->Raw().Execute("update ptotals set grp = 'A&<\"' where grp = 'A'");
  project->Raw().Execute(GetParam() == "postgre"
                             ? "update ptotals set grp = 'B' || chr(9) || chr(1) || chr(10) || '>' where grp = 'B'"
                             : "update ptotals set grp = concat('B', char(9), char(1), char(10), '>') where grp = 'B'");
  HttpAnswer run = Post("GetIView", R"({"getiview":{"s":"sess1","qvpapp":"proj","name":"pagedtotals"}})");
  ASSERT_EQ(run.status, 200) << run.body;
  std::string text;
  ASSERT_TRUE(ReadFileText(folder + "/MobileLog/sess1/proj/pagedtotals.xml", text));
  pugi::xml_document kept;
  ASSERT_TRUE(kept.load_string(text.c_str(), (pugi::parse_default | pugi::parse_ws_pcdata_single) & ~pugi::parse_eol));
  std::ostringstream saved;
  kept.save(saved, "\t", pugi::format_default);
  EXPECT_EQ(text, saved.str());
  EXPECT_STREQ(kept.document_element().first_child().name(), "comps");
  pugi::xml_node head = kept.document_element().child("headrow");
  EXPECT_EQ(std::string(head.attribute("totalrows").value()) + "/" + head.attribute("tmptotalrows").value() + "/" +
                head.attribute("reccount").value(),
            "14/14/14");
  std::string rows;
  for (pugi::xml_node row : kept.document_element().children("row")) {
    for (pugi::xml_node cell : row.children()) rows += std::string(cell.name()) + "=" + cell.text().get() + ";";
    rows += "\n";
  }
  const std::string a = "grp=A&<\";", b = "grp=B\t\x01\n>;";
  EXPECT_EQ(rows, "rowno=1;qvrowtype=;qvp__font=;" + a + "id=1;rn=1;\n"
                  "rowno=2;qvrowtype=;qvp__font=;" + a + "id=2;rn=2;\n"
                  "rowno=3;qvrowtype=;qvp__font=;" + a + "id=3;rn=3;\n"
                  "rowno=4;qvrowtype=;qvp__font=;" + a + "id=4;rn=4;\n"
                  "rowno=5;qvrowtype=stot;grp=;id=10;rn=10;\n"
                  "rowno=6;qvrowtype=subhead;grp=;id=;rn=;\n"
                  "rowno=7;qvrowtype=;qvp__font=;" + b + "id=5;rn=5;\n"
                  "rowno=8;qvrowtype=;qvp__font=;" + b + "id=6;rn=6;\n"
                  "rowno=9;qvrowtype=;qvp__font=;" + b + "id=7;rn=7;\n"
                  "rowno=10;qvrowtype=;qvp__font=;" + b + "id=8;rn=8;\n"
                  "rowno=11;qvrowtype=;qvp__font=;" + b + "id=9;rn=9;\n"
                  "rowno=12;qvrowtype=;qvp__font=;" + b + "id=10;rn=10;\n"
                  "rowno=13;qvrowtype=stot;grp=;id=45;rn=45;\n"
                  "rowno=14;qvrowtype=15;qvp__font=;grp=Grand Total;id=55;rn=55;\n");

  const std::string book =
      SaveAsExcel(R"(<root sessionid="sess1" qvpapp="proj" fname="x" sname="pagedtotals.xls"/>)");
  ASSERT_EQ(book, folder + "/MobileLog/sess1/pagedtotals.xlsx");
  TReadBook sheet(book);
  // Each cell under its heading: the sub-total rows, which hold no font
  // cell, as the data rows.
  const std::string sa = "A&<\"|", sb = "B\t_x0001_\n>|";
  const std::vector<std::string> expected = {
      "Group|Id|Row", sa + "1|1", sa + "2|2", sa + "3|3", sa + "4|4", "|10|10", "||",
      sb + "5|5", sb + "6|6", sb + "7|7", sb + "8|8", sb + "9|9", sb + "10|10", "|45|45",
      "Grand Total|55|55", "<none>|<none>|<none>"};
  for (size_t r = 0; r < expected.size(); ++r)
    EXPECT_EQ(RowCells(sheet, static_cast<int>(r) + 1, 3), expected[r]) << "sheet row " << r + 1;
}

// Sub-total and sub-heading rows with their captions (the sales by region
// and city, testdata/reports/salesgrp.xml): every value of the export
// stands under its heading.
TEST_P(ListServiceTest, SubTotalAndHeadingRowsExportUnderTheirHeadings) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file((qv::testing::TestDataDir() + "/reports/salesgrp.xml").c_str()));
  pugi::xml_node root = doc.document_element();
  for (const auto& [level, column] : {std::pair{"st_region", "region"}, std::pair{"st_city", "city"}}) {
    pugi::xml_node st = root.child(level);
    st.append_child("a4").text() = ("In {" + std::string(column) + "}").c_str();
    st.append_child("a5").text() = ("Total {" + std::string(column) + "}").c_str();
    st.append_child("a12").text() = column;
  }
  root.child("amount").append_child("a8").text() = "true";
  StoreStructure("iviews", "salesgrp", "salesgrp", doc);
  HttpAnswer run = Post("GetIView", R"({"getiview":{"s":"sess1","qvpapp":"proj","name":"salesgrp"}})");
  ASSERT_EQ(run.status, 200) << run.body;
  const std::string book = SaveAsExcel(R"(<root sessionid="sess1" qvpapp="proj" fname="x" sname="salesgrp"/>)");
  ASSERT_EQ(book, folder + "/MobileLog/sess1/salesgrp.xlsx");
  TReadBook sheet(book);
  const int head = RowOf(sheet, "Region");
  ASSERT_GT(head, 0) << RowTexts(sheet, 1);
  std::vector<std::string> rows;
  for (int row = head; row < head + 40 && sheet.Cell("A" + std::to_string(row)) != "<none>"; ++row)
    rows.push_back(RowCells(sheet, row, 5));
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "Region|City|Amount|Running|Hours",
                      "In  North ||||",
                      "|In  Alpha |||",
                      "North|Alpha|5|5|1.45",
                      "North|Alpha|10|15|0.3",
                      "|Total  Alpha |15||",
                      "|In  Beta |||",
                      "North|Beta|7|7|2.05",
                      "|Total  Beta |7||",
                      "Total  North ||22||",
                      "In  South ||||",
                      "|In  Gamma |||",
                      "South|Gamma|1|1|0.1",
                      "|Total  Gamma |1||",
                      "Total  South ||1||",
                      "In  Süd ||||",
                      "|In  Zürich |||",
                      "Süd|Zürich|3|3|0.2",
                      "|Total  Zürich |3||",
                      "Total  Süd ||3||",
                      "Grand Total||26||",
                  }));
}

TEST_P(ListServiceTest, ExportRefusalsAndMissingData) {
  struct Case {
    std::string request, answer;
  };
  const Case cases[] = {
      {R"(<root qvpapp="proj" fname="" sname="saleslist"/>)", "<error>Sessionid not specified in SaveAsExcel"},
      {R"(<root sessionid="sess1" fname="" sname="saleslist"/>)", "<error>qvpapp tag not specified in call to SaveAsExcel"},
      {R"(<root sessionid="sess1" qvpapp="proj" sname="saleslist"/>)",
       "<error>Structure Name tag not specified in call to SaveAsExcel"},
      {R"(<root sessionid="" username="admin" qvpapp="proj" fname="" sname="saleslist"/>)",
       R"({"error":"Invalid Session"})"},
      // No kept run of that report, no name, or "LView" (a report, not a list).
      {R"(<root sessionid="sess1" qvpapp="proj" fname="" sname="salesreport"/>)", "<error>Required information not found."},
      {R"(<root sessionid="sess1" qvpapp="proj" fname=""/>)", "<error>Required information not found."},
      {R"(<root sessionid="sess1" qvpapp="proj" fname="" stype="LView" sname="saleslist"/>)",
       "<error>Required information not found."},
      // A name from the request never leads out of the session's folder.
      {R"(<root sessionid="sess1" qvpapp="proj" fname="" stype="lview" sname="../../x"/>)",
       "<error>Invalid report name ../../x"},
      {R"(<root sessionid="sess1" qvpapp="proj" fname="" stype="lview" sname="nosuch"/>)",
       "<error>Parent List View not found for the structure [nosuch]. Please check structure definition"},
      {"<root", "<error>XML parse error: Error parsing start element tag"},
  };
  for (const Case& c : cases) EXPECT_EQ(SaveAsExcel(c.request), c.answer) << c.request;
  EXPECT_FALSE(fs::exists(folder + "/x.xml"));
}

TEST_P(ListServiceTest, ListTraceLeavesPasswordAndSeedOut) {
  EXPECT_EQ(Ids(LView(R"("s":"sess1","trace":"true","password":"Pw0rd!","seed":"S33dy",)"
                      R"("params":{"maxamt":"100","minid":"2"})")),
            "1 2 3");
  const std::string traced = TraceTexts();
  EXPECT_NE(traced.find("Executing GetLView webservice"), std::string::npos) << traced;
  EXPECT_EQ(traced.find("Pw0rd"), std::string::npos);
  EXPECT_EQ(traced.find("S33dy"), std::string::npos);
}

TEST_P(ListServiceTest, ExportTraceLeavesThePasswordOut) {
  const std::string answer = SaveAsExcel(
      "<root sessionid=\"sess1\" qvpapp=\"proj\" fname=\"\" trace=\"true\" password='S3cret!' "
      "stype=\"lview\" sname=\"saleslist\"><params><maxamt>100</maxamt><minid>2</minid></params></root>");
  EXPECT_EQ(answer, folder + "/MobileLog/sess1/saleslist.xlsx");
  const std::string traced = TraceTexts();
  EXPECT_NE(traced.find("Received XML : <root sessionid=\"sess1\""), std::string::npos) << traced;
  EXPECT_EQ(traced.find("S3cret"), std::string::npos);
  // The list build's steps, in the order they run.
  size_t at = 0;
  for (const char* line : {"LView Name : saleslist", "File Name : ", "Creating GetLView", "Creating GetLView1",
                           "Creating GetLView2", "Going to change sql ", "Change sql completed",
                           "GetLView webservice completed", "Calling send to excel"}) {
    const size_t found = traced.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " after " << at << ":\n" << traced;
    at = found + std::strlen(line);
  }
}

QV_ON_EVERY_ENGINE(ListServiceTest);

}  // namespace
}  // namespace qv
