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

}  // namespace
}  // namespace qv
