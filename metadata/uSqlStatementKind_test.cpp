/*
 * Runs both statement checks over one table of texts, so that each row also shows how the two
 * answers relate: a text that is no select is never a select-into.
 */
#include "metadata/uSqlStatementKind.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(SqlStatementKindTest, SelectsAndSelectIntoAreToldApart) {
  struct Case {
    const char* sql;
    bool select;
    bool selectInto;
  };
  // The near misses matter most: "into" as part of a longer word, in quotes, brackets, a comment
  // or a subquery, and "select" behind a space or before a line break.
  const Case cases[] = {
      {"select a from t", true, false},
      {"SELECT a INTO #tmp FROM t", true, true},
      {"select * into backup_t from t where x = 1", true, true},
      {"select intonation from t", true, false},
      {"select 'into' as a from t", true, false},
      {"select [into] from t", true, false},
      {"select a from t where b in (select c into d from e)", true, false},
      {"select a from t -- into\n where 1=1", true, false},
      {"select a from t into_table", true, false},
      {"select (select max(x) from y) into z from t", true, true},
      {" select a from t", false, false},
      {"select\na from t", false, false},
      {"with c as (select 1) select * from c", false, false},
      {"insert into t select * from u", false, false},
      {"selec", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(IsSelectStatement(c.sql), c.select);
    EXPECT_EQ(IsSelectIntoStatement(c.sql), c.selectInto);
  }
}

}  // namespace
}  // namespace qv
