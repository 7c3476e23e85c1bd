/*
 * Checks the dialect texts by comparing them, character for character, with the SQL expected for
 * each engine, and needs no database. Most tests walk a table of cases and name the engine or text
 * in the failure message. The expected strings include odd double blanks, so a change of spacing
 * in a builder shows up here as well. The date tests tie the date literals to TGeneralFunctions
 * and the driver text to FormatDateTime, so two ways of writing one value can't drift apart.
 */
#include "database/uDbDialect.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "base/uQvException.h"
#include "database/uDateText.h"
#include "foundation/uGeneralFunctions.h"

namespace qv {
namespace {

// MariaDB keeps its own name but shares the MySQL client, while Oracle has no native one and goes
// through ODBC; the two checks after the loop pin that.
TEST(DbDialect, EngineNamesAreNormalisedOnce) {
  const struct { const char* stored; const char* normal; } cases[] = {
      {"PostgreSQL", "postgre"}, {" postgres ", "postgre"}, {"Postgre", "postgre"},
      {"MariaDB", "mariadb"},    {"MySQL", "mysql"},        {"MS SQL", "ms sql"},
      {"Oracle", "oracle"},      {"ACCESS", "access"}};
  for (const auto& c : cases) EXPECT_EQ(NormaliseDbType(c.stored), c.normal) << c.stored;
  EXPECT_EQ(EngineOfDbType("mariadb"), qv::sql::Engine::MySql);
  EXPECT_EQ(EngineOfDbType("oracle"), qv::sql::Engine::Odbc);
}

TEST(DbDialect, DialectStringsAndDateLiteralsPerEngine) {
  // Day 29 can't pass for a month and hour 13 can't come from a 12-hour clock, so swapped fields
  // or a wrong hour format would show.
  const TDateTime afternoon = EncodeDateTime(2024, 2, 29, 13, 45, 7);
  // At midnight the expected literals carry the date alone, without 00:00:00, even where Oracle's
  // format mask still names the time.
  const TDateTime midnight = EncodeDateTime(2024, 2, 29);
  const struct {
    const char* db; const char* lower; const char* null; const char* forupdate;
    const char* nullcds; const char* literal; const char* midnightLiteral; const char* now;
  } cases[] = {
      {"oracle", "lower", "nvl", " for update", "select '' as lval from dual",
       "to_date('29/02/2024 13:45:07','dd/mm/yyyy hh24:mi:ss')",
       "to_date('29/02/2024','dd/mm/yyyy hh24:mi:ss')", "select sysdate from dual"},
      {"ms sql", "lower", "isnull", " with(holdlock,rowlock) ", "select '' as lval",
       "'02/29/2024 13:45:07'", "'02/29/2024'", "select getdate()"},
      {"mysql", "lower", "ifnull", " for update", "select '' as lval", "'2024-02-29 13:45:07'",
       "'2024-02-29'", "select now()"},
      {"mariadb", "lower", "ifnull", " for update", "select '' as lval", "'2024-02-29 13:45:07'",
       "'2024-02-29'", "select now()"},
      {"postgre", "lower", "coalesce", " for update", "select '' as lval",
       "timestamp '2024-02-29 13:45:07'", "timestamp '2024-02-29'", "select localtimestamp(0)"},
      {"access", "lcase", "nvl", " for update", "select '' as lval", "#02/29/2024 13:45:07#",
       "#02/29/2024#", "select now()"}};
  for (const auto& c : cases) {
    // Both values of the flag run for each engine to show that it changes nothing but the MS SQL
    // prefix.
    for (const bool unicode : {false, true}) {
      // A new object for each pass, so a string that SetDialectStrings failed to write can't be
      // hidden by the one from the pass before.
      TGeneralFunctions gf;
      SetDialectStrings(gf, c.db, unicode);
      EXPECT_EQ(gf.dbase, c.db);
      EXPECT_EQ(gf.SQLLower, c.lower) << c.db;
      EXPECT_EQ(gf.SqlNull, c.null) << c.db;
      EXPECT_EQ(gf.forupdate, c.forupdate) << c.db;
      EXPECT_EQ(gf.nullcds, c.nullcds) << c.db;
      EXPECT_EQ(gf.MsSql_Unicode_Char, unicode && std::string(c.db) == "ms sql" ? "N" : "") << c.db;
      // Fills the open ":value" of DbDateString the way a caller would; FindAndReplace puts the
      // engine's date text in its place.
      auto literal = [&](TDateTime value) {
        return TGeneralFunctions::FindAndReplace(
            gf.DbDateString, ":value", TGeneralFunctions::ConvertToDBDateValue(c.db, value));
      };
      EXPECT_EQ(literal(afternoon), c.literal) << c.db;
      EXPECT_EQ(literal(midnight), c.midnightLiteral) << c.db;
      // The template filled in here and ConvertDateTime's finished literal are two routes to one
      // text and have to agree.
      EXPECT_EQ(literal(afternoon), TGeneralFunctions::ConvertDateTime(c.db, afternoon)) << c.db;
      EXPECT_EQ(ServerDateSql(c.db), c.now) << c.db;
    }
  }
}

TEST(DbDialect, PagedSqlPerEngine) {
  // The order by at the end is needed by the "ms sql" rows, which would raise without it; the
  // other engines just carry it along.
  const std::string sql = "select a from t order by a";
  // The loop below fixes the page size at 10, so page 2 is rows 11 to 20, or OFFSET 10, and page 3
  // is OFFSET 20. In the count rows the page number plays no part.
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
      {"ms sql", false, 1, "select * from (select *,row_number() over ( order by a ) as qvrnum from "
                           "( select a from t) as abc  ) xy  where qvrnum between 1 and 10 order by qvrnum"},
      {"oracle", false, 1, "select  *  from (select  a.* , rownum qvrnum  from ( " + sql +
                               " )a  ) where qvrnum between 1 and 10"},
      {"access", false, 2, sql},
      {"access", true, 1, sql}};
  for (const auto& c : cases)
    EXPECT_EQ(PagedSql(c.db, sql, c.count, c.page, 10), c.expected) << c.db << " page " << c.page;
}

TEST(DbDialect, MsSqlPagingTakesTheLastOrderByAndNeedsOne) {
  // Covers three things at once: the line breaks and the double blank in "ORDER  BY" shrink to one
  // blank, the clause keeps its capitals, and the order by inside the brackets stays in the inner
  // select.
  EXPECT_EQ(PagedSql("ms sql", "select a,\n  (select max(b) from u order by b) m\nfrom t ORDER  BY a desc",
                     false, 1, 5),
            "select * from (select *,row_number() over ( ORDER BY a desc ) as qvrnum from ( select "
            "a, (select max(b) from u order by b) m from t) as abc  ) xy  where qvrnum between 1 "
            "and 5 order by qvrnum");
  // An order by that closes a sub-select or stands in a literal is not the statement's.
  EXPECT_EQ(PagedSql("ms sql", "select a from t where a in (select top 3 a from u order by b desc) order by a",
                     true, 1, 5),
            "select count(*) recno from (select row_number() over ( order by a ) as qvrnum, * from ( select a "
            "from t where a in (select top 3 a from u order by b desc)) as abc  ) xy");
  // No order by at all, one inside a sub-select and one inside a string literal: none of them
  // belongs to the statement, so each has to raise.
  for (const char* sql : {"select a from t", "select a from t where a in (select top 3 a from u order by b)",
                          "select a, 'x order by y' from t"}) {
    try {
      PagedSql("ms sql", sql, false, 1, 5);
      // Reached only when PagedSql returned normally. An exception of another type is not caught
      // below and makes the test fail by itself.
      ADD_FAILURE() << "no order by must raise: " << sql;
    } catch (const QvException& e) {
      // The message is compared whole, so rewording it in MsSqlPaged means changing it here too.
      EXPECT_EQ(e.Message(), "Order by clause is must for SQL pagination. Please check the defined SQL");
    }
  }
}

TEST(DbDialect, ConstraintNamesInEngineErrors) {
  // Each text exercises one opener of ConstraintNameInError. In the foreign key row of MySQL the
  // words "constraint fails (" come first and must not match, as an opener needs its quote or
  // bracket straight after the blank.
  const struct { const char* text; const char* name; } cases[] = {
      {"ERROR:  duplicate key value violates unique constraint \"items_code_uk\"", "items_code_uk"},
      {"Duplicate entry 'A1' for key 'items_code_uk'", "items_code_uk"},
      {"Duplicate entry 'A1' for key 'items.items_code_uk'", "items_code_uk"},
      {"Cannot add or update a child row: a foreign key constraint fails (`db`.`t`, CONSTRAINT "
       "`fk_t` FOREIGN KEY (`a`))", "fk_t"},
      {"Violation of PRIMARY KEY constraint 'PK_items'. Cannot insert duplicate key", "PK_items"},
      {"Cannot insert duplicate key row in object 'dbo.t' with unique index 'ix_t'.", "ix_t"},
      {"ORA-00001: unique constraint (PROJ.ITEMS_UK) violated", "ITEMS_UK"},
      {"[Oracle][ODBC][Ora]ORA-02292: integrity constraint (PROJ.FK_LINES) violated - child record "
       "found", "FK_LINES"},
      {"[FreeTDS][SQL Server]The INSERT statement conflicted with the FOREIGN KEY constraint "
       "\"FK_t_u\". The conflict occurred in database \"p\", table \"dbo.u\".", "FK_t_u"},
      {"[FreeTDS][SQL Server]Violation of UNIQUE KEY constraint 'UQ_code'. Cannot insert duplicate "
       "key in object 'dbo.items'.", "UQ_code"},
      // Access names no constraint or index in its messages: they stay as they are.
      {"[Microsoft][ODBC Microsoft Access Driver] The changes you requested to the table were not "
       "successful because they would create duplicate values in the index, primary key, or "
       "relationship.", ""},
      {"[Microsoft][ODBC Microsoft Access Driver] You cannot add or change a record because a "
       "related record is required in table 'orders'.", ""},
      {"relation \"nothere\" does not exist", ""}};
  // The expected names keep their capitals, as in "PK_items", which proves they are cut from the
  // message and not from its lower-cased copy. The last row has a quoted name but no opener before
  // it, so the answer is empty.
  for (const auto& c : cases) EXPECT_EQ(ConstraintNameInError(c.text), c.name) << c.text;
}

TEST(DbDialect, OracleUserErrorsAnswerTheirText) {
  // The text starts behind the colon at 10 and stops before the next "ORA-" at 26; trimming takes
  // off the blank and the line break.
  EXPECT_EQ(OracleUserErrorText("ORA-20001: Stock is short\nORA-06512: at line 3"), "Stock is short");
  EXPECT_EQ(OracleUserErrorText("ORA-00001: unique constraint (P.X) violated"), "");
  // The search is case-sensitive, so "[Ora]" in the driver's prefix is not taken for a code. 20999
  // is the top of the range.
  EXPECT_EQ(OracleUserErrorText("[Oracle][ODBC][Ora]ORA-20999: Last of the range"), "Last of the range");
  // 21000 fails on its second digit and 19999 on its first, which fixes both ends of the range.
  EXPECT_EQ(OracleUserErrorText("ORA-21000: past the range"), "");
  EXPECT_EQ(OracleUserErrorText("ORA-19999: before the range"), "");
}

TEST(DbDialect, RowLocksFollowTheTableOnMsSqlAndAreLeftOutOnAccess) {
  // The two blanks after where belong to the input and must survive; the hint has to go in before
  // where without touching the condition.
  const std::string master = "SELECT * FROM sales.custmast where  custid=1042 and branch='N'";
  struct Case {
    const char* db;
    std::string lock;
  };
  // In the first row the two blanks before where are the hint's trailing one and the one where
  // brings along.
  const Case cases[] = {
      {"ms sql", "SELECT * FROM sales.custmast with(holdlock,rowlock)  where  custid=1042 and branch='N'"},
      {"access", ""},
      {"oracle", master + " for update"},
      {"postgre", master + " for update"},
      {"mariadb", master + " for update"},
  };
  for (const Case& c : cases) {
    TGeneralFunctions gf;
    SetDialectStrings(gf, c.db, false);
    // The clause comes from SetDialectStrings, as in real use. For "access" gf.forupdate still
    // holds " for update", so it is RowLockSql that has to leave the lock out.
    EXPECT_EQ(RowLockSql(c.db, gf.forupdate, master), c.lock) << c.db;
  }
  // Without a condition the hint still follows the table.
  EXPECT_EQ(RowLockSql("ms sql", " with(holdlock,rowlock) ", "select * from acctree"),
            "select * from acctree with(holdlock,rowlock) ");
}

TEST(DateText, DriverDatesDropTheirOffset) {
  TDateTime value = 0;
  // ASSERT ends the test on a failed parse, since value would still be 0 and the next check would
  // compare a meaningless date.
  ASSERT_TRUE(ParseDriverDateTime("2024-02-29 13:45:07+01", &value));
  // The hour stays 13: the offset is cut off and the time is not converted to UTC.
  EXPECT_EQ(DriverDateTimeText(value), "2024-02-29 13:45:07");
}

TEST(DateText, ADriverDateIsWhatThePatternWrites) {
  // Edge values (before 1899, a millisecond short of midnight, the last and
  // first four-digit years and beyond them) and random ones, each against
  // the pattern's text.
  std::vector<TDateTime> values = {0, -0.5, -1.25, 1.0 - 0.4 / 86400000.0, 1.0 - 0.6 / 86400000.0,
                                   EncodeDateTime(2024, 2, 29, 23, 59, 59, 999),
                                   EncodeDateTime(9999, 12, 31, 23, 59, 59, 999),
                                   EncodeDateTime(9999, 12, 31, 23, 59, 59, 999) + 1.0 / 86400000.0,
                                   EncodeDateTime(1, 1, 1, 0, 0, 0, 0), EncodeDateTime(1, 1, 1, 0, 0, 0, 0) - 1,
                                   -700000, 3000000, 1e7};
  // A fixed seed repeats the same values on each run with the same library, so a failure can be
  // reproduced.
  std::mt19937_64 random(20261230);
  // Counted in days from 30 December 1899. The upper end lies beyond the year 9999, so random
  // values also reach the branch where DriverDateTimeText hands over to the pattern.
  std::uniform_real_distribution<double> any(-700000.0, 3000000.0);
  for (int i = 0; i < 200000; ++i) values.push_back(any(random));
  // ASSERT stops at the first difference; EXPECT could report up to 200000 of them. The failing
  // value is printed as a number of days.
  for (TDateTime value : values)
    ASSERT_EQ(DriverDateTimeText(value), FormatDateTime("yyyy-mm-dd hh:nn:ss", value)) << value;
}

TEST(DialectBranches, SavepointsOfEachEngine) {
  using S = TSavepointStep;
  // An empty text means the engine has no such statement: nothing at all on "access", no release
  // on "oracle" and "ms sql".
  struct Case {
    const char *db, *set, *release, *rollback;
  } cases[] = {
      {"postgre", "SAVEPOINT sp", "RELEASE SAVEPOINT sp", "ROLLBACK TO SAVEPOINT sp"},
      {"mariadb", "SAVEPOINT sp", "RELEASE SAVEPOINT sp", "ROLLBACK TO SAVEPOINT sp"},
      {"oracle", "SAVEPOINT sp", "", "ROLLBACK TO SAVEPOINT sp"},
      {"ms sql", "SAVE TRANSACTION sp", "", "ROLLBACK TRANSACTION sp"},
      {"access", "", "", ""},
  };
  for (const Case& c : cases) {
    // Adds the engine's name to a failure in any of the three checks, which otherwise would not
    // tell which row failed.
    SCOPED_TRACE(c.db);
    EXPECT_EQ(SavepointSql(c.db, S::Set, "sp"), c.set);
    EXPECT_EQ(SavepointSql(c.db, S::Release, "sp"), c.release);
    EXPECT_EQ(SavepointSql(c.db, S::Rollback, "sp"), c.rollback);
  }
}

}  // namespace
}  // namespace qv
