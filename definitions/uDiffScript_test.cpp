// The DDL script runner against scratch tables on every test engine: lines of
// every command, the columns read back from the catalogue, failing lines
// answered while the later ones run, records chosen by form and type, and
// an open transaction that survives a failed line.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "definitions/uDiffScript.h"
#include "foundation/uStringList.h"
#include "metadata/uProviderTestFixture.h"

namespace qv::testing {
namespace {

class DiffScriptTest : public ProviderTest {
 protected:
  bool Postgres() const { return GetParam() == "postgre"; }
  // "column:length:precision:scale;" per column of the table, by name.
  std::string Columns(const std::string& table) {
    const std::string schema = Postgres() ? "current_schema()" : "database()";
    return Rows("select lower(column_name), coalesce(character_maximum_length, 0), "
                "coalesce(numeric_precision, 0), coalesce(numeric_scale, 0) "
                "from information_schema.columns where table_schema = " + schema +
                " and lower(table_name) = '" + table + "' order by lower(column_name)");
  }
  std::vector<std::string> Messages(const std::vector<TFailedScriptLine>& failed) {
    std::vector<std::string> lines;
    for (const TFailedScriptLine& f : failed) {
      EXPECT_NE(f.Message, "") << f.Line;
      lines.push_back(f.Line);
    }
    return lines;
  }
};

// Where schema statements commit at once, a form's lines run in three
// stages; a removal taken for a row statement would run inside the form's
// transaction and before its definition is stored.
TEST(ScriptLineStage, EachLineByItsCommandAndStatement) {
  const struct {
    const char* line;
    TScriptStage stage;
  } cases[] = {
      {"CreateField=t<<<>>>c<<<>>>n<<<>>>16<<<>>>0", TScriptStage::Creation},
      {"EditField=t<<<>>>c<<<>>>c<<<>>>40<<<>>>0", TScriptStage::Creation},
      {"AddConstraint=t<<<>>>FK_c_f FOREIGN KEY(c) REFERENCES s ( sid ) ", TScriptStage::Creation},
      {"CreateTable=t<<<>>>tid numeric(16)", TScriptStage::Creation},
      {"DropTable=t", TScriptStage::Removal},
      {"DeleteFields=t<<<>>>trow", TScriptStage::Removal},
      {"Query=alter table t drop column c", TScriptStage::Removal},
      {"Query= ALTER TABLE t DROP FOREIGN KEY fk_c_f", TScriptStage::Removal},
      {"Query=drop table tattach", TScriptStage::Removal},
      {"Query=delete from qvschema where transid = 'f'", TScriptStage::Rows},
      {"Query=insert into qvrelations values ('a','b','c','d','md')", TScriptStage::Rows},
      {"Query=update t set c=0", TScriptStage::Rows},
      {"Query=alter table t add c numeric(16)", TScriptStage::Creation},
      {"query=drop table t", TScriptStage::Rows},  // no command: skipped by the runner
      {"no command", TScriptStage::Rows},
  };
  for (const auto& c : cases) EXPECT_EQ(StageOfScriptLine(c.line), c.stage) << c.line;
}

TEST_P(DiffScriptTest, LinesOfEveryCommandRunAndFailuresAreAnsweredInOrder) {
  const std::vector<std::string> lines = {
      "CreateTable=scr_a<<<>>>scr_aid numeric(16), code varchar(10), old varchar(5)",
      "CreateField=scr_a<<<>>>qty<<<>>>n<<<>>>12<<<>>>2",
      "CreateField=scr_a<<<>>>name<<<>>>c<<<>>>20<<<>>>0",
      "CreateField=nosuch<<<>>>x<<<>>>c<<<>>>10<<<>>>0",  // fails; the run goes on
      "EditField=scr_a<<<>>>name<<<>>>c<<<>>>40<<<>>>0",
      "AddConstraint=scr_a<<<>>>pk_scr_a PRIMARY KEY (scr_aid)",
      "AddConstraint=scr_a<<<>>>pk_two PRIMARY KEY (nosuch)",  // fails
      // Only the first "=" ends the command; the statement keeps its own.
      "Query=insert into scr_a (scr_aid, code, qty) values (1, 'a=b', 3)",
      "Query=update scr_a set qty = qty + 1 where code = 'a=b'",
      "Query=update nosuch set a = 1",  // fails
      "DeleteFields=scr_a<<<>>>old",
      "DeleteFields=scr_a<<<>>>nosuch",  // a column that is not there is no failure
      "CreateTable=scr_b<<<>>>",
      "CreateTable=scr_c<<<>>>",
      "DropTable=scr_c",
      "query=drop table scr_b",  // another letter case: skipped
      "DropTable scr_b",         // no "=": skipped
      "Unknown=scr_b",
  };
  KeepTrace();
  const std::vector<TFailedScriptLine> failed = TDiffScriptRunner(provider.get()).RunLines(lines);
  EXPECT_EQ(Messages(failed), (std::vector<std::string>{lines[3], lines[6], lines[9]}));
  EXPECT_EQ(TraceLinesStartingWith("Script line failed: "), 3);
  EXPECT_EQ(TraceLinesStartingWith("Script line failed: " + lines[9] + " - " + failed[2].Message), 1);

  EXPECT_EQ(Columns("scr_a"), "code|10|0|0;name|40|0|0;qty|0|12|2;scr_aid|0|16|0;");
  EXPECT_EQ(Rows("select code, qty from scr_a"), "a=b|4.00;");
  EXPECT_ANY_THROW(Exec("insert into scr_a (scr_aid) values (1)"));  // the key stands
  EXPECT_EQ(Columns("scr_b"), "scr_bid|0|16|0;");
  EXPECT_EQ(Columns("scr_c"), "");
}

TEST_P(DiffScriptTest, FailuresOfEveryPrimitiveCarryTheirMessage) {
  Exec("create table scr_d (scr_did numeric(16), code varchar(10))");
  Exec("insert into scr_d values (1, 'abcdefgh')");
  const std::vector<std::string> lines = {
      "CreateTable=scr_d<<<>>>",                          // exists
      "DropTable=nosuch",                                 // does not exist
      "EditField=scr_d<<<>>>code<<<>>>c<<<>>>3<<<>>>0",   // would cut a value
      "CreateField=scr_d<<<>>>code<<<>>>c<<<>>>5<<<>>>0", // exists
  };
  TDiffScriptRunner runner(provider.get());
  const std::vector<TFailedScriptLine> failed = runner.RunLines(lines);
  ASSERT_EQ(Messages(failed), lines);
  EXPECT_NE(failed[2].Message.find("Column[code] to be modified must be empty"), std::string::npos);
  EXPECT_EQ(Rows("select code from scr_d"), "abcdefgh;");
  // The answer of one primitive does not leak into the next line's.
  EXPECT_EQ(runner.RunScriptLine("DeleteFields", "scr_d<<<>>>nosuch"), "");
}

TEST_P(DiffScriptTest, ArgumentsSplitAtTheFirstSeparatorsAndWidthsMustBeWholeNumbers) {
  Exec("create table scr_e (scr_eid numeric(16))");
  TDiffScriptRunner runner(provider.get());
  // The last argument keeps everything after its separator.
  EXPECT_NE(runner.RunScriptLine("Query", "insert into scr_e values (7)<<<>>>"), "");
  EXPECT_EQ(Scalar("select count(*) from scr_e"), "0");
  const std::vector<std::string> lines = {
      "CreateField=scr_e<<<>>>a<<<>>>n<<<>>>8<<<>>>0",
      "CreateField=scr_e<<<>>>b<<<>>>n<<<>>>1x<<<>>>0",  // ends the run
      "CreateField=scr_e<<<>>>c<<<>>>n<<<>>>8<<<>>>0",
  };
  EXPECT_THROW(runner.RunLines(lines), QvException);
  EXPECT_EQ(Columns("scr_e"), "a|0|8|0;scr_eid|0|16|0;");
  EXPECT_THROW(runner.RunScriptLine("EditField", "scr_e<<<>>>a<<<>>>n<<<>>>8<<<>>>-"), QvException);
}

// A diff record as the comparison keeps it.
struct Record {
  std::string Transid, SType;
  std::unique_ptr<TStringList> LogSQLScript = std::make_unique<TStringList>();
};

TEST_P(DiffScriptTest, RecordsAreChosenByFormWithoutCaseAndByTypeExactly) {
  Exec("create table scr_f (n numeric(4))");
  std::vector<std::unique_ptr<Record>> records;
  auto add = [&](const char* transid, const char* stype, int value) {
    records.push_back(std::make_unique<Record>());
    records.back()->Transid = transid;
    records.back()->SType = stype;
    records.back()->LogSQLScript->Add("Query=insert into scr_f values (" + std::to_string(value) + ")");
  };
  add("SALES", "TStruct", 1);
  add("sales", "IView", 2);
  add("sales", "tstruct", 3);
  add("other", "TStruct", 4);
  add("Sales", "TStruct", 5);
  records.back()->LogSQLScript->Add("Query=insert into nosuch values (1)");
  records.push_back(nullptr);
  add("sales", "TStruct", 6);
  records.back()->LogSQLScript->Clear();

  TDiffScriptRunner runner(provider.get());
  const std::vector<TFailedScriptLine> failed = runner.RunDiffScript(records, "sales", "TStruct");
  EXPECT_EQ(Messages(failed), (std::vector<std::string>{"Query=insert into nosuch values (1)"}));
  EXPECT_EQ(Rows("select n from scr_f order by n"), "1;5;");
  // The lines stay: a second run runs them again.
  runner.RunDiffScript(records, "SALES", "TStruct");
  EXPECT_EQ(Scalar("select count(*) from scr_f"), "4");
}

TEST_P(DiffScriptTest, AFailedLineLeavesTheCallersTransactionUsable) {
  Exec("create table scr_g (n numeric(4))");
  dbm->StartTransaction(dbm->gf.connectionname);
  const std::vector<TFailedScriptLine> failed = TDiffScriptRunner(provider.get()).RunLines(
      std::vector<std::string>{"Query=insert into scr_g values (1)", "Query=insert into nosuch values (2)",
                               "DropTable=nosuch", "Query=insert into scr_g values (3)"});
  EXPECT_EQ(failed.size(), 2u);
  ASSERT_TRUE(dbm->InTransaction());
  dbm->Commit(dbm->gf.connectionname);
  EXPECT_EQ(Rows("select n from scr_g order by n"), "1;3;");
}

QV_ON_EVERY_ENGINE(DiffScriptTest);

}  // namespace
}  // namespace qv::testing
