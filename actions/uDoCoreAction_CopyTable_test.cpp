/*
 * Runs table copies and posts through the action engine and checks the outcome by counting rows
 * with SQL. The variables set up before each test supply both the key values and the column
 * values, and tests change them between calls to tell an update from an insert. A copy needs
 * InitCopyToTable before CopyToTable, while a post is complete in one call. The key value contains
 * a quote, a double quote and a comment sign, so it would break any statement that took it in as
 * SQL text.
 */
#include "actions/uDoCoreAction.h"

#include <gtest/gtest.h>

#include "actions/uActionTestFixture.h"
#include "base/uQvException.h"
#include "database/uXDS.h"

namespace qv::testing {
namespace {

class CopyTableTest : public ActionTest {
 protected:
  // A skip in the base SetUp does not end this function, so it returns by itself before it
  // registers variables.
  void SetUp() override {
    ActionTest::SetUp();
    if (IsSkipped()) return;
    Var("copya_ID", "code");
    Var("code", "O'Brien\"; --");
    Var("qty", "1,234.5", 'n');
    Var("made", "15/06/2024", 'd');
    Var("note", "first");
  }
  int Count(const std::string& table, const std::string& where = "1=1") {
    return std::stoi(Scalar("select count(*) from " + table + " where " + where));
  }
  // ASSERT_TRUE needs a function that returns void, and a failure leaves just this helper, not the
  // test.
  void Post(const std::string& node) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(node.c_str())) << node;
    engine->PostToTable(doc.document_element());
  }
};

TEST_P(CopyTableTest, CopyUpdatesTheKeyedRowAndInsertsElsewhere) {
  engine->InitCopyToTable("copya, copyb");
  EXPECT_EQ(engine->GetCopyTable("copya").GetSqlText(), "SELECT * FROM COPYA WHERE CODE = :v1");
  EXPECT_EQ(engine->GetCopyTable("copyb").GetSqlText(), "SELECT * FROM COPYB WHERE copybID = 0");
  engine->CopyToTable("copya, copyb");
  EXPECT_EQ(Count("copya", "code = 'O''Brien\"; --' and qty = 1234.5 and note = 'first' and copyaid > 0"), 1);
  EXPECT_EQ(Count("copya", "made = '2024-06-15'"), 1);
  // No variable is called amount at this point, so the copy leaves that column out and it stays
  // null.
  EXPECT_EQ(Count("copyb", "code = 'O''Brien\"; --' and amount is null and copybid > 0"), 1);

  // The same key again: the row is updated; a table without keys always inserts.
  Var("note", "second");
  engine->CopyToTable("copya,copyb");
  EXPECT_EQ(Count("copya"), 1);
  EXPECT_EQ(Count("copya", "note = 'second'"), 1);
  EXPECT_EQ(Count("copyb"), 2);
  // Prepared tables stay as they were.
  Var("copya_ID", "note");
  engine->InitCopyToTable("copya");
  // copya is already prepared, so the call stops there: the new copya_ID is not taken up and the
  // count stays at the two entries of the first call.
  EXPECT_EQ(engine->CopyRecordIds.Count(), 2u);
  EXPECT_EQ(engine->GetCopyTable("copya").GetSqlText(), "SELECT * FROM COPYA WHERE CODE = :v1");
}

TEST_P(CopyTableTest, NoAppendKeepsATableWithoutTheRowUntouched) {
  Var("copyb_ID", "code");
  // The letters go by position: "F" lets copya insert, "T" keeps copyb from inserting.
  engine->NoAppend = "FT";
  engine->InitCopyToTable("copya,copyb");
  engine->CopyToTable("copya,copyb");
  EXPECT_EQ(Count("copya"), 1);
  EXPECT_EQ(Count("copyb"), 0);
  // An existing row of the second table is still updated.
  Exec("insert into copyb (copybid, code, amount) values (5, 'O''Brien\"; --', 1)");
  Var("amount", "7.25", 'n');
  engine->CopyToTable("copya,copyb");
  EXPECT_EQ(Count("copyb", "copybid = 5 and amount = 7.25"), 1);
  EXPECT_EQ(Count("copya"), 1);
}

TEST_P(CopyTableTest, NamesThatAreNoPlainNamesAreRefused) {
  // A space, a semicolon and a second dot each make the name fail the plain-name check.
  for (const char* tables : {"copya x", "copya;drop table copyb", "a.b.c"}) {
    SCOPED_TRACE(tables);
    EXPECT_THROW(engine->InitCopyToTable(tables), QvException);
  }
  Var("copya_ID", "code = code or 1=1 --");
  EXPECT_THROW(engine->InitCopyToTable("copya"), QvException);
  EXPECT_THROW(Post("<post table=\"posttab\" primary=\"code or 1=1\"><code>x</code></post>"), QvException);
  EXPECT_EQ(Count("copyb"), 0);
}

// The first post inserts and the second, with the same key, updates. The unknown variable :nosuch
// is passed over, so posttabid keeps its generated number.
TEST_P(CopyTableTest, PostWritesTheRowTheNodeDescribes) {
  // A literal key binds as text even after a numeric variable was read.
  const std::string node =
      "<post table=\"posttab\" primary=\"qty,code\"><qty>:qty</qty><code>X9</code><made>:made</made>"
      "<note>:note</note><posttabid>:nosuch</posttabid></post>";
  Post(node);
  EXPECT_EQ(Count("posttab", "code = 'X9' and qty = 1234.5 and made = '2024-06-15' and note = 'first' "
                             "and posttabid > 0"),
            1);
  Var("note", "it's \"quoted\"");
  Post(node);
  EXPECT_EQ(Count("posttab"), 1);
  EXPECT_EQ(Count("posttab", "note = 'it''s \"quoted\"'"), 1);
  // Without a primary key every post inserts; "noappend" keeps a missing row out.
  Post("<post table=\"posttab\"><code>:code</code><note>plain</note></post>");
  Post("<post table=\"posttab\"><code>:code</code><note>plain</note></post>");
  EXPECT_EQ(Count("posttab", "note = 'plain'"), 2);
  Post("<post table=\"posttab\" primary=\"code\" noappend=\"True\"><code>none</code></post>");
  // Without a key the read finds no row, and noappend then turns the insert into an update that
  // matches nothing.
  Post("<post table=\"posttab\" noappend=\"True\"><code>none</code></post>");
  EXPECT_EQ(Count("posttab", "code = 'none'"), 0);
  Post("<post table=\"posttab\" noappend=\"true\"><code>none</code></post>");
  EXPECT_EQ(Count("posttab", "code = 'none'"), 1);
  // A table without an id column; a node without a table does nothing.
  Post("<post table=\"postnoid\" primary=\"code\"><code>:code</code><qty>:qty</qty></post>");
  // postnoid has no id column, so the post must not submit a generated number for one.
  EXPECT_EQ(Count("postnoid", "qty = 1234.5"), 1);
  Post("<post><code>x</code></post>");
}

QV_ON_EVERY_ENGINE(CopyTableTest);

}  // namespace
}  // namespace qv::testing
