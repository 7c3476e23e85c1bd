// What a large answer costs qvhost's memory, read from /proc/<pid>/status of
// the host while it serves a published report of 100,000 rows over HTTP, on
// PostgreSQL and MariaDB: the peak of one call above what the host held
// before it, beside the answer's size, and what the process keeps after
// thirty such calls beside what it kept after the first.
#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include "services/report/PublishedApiTest.h"
#include "testsupport/ProcessMemory.h"

namespace qv {
namespace {

constexpr int kRows = 100000;

using qv::testing::ResetPeak;
using qv::testing::StatusBytes;

class LargeAnswerMemoryTest : public testing::PublishedApiTest {
 protected:
  void SetUp() override {
    PublishedApiTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto& db = project->Raw();
    db.Execute("create table wide (id integer, region varchar(20), city varchar(20), amount numeric(12,2), "
               "qty integer, ratio numeric(12,4), note varchar(60), flag integer, code varchar(10), big numeric(15))");
    const std::string columns =
        "n, concat('R', n % 10), concat('C', n % 100), n * 1.25, n % 1000, n / 7.0, concat('note \"', n, '\"'), "
        "n % 2, concat('K', n % 97), n * 3";
    if (GetParam() == "postgre") {
      db.Execute("insert into wide select " + columns + " from generate_series(1, " + std::to_string(kRows) + ") n");
    } else {
      db.Execute("set session max_recursive_iterations = " + std::to_string(kRows));
      db.Execute("insert into wide with recursive s(n) as (select 1 union all select n + 1 from s where n < " +
                 std::to_string(kRows) + ") select " + columns + " from s");
    }
    std::string xml =
        "<root><wide cat=\"iview\"><a0>wide</a0><a2>Wide</a2><a32>1</a32></wide>"
        "<sql1 cat=\"sql\"><a1>sql1</a1><a2>select id, region, city, amount, qty, ratio, note, flag, code, big "
        "from wide order by id</a2><a4>reportsql</a4></sql1>";
    const std::pair<const char*, const char*> cols[] = {{"id", "n"},   {"region", "c"}, {"city", "c"}, {"amount", "n"},
                                                        {"qty", "n"},  {"ratio", "n"},  {"note", "c"}, {"flag", "n"},
                                                        {"code", "c"}, {"big", "n"}};
    for (const auto& [name, type] : cols) {
      xml += std::string("<") + name + " cat=\"querycol\"><a1>sql1</a1><a2>" + name + "</a2><a3>" + name +
             "</a3><a4>" + type + "</a4><a5>" + (std::string(name) == "amount" ? "2" : "0") + "</a5><a17>60</a17></" +
             name + ">";
    }
    StoreStructureText("iviews", "wide", xml + "</root>");
  }
};

TEST_P(LargeAnswerMemoryTest, PeakStaysNearTheAnswerAndCallsGiveTheirMemoryBack) {
  const pid_t pid = host->Pid();
  const std::string body = Body("getreport", "", "wide");
  ASSERT_TRUE(ResetPeak(pid));
  const long long before = StatusBytes(pid, "VmRSS");
  const HttpAnswer first = Post("GetReport", body);
  ASSERT_EQ(first.status, 200) << first.body.substr(0, 500);
  ASSERT_NE(first.body.find("\"rowno\":\"" + std::to_string(kRows) + "\""), std::string::npos);
  const long long peak = StatusBytes(pid, "VmHWM") - before;
  const long long answer = static_cast<long long>(first.body.size());
  // The answer itself, the rows still to be written and the run's own room:
  // a result kept whole beside the finished answer takes it past this.
  EXPECT_LE(peak, 7 * answer / 4) << "peak " << peak / 1048576 << " MB beside an answer of " << answer / 1048576
                                  << " MB";
  const long long afterFirst = StatusBytes(pid, "VmRSS");
  for (int call = 2; call <= 30; ++call) {
    const HttpAnswer a = Post("GetReport", body);
    ASSERT_EQ(a.status, 200) << call;
    ASSERT_EQ(a.body.size(), first.body.size()) << call;
  }
  const long long afterAll = StatusBytes(pid, "VmRSS");
  EXPECT_LE(afterAll, 2 * afterFirst) << "kept " << afterAll / 1048576 << " MB after 30 calls, "
                                      << afterFirst / 1048576 << " MB after the first";
  std::cout << "peak of one call " << peak / 1048576 << " MB, answer " << answer / 1048576 << " MB; kept after 1 call "
            << afterFirst / 1048576 << " MB, after 30 " << afterAll / 1048576 << " MB\n";
}

QV_ON_EVERY_ENGINE(LargeAnswerMemoryTest);

}  // namespace
}  // namespace qv
