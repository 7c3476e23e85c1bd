// The name rules that guard the names pasted into DDL: a table name may carry
// a schema in front, a column name is one part.
#include <gtest/gtest.h>

#include <string>

#include "metadata/uSqlNames.h"

namespace qv {
namespace {

TEST(SqlNamesTest, TableAndColumnNames) {
  struct Case {
    std::string name;
    bool table, column;
  };
  const Case cases[] = {
      {"sales", true, true},
      {"_tmp$1", true, true},
      {"Sales_Items2", true, true},
      {"crm.sales", true, false},
      {"", false, false},
      {"2sales", false, false},
      {"sales items", false, false},
      {"sales;drop table x", false, false},
      {"sales'", false, false},
      {"a.b.c", false, false},
      {".sales", false, false},
      {"sales.", false, false},
      {"sales--", false, false},
      {"[sales]", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSqlTableName(c.name), c.table) << c.name;
    EXPECT_EQ(IsSqlColumnName(c.name), c.column) << c.name;
  }
}

// Each engine's own words, in any case; a word another engine reserves is a
// name like any other.
TEST(SqlNamesTest, ReservedWordsAreTheConnectedEnginesOwn) {
  struct Case {
    std::string name, dbType;
    bool reserved;
  };
  const Case cases[] = {
      {"select", "postgre", true},   {"SELECT", "mariadb", true},  {"Order", "oracle", true},
      {"user", "postgre", true},     {"user", "mariadb", false},   {"key", "mariadb", true},
      {"key", "postgre", false},     {"rank", "mysql", true},      {"rank", "mariadb", false},
      {"offset", "mariadb", true},   {"offset", "mysql", false},   {"schema", "mysql", false},
      {"level", "oracle", true},     {"level", "postgre", false},  {"file", "ms sql", true},
      {"select", "access", false},   {"caption", "postgre", false}, {"select", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSqlReservedWord(c.name, c.dbType), c.reserved) << c.name << " " << c.dbType;
}

}  // namespace
}  // namespace qv
