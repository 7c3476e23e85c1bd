#include "metadata/uPlatformTables.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "base/uStrUtils.h"
#include "testsupport/TestData.h"

namespace qv {
namespace {

// Every table and view the platform scripts make is one of the platform's,
// whatever its letter case or schema; a form's own table is none.
TEST(PlatformTables, EveryTableOfThePlatformScriptsAndNoOther) {
  const std::regex made(R"((?:CREATE|create)\s+(?:TABLE|VIEW|table|view)\s+(?:IF NOT EXISTS\s+)?[`"]?(\w+))");
  for (const char* script : {"/schema/platform_postgres.sql", "/schema/platform_mysql.sql"}) {
    const std::string text = testing::TestDataText(script);
    ASSERT_FALSE(text.empty()) << script;
    int tables = 0;
    for (auto m = std::sregex_iterator(text.begin(), text.end(), made); m != std::sregex_iterator(); ++m, ++tables)
      EXPECT_TRUE(IsPlatformTable((*m)[1].str())) << script << ": " << (*m)[1].str();
    EXPECT_GT(tables, 100) << script;
  }
  for (const char* name : {"QvUsers", "demo.qvusers", " tstructs ", "VW_DC"}) EXPECT_TRUE(IsPlatformTable(name)) << name;
  for (const char* name : {"qvglohdr", "visithdr", "qvuser", "users", "", "demo."}) EXPECT_FALSE(IsPlatformTable(name)) << name;
}

}  // namespace
}  // namespace qv
