// A report's first page and its row count on a worker of the test's own
// process, on PostgreSQL and MariaDB: each page answers its own rows and
// total whatever pages came before it on the connection, a failing read of
// the two answers as it does alone, and on PostgreSQL a warm first page
// reads its rows and their count in one round trip.
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include "base/uJson.h"

#include "database/uLogQueue.h"
#include "platform/sql/SqlConnection.h"
#include "services/report/ReportProjectTest.h"
#include "services/report/uNexoIViewRestObj.h"
#include "session/uNexoCommonObj.h"

namespace qv {
namespace {

class PageCountTest : public ReportProjectTest {
 protected:
  void SetUp() override {
    ReportProjectTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    StoreStructure("iviews", "salesreport");
    // Rows 6 to 30, all North, amount the id: 30 rows, 28 of them North.
    for (int n = 6; n <= 30; ++n)
      project->Raw().Execute("insert into sales values (" + std::to_string(n) + ", 'North', 'C', " +
                             std::to_string(n) + ", 'more', '0.10')");
    SetServicesFolder(folder);
  }

  // The answer of a page of `report`; `members` go into the call's object.
  static std::string Page(const std::string& members, const std::string& report = "salesreport") {
    const rest::RestAnswer a = TNexoIViewObj().GetIView(Json::parse(
        R"({"getiview":{"s":"sess1","qvpapp":"proj","name":")" + report + R"(","sqlpagination":"true",)" + members +
        "}}"));
    return a.written ? a.text : a.value.dump();
  }
  // The text of testdata/reportsvc/<name>.xml.
  static std::string StoredText(const std::string& name) {
    std::ifstream in(qv::testing::TestDataDir() + "/reportsvc/" + name + ".xml", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // A page's ids, blank-separated, and its total: "1 2 3 | 28".
  static std::string Shown(const std::string& answer) {
    const Json j = Json::parse(answer, nullptr, false);
    if (!j.is_object() || !j.contains("headrow")) return answer;
    std::string out;
    if (j.contains("row"))
      for (const Json& r : j["row"]) out += r.value("id", std::string("?")) + " ";
    return out + "| " + j["headrow"].value("totalrows", std::string("-"));
  }
};

// Pages of other filter values, sizes and filters in turn, forwards and
// back: a count kept from one never answers another's.
TEST_P(PageCountTest, EachFirstPageAnswersItsOwnRowsAndTotal) {
  const struct {
    std::string members, shown;
  } cases[] = {
      {R"("pageno":"1","pagesize":"10","params":{"reg":"%"})", "1 2 3 4 5 6 7 8 9 10 | 30"},
      {R"("pageno":"1","pagesize":"10","params":{"reg":"North"})", "1 2 3 6 7 8 9 10 11 12 | 28"},
      // A short page holds every row: its count is not asked for.
      {R"("pageno":"1","pagesize":"10","params":{"reg":"South"})", "4 | 1"},
      {R"("pageno":"1","pagesize":"50","params":{"reg":"%"})", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 "
                                                                "21 22 23 24 25 26 27 28 29 30 | 30"},
      {R"("pageno":"1","pagesize":"3","params":{"reg":"%"})", "1 2 3 | 30"},
      // The filter's values are bound to the rows' read and the count's alike.
      {R"("pageno":"1","pagesize":"5","params":{"reg":"%"},"fcolnm":"amount","fcolval1":"20","fcolopr":"greater than")",
       "21 22 23 24 25 | 10"},
      {R"("pageno":"1","pagesize":"5","params":{"reg":"%"},"fcolnm":"amount","fcolval1":"26","fcolopr":"greater than")",
       "27 28 29 30 | 4"},
      // Later pages take the total the first one answered.
      {R"("pageno":"2","pagesize":"10","totalrows":"30","params":{"reg":"%"})", "11 12 13 14 15 16 17 18 19 20 | 30"},
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < std::size(cases); ++i) {
      const auto& c = cases[pass == 0 ? i : std::size(cases) - 1 - i];
      EXPECT_EQ(Shown(Page(c.members)), c.shown) << c.members;
    }
  }
}

// A read of the page that fails fails the page as it does alone, naming
// that read, and leaves the connection to the next page: a count that
// fails after the rows came (the report's text ends in a comment, which
// takes the count's closing brackets with it), and rows that fail (the
// text's own limit before the page's) where their count would not.
TEST_P(PageCountTest, AFailingRowsOrCountReadAnswersAsAlone) {
  const std::string sales = StoredText("salesreport");
  const std::string plain = "select id, region, amount from sales where region like :reg order by id";
  const struct {
    std::string name, sql, failed;
  } cases[] = {
      {"countfails", plain + " -- by id", "statement: select  count(*) recno from (select  a.*   from ( " + plain},
      {"rowsfail", plain + " limit 20", "statement: " + plain + " limit 20 LIMIT 10"},
  };
  const std::string good = R"("pageno":"1","pagesize":"10","params":{"reg":"%"})";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string xml = sales;
    xml.replace(xml.find(plain), plain.size(), c.sql);
    for (size_t at = xml.find("salesreport"); at != std::string::npos; at = xml.find("salesreport", at))
      xml.replace(at, 11, c.name);
    StoreStructureText("iviews", c.name, xml);
    for (int again = 0; again < 2; ++again) {
      ::testing::internal::CaptureStderr();
      const std::string answer = Page(good, c.name);
      const std::string told = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(answer, R"({"error":{"status":"Failed","msg":"Get IView failed on the database"}})");
      EXPECT_NE(told.find("Get IView refused by the database: "), std::string::npos) << told;
      EXPECT_NE(told.find(c.failed), std::string::npos) << told;
      EXPECT_EQ(Shown(Page(good)), "1 2 3 4 5 6 7 8 9 10 | 30");
    }
  }
}

// On PostgreSQL a warm first page makes three round trips: the properties
// with the session's row and the report's definition, its rows with their
// count, and the pooled connection's reset; a short page and a later one
// make as many.
TEST_P(PageCountTest, AWarmFirstPageReadsItsRowsWithTheirCount) {
  const bool pg = GetParam() == "postgre";
  const struct {
    std::string members;
    uint64_t roundTrips;
  } cases[] = {
      {R"("pageno":"1","pagesize":"10","params":{"reg":"%"})", pg ? 3u : 10u},
      {R"("pageno":"1","pagesize":"10","params":{"reg":"South"})", pg ? 3u : 8u},
      {R"("pageno":"2","pagesize":"10","totalrows":"30","params":{"reg":"%"})", pg ? 3u : 8u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.members);
    for (int warmUp = 0; warmUp < 3; ++warmUp) Page(c.members);
    FlushLogRows();
    const uint64_t before = qv::sql::ThreadRoundTrips();
    const std::string answer = Page(c.members);
    EXPECT_EQ(answer.find("\"error\""), std::string::npos) << answer;
    EXPECT_EQ(qv::sql::ThreadRoundTrips() - before, c.roundTrips);
  }
}

QV_ON_EVERY_ENGINE(PageCountTest);

}  // namespace
}  // namespace qv
