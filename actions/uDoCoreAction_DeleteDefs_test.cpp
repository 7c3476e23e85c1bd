// Deleting form definitions on the action engine: what each delete removes
// and keeps, the empty and refused ids, and the failures it names.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "actions/uActionTestFixture.h"

namespace qv::testing {
namespace {

// Runs on loaded data with two forms, fa and fb. The tests delete mostly fa and then check that
// the rows of fb are still there.
class DeleteDefsTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    if (IsSkipped()) return;
    project->Load("../actions/deletedefs");
  }
  // Several rows come back as one string parted by a bar, such as fa|fb, so one comparison checks
  // both values and count.
  std::string Rows(const std::string& sql) { return project->Rows(sql); }
  bool TableThere(const std::string& table) {
    try {
      // The condition is never true, so no rows are read and only the existence of the table
      // decides. Any exception counts as absence.
      project->Raw().Execute("select * from " + table + " where 1=2");
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
  // The failure's message, "" when the call went through.
  template <class Call>
  std::string Failure(Call call) {
    // Besides returning the message, it checks that the same text reached ErrorInActionExecution,
    // where the script's caller finds it.
    try {
      call();
      return "";
    } catch (const std::exception& e) {
      EXPECT_EQ(dbm->gf.ErrorInActionExecution, e.what());
      return e.what();
    }
  }
};

// Two kinds of empty are told apart: an empty argument to the two variable-taking deletes is a
// quiet no-op, while a variable holding nothing, or an empty id given to DeleteTStructDef, is
// refused.
TEST_P(DeleteDefsTest, AnEmptyArgumentChangesNothingAndAnEmptyIdIsRefused) {
  EXPECT_EQ(engine->DeleteTStructure(""), "");
  EXPECT_EQ(engine->DeleteStructureWithDC(""), "");
  Var("v", "");
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { engine->DeleteTStructure("v"); }, [&] { engine->DeleteStructureWithDC("v"); },
           [&] { engine->DeleteTStructDef("", false, ""); }, [&] { engine->DeleteTStructDef(":v", true, ""); }})
    EXPECT_EQ(Failure(call), "Transid cannot be left Empty...!");
  EXPECT_EQ(Rows("select count(*) from qvpdef_tstruct"), "2");
  EXPECT_EQ(Rows("select count(*) from qvpflds"), "2");
}

TEST_P(DeleteDefsTest, FromAScriptOnlyTheDesignerRowsOfTheFormGo) {
  EXPECT_EQ(engine->DeleteTStructDef("fa", false, ""), "DWB core definition tables cleared successfully for TStruct fa.");
  EXPECT_EQ(Messages(),
            R"({"message":[{"msg":"DWB core definition tables cleared successfully for TStruct fa.","transid":"fa"}]})");
  EXPECT_EQ(Rows("select ntransid from qvpdef_tstruct"), "fb");
  EXPECT_EQ(Rows("select fname from qvpdef_tstructfdtl"), "y");
  EXPECT_EQ(Rows("select stransid from qvpdef_dc"), "fb");
  EXPECT_EQ(Rows("select count(*) from qvtoolbar"), "0");
  // The published form's rows and tables stay.
  EXPECT_EQ(Rows("select tstruct from qvpflds order by tstruct"), "fa|fb");
  EXPECT_EQ(Rows("select name from qvpages order by name"), "PageTsfa|PageTsfb");
  EXPECT_TRUE(TableThere("fatab"));
}

TEST_P(DeleteDefsTest, WithItsFrameTablesTheFormGoesWholeAndAMissingFrameTableIsPassedOver) {
  Var("v", "fa");
  EXPECT_EQ(engine->DeleteStructureWithDC("v"), "Structure and DC Tables Removed Successfully...!");
  EXPECT_FALSE(TableThere("fatab"));
  EXPECT_EQ(Rows("select tstruct from qvpflds"), "fb");
  // Only the rows of fa were deleted, so an empty table shows that fb had none. Its own delete
  // below therefore has no table to drop.
  EXPECT_EQ(Rows("select count(*) from qvpdc"), "0");
  EXPECT_EQ(Rows("select ntransid from qvpdef_tstruct"), "fb");
  EXPECT_EQ(Rows("select name from qvpages"), "PageTsfb");
  // Without frame tables nothing is dropped.
  Var("v", "fb");
  EXPECT_EQ(engine->DeleteStructureWithDC("v"), "Structure and DC Tables Removed Successfully...!");
  EXPECT_EQ(Rows("select count(*) from qvpflds"), "0");
}

TEST_P(DeleteDefsTest, ARefusedStatementFailsTheDeleteOnceTheRestRan) {
  // The view over the column goes first.
  project->Raw().Execute("drop view vw_dc");
  // The table stays but lacks the column, so the delete fails with something other than a missing
  // table. That is the kind of error that must be reported.
  project->Raw().Execute("alter table qvpdef_dc drop column stransid");
  Var("v", "fa");
  const std::string failure = Failure([&] { engine->DeleteTStructure("v"); });
  // Only the start is compared: the heading and then the refused statement, with the id already
  // quoted.
  EXPECT_TRUE(failure.starts_with("Definition not removed completely: delete from qvpdef_dc where stransid = 'fa': "))
      << failure;
  // The statements after it ran.
  EXPECT_EQ(Rows("select ntransid from qvpdef_tstruct"), "fb");
  EXPECT_EQ(Rows("select tstruct from qvpflds"), "fb");
}

TEST_P(DeleteDefsTest, OnlyTheFormsOwnFrameTablesAreDropped) {
  project->Raw().Execute("create table other (x varchar(5))");
  struct Case {
    const char *tables, *refused;
  };
  // Three ways to name a foreign table: a real one beside an own one, a statement hidden behind a
  // semicolon, and a design table. Each is refused by name, and in the first case the valid fatab
  // is not dropped either.
  for (const Case& c : {Case{"fatab,other", "other"}, Case{"fatab;drop table other", "fatab;drop table other"},
                        Case{"qvpflds", "qvpflds"}})
    EXPECT_EQ(Failure([&] { engine->DeleteTStructDef("fa", true, c.tables); }),
              std::string(c.refused) + " is not a table of the form fa")
        << c.tables;
  // Both forms are still there after three refusals, because the list is checked before the first
  // delete.
  EXPECT_EQ(Rows("select count(*) from qvpdef_tstruct"), "2");
  EXPECT_TRUE(TableThere("other"));
  // The requested name is lower-cased before it is compared, so upper case still finds fatab.
  EXPECT_EQ(engine->DeleteTStructDef("fa", true, "FATAB"), "Structure and DC tables removed successfully...!");
  EXPECT_FALSE(TableThere("fatab"));
  EXPECT_TRUE(TableThere("other"));
  EXPECT_EQ(Rows("select ntransid from qvpdef_tstruct"), "fb");
  EXPECT_EQ(Rows("select tstruct from qvpflds"), "fb");
  EXPECT_EQ(Rows("select name from qvpages"), "PageTsfb");
  // The other designer rows stay: the application schema holds none of them.
  EXPECT_EQ(Rows("select count(*) from qvpdef_dc"), "2");
}

QV_ON_EVERY_ENGINE(DeleteDefsTest);

}  // namespace
}  // namespace qv::testing
