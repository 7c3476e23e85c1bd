/*
 * Checks the SQL builders by comparing their results, character by character, with written-out
 * texts, so the tests need no database. Each test holds a local table of cases and runs through it
 * with EXPECT_EQ, which lets the remaining cases run after a mismatch. Blanks and letter case
 * count in the comparison, so even a change of spacing in a builder means changing the texts here.
 * The tests share no state and can run in any order.
 */
#include "metadata/uSchemaSql.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Runs the type rules through ColumnDefinition rather than ColumnTypeText, so one expected text
// covers the name's quoting, the type and the blanks between them.
TEST(SchemaSqlTest, ColumnDefinitionsOfEveryEngine) {
  // Holds the arguments of one ColumnDefinition call in the order of its parameters, then the
  // expected text. The rows are filled by position, so a new field must go in at the same place in
  // each row.
  struct Case {
    const char* dbType;
    // The national character switch. The Oracle row with "N" still expects VARCHAR2(40), which
    // shows that the switch acts on MS SQL alone.
    const char* unicode;
    const char* name;
    // A string and not a char, so that the last row can pass an empty type, which must give the
    // bare name "[x]". The rows with "n" and "t" show that a lower-case letter works too.
    const char* letter;
    int width, dec;
    // Changes the text on PostgreSQL only: the MS SQL row with true expects the same form as with
    // false, "[qty]  NUMERIC(10,0)".
    bool modify;
    const char* expected;
  };
  // The Access rows sit on both sides of each limit: width 5 and 6 for INTEGER and DOUBLE, 254 and
  // 255 for Text and Memo. In the first row "n" is raised to N, width 12 and 2 decimals give "
  // NUMERIC(12,2)" with two leading blanks, and the plain name goes in front. In the PostgreSQL
  // row that modifies, those two blanks follow the one after "type", hence three in a row, and
  // they appear again after the "::".
  const Case cases[] = {
      {"oracle", "", "amount", "n", 12, 2, false, "amount  NUMERIC(12,2)"},
      {"access", "", "qty", "N", 5, 0, false, "[qty]  INTEGER"},
      {"access", "", "qty", "N", 6, 0, false, "[qty]  DOUBLE"},
      {"access", "", "qty", "N", 5, 1, false, "[qty]  DOUBLE"},
      {"access", "", "name", "C", 254, 0, false, "[name]  Text(254)"},
      {"access", "", "name", "C", 255, 0, false, "[name] Memo"},
      {"access", "", "notes", "T", 0, 0, false, "[notes] Memo"},
      {"access", "", "pic", "I", 0, 0, false, "[pic] Memo"},
      {"access", "", "d", "D", 0, 0, false, "[d]  DATE"},
      {"ms sql", "N", "name", "C", 40, 0, false, "[name] NVARCHAR(40)"},
      {"ms sql", "N", "notes", "T", 0, 0, false, "[notes] NVARCHAR(MAX)"},
      {"ms sql", "", "name", "C", 40, 0, false, "[name]  VARCHAR(40)"},
      {"ms sql", "", "notes", "t", 0, 0, false, "[notes]  VARCHAR(MAX)"},
      {"ms sql", "", "d", "D", 0, 0, false, "[d]  DATETIME"},
      {"ms sql", "", "pic", "I", 0, 0, false, "[pic]  IMAGE"},
      {"ms sql", "", "qty", "N", 10, 0, true, "[qty]  NUMERIC(10,0)"},
      {"oracle", "N", "name", "C", 40, 0, false, "name  VARCHAR2(40)"},
      {"oracle", "", "notes", "T", 0, 0, false, "notes  NCLOB"},
      {"oracle", "", "pic", "I", 0, 0, false, "pic  BLOB"},
      {"oracle", "", "d", "D", 0, 0, false, "d  DATE"},
      {"mysql", "", "Schema", "C", 20, 0, false, "`Schema`  VARCHAR(20)"},
      {"mysql", "", "d", "D", 0, 0, false, "d  DATETIME"},
      {"mysql", "", "notes", "T", 0, 0, false, "notes Text "},
      {"mysql", "", "pic", "I", 0, 0, false, "pic BLOB "},
      {"postgre", "", "name", "C", 40, 0, true, "name type   VARCHAR(40) USING name::  VARCHAR(40)"},
      {"postgre", "", "name", "C", 40, 0, false, "name  VARCHAR(40)"},
      {"postgre", "", "pic", "I", 0, 0, false, "pic BYTEA "},
      {"postgre", "", "notes", "T", 0, 0, false, "notes  Text"},
      {"postgre", "", "d", "D", 0, 0, false, "d  DATE"},
      {"postgre", "", "x", "X", 1, 0, true, "x type  USING x::"},
      {"mariadb", "", "Schema", "C", 20, 0, false, "Schema  VARCHAR(20)"},
      {"mariadb", "", "d", "D", 0, 0, false, "d  DATE"},
      {"mariadb", "", "notes", "T", 0, 0, false, "notes  Text"},
      // MariaDB has no IMAGE type: image columns take MySQL's BLOB.
      {"mariadb", "", "pic", "I", 0, 0, false, "pic BLOB "},
      {"oracle", "", "x", "Z", 1, 0, false, "x"},
      {"access", "", "x", "", 1, 0, false, "[x]"},
  };
  for (const Case& c : cases) {
    // The compared texts do not name the engine, and several engines share the same text, so the
    // trace adds engine, column and letter to a failure message.
    SCOPED_TRACE(std::string(c.dbType) + " " + c.name + " " + c.letter);
    EXPECT_EQ(ColumnDefinition(c.dbType, c.unicode, c.name, c.letter, c.width, c.dec, c.modify),
              c.expected);
  }
}

// Covers the statements on whole tables and on single columns. Definitions are passed as short
// made-up texts such as "d", because these builders copy them unread; only the words around them
// are under test.
TEST(SchemaSqlTest, TableAndColumnStatementsOfEveryEngine) {
  // `actual` is a std::string because the builders return temporaries: a pointer into one would be
  // left hanging once the row was built. `expected` points to a literal, which lives as long as
  // the program.
  struct Case {
    std::string actual;
    const char* expected;
  };
  // The builders are called while this array is filled, before the first comparison. An empty
  // column list selects the key column form: "ORDERS" with "orders" gives the column ordersid in
  // the type of each engine. The rows with "a int" show that the name "t" is then ignored.
  // MariaDB's two forms differ: the engine clause is expected with the key column alone and not
  // with a column list.
  const Case cases[] = {
      {CreateTableSql("mysql", "ORDERS", "orders", ""),
       "Create Table ORDERS(ordersid decimal(16)) ENGINE=InnoDB"},
      {CreateTableSql("postgre", "ORDERS", "orders", ""), "Create Table ORDERS(ordersid numeric(16))"},
      {CreateTableSql("access", "ORDERS", "orders", ""), "Create Table [ORDERS] (ordersid double)"},
      {CreateTableSql("oracle", "ORDERS", "orders", ""), "Create Table ORDERS(ordersid integer)"},
      // A 32-bit integer cannot hold a record id: a 16-digit decimal instead.
      {CreateTableSql("ms sql", "ORDERS", "orders", ""), "Create Table [ORDERS] (ordersid numeric(16))"},
      {CreateTableSql("mariadb", "orders", "orders", ""),
       "Create Table orders(ordersid decimal(16)) ENGINE=InnoDB"},
      {CreateTableSql("mysql", "T", "t", "a int"), "Create Table T(a int) ENGINE=InnoDB"},
      {CreateTableSql("ms sql", "T", "t", "a int"), "Create Table [T] (a int)"},
      {CreateTableSql("access", "T", "t", "a int"), "Create Table [T] (a int)"},
      {CreateTableSql("oracle", "T", "t", "a int"), "Create Table T(a int)"},
      {CreateTableSql("mariadb", "T", "t", "a int"), "Create Table T(a int)"},
      {TableProbeSql("ms sql", "T"), "Select * from [T] where 1=2 "},
      {TableProbeSql("oracle", "T"), "Select * from T where 1=2 "},
      {DropTableSql("T"), "Drop Table T"},
      {AddColumnSql("access", "T", "[a]  DATE"), "Alter table [T] add [a]  DATE"},
      {AddColumnSql("oracle", "T", "a  DATE"), "Alter table T add a  DATE"},
      {ModifyColumnSql("access", "T", "d"), "Alter table [T] modify d"},
      {ModifyColumnSql("ms sql", "T", "d"), "Alter table [T] alter column d"},
      {ModifyColumnSql("postgre", "T", "d"), "Alter table T alter column d"},
      {ModifyColumnSql("oracle", "T", "d"), "Alter table T modify d"},
      {ModifyColumnSql("mysql", "T", "d"), "Alter table T modify d"},
      {DropColumnSql("ms sql", "T", "a"), "Alter table [T] Drop Column [a]"},
      {DropColumnSql("postgre", "T", "a"), "Alter table T Drop Column a"},
  };
  // One side is a std::string, so == compares the characters and not the pointers.
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

// Covers constraints, NOT NULL rules and defaults, where the engines differ most: some change one
// property of a column, others want the column's whole definition again.
TEST(SchemaSqlTest, ConstraintAndColumnRuleStatementsOfEveryEngine) {
  // Made by the real builder, as a caller would do it, and used in two MS SQL rows below. Its
  // value is "[code]  VARCHAR(20)" with the name included, so NotNullSql adds no column name of
  // its own there.
  const std::string code = ColumnDefinition("ms sql", "", "code", "C", 20, 0, false);
  // The same pair of built and expected text as in the test above, declared again because the type
  // is local to its test.
  struct Case {
    std::string actual;
    const char* expected;
  };
  // "PKanything" and "pk_fk" fix the MySQL rule that only a capital P means the primary key, and
  // the PostgreSQL row shows that "PK" has no special meaning elsewhere. In the MySQL default row
  // the definition ends with a blank and " DEFAULT " begins with one, so two blanks are expected
  // between NOT NULL and DEFAULT. The rows that expect an empty text stand for engines without a
  // form, and a caller has to run nothing for them.
  const Case cases[] = {
      {AddConstraintSql("oracle", "ORDERS", "BRLordersid PRIMARY KEY (ordersid) "),
       "Alter table ORDERS add Constraint BRLordersid PRIMARY KEY (ordersid) "},
      {AddConstraintSql("access", "ORDERS", "u UNIQUE (a)"),
       "Alter table [ORDERS] add constraint u UNIQUE (a)"},
      {AddConstraintSql("ms sql", "ORDERS", "u UNIQUE (a)"),
       "Alter table [ORDERS] add Constraint u UNIQUE (a)"},
      {DropConstraintSql("mysql", "ORDERS", "PKanything"), "Alter table ORDERS drop primary key "},
      {DropConstraintSql("mysql", "ORDERS", "pk_fk"), "Alter table ORDERS drop foreign key pk_fk"},
      {DropConstraintSql("access", "ORDERS", "u"), "Alter table [ORDERS] drop constraint u"},
      {DropConstraintSql("ms sql", "ORDERS", "u"), "Alter table [ORDERS] drop Constraint u"},
      {DropConstraintSql("postgre", "ORDERS", "PK"), "Alter table ORDERS drop Constraint PK"},
      {NotNullSql("ms sql", "orders", "code", code, false),
       "ALTER TABLE orders ALTER COLUMN [code]  VARCHAR(20) NOT NULL"},
      {NotNullSql("ms sql", "orders", "code", code, true),
       "ALTER TABLE orders ALTER COLUMN [code]  VARCHAR(20)"},
      {NotNullSql("postgre", "orders", "qty", "", false), "ALTER TABLE orders ALTER COLUMN qty SET NOT NULL"},
      {NotNullSql("postgre", "orders", "qty", "", true), "ALTER TABLE orders ALTER COLUMN qty DROP NOT NULL"},
      {NotNullSql("oracle", "orders", "qty", "", false), "ALTER TABLE orders MODIFY qty NOT NULL"},
      {NotNullSql("oracle", "orders", "qty", "", true), "ALTER TABLE orders MODIFY qty NULL"},
      {NotNullSql("mysql", "orders", "qty", "qty  NUMERIC(5,0)", false),
       "ALTER TABLE orders CHANGE qty qty  NUMERIC(5,0) NOT NULL"},
      {NotNullSql("mariadb", "orders", "qty", "qty  NUMERIC(5,0)", true),
       "ALTER TABLE orders CHANGE qty qty  NUMERIC(5,0)"},
      {NotNullSql("access", "orders", "qty", "qty", false), ""},
      {DefaultSql("postgre", "orders", "qty", "", "0"), "ALTER TABLE orders ALTER qty SET DEFAULT 0"},
      {DefaultSql("postgre", "orders", "qty", "", ""), "ALTER TABLE orders ALTER qty DROP DEFAULT"},
      {DefaultSql("oracle", "orders", "qty", "", "0"), "ALTER TABLE orders MODIFY qty DEFAULT 0"},
      {DefaultSql("oracle", "orders", "qty", "", ""), "ALTER TABLE orders MODIFY qty DEFAULT NULL"},
      {DefaultSql("mysql", "orders", "qty", "qty  NUMERIC(5,0) NOT NULL ", "0"),
       "ALTER TABLE orders MODIFY qty  NUMERIC(5,0) NOT NULL  DEFAULT 0"},
      {DefaultSql("mysql", "orders", "qty", "qty  NUMERIC(5,0)", ""),
       "ALTER TABLE orders MODIFY qty  NUMERIC(5,0)"},
      {DefaultSql("ms sql", "orders", "qty", "", "0"),
       "ALTER TABLE orders ADD CONSTRAINT df_orders_qty DEFAULT 0 FOR [qty]"},
      {DefaultSql("ms sql", "orders", "qty", "", ""), "ALTER TABLE orders DROP CONSTRAINT df_orders_qty"},
      {DefaultSql("mariadb", "orders", "qty", "qty  NUMERIC(5,0) NOT NULL ", "0"),
       "ALTER TABLE orders MODIFY qty  NUMERIC(5,0) NOT NULL  DEFAULT 0"},
      {DefaultSql("access", "orders", "qty", "qty", "0"), ""},
      {ConstraintNameSql("ms sql", "lower", "'orders'"),
       " SELECT  constraint_name FROM INFORMATION_SCHEMA.TABLE_CONSTRAINTS WHERE lower(TABLE_NAME) = "
       "'orders'"},
      {ConstraintNameSql("oracle", "lower", "'orders'"),
       "Select constraint_name from user_constraints where lower(Table_name) = 'orders'"},
      {ConstraintNameSql("postgre", "lower", "'orders'"), ""},
  };
  // A failure here prints both texts but not the row's number, so the row is found by searching
  // for the expected text.
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

// A column named by a word its engine reserves is quoted in every statement
// that names it, as the engine folds unquoted names; other names as given.
TEST(SchemaSqlTest, AColumnNamedByAReservedWordIsQuotedInEachDialect) {
  struct Case {
    std::string actual;
    const char* expected;
  };
  // The same word is treated differently by engine: "key" is quoted for MariaDB and left plain for
  // PostgreSQL, while MS SQL brackets it without asking the word list. "order" becomes "ORDER" on
  // Oracle, as the unquoted name is stored. A definition handed to NotNullSql must already carry
  // the quoted name, as the MariaDB row does, because only the first of the two names is quoted by
  // NotNullSql itself. The name df_t_key needs no quotes, since the reserved word is only a part
  // of it.
  const Case cases[] = {
      {ColumnNameSql("mariadb", "key"), "`key`"},
      {ColumnNameSql("mysql", "Order"), "`Order`"},
      {ColumnNameSql("postgre", "Order"), "\"order\""},
      {ColumnNameSql("postgre", "key"), "key"},
      {ColumnNameSql("oracle", "order"), "\"ORDER\""},
      {ColumnNameSql("ms sql", "key"), "[key]"},
      {ColumnNameSql("access", "qty"), "[qty]"},
      {ColumnDefinition("mariadb", "", "key", "C", 120, 0, true), "`key`  VARCHAR(120)"},
      {ColumnDefinition("postgre", "", "order", "N", 8, 0, true),
       "\"order\" type   NUMERIC(8,0) USING \"order\"::  NUMERIC(8,0)"},
      {DropColumnSql("mariadb", "T", "key"), "Alter table T Drop Column `key`"},
      {DropColumnSql("oracle", "T", "order"), "Alter table T Drop Column \"ORDER\""},
      {NotNullSql("postgre", "t", "order", "", false), "ALTER TABLE t ALTER COLUMN \"order\" SET NOT NULL"},
      {NotNullSql("mariadb", "t", "key", "`key`  VARCHAR(5)", true), "ALTER TABLE t CHANGE `key` `key`  VARCHAR(5)"},
      {NotNullSql("oracle", "t", "order", "", true), "ALTER TABLE t MODIFY \"ORDER\" NULL"},
      {DefaultSql("postgre", "t", "order", "", "0"), "ALTER TABLE t ALTER \"order\" SET DEFAULT 0"},
      {DefaultSql("oracle", "t", "order", "", "0"), "ALTER TABLE t MODIFY \"ORDER\" DEFAULT 0"},
      {DefaultSql("ms sql", "t", "key", "", "0"), "ALTER TABLE t ADD CONSTRAINT df_t_key DEFAULT 0 FOR [key]"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

// The catalogue queries of the engines that do not run here; PostgreSQL and
// MariaDB answer them in the import tests.
TEST(SchemaSqlTest, CatalogueQueriesOfEngineBranchesWithoutServer) {
  struct Case {
    std::string actual;
    const char* expected;
  };
  // The MS SQL rows also cover the text that PostgreSQL, MySQL and MariaDB share, as only the
  // schema function differs: here it is schema_name(). Oracle reads its own catalogue views and
  // lower-cases the stored names to meet the lower-cased bound ones. Access must give an empty
  // text in both queries.
  const Case cases[] = {
      {PrimaryKeyColumnsSql("oracle"),
       "select c.constraint_name, cc.column_name from user_constraints c join user_cons_columns cc on "
       "cc.constraint_name = c.constraint_name where c.constraint_type = 'P' and lower(c.table_name) = :tname "
       "order by cc.position"},
      {PrimaryKeyColumnsSql("ms sql"),
       "select tc.constraint_name, kcu.column_name from information_schema.table_constraints tc "
       "join information_schema.key_column_usage kcu on kcu.constraint_name = tc.constraint_name "
       "and kcu.table_schema = tc.table_schema and kcu.table_name = tc.table_name "
       "where tc.constraint_type = 'PRIMARY KEY' and tc.table_name = :tname "
       "and tc.table_schema = schema_name() order by kcu.ordinal_position"},
      {PrimaryKeyColumnsSql("access"), ""},
      {ColumnWidthSql("oracle"),
       "select char_length as width from user_tab_columns where lower(table_name) = :tname and "
       "lower(column_name) = :cname"},
      {ColumnWidthSql("ms sql"),
       "select character_maximum_length as width from information_schema.columns where "
       "table_name = :tname and column_name = :cname and table_schema = schema_name()"},
      {ColumnWidthSql("access"), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

}  // namespace
}  // namespace qv
