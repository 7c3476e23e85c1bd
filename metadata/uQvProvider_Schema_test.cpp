/*
 * Runs the provider's table, column and constraint operations on a live database and checks them
 * from outside: by reading the rows back, by the text in ErrorStr, and by counting trace lines.
 * The operations differ in how they report failure. EditField answers with a message, CreateField
 * fills ErrorStr, and DropTable and AddConstraint leave only a trace line, so each is checked in
 * its own way. The engine name is the test parameter, and the few steps that depend on it branch
 * on Postgres().
 */
#include <gtest/gtest.h>

#include "database/uDBManager.h"
#include "metadata/uProviderTestFixture.h"
#include "metadata/uXmlText.h"

namespace qv::testing {
namespace {

// The end of the answer EditField gives when it refuses a change. The tests put "Column[" and the
// column name in front, so for code it reads "Column[code] to be modified must be empty ...".
const char kMustBeEmpty[] =
    "] to be modified must be empty to change datatype or to decrease width or decimal.";

class SchemaTest : public ProviderTest {
 protected:
  bool Postgres() const { return GetParam() == "postgre"; }
  // Runs a statement on the provider's own connection (inside its open transaction).
  void Run(const std::string& sql) { provider->ExecSQL(sql, "", "", false); }
};

TEST_P(SchemaTest, TablesAndColumnsAreCreatedChangedAndDroppedWithDataPresent) {
  provider->CreateTable("orders", "");
  ASSERT_TRUE(provider->TableFound("orders"));
  // With an empty column list the table still gets a key column, named after the table: orders
  // gets ordersid.
  EXPECT_TRUE(provider->FieldFound("ordersid", "orders"));
  struct Column {
    const char* name;
    const char* letter;
    int width, dec;
  };
  // Type letters are taken in either case, hence "N" and "n". The date, text and image columns
  // pass width 0.
  const Column columns[] = {{"qty", "N", 5, 0},  {"amount", "n", 12, 2}, {"code", "C", 10, 0},
                            {"dated", "D", 0, 0}, {"notes", "T", 0, 0},   {"pic", "I", 0, 0}};
  for (const Column& c : columns) {
    provider->CreateField("orders", c.name, c.letter, c.width, c.dec);
    EXPECT_EQ(provider->ErrorStr, "") << c.name;
    EXPECT_TRUE(provider->FieldFound(c.name, "orders")) << c.name;
  }
  // The key column holds a record id of 15 digits.
  Exec("insert into orders (ordersid, qty, amount, code, dated, notes) values "
       "(100000000000123, 12345, 12.34, 'abcdefgh', '2024-01-31', 'a long text')");

  // One change to a column that already holds a value. A refused change must answer with the
  // message and leave valueAfter as it was stored.
  struct Edit {
    const char* column;
    const char* letter;
    int width, dec;
    bool refused;
    const char* valueAfter;
  };
  // The edits run in order on the same row and build on each other. The code column is 20 wide by
  // the time 4 is asked for, and the eight characters of abcdefgh do not fit. A refused edit must
  // leave the column fit for the next one: amount refuses 12,0 and then accepts 14,2.
  const Edit edits[] = {
      {"code", "C", 20, 0, false, "abcdefgh"},   // widening keeps the value
      {"code", "C", 4, 0, true, "abcdefgh"},     // would cut the text
      {"amount", "N", 12, 0, true, "12.34"},     // would round the number
      {"amount", "N", 14, 2, false, "12.34"},
      {"qty", "N", 3, 0, true, "12345"},         // the engine refuses: too large
      {"qty", "C", 10, 0, false, "12345"},       // a type change the values fit
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(std::string(e.column) + " " + e.letter + std::to_string(e.width));
    const std::string answer = provider->EditField("orders", e.column, e.letter, e.width, e.dec);
    if (e.refused) {
      EXPECT_EQ(answer, std::string("Column[") + e.column + kMustBeEmpty);
      EXPECT_NE(provider->ErrorStr, "");
    } else {
      EXPECT_EQ(answer, "");
    }
    // No transaction was open before the call, so none may be left behind, whether the edit went
    // through or was refused.
    EXPECT_FALSE(dbm->InTransaction());
    EXPECT_EQ(Scalar(std::string("select ") + e.column + " from orders"), e.valueAfter);
  }

  KeepTrace();
  provider->Deletefields("orders", "nosuch");  // ignored, nothing raised
  provider->Deletefields("orders", "notes");
  EXPECT_FALSE(provider->FieldFound("notes", "orders"));

  provider->DropTable("orders");
  EXPECT_FALSE(provider->TableFound("orders"));
  // The working dataset still serves after the failed test.
  EXPECT_EQ(XmlText(provider->ExecSQL("select name from qvprops where name = 'none'", "", "", true)->document_element()
                        .child("data")),
            "<data/>");
  // The table is already gone, so this drop fails. It must raise nothing and leave one trace line,
  // and the count of 1 also shows that the first drop left none.
  provider->DropTable("orders");
  EXPECT_EQ(TraceLinesStartingWith("Cannot Drop Table  ~ orders  "), 1);
}

TEST_P(SchemaTest, ToleratedFailuresLeaveTheCallersTransactionUsableAndItsOwn) {
  provider->CreateTable("orders", "ordersid numeric(16), code varchar(10)");
  Exec("insert into orders (ordersid, code) values (1, 'abcdefgh')");
  dbm->StartTransaction(dbm->gf.connectionname);
  Run("insert into orders (ordersid, code) values (2, 'x')");
  // PostgreSQL refuses further statements in a transaction once one has failed. Looking for a
  // missing table or column must therefore not leave such a failure behind.
  EXPECT_FALSE(provider->TableFound("missing"));
  EXPECT_FALSE(provider->FieldFound("nope", "orders"));
  EXPECT_EQ(provider->EditField("orders", "code", "C", 3, 0), std::string("Column[code") + kMustBeEmpty);
  if (Postgres()) {
    // DDL is transactional here: a failing one is undone alone.
    provider->CreateTable("orders", "");
    // The table already exists and already has a code column, so both calls fail. The insert that
    // follows shows the transaction still accepts work.
    provider->CreateField("orders", "code", "C", 5, 0);
    EXPECT_NE(provider->ErrorStr, "");
  }
  Run("insert into orders (ordersid, code) values (3, 'y')");
  ASSERT_TRUE(dbm->InTransaction());  // EditField left the caller's transaction alone
  dbm->RollBack(dbm->gf.connectionname);
  // Row 1 was stored before the transaction began, rows 2 and 3 inside it. A count of 1 proves
  // that none of the calls in between committed the caller's work.
  EXPECT_EQ(Scalar("select count(*) from orders"), "1");
}

TEST_P(SchemaTest, ConstraintsNotNullRulesAndDefaults) {
  provider->CreateTable("orders", "ordersid numeric(16), code varchar(20), qty numeric(5,0)");
  // The constraint name and its definition travel in one text, while DropConstraint takes the name
  // alone.
  provider->AddConstraint("orders", "BRLordersid PRIMARY KEY (ordersid) ");
  provider->AddConstraint("orders", "uqcode UNIQUE (code)");
  Exec("insert into orders (ordersid, code, qty) values (1, 'a', 1)");
  EXPECT_ANY_THROW(Exec("insert into orders (ordersid, code, qty) values (1, 'b', 1)"));
  EXPECT_ANY_THROW(Exec("insert into orders (ordersid, code, qty) values (2, 'a', 1)"));
  provider->DropConstraint("orders", "uqcode");
  Exec("insert into orders (ordersid, code, qty) values (2, 'a', 1)");
  provider->DropConstraint("orders", "nosuch");  // ignored

  KeepTrace();
  // A constraint on an unknown column is reported by one trace line and not raised.
  provider->AddConstraint("orders", "broken PRIMARY KEY (nosuch)");
  EXPECT_EQ(TraceLinesStartingWith("Error in AddConstraint "), 1);

  // The last flag of AlterNOTNULLConstraint picks the direction: false sets the rule, true lifts
  // it. For the default it is the final text that counts: "7" sets it and an empty one removes it.
  provider->AlterNOTNULLConstraint("orders", "code", "C", 20, 0, false, false);
  provider->AlterDEFAULTConstraint("orders", "qty", "N", 5, 0, false, true, "7");
  Exec("insert into orders (ordersid, code) values (3, 'c')");
  // MariaDB takes MySQL's forms of both rules.
  EXPECT_EQ(Scalar("select qty from orders where ordersid = 3"), "7");
  EXPECT_ANY_THROW(Exec("insert into orders (ordersid, qty) values (4, 1)"));
  provider->AlterNOTNULLConstraint("orders", "code", "C", 20, 0, false, true);
  provider->AlterDEFAULTConstraint("orders", "qty", "N", 5, 0, false, true, "");
  // Leaves out both code and qty, so it succeeds only if NOT NULL was lifted, and qty is null only
  // if the default 7 is gone.
  Exec("insert into orders (ordersid) values (5)");
  EXPECT_EQ(Scalar("select count(*) from orders where ordersid = 5 and qty is null"), "1");
  EXPECT_EQ(TraceLinesStartingWith("Error in Alter"), 0);
  EXPECT_EQ(provider->GetConstraintName("orders"), "");
}

QV_ON_EVERY_ENGINE(SchemaTest);

}  // namespace
}  // namespace qv::testing
