// Filters and sorts of reports and list views end to end, through qvhost on
// PostgreSQL and MariaDB: a filter the server cannot apply is refused on
// every road (GetIView paged and whole, GetReport, GetLView, the list
// export), and a sort keeps the order clauses of sub-selects.
#include <string>

#include <gtest/gtest.h>

#include "services/report/PublishedApiTest.h"
#include "services/report/uNexoIViewRestObj.h"
#include "session/uNexoCommonObj.h"

namespace qv {
namespace {

using testing::PublishedApiTest;

// The report's rows "id:region:amount" and, with the SQL's own order last
// in a sub-select, the three largest amounts.
std::string ReportXml(const std::string& name, const std::string& sql) {
  return "<root><" + name + " cat=\"iview\"><a0>" + name + "</a0><a2>" + name + "</a2><a32>1</a32></" + name +
         "><sql1 cat=\"sql\"><a1>sql1</a1><a2>" + sql + "</a2><a4>reportsql</a4></sql1>"
         "<id cat=\"querycol\"><a1>sql1</a1><a2>id</a2><a3>Id</a3><a4>n</a4><a5>0</a5><a17>20</a17></id>"
         "<region cat=\"querycol\"><a1>sql1</a1><a2>region</a2><a3>Region</a3><a4>c</a4><a5>0</a5><a17>80</a17></region>"
         "<amount cat=\"querycol\"><a1>sql1</a1><a2>amount</a2><a3>Amount</a3><a4>n</a4><a5>2</a5><a17>60</a17></amount>"
         "</root>";
}
const std::string kTopThree = "(select s.amount from sales s order by s.amount desc limit 1 offset 2)";

class FilterSortTest : public PublishedApiTest {
 protected:
  void SetUp() override {
    PublishedApiTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    StoreStructureText("iviews", "topthree", ReportXml("topthree", "select id, region, amount from sales where amount &gt;= " + kTopThree));
    StoreStructureText("iviews", "topthreeid",
                       ReportXml("topthreeid", "select id, region, amount from sales where amount &gt;= " + kTopThree +
                                                   " ORDER BY id"));
  }
  // The ids of a session report's rows, or its refusal's message.
  std::string IView(const std::string& name, const std::string& members) {
    return RowsOrRefusal(Post("GetIView", R"({"getiview":{"s":"sess1","qvpapp":"proj","name":")" + name + "\"," +
                                              members + "}}"),
                         false);
  }
};

// Filters whose column or operator the report or list does not have were
// dropped and every row answered; each road refuses them now, naming them.
TEST_P(FilterSortTest, AFilterTheServerCannotApplyIsRefusedNamingIt) {
  const std::string paged = R"("params":{"reg":"%"},"sqlpagination":"true","pageno":"1","pagesize":"10",)";
  const std::string whole = R"("params":{"reg":"%"},)";
  struct Case {
    std::string op, members, answer;
  };
  const Case cases[] = {
      // The report's own words and signs still filter.
      {"GetIView", paged + R"("fcolnm":"region","fcolopr":"equal to","fcolval1":"North")", "1 2 3"},
      {"GetIView", paged + R"("fcolnm":"Region,amount","fcolopr":"starts with,greater than","fcolval1":"No,6")", "2 3"},
      // A column the report does not have (the table has it).
      {"GetIView", paged + R"("fcolnm":"city","fcolopr":"equal to","fcolval1":"Alpha")",
       "refused 400: The filter column city is not a column of this report"},
      {"GetIView", whole + R"("fcolnm":"region,city","fcolopr":"=,=","fcolval1":"North,Alpha")",
       "refused 400: The filter column city is not a column of this report"},
      // An operator outside the report's words, and an entry without one.
      {"GetIView", paged + R"("fcolnm":"region","fcolopr":"like","fcolval1":"North")",
       "refused 400: The filter operator like of region is not known"},
      {"GetIView", whole + R"("fcolnm":"region","fcolopr":"contains","fcolval1":"North")",
       "refused 400: The filter operator contains of region is not known"},
      {"GetIView", paged + R"("fcolnm":"region,amount","fcolopr":"=","fcolval1":"North,6")",
       "refused 400: The filter on amount has no operator"},
      // No operator at all, a value the column cannot take: every row was
      // answered.
      {"GetIView", paged + R"("fcolnm":"region","fcolval1":"North")", "refused 400: The filter on region has no operator"},
      {"GetIView", whole + R"("fcolnm":"region","fcolval1":"North")", "refused 400: The filter on region has no operator"},
      {"GetIView", paged + R"("fcolnm":"amount","fcolopr":"greater than","fcolval1":"abc")",
       "refused 400: The filter value abc of amount is not a number"},
      {"GetIView", paged + R"("fcolnm":"amount","fcolopr":"between","fcolval1":"1","fcolval2":"x")",
       "refused 400: The filter value x of amount is not a number"},
      {"GetIView", paged + R"("fcolnm":"amount","fcolopr":"greater than","fcolval1":"")",
       "refused 400: The filter value  of amount is not a number"},
      // One filter's value holds a comma; several filters' values cannot.
      {"GetIView", paged + R"("fcolnm":"region","fcolopr":"containing","fcolval1":",")", ""},
      {"GetIView", paged + R"("fcolnm":"region,amount","fcolopr":"containing,greater than","fcolval1":"a,b,1")",
       "refused 400: The filter's fcolval1 \"a,b,1\" holds more items than the filter has columns: a value of "
       "several filters cannot hold a comma"},
      {"GetReport", R"("params":{"reg":"%"},"fcolnm":"amount","fcolopr":"less than","fcolval1":"ten")",
       "refused 400: The filter value ten of amount is not a number"},
      // The published report rewrites as the session report does.
      {"GetReport", R"("params":{"reg":"%"},"fcolnm":"city","fcolopr":"=","fcolval1":"Alpha")",
       "refused 400: The filter column city is not a column of this report"},
      {"GetReport", R"("params":{"reg":"%"},"sqlpagination":"true","pageno":"1","pagesize":"10","fcolnm":"region","fcolopr":"equals","fcolval1":"North")",
       "refused 400: The filter operator equals of region is not known"},
      // A list has its own words: the report's "equal to" is none of them.
      {"GetLView", R"("params":{"reg":"%"},"pageno":"1","pagesize":"10","fcolnm":"Region","fcolopr":"contains","fcolval1":"nor")", "3 2 1"},
      {"GetLView", R"("params":{"reg":"%"},"pageno":"1","pagesize":"10","fcolnm":"Region","fcolopr":"equal to","fcolval1":"North")",
       "refused 400: The filter operator equal to of Region is not known"},
      {"GetLView", R"("params":{"reg":"%"},"pageno":"1","pagesize":"10","fcolnm":"city","fcolopr":"=","fcolval1":"Alpha")",
       "refused 400: The filter column city is not a column of this list view"},
      // No operator at all, or a value the column cannot take, answered
      // every row.
      {"GetLView", R"("params":{"reg":"%"},"pageno":"1","pagesize":"10","fcolnm":"Region","fcolval1":"North")",
       "refused 400: The filter on Region has no operator"},
      {"GetLView", R"("params":{"reg":"%"},"pageno":"1","pagesize":"10","fcolnm":"Amount","fcolopr":"lessthan","fcolval1":"abc")",
       "refused 400: The filter value abc of Amount is not a number"},
      {"GetLView", R"("params":{"reg":"%"},"pageno":"1","pagesize":"10","fcolnm":"Amount","fcolopr":"between","fcolval1":"1","fcolval2":"")",
       "refused 400: The filter value  of Amount is not a number"},
      {"GetLView", R"("params":{"reg":"%"},"pageno":"1","pagesize":"10","fcolnm":"Region","fcolopr":"contains","fcolval1":",")", ""},
  };
  for (const Case& c : cases) {
    std::string got;
    if (c.op == "GetIView") {
      got = IView("salesreport", c.members);
    } else if (c.op == "GetReport") {
      got = RowsOrRefusal(Post("GetReport", Body("getreport", c.members)), false);
    } else {
      got = RowsOrRefusal(
          Post("GetLView", R"({"getlview":{"s":"sess1","qvpapp":"proj","name":"pubslist",)" + c.members + "}}"), false);
    }
    EXPECT_EQ(got, c.answer) << c.op << " " << c.members;
  }
  // The list export takes the same filter: refused, no workbook.
  SetServicesFolder(folder);
  EXPECT_EQ(TNexoIViewObj().SaveAsExcel(R"(<root sessionid="sess1" qvpapp="proj" fname="x" sname="pubslist" stype="lview" )"
                                        R"(fcolnm="Region" fcolopr="equal to" fcolval1="North"><params><reg>%</reg></params></root>)"),
            "<error>The filter operator equal to of Region is not known");
}

// A sort replaced the SQL from its last "order by", which closed a
// sub-select: the statement was cut there and the database refused it.
TEST_P(FilterSortTest, ASortKeepsTheOrderOfASubSelect) {
  struct Case {
    std::string report, members, ids;
  };
  const Case cases[] = {
      {"topthree", R"("scol":"3","sorder":"desc")", "2 3 1"},
      {"topthree", R"("scol":"3","sorder":"asc")", "1 3 2"},
      {"topthree", R"("fcolnm":"region","fcolopr":"=","fcolval1":"North","scol":"1","sorder":"desc")", "3 2 1"},
      // The statement's own order stays under a filter, and a sort replaces it.
      {"topthreeid", R"("fcolnm":"amount","fcolopr":"less than","fcolval1":"10")", "1 3"},
      {"topthreeid", R"("scol":"3","sorder":"desc")", "2 3 1"},
  };
  for (const Case& c : cases)
    for (const char* paging : {R"("sqlpagination":"true","pageno":"1","pagesize":"10",)", ""})
      EXPECT_EQ(IView(c.report, paging + c.members), c.ids) << c.report << " " << paging << c.members;
  EXPECT_EQ(RowsOrRefusal(Post("GetReport", Body("getreport", R"("scol":"3","sorder":"asc")", "topthree")), false),
            "1 3 2");
}

// A list view's filter went into the first select of a union only: the
// other selects listed their rows unfiltered. Each select is filtered on its
// own column (here under another alias) at the filter column's place.
TEST_P(FilterSortTest, AFilterOfAUnionListHoldsOnEverySelect) {
  std::string list = ReportXml("unionlist", "select id, region, amount from sales where amount &lt; 5 union all "
                                           "select s.id, s.region, s.amount from sales s where s.amount &gt;= 5 "
                                           "order by 1");
  list.insert(list.find("<a32>"), "<a3>pubsform</a3>");  // the list's form
  StoreStructureText("lviews", "unionlist", list);
  struct Case {
    std::string members, ids;
  };
  const Case cases[] = {
      {"", "1 2 3 4 5"},
      {R"("fcolnm":"Region","fcolopr":"start with","fcolval1":"S")", "4 5"},
      {R"("fcolnm":"Amount","fcolopr":"lessthan","fcolval1":"8")", "1 3 4 5"},
      {R"("fcolnm":"region","fcolopr":"=","fcolval1":"north")", "1 2 3"},
      {R"("fcolnm":"Id","fcolopr":"between","fcolval1":"2","fcolval2":"4")", "2 3 4"},
  };
  for (const Case& c : cases) {
    const std::string members = R"("pageno":"1","pagesize":"10")" + (c.members.empty() ? "" : "," + c.members);
    EXPECT_EQ(RowsOrRefusal(Post("GetLView", R"({"getlview":{"s":"sess1","qvpapp":"proj","name":"unionlist",)" +
                                                 members + "}}"),
                            false),
              c.ids)
        << c.members;
  }
}

// A like operator places the wildcards: the value is text found as typed.
// A "%" or "_" in it found every row, and a "\\" at its end failed on
// PostgreSQL, in a report's filter and in a list's.
TEST_P(FilterSortTest, ALikeFiltersValueIsFoundAsTyped) {
  const std::string backslash = GetParam() == "postgre" ? "\\" : "\\\\";
  project->Raw().Execute("INSERT INTO sales (id, region, city, amount, note, hrs) VALUES (6, '50% Off', 'Alpha', 2, "
                         "'', ''), (7, 'Back" + backslash + "Slash', 'Alpha', 2, '', ''), (8, 'Under_Score', 'Alpha', "
                         "2, '', '')");
  // The value as a JSON string's text.
  const auto json = [](std::string text) {
    for (size_t at = text.find('\\'); at != std::string::npos; at = text.find('\\', at + 2)) text.insert(at, "\\");
    return text;
  };
  struct Case {
    std::string value, reportOp, listOp, reportIds, listIds;
  };
  const Case cases[] = {
      {"%", "containing", "contains", "6", "6"},
      {"_", "containing", "contains", "8", "8"},
      {"\\", "containing", "contains", "7", "7"},
      {"Back\\", "starts with", "start with", "7", "7"},
      {"r_Score", "ends with", "end with", "8", "8"},
      {"%f", "ends with", "end with", "", ""},
      {"\\", "ends with", "end with", "", ""},
      {"_", "not containing", "not contains", "1 2 3 4 5 6 7", "7 6 5 4 3 2 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value + " " + c.listOp);
    const std::string value = json(c.value);
    EXPECT_EQ(IView("salesreport", R"("params":{"reg":"%"},"fcolnm":"region","fcolopr":")" + c.reportOp +
                                       R"(","fcolval1":")" + value + "\""),
              c.reportIds);
    EXPECT_EQ(RowsOrRefusal(Post("GetLView", R"({"getlview":{"s":"sess1","qvpapp":"proj","name":"pubslist",)"
                                             R"("params":{"reg":"%"},"pageno":"1","pagesize":"10","fcolnm":"Region","fcolopr":")" +
                                                 c.listOp + R"(","fcolval1":")" + value + "\"}}"),
                            false),
              c.listIds);
  }
}

QV_ON_EVERY_ENGINE(FilterSortTest);

}  // namespace
}  // namespace qv
