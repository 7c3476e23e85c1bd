/*
 * Checks how dates are written and read for each database engine, how stamps and serial numbers
 * are composed, and how workflow states map to words. Stamps and serial numbers draw on counters
 * shared by the whole process, so the tests compare lengths, fixed parts and uniqueness, not
 * absolute values. The display tests use a default-constructed object and so rely on its default
 * date settings.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/uQvException.h"
#include "foundation/uGeneralFunctions.h"

namespace qv {
namespace {

TEST(GeneralFunctionsDates, ConvertToDBDateTimePerEngine) {
  // Day 7 and month 3 are both valid as either, so a swapped order shows up as a different text
  // and not as an invalid date.
  const TDateTime withTime = EncodeDateTime(2024, 3, 7, 14, 5, 9);
  const TDateTime midnight = EncodeDateTime(2024, 3, 7);
  struct Case {
    std::string db, timed, midnightStamp, dateValue;
  };
  // A stamp always carries its time; a date value at midnight is the date alone.
  const Case cases[] = {
      {"oracle", "07/03/2024 14:05:09", "07/03/2024 00:00:00", "07/03/2024"},
      {"ms sql", "03/07/2024 14:05:09", "03/07/2024 00:00:00", "03/07/2024"},
      {"mysql", "2024-03-07 14:05:09", "2024-03-07 00:00:00", "2024-03-07"},
      {"mariadb", "2024-03-07 14:05:09", "2024-03-07 00:00:00", "2024-03-07"},
      {"postgre", "2024-03-07 14:05:09", "2024-03-07 00:00:00", "2024-03-07"},
      {"access", "03/07/2024 14:05:09", "03/07/2024 00:00:00", "03/07/2024"},
      {"other", "07/03/2024 14:05:09", "07/03/2024 00:00:00", "07/03/2024"},
      {"MySQL", "2024-03-07 14:05:09", "2024-03-07 00:00:00", "2024-03-07"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.db);
    EXPECT_EQ(TGeneralFunctions::ConvertToDBDateTime(c.db, withTime), c.timed);
    EXPECT_EQ(TGeneralFunctions::ConvertToDBDateTime(c.db, midnight), c.midnightStamp);
    EXPECT_EQ(TGeneralFunctions::ConvertToDBDateValue(c.db, withTime), c.timed);
    EXPECT_EQ(TGeneralFunctions::ConvertToDBDateValue(c.db, midnight), c.dateValue);
  }
  // One millisecond past midnight is a time of day.
  EXPECT_EQ(TGeneralFunctions::ConvertToDBDateValue("mysql", EncodeDateTime(2024, 3, 7, 0, 0, 0, 1)),
            "2024-03-07 00:00:00");
  // ConvertDateTime builds on the stamp, not on the date value, so the time is written even at
  // midnight and fits the mask given to to_date.
  EXPECT_EQ(TGeneralFunctions::ConvertDateTime("oracle", midnight),
            "to_date('07/03/2024 00:00:00','dd/mm/yyyy hh24:mi:ss')");
  EXPECT_EQ(TGeneralFunctions::ConvertDateTime("access", withTime), "#03/07/2024 14:05:09#");
}

TEST(GeneralFunctionsDates, ShortDatesAndStamps) {
  TGeneralFunctions gf;
  // The engine decides the order of the parts: 03/07 is read month first here and shown day first.
  EXPECT_EQ(gf.ToShortDateFormat("ms sql", "03/07/2024"), "07/03/2024");
  EXPECT_EQ(gf.ToShortDateFormat("mysql", "2024-03-07 10:00:00"), "07/03/2024");
  EXPECT_EQ(gf.ToShortDateFormat("postgre", "2024-03-07"), "07/03/2024");
  EXPECT_EQ(gf.ToShortDateFormat("oracle", "7/3/2024"), "07/03/2024");
  // Fewer than three numbers are found before the first space, so the text comes back unchanged.
  EXPECT_EQ(gf.ToShortDateFormat("mysql", "not a date"), "not a date");

  EXPECT_EQ(gf.ConvertTimestampToDateTime("20240307140509123"), "07/03/2024 14:05:09");
  // Month 13 is not a valid date, so the stamp's own digits are laid out as year/month/day.
  EXPECT_EQ(gf.ConvertTimestampToDateTime("20241307140509123"), "2024/13/07 14:05:09");
  // The month part is "x3", which fails as a number before the validity check is reached, so this
  // raises and does not fall back.
  EXPECT_THROW(gf.ConvertTimestampToDateTime("2024x307140509123"), QvException);

  const std::string stamp = TGeneralFunctions::GetDateTimeStampString();
  ASSERT_EQ(stamp.size(), 17u);
  EXPECT_TRUE(TGeneralFunctions::Isnumeral(stamp));
  EXPECT_NE(gf.ConvertTimestampToDateTime(stamp).find('/'), std::string::npos);
}

TEST(GeneralFunctionsDates, StampsAndNumbersUniqueAcrossThreads) {
  // 25 times 200 is 5000 stamps, within the 9999 that one second can hold.
  constexpr int kThreads = 25, kEach = 200;
  std::mutex m;
  std::set<std::string> stamps, numbers;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      // With equal connect and site numbers, only the process-wide counters can keep the results
      // apart.
      TGeneralFunctions gf;  // one per call, all with the same connect number
      gf.SesCount = 7;
      gf.SiteNo = 3;
      gf.LenMaxSiteNo = 2;
      // Results are gathered per thread and merged at the end, so the test's own lock does not
      // serialise the calls it is meant to race.
      std::vector<std::string> s, n;
      for (int i = 0; i < kEach; ++i) {
        s.push_back(gf.NowString());
        n.push_back(gf.GetNumber());
      }
      std::lock_guard<std::mutex> lock(m);
      stamps.insert(s.begin(), s.end());
      numbers.insert(n.begin(), n.end());
    });
  for (auto& th : threads) th.join();
  // The sets drop duplicates, so a full count means that no value was repeated.
  EXPECT_EQ(stamps.size(), size_t{kThreads * kEach});
  EXPECT_EQ(numbers.size(), size_t{kThreads * kEach});

  TGeneralFunctions gf;
  gf.SesCount = 12;
  gf.SiteNo = 5;
  gf.LenMaxSiteNo = 3;
  const std::string s = gf.NowString();
  // 14 digits of date and time, 4 of counter, 4 of connect number and 3 of site number. Cutting
  // off the first 18 leaves the fixed part.
  ASSERT_EQ(s.size(), 14u + 4 + 4 + 3);
  EXPECT_EQ(s.substr(18), "0012005");
  const std::string p = gf.NowStringWithPriority("9");
  EXPECT_EQ(p.substr(18), "0012009005");
  const std::string n = gf.GetNumber();
  // The serial number is padded to five digits but not cut, so past 99999 the text grows longer
  // than 8.
  ASSERT_GE(n.size(), 8u);
  EXPECT_EQ(n.substr(0, 3), "012");
  EXPECT_EQ(std::stoi(n.substr(3)), gf.GlobalSerialNo);
  const double id = gf.Gen_id("ignored");
  EXPECT_EQ(id, gf.GlobalSerialNo);
  // Gen_id and GetNumber advance the same counter, whatever the table name.
  EXPECT_GT(gf.Gen_id("ignored"), id);
}

TEST(GeneralFunctionsDates, WorkflowWords) {
  const std::pair<int, std::string> words[] = {{0, "Created"}, {1, "Approved"}, {2, "Review"},
                                               {3, "Return"},  {4, "Approve"},  {5, "Rejected"},
                                               {9, "Orphan"}};
  for (const auto& [status, word] : words) {
    EXPECT_EQ(TGeneralFunctions::GetWFString(status), word);
    EXPECT_EQ(TGeneralFunctions::GetWFInt(word), status);
  }
  EXPECT_EQ(TGeneralFunctions::GetWFString(6), "");
  EXPECT_EQ(TGeneralFunctions::GetWFString(-1), "");
  // Both REJECT and Rejected give 5, but Approve (4) and Approved (1) are different states, so a
  // match on the beginning of a word would not do.
  EXPECT_EQ(TGeneralFunctions::GetWFInt("REJECT"), 5);
  EXPECT_EQ(TGeneralFunctions::GetWFInt("approveD"), 1);
  // An unknown word gives -2, since 0 is already the state Created.
  EXPECT_EQ(TGeneralFunctions::GetWFInt("pending"), -2);
  EXPECT_EQ(TGeneralFunctions::GetWFInt(""), -2);
}

}  // namespace
}  // namespace qv
