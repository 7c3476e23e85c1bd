#include "database/uSchemaFacts.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

qv::sql::Column Describe(const std::string& name, unsigned type, int modifier) {
  qv::sql::Column c;
  c.name = name;
  c.nativeType = static_cast<int>(type);
  c.size = modifier;
  return c;
}

// The catalogue expression's text: tables by \x1e, name and facts by \x1f,
// columns by \x1c, a column's name, type and modifier by \x1d.
TEST(SchemaFactsTest, ReadsTheCatalogueTextAndHoldsItWhileNoSchemaStatementCame) {
  TSchemaFacts facts;
  int session = 0, other = 0;
  const TSchemaStamp at3{&session, 3}, at4{&session, 4}, elsewhere{&other, 3};
  const std::string text = std::string("demo.fdhdr\x1f+fdhdrid\x1d") + "1700\x1d" + "983044\x1c" + "docno\x1d" +
                           "1043\x1d" + "24\x1e" + "fsordattach\x1f-\x1e" + "empty\x1f+";
  ASSERT_TRUE(facts.Read(text, at3, &Describe));
  EXPECT_EQ(facts.Fact("DEMO.FDHDR", at3), TSchemaFacts::TFact::Present);
  EXPECT_EQ(facts.Fact("fsordattach", at3), TSchemaFacts::TFact::Missing);
  EXPECT_EQ(facts.Fact("empty", at3), TSchemaFacts::TFact::Present);
  EXPECT_EQ(facts.Fact("other", at3), TSchemaFacts::TFact::Unknown);
  std::unique_ptr<qv::sql::Result> rows = facts.EmptyRows("demo.fdhdr", at3);
  ASSERT_NE(rows, nullptr);
  ASSERT_EQ(rows->ColumnCount(), 2u);
  EXPECT_EQ(rows->ColumnAt(1).name, "docno");
  EXPECT_EQ(rows->ColumnAt(1).nativeType, 1043);
  EXPECT_EQ(rows->RecordCount(), 0u);
  // A column the result gains is its own: the facts keep theirs.
  rows->AddColumn(Describe("extra", 25, 0));
  EXPECT_EQ(rows->ColumnCount(), 3u);
  EXPECT_EQ(facts.EmptyRows("demo.fdhdr", at3)->ColumnCount(), 2u);
  EXPECT_EQ(facts.EmptyRows("fsordattach", at3), nullptr);
  // After a schema statement of the connection, and on another connection,
  // nothing of it holds.
  EXPECT_EQ(facts.Fact("demo.fdhdr", at4), TSchemaFacts::TFact::Unknown);
  EXPECT_EQ(facts.EmptyRows("demo.fdhdr", at4), nullptr);
  EXPECT_EQ(facts.Fact("demo.fdhdr", elsewhere), TSchemaFacts::TFact::Unknown);
  facts.Forget("demo.fdhdr");
  EXPECT_EQ(facts.Fact("demo.fdhdr", at3), TSchemaFacts::TFact::Unknown);

  // A text that does not read notes nothing.
  for (const std::string& bad : {std::string(""), std::string("t\x1f?"), std::string("t"),
                                std::string("t\x1f+a\x1d" "x\x1d" "1"), std::string("t\x1f+a\x1d" "1")}) {
    TSchemaFacts none;
    EXPECT_FALSE(none.Read(bad, at3, &Describe)) << bad;
    EXPECT_EQ(none.Fact("t", at3), TSchemaFacts::TFact::Unknown) << bad;
  }
}

qv::sql::Column DescribeWide(const std::string& name, unsigned type, int modifier) {
  qv::sql::Column c = Describe(name, type, modifier);
  c.size = modifier * 2;
  return c;
}

// A text read before is not parsed again: each read still notes what its own
// text says, under its own stamp, whichever text came before.
TEST(SchemaFactsTest, ATextReadAgainSaysWhatItSaysAndAChangedTextItsOwn) {
  int session = 0;
  const TSchemaStamp at1{&session, 1}, at2{&session, 2};
  const std::string before = std::string("kept.t\x1f+a\x1d") + "23\x1d" + "4";
  const std::string added = before + "\x1c" + "b\x1d" + "1043\x1d" + "20";
  const std::string dropped = "kept.t\x1f-";
  const struct {
    const std::string* text;
    qv::sql::Column (*describe)(const std::string&, unsigned, int);
    TSchemaStamp stamp;
    size_t columns;  // 0: missing
    int lastSize;
  } reads[] = {
      {&before, &Describe, at1, 1, 4},      {&before, &Describe, at2, 1, 4}, {&added, &Describe, at2, 2, 20},
      {&before, &DescribeWide, at1, 1, 8}, {&dropped, &Describe, at1, 0, 0}, {&added, &Describe, at1, 2, 20},
  };
  for (const auto& r : reads) {
    SCOPED_TRACE(*r.text);
    TSchemaFacts facts;
    facts.Note("kept.t", std::vector<qv::sql::Column>{}, at1);
    ASSERT_TRUE(facts.Read(*r.text, r.stamp, r.describe));
    std::unique_ptr<qv::sql::Result> rows = facts.EmptyRows("kept.t", r.stamp);
    if (!r.columns) {
      EXPECT_EQ(facts.Fact("kept.t", r.stamp), TSchemaFacts::TFact::Missing);
      continue;
    }
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->ColumnCount(), r.columns);
    EXPECT_EQ(rows->ColumnAt(r.columns - 1).size, r.lastSize);
  }
  // A text that did not read does not read the next time either.
  TSchemaFacts none;
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(none.Read("kept.t\x1f+a", at1, &Describe));
  EXPECT_EQ(none.Fact("kept.t", at1), TSchemaFacts::TFact::Unknown);
}

TEST(SchemaFactsTest, FormTablesArePerProjectAndForm) {
  TSchemaFacts::NoteFormTables("p1", "Fdord", {"fdhdr", "fditems"});
  TSchemaFacts::NoteFormTables("p2", "fdord", {"x"});
  const auto p1 = TSchemaFacts::FormTables("p1", "fdord");
  ASSERT_NE(p1, nullptr);
  EXPECT_EQ(p1->tables, (std::vector<std::string>{"fdhdr", "fditems"}));
  EXPECT_EQ(p1->parameter, "{\"fdhdr\",\"fditems\"}");
  const auto p2 = TSchemaFacts::FormTables("p2", "FDORD");
  ASSERT_NE(p2, nullptr);
  EXPECT_EQ(p2->tables, std::vector<std::string>{"x"});
  EXPECT_EQ(p2->parameter, "{\"x\"}");
  EXPECT_EQ(TSchemaFacts::FormTables("p1", "other"), nullptr);
  // Noted again, the list and its parameter are the new ones.
  TSchemaFacts::NoteFormTables("p1", "fdord", {"demo.fdhdr", "fditems", "fdordattach"});
  EXPECT_EQ(TSchemaFacts::FormTables("p1", "FdOrd")->parameter, "{\"demo.fdhdr\",\"fditems\",\"fdordattach\"}");
  EXPECT_EQ(p1->tables.size(), 2u);  // what a reader already holds stays as it was
  EXPECT_EQ(TSchemaFacts::TablesParameter({"demo.fdhdr", "fditems"}), "{\"demo.fdhdr\",\"fditems\"}");
}

}  // namespace
}  // namespace qv
