#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/uSessionHelpers.h"

namespace qv::testing {
namespace {

// A session id or user name becomes a folder: every byte that could climb
// out of it, hide in a shell or reorder how it reads is refused, and every
// other name is taken as it is.
TEST(PlainName, RefusesEveryByteThatIsNoPartOfAFolderName) {
  for (int c = 0; c < 256; ++c) {
    const std::string name = "ab" + std::string(1, static_cast<char>(c)) + "cd";
    const bool control = c < 0x20 || c == 0x7F;
    const bool sign = std::string_view("/\\<>:\"'|?*`$").find(static_cast<char>(c)) != std::string_view::npos;
    // A lone byte of 0x80 and above is no UTF-8.
    const bool refused = control || sign || c >= 0x80;
    EXPECT_EQ(IsPlainName(name), !refused) << "byte " << c;
  }
  const std::vector<std::pair<std::string, bool>> cases = {
      {"fs1", true},
      {"M_01_01_2027_000000000", true},
      {"caf\xC3\xA9", true},
      {std::string(128, 'a'), true},
      {std::string(129, 'a'), false},
      {"", false},
      {".", false},
      {"..", false},
      {"...", true},
      {"a\xC2\x85", false},          // a C1 control
      {"a\xE2\x80\xAE" "b", false},  // a mark that reorders the text
      {"a\xE2\x81\xA6" "b", false},
      {"a\xE2\x80\x8F", false},
      {"a\xE2\x80\x90", true},       // a dash beside them
  };
  for (const auto& [name, plain] : cases) EXPECT_EQ(IsPlainName(name), plain) << name;
}

// The call's time text is DateTimeToText's for values and formats asked in
// turn on one thread: a text made for one second never answers for another
// second, for the same second with or without milliseconds, for another day
// or under other formats.
TEST(CallTime, IsTheTextOfEachValueAndFormatAskedInTurn) {
  TFormatSettings plain, dashed, weekday, withMilliseconds;
  dashed.DateSeparator = '-';
  dashed.TimeSeparator = '.';
  weekday.ShortDateFormat = "dddd dd/mm/yyyy";
  withMilliseconds.LongTimeFormat = "hh:nn:ss.zzz";
  const TDateTime noon = EncodeDateTime(2024, 3, 10, 12, 0, 0);
  const TDateTime midnight = EncodeDateTime(2024, 3, 11, 0, 0, 0);
  const double ms = 1.0 / 86400000;
  const struct {
    const char* what;
    TDateTime value;
    const TFormatSettings* fs;
  } cases[] = {
      {"noon", noon, &plain},
      {"noon and 400 ms", noon + 400 * ms, &plain},
      {"noon and a second", noon + 1000 * ms, &plain},
      {"noon under other separators", noon, &dashed},
      {"noon with milliseconds shown", noon + 400 * ms, &withMilliseconds},
      {"noon and 500 ms with milliseconds shown", noon + 500 * ms, &withMilliseconds},
      {"midnight", midnight, &plain},
      {"midnight and 3 ms", midnight + 3 * ms, &plain},
      {"midnight again", midnight, &plain},
      {"a hair before midnight, with its weekday", midnight - 0.4 * ms, &weekday},
      {"midnight with its weekday", midnight, &weekday},
      {"noon once more", noon, &plain},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CallTimeText(c.value, *c.fs), DateTimeToText(c.value, *c.fs)) << c.what;
}

// A session's folder is made of its three texts, asked in turn on one thread.
TEST(SessionPaths, AreEachOfTheirOwnFolderBaseAndName) {
  const struct {
    std::string folder, base, name, path;
  } cases[] = {
      {"/srv/a", "Quvex", "s1", "/srv/a/Quvex/s1"},     {"/srv/a", "Quvex", "s2", "/srv/a/Quvex/s2"},
      {"/srv/a", "MobileLog", "s1", "/srv/a/MobileLog/s1"}, {"/srv/b", "Quvex", "s1", "/srv/b/Quvex/s1"},
      {"/srv/a", "Quvex", "s1", "/srv/a/Quvex/s1"},     {"/srv/a/", "Quvex", "", "/srv/a/Quvex/"},
  };
  for (const auto& c : cases) EXPECT_EQ(SessionPath(c.folder, c.base, c.name)->path, c.path) << c.path;
}

}  // namespace
}  // namespace qv::testing
