// The timing fragment and the call-log row count the call alike: both from
// the call's start on one clock, rounded to whole milliseconds the same way,
// the database time being what the call's statements waited for; the row,
// made in the close, sees a little less of the call than the fragment.
// On every test engine, workers of the test's own process.
#include <gtest/gtest.h>

#include <regex>

#include "database/uStatementTime.h"
#include "services/form/FormProjectTest.h"
#include "services/form/uNexoTStructObj.h"

namespace qv::testing {
namespace {

class TimingTest : public FormProjectTest {
 protected:
  void SetUp() override {
    FormProjectTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    SetServicesFolder(folder);
  }
};

TEST(RoundedMsTest, HalfAMillisecondGoesUp) {
  const struct {
    int64_t micros;
    long long ms;
  } cases[] = {{0, 0}, {499, 0}, {500, 1}, {1499, 1}, {1500, 2}, {2999, 3}, {12345678, 12346}};
  for (const auto& c : cases) EXPECT_EQ(RoundedMs(c.micros), c.ms) << c.micros;
}

TEST_P(TimingTest, TheFragmentAndTheCallLogCountTheCallAlike) {
  const std::regex fragment(R"re(\{"timetaken":\[\{"total":"([0-9]+)"\},\{"dbtime":"([0-9]+)"\}\]\})re");
  for (int call = 0; call < 20; ++call) {
    FlushLogRows();
    Exec("delete from quvexlog");
    const std::string answer =
        TNexoTStructObj().DoFormLoad(Request("transid=\"fsord\" recordid=\"\"", "<docno>A-1</docno>"), "");
    std::smatch m;
    const std::string body = answer.substr(answer.find("#$#") + 3);
    ASSERT_TRUE(std::regex_search(body, m, fragment)) << answer;
    const long long total = std::stoll(m[1]), db = std::stoll(m[2]);
    EXPECT_LE(db, total) << answer;
    FlushLogRows();
    const std::string row = project->Rows("select timetaken, dbtimetaken from quvexlog");
    const long long rowTotal = std::stoll(row.substr(0, row.find('/')));
    const long long rowDb = std::stoll(row.substr(row.find('/') + 1));
    EXPECT_LE(rowDb, rowTotal) << row;
    EXPECT_LE(rowTotal, total) << row << " " << answer;
    EXPECT_LE(rowDb, db) << row << " " << answer;
  }
}

QV_ON_EVERY_ENGINE(TimingTest);

}  // namespace
}  // namespace qv::testing
