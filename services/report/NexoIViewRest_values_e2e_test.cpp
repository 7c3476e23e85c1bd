// What the report service reads of a request and writes of a cell, end to
// end through qvhost on PostgreSQL and MariaDB: parameter values it cannot
// read are refused naming them, pages answer their rows with their total,
// a cell of bytes that are no UTF-8 answers as the published API writes it,
// and the kept whole run of a report is its project's own.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "services/report/PublishedApiTest.h"
#include "services/report/uNexoIViewRestObj.h"
#include "session/uNexoCommonObj.h"
#include "testsupport/WorkbookReader.h"

namespace qv {
namespace {

using testing::PublishedApiTest;

class RequestValuesTest : public PublishedApiTest {
 protected:
  void SetUp() override {
    PublishedApiTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // A report with a numeric parameter a client types in.
    StoreStructureText("iviews", "minreport",
                       "<root><minreport cat=\"iview\"><a0>minreport</a0><a32>1</a32></minreport>"
                       "<sql1 cat=\"sql\"><a1>sql1</a1><a2>select id, region, amount from sales where amount &gt;= :minamt "
                       "order by id</a2><a4>reportsql</a4></sql1>"
                       "<minamt cat=\"params\"><a0>minamt</a0><a4>Numeric</a4><a13>accept</a13></minamt>"
                       "<id cat=\"querycol\"><a1>sql1</a1><a2>id</a2><a3>Id</a3><a4>n</a4><a5>0</a5><a17>20</a17></id></root>");
  }
  std::string Call(const std::string& op, const std::string& members, const std::string& name = "salesreport") {
    if (op == "GetReport") return RowsOrRefusal(Post(op, Body("getreport", members, name)), true);
    const std::string key = op == "GetIView" ? "getiview" : op == "GetLView" ? "getlview" : op == "GetParams" ? "getparams" : "getdependparams";
    return RowsOrRefusal(
        Post(op, "{\"" + key + R"(":{"s":"sess1","qvpapp":"proj","name":")" + name + "\"," + members + "}}"), true);
  }
};

// A request's parameter meets its definition whatever the case of either
// name, and a hidden parameter sent empty takes its expression's value when
// its flag reads true in any case.
TEST_P(RequestValuesTest, ParametersMeetTheirDefinitionsInAnyCase) {
  StoreStructureText("iviews", "casereport",
                     "<root><casereport cat=\"iview\"><a0>casereport</a0><a32>1</a32></casereport>"
                     "<sql1 cat=\"sql\"><a1>sql1</a1><a2>select id, region, amount from sales where amount &gt;= :minamt "
                     "and amount &gt;= :floor order by id</a2><a4>reportsql</a4></sql1>"
                     "<MinAmt cat=\"params\"><a0>MinAmt</a0><a4>NUMERIC</a4><a13>Accept</a13></MinAmt>"
                     "<floor cat=\"params\"><a0>Floor</a0><a4>Numeric</a4><a13>accept</a13><a21>TRUE</a21>"
                     "<a6>8</a6></floor>"
                     "<id cat=\"querycol\"><a1>sql1</a1><a2>id</a2><a3>Id</a3><a4>n</a4><a5>0</a5><a17>20</a17></id></root>");
  const std::string paged = R"("sqlpagination":"true","pageno":"1","pagesize":"10",)";
  EXPECT_EQ(Call("GetIView", paged + R"("params":{"MINAMT":"6.5","floor":"1"})", "casereport"), "2 3 | 10 2");
  EXPECT_EQ(Call("GetIView", paged + R"("params":{"minamt":"6.5","FLOOR":""})", "casereport"), "2 | 10 1");
}

// Values sent as null, an array or an object were read as empty, which ran
// a parameter's default (every row); a NUL cut a value; a numeric value's
// digits were gathered ("0 1" read as 1).
TEST_P(RequestValuesTest, ValuesThatCannotBeReadAreRefusedNamingThem) {
  const std::string paged = R"("sqlpagination":"true","pageno":"1","pagesize":"10",)";
  struct Case {
    std::string op, name, members, outcome;
  };
  const Case cases[] = {
      {"GetIView", "salesreport", paged + R"("params":{"reg":"S%"})", "4 5 | 10 2"},
      {"GetIView", "salesreport", paged + R"("params":{"reg":null})",
       "refused 400: The value of parameter reg is null, not a text"},
      {"GetIView", "salesreport", R"("params":{"reg":["%"]})", "refused 400: The value of parameter reg is an array, not a text"},
      {"GetIView", "salesreport", paged + R"("params":{"reg":{"v":"%"}})",
       "refused 400: The value of parameter reg is an object, not a text"},
      {"GetIView", "salesreport", paged + R"("params":{"reg":"S\u0000x"})", "refused 400: The parameter reg holds a NUL character"},
      {"GetIView", "salesreport", paged + R"("params":{"reg":"%"},"fcolnm":"region","fcolopr":"=","fcolval1":"North\u0000x")",
       "refused 400: The request's fcolval1 holds a NUL character"},
      {"GetReport", "salesreport", R"("params":{"reg":null})", "refused 400: The value of parameter reg is null, not a text"},
      {"GetLView", "pubslist", R"("pageno":"1","pagesize":"10","params":{"reg":[]})",
       "refused 400: The value of parameter reg is an array, not a text"},
      // A numeric parameter takes a number: a sign, digits, a decimal point
      // and thousands separators.
      {"GetIView", "minreport", paged + R"("params":{"minamt":" 6.5 "})", "2 3 | 10 2"},
      {"GetIView", "minreport", paged + R"("params":{"minamt":"1,000"})", " | 10 0"},
      {"GetIView", "minreport", paged + R"("params":{"minamt":"0 1"})",
       "refused 400: The value 0 1 of parameter minamt is not a number"},
      {"GetIView", "minreport", R"("params":{"minamt":"7e0"})", "refused 400: The value 7e0 of parameter minamt is not a number"},
      {"GetReport", "minreport", R"("params":{"minamt":"-"})", "refused 400: The value - of parameter minamt is not a number"},
      {"GetDependParamsValues", "paramreport", R"("depparams":"twice","cnt":"0 1")",
       "refused 400: The value 0 1 of parameter cnt is not a number"},
      {"GetParams", "paramreport", R"("region":"North","minamt":"5 x")",
       "refused 400: The value 5 x of parameter minamt is not a number"},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(c.op, c.members, c.name), c.outcome) << c.op << " " << c.members;
  // A number the client sends is still taken as the number it is.
  const Json dep = Result(Post("GetDependParamsValues", R"({"getdependparams":{"s":"sess1","qvpapp":"proj","name":"paramreport",)"
                                                        R"("depparams":"twice","cnt":"4"}})"));
  EXPECT_EQ(dep["result"]["twice"]["attr"]["value"], "8") << dep.dump();
}

// Page 0 and page size 0 or less ask for every row, page -1 is page 1, and a
// page past the rows is empty: each answers its rows with the right total,
// where they answered a total of 0, none, or a refusal of the page number.
TEST_P(RequestValuesTest, EveryPageAnswersItsRowsAndTheirTotal) {
  struct Case {
    std::string op, paging, outcome;
  };
  const std::string iview = R"("params":{"reg":"%"},"sqlpagination":"true",)";
  const std::string lview = R"("params":{"reg":"%"},)";
  const Case cases[] = {
      {"GetIView", iview + R"("pageno":"1","pagesize":"2")", "1 2 | 2 5"},
      {"GetIView", iview + R"("pageno":"0","pagesize":"2")", "1 2 3 4 5 | 5 5"},
      {"GetIView", iview + R"("pagesize":"2")", "1 2 3 4 5 | 5 5"},
      {"GetIView", iview + R"("pageno":"-1","pagesize":"2")", "1 2 | 2 5"},
      {"GetIView", iview + R"("pageno":"1","pagesize":"-1")", "1 2 3 4 5 | 5 5"},
      {"GetIView", iview + R"("pageno":"1","pagesize":"0")", "1 2 3 4 5 | 5 5"},
      {"GetIView", iview + R"("pageno":"999999999","pagesize":"10","totalrows":"5")", " | 10 5"},
      {"GetIView", iview + R"("pageno":"2147483647","pagesize":"2147483647","totalrows":"5")", " | 2147483647 5"},
      {"GetReport", iview + R"("pageno":"999999999","pagesize":"10")", ""},
      {"GetReport", iview + R"("pageno":"-1","pagesize":"2")", "1 2"},
      {"GetLView", lview + R"("pageno":"1","pagesize":"2")", "5 4 | 2 5"},
      {"GetLView", lview + R"("pageno":"1","pagesize":"0")", "5 4 3 2 1 | 5 5"},
      {"GetLView", lview + R"("pageno":"0","pagesize":"2")", "5 4 3 2 1 | 5 5"},
      {"GetLView", lview + R"("pageno":"-1","pagesize":"2")", "5 4 | 2 5"},
      {"GetLView", lview + R"("pageno":"2","pagesize":"-1")", "5 4 3 2 1 | 5 5"},
      {"GetLView", lview + R"("pageno":"999999999","pagesize":"10")", " | 0 -"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Call(c.op, c.paging, c.op == "GetLView" ? "pubslist" : "salesreport"), c.outcome) << c.op << " " << c.paging;
}

// A cell of raw bytes made GetIView fail whole (the answer could not be
// written as JSON) while GetReport answered it with U+FFFD.
TEST_P(RequestValuesTest, ACellOfBytesThatAreNoUtf8AnswersAsThePublishedApiWritesIt) {
  const std::string bytes = GetParam() == "postgre" ? "decode('41ff42', 'hex')" : "unhex('41FF42')";
  const std::string columns =
      "<id cat=\"querycol\"><a1>sql1</a1><a2>id</a2><a3>Id</a3><a4>n</a4><a5>0</a5><a17>20</a17></id>"
      "<raw cat=\"querycol\"><a1>sql1</a1><a2>raw</a2><a3>Raw</a3><a4>c</a4><a5>0</a5><a17>40</a17></raw>";
  StoreStructureText("iviews", "rawcells",
                     "<root><rawcells cat=\"iview\"><a0>rawcells</a0><a32>1</a32></rawcells><sql1 cat=\"sql\"><a1>sql1</a1>"
                     "<a2>select id, " + bytes + " raw from sales where id &lt; 3 order by id</a2><a4>reportsql</a4></sql1>" +
                         columns + "</root>");
  StoreStructureText("lviews", "rawlist",
                     "<root><rawlist cat=\"iview\"><a0>rawlist</a0><a3>pubsform</a3><a32>1</a32></rawlist><sql1 cat=\"sql\">"
                     "<a1>sql1</a1><a2>select id, " + bytes + " raw from sales where id &lt; 3 order by id</a2>"
                     "<a4>reportsql</a4></sql1>" + columns + "</root>");
  const std::string replaced = "A\xEF\xBF\xBD" "B";
  const std::string session = R"({"getiview":{"s":"sess1","qvpapp":"proj","name":"rawcells")";
  const std::string bodies[][2] = {
      {"GetIView", session + R"(,"sqlpagination":"true","pageno":"1","pagesize":"10"}})"},
      {"GetIView", session + "}}"},
      {"GetLView", R"({"getlview":{"s":"sess1","qvpapp":"proj","name":"rawlist","pageno":"1","pagesize":"10"}})"},
      {"GetReport", Body("getreport", "", "rawcells")},
  };
  for (const auto& [op, body] : bodies) {
    const HttpAnswer a = Post(op, body);
    ASSERT_EQ(a.status, 200) << op << " " << a.body;
    Json answer = Result(a);
    if (op == "GetReport") answer = answer["result"];
    ASSERT_TRUE(answer.contains("row") && answer["row"].size() == 2) << op << " " << a.body;
    for (const Json& row : answer["row"]) EXPECT_EQ(row["raw"], replaced) << op << " " << a.body;
    // The heading comes with them as it comes with rows of UTF-8.
    if (op == "GetReport") continue;
    const Json& head = answer["headrow"];
    EXPECT_EQ(head["rowno"], Json({{"hide", "false"}})) << op << " " << a.body;
    EXPECT_EQ(head["raw"]["raw"], "Raw") << op << " " << a.body;
    EXPECT_EQ(head["raw"]["hide"], "false") << op << " " << a.body;
  }
}

// The whole run a session kept of a report was one file for every project
// the session id was open on: one project's export showed another's rows.
TEST_P(RequestValuesTest, TheKeptRunOfAReportIsItsProjectsOwn) {
  std::ofstream(folder + "/qvapps.xml") << "<connections>" << project->EntryXml("proj") << project->EntryXml("Other")
                                        << "</connections>";
  RestartHost();
  auto run = [this](const std::string& project, const std::string& region) {
    return Post("GetIView", R"({"getiview":{"s":"sess1","qvpapp":")" + project +
                                R"(","name":"salesreport","params":{"reg":")" + region + "\"}}}").status;
  };
  auto exported = [this](const std::string& project) {
    SetServicesFolder(folder);
    const std::string book = TNexoIViewObj().SaveAsExcel(R"(<root sessionid="sess1" qvpapp=")" + project +
                                                         R"(" fname="x" sname="salesreport.xls"/>)");
    if (book.rfind("<error>", 0) == 0) return book;
    std::string regions;
    for (const auto& [ref, text] : TReadBook(book).cells)
      if (text == "North" || text == "South") regions += (regions.empty() ? "" : " ") + text;
    return regions;
  };
  ASSERT_EQ(run("Other", "South"), 200);
  EXPECT_EQ(exported("proj"), "<error>Required information not found.");
  EXPECT_EQ(exported("Other"), "South");
  ASSERT_EQ(run("proj", "North"), 200);
  EXPECT_EQ(exported("proj"), "North North North");
  // The entry is found in any letter case, and so is its run.
  EXPECT_EQ(exported("other"), "South");
  for (const char* kept : {"/MobileLog/sess1/proj/salesreport.xml", "/MobileLog/sess1/other/salesreport.xml"})
    EXPECT_TRUE(std::ifstream(folder + kept).good()) << kept;
}

QV_ON_EVERY_ENGINE(RequestValuesTest);

}  // namespace
}  // namespace qv
