#include "database/uDbDialect.h"

#include <gtest/gtest.h>

#include "database/uDateText.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uQvException.h"

namespace qv {
namespace {

TEST(DbDialect, EngineNamesAreNormalisedOnce) {
  const struct { const char* stored; const char* normal; } cases[] = {
      {"PostgreSQL", "postgre"}, {" postgres ", "postgre"}, {"Postgre", "postgre"},
      {"MariaDB", "mariadb"},    {"MySQL", "mysql"},        {"MS SQL", "ms sql"},
      {"Oracle", "oracle"},      {"ACCESS", "access"}};
  for (const auto& c : cases) EXPECT_EQ(NormaliseDbType(c.stored), c.normal) << c.stored;
  EXPECT_EQ(EngineOfDbType("mariadb"), qv::sql::Engine::MySql);
  EXPECT_EQ(EngineOfDbType("oracle"), qv::sql::Engine::Odbc);
}

TEST(DbDialect, DialectStringsPerEngine) {
  const struct { const char* db; const char* lower; const char* null; const char* forupdate; } cases[] = {
      {"oracle", "lower", "nvl", " for update"},
      {"ms sql", "lower", "isnull", " with(holdlock,rowlock) "},
      {"mysql", "lower", "ifnull", " for update"},
      {"mariadb", "lower", "ifnull", " for update"},
      {"postgre", "lower", "coalesce", " for update"},
      {"access", "lcase", "nvl", " for update"}};
  for (const auto& c : cases) {
    TGeneralFunctions gf;
    SetDialectStrings(gf, c.db, true);
    EXPECT_EQ(gf.dbase, c.db);
    EXPECT_EQ(gf.SQLLower, c.lower) << c.db;
    EXPECT_EQ(gf.SqlNull, c.null) << c.db;
    EXPECT_EQ(gf.forupdate, c.forupdate) << c.db;
    EXPECT_EQ(gf.MsSql_Unicode_Char, std::string(c.db) == "ms sql" ? "N" : "") << c.db;
    EXPECT_NE(gf.DbDateString.find(":value"), std::string::npos) << c.db;
  }
}

TEST(DbDialect, PagedSqlPerEngine) {
  const std::string sql = "select a from t order by a";
  const struct { const char* db; bool count; int page; std::string expected; } cases[] = {
      {"postgre", true, 1, "select  count(*) recno from (select  a.*   from ( " + sql + " )a) aa"},
      {"postgre", false, 1, sql + " LIMIT 10"},
      {"mysql", false, 2, sql + " LIMIT 10 OFFSET 10"},
      {"mariadb", false, 3, sql + " LIMIT 10 OFFSET 20"},
      {"oracle", true, 1, "select  count(*) recno from (select  a.* , rownum rnum  from ( " + sql + " )a)"},
      {"oracle", false, 2, "select  *  from (select  a.* , rownum qvrnum  from ( " + sql +
                               " )a  ) where qvrnum between 11 and 20"},
      {"ms sql", true, 1, "select count(*) recno from (select row_number() over ( order by a ) as "
                          "qvrnum, * from ( select a from t) as abc  ) xy"},
      {"ms sql", false, 2, "select * from (select *,row_number() over ( order by a ) as qvrnum from "
                           "( select a from t) as abc  ) xy  where qvrnum between 11 and 20 order by qvrnum"},
      {"access", false, 2, sql}};
  for (const auto& c : cases)
    EXPECT_EQ(PagedSql(c.db, sql, c.count, c.page, 10), c.expected) << c.db << " page " << c.page;
}

TEST(DbDialect, MsSqlPagingTakesTheLastOrderByAndNeedsOne) {
  EXPECT_EQ(PagedSql("ms sql", "select a,\n  (select max(b) from u order by b) m\nfrom t ORDER  BY a desc",
                     false, 1, 5),
            "select * from (select *,row_number() over ( ORDER BY a desc ) as qvrnum from ( select "
            "a, (select max(b) from u order by b) m from t) as abc  ) xy  where qvrnum between 1 "
            "and 5 order by qvrnum");
  try {
    PagedSql("ms sql", "select a from t", false, 1, 5);
    FAIL() << "no order by must raise";
  } catch (const QvException& e) {
    EXPECT_EQ(e.Message(), "Order by clause is must for SQL pagination. Please check the defined SQL");
  }
}

TEST(DbDialect, ConstraintNamesInEngineErrors) {
  const struct { const char* text; const char* name; } cases[] = {
      {"ERROR:  duplicate key value violates unique constraint \"items_code_uk\"", "items_code_uk"},
      {"Duplicate entry 'A1' for key 'items_code_uk'", "items_code_uk"},
      {"Duplicate entry 'A1' for key 'items.items_code_uk'", "items_code_uk"},
      {"Cannot add or update a child row: a foreign key constraint fails (`db`.`t`, CONSTRAINT "
       "`fk_t` FOREIGN KEY (`a`))", "fk_t"},
      {"Violation of PRIMARY KEY constraint 'PK_items'. Cannot insert duplicate key", "PK_items"},
      {"Cannot insert duplicate key row in object 'dbo.t' with unique index 'ix_t'.", "ix_t"},
      {"ORA-00001: unique constraint (PROJ.ITEMS_UK) violated", "ITEMS_UK"},
      {"relation \"nothere\" does not exist", ""}};
  for (const auto& c : cases) EXPECT_EQ(ConstraintNameInError(c.text), c.name) << c.text;
}

TEST(DbDialect, OracleUserErrorsAnswerTheirText) {
  EXPECT_EQ(OracleUserErrorText("ORA-20001: Stock is short\nORA-06512: at line 3"), "Stock is short");
  EXPECT_EQ(OracleUserErrorText("ORA-00001: unique constraint (P.X) violated"), "");
}

TEST(DateText, DriverDatesDropTheirOffset) {
  TDateTime value = 0;
  ASSERT_TRUE(ParseDriverDateTime("2024-02-29 13:45:07+01", &value));
  EXPECT_EQ(DriverDateTimeText(value), "2024-02-29 13:45:07");
}

}  // namespace
}  // namespace qv
