// The save-as built-in dosaveasstructure reached from a script: the new id
// checked (free in any case, a plain name) before anything is written, the
// copy's failures raised to the script's caller with nothing kept, the new
// report's dwb_iviews row, and a whole save-as answering the new definition.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "actions/uActionTestFixture.h"
#include "actions/uDoCoreAction.h"
#include "formpublishing/uPublishingTestFixture.h"

namespace qv::testing {
namespace {

class SaveAsOperationTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    if (IsSkipped()) return;
    dbm->gf.CallService = "NexoAction";
    rows = std::make_unique<DesignRows>(*project);
    rows->Insert("qvpdef_tstruct", {{"qvpdef_tstructid", "1"}, {"ntransid", "Sales"}, {"caption", "Sales"}});
    rows->Insert("qvpdef_tstruct", {{"qvpdef_tstructid", "2"}, {"ntransid", "Srtn"}, {"caption", "Returns"}});
    rows->Insert("qvpdef_dc", {{"qvpdef_dcid", "11"}, {"stransid", "Sales"}, {"name", "dc1"}, {"ctdc", "1"}});
    rows->Insert("coretstructhdr", {{"coretstructhdrid", "21"}, {"stransid", "Sales"}, {"dcname", "dc1"},
                                    {"dcid", "11"}, {"name", "cust"}});
    Exec("create table sales (code varchar(10), amount numeric(12,2))");
    rows->Insert("dwb_iviews", {{"dwb_iviewsid", "31"}, {"name", "Old"}, {"caption", "Old report"},
                                {"sql_editor_iviewsql", "select code, amount from sales"},
                                {"iviewparams", "pcode~c~"}, {"stype", "iview"}, {"pagecreate", "T"},
                                {"xmlgeneratedon", "2026-03-04 05:06:07"}, {"username", "someone"}});
    rows->Insert("dwb_iviews", {{"dwb_iviewsid", "32"}, {"name", "Taken"}, {"caption", "Taken"}});
  }
  void TearDown() override {
    rows.reset();
    ActionTest::TearDown();
  }
  // Runs x := dosaveasstructure(...) with the four texts in an action that
  // stops on errors; "" or the failure raised to the caller.
  std::string SaveAs(const std::string& type, const std::string& oldId, const std::string& newId,
                     const std::string& caption) {
    engine->CoreParser->RegisterVar("x", 'c', "");
    dbm->gf.ErrorInActionExecution.clear();
    const std::string line = "x := dosaveasstructure({" + type + "}, {" + oldId + "}, {" + newId + "}, {" +
                             caption + "})";
    return Run(Task("scripts", "<script><l0>" + line + "</l0></script>"), nullptr, "breakonerror=\"yes\"");
  }
  std::string Get(const std::string& name) { return engine->CoreParser->GetVarValue(name); }
  // The rows of `sql`: columns joined by "|", each row ended by ";".
  std::string Rows(const std::string& sql) {
    auto result = project->Raw().Query(sql);
    std::string out;
    for (size_t r = 0; r < result->RecordCount(); ++r) {
      result->MoveTo(r);
      for (size_t c = 0; c < result->ColumnCount(); ++c) out += (c ? "|" : "") + result->Text(c);
      out += ";";
    }
    return out;
  }
  // What the copy left of new form / report `id` in its main tables.
  std::string Left(const std::string& id) {
    return Scalar("select count(*) from qvpdef_tstruct where lower(ntransid) = '" + id + "' and qvpdef_tstructid > 2") +
           Scalar("select count(*) from qvpdef_dc where lower(stransid) = '" + id + "'") +
           Scalar("select count(*) from coretstructhdr where lower(stransid) = '" + id + "'") +
           Scalar("select count(*) from dwb_iviews where lower(name) = '" + id + "' and dwb_iviewsid > 32") +
           Scalar("select count(*) from dwb_iviewsql where lower(iname) = '" + id + "'") +
           Scalar("select count(*) from dwb_iviewcols where lower(iname) = '" + id + "'");
  }
  std::unique_ptr<DesignRows> rows;
};

TEST_P(SaveAsOperationTest, TheNewIdIsCheckedBeforeAnythingIsWritten) {
  const struct {
    const char *type, *oldId, *newId, *failure;
  } cases[] = {
      {"tstruct", "Sales", "SRTN", "Transid can not be duplicate..!"},
      {" TStruct ", "Sales", "sales", "Transid can not be duplicate..!"},
      {"iview", "Old", "taken", "Iview name can not be duplicate..!"},
      {"IVIEW", "Old", "OLD", "Iview name can not be duplicate..!"},
      {"tstruct", "Sales", "new form", "Invalid transid 'new form'"},
      {"tstruct", "Sales", "x';delete from qvpdef_tstruct;--", "Invalid transid 'x';delete from qvpdef_tstruct;--'"},
      {"iview", "Old", "a-b", "Invalid report name 'a-b'"},
      {"tstruct", "Sales", "", "Invalid transid ''"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.newId);
    EXPECT_EQ(SaveAs(c.type, c.oldId, c.newId, "Copy"), c.failure);
    EXPECT_EQ(Get("saveastransid"), "");
  }
  EXPECT_EQ(Scalar("select count(*) from qvpdef_tstruct"), "2");
  EXPECT_EQ(Scalar("select count(*) from dwb_iviews"), "2");

  // Any other type copies nothing and answers empty.
  for (const char* type : {"report", "", " lview "}) {
    EXPECT_EQ(SaveAs(type, "Sales", "other", "Copy"), "") << type;
    EXPECT_EQ(Get("x"), "");
  }
  EXPECT_EQ(Left("other"), "000000");
}

TEST_P(SaveAsOperationTest, FailuresOfTheCheckAndTheCopyAreRaisedWithNothingKept) {
  // The check's own failure is its message, not a duplicate.
  Exec("alter table dwb_iviews rename to dwb_iviews_away");
  std::string failure = SaveAs("iview", "Old", "copy1", "Copy");
  EXPECT_EQ(failure.rfind("Error in IsNew - ", 0), 0u) << failure;
  Exec("alter table dwb_iviews_away rename to dwb_iviews");

  // A form copy that fails is raised with SaveAsTstruct's text.
  Exec("alter table coretstructhdr rename column masking to away");
  failure = SaveAs("tstruct", "Sales", "srtn2", "Copy");
  EXPECT_EQ(failure.rfind("Error in SaveAsTstruct - Error in CopyFieldProperties - ", 0), 0u) << failure;
  EXPECT_EQ(Left("srtn2"), "000000");

  // A report copy whose last step fails takes back the dwb_iviews row and
  // the design rows written before it.
  Exec("drop table dwb_iviewcolsmerge");
  failure = SaveAs("iview", "Old", "copy1", "Copy one");
  EXPECT_EQ(failure.rfind("Error in SaveAsIview - Error in CopyColumnMergingDetails - ", 0), 0u) << failure;
  EXPECT_EQ(Left("copy1"), "000000");
  EXPECT_EQ(Get("saveastransid"), "");
}

TEST_P(SaveAsOperationTest, TheNewReportsRowTakesTheOldOnesTextsAndFreshStamps) {
  dbm->gf.username = "copier";
  std::string params = "stale";
  EXPECT_EQ(engine->SubmitAndGetDataForIview("OLD", "copy1", "Copy one", params), "select code, amount from sales");
  EXPECT_EQ(params, "pcode~c~");
  EXPECT_EQ(Rows("select name, replacechar, caption, menuposition, captitle, iviewparams, sql_editor_iviewsql, "
                 "stype, pagecreate, xmlgeneratedon, username, createdby, cancel, app_level, app_desc, app_slevel, "
                 "sourceid, recid from dwb_iviews where name = 'copy1' and dwb_iviewsid > 32 and "
                 "createdon = modifiedon"),
            "copy1|copy1|Copy one|Default|Copy one(copy1)|pcode~c~|select code, amount from sales|iview|T|"
            "2026-03-04 05:06:07|copier|copier|F|1|1|0|0|0;");

  // Without an old row nothing is written and both texts are empty.
  EXPECT_EQ(engine->SubmitAndGetDataForIview("nosuch", "copy2", "Copy two", params), "");
  EXPECT_EQ(params, "");
  EXPECT_EQ(Scalar("select count(*) from dwb_iviews where name = 'copy2'"), "0");
}

TEST_P(SaveAsOperationTest, AWholeFormSaveAsAnswersTheNewDefinition) {
  // The read of the copy rewrites its struct-table rows.
  const std::string failure = SaveAs("tstruct", "SALES", "srtn2", "Sales Return");
  ASSERT_EQ(failure, "");
  EXPECT_EQ(Get("saveastransid"), "srtn2");
  EXPECT_NE(Get("x").find("srtn2"), std::string::npos) << Get("x");
  EXPECT_EQ(Left("srtn2"), "111000");
  EXPECT_NE(Messages().find("Success"), std::string::npos);
}

TEST_P(SaveAsOperationTest, AWholeReportSaveAsAnswersTheNewDefinition) {
  const std::string failure = SaveAs("iview", "OLD", "copy1", "Copy one");
  ASSERT_EQ(failure, "");
  EXPECT_NE(Get("x").find("copy1"), std::string::npos) << Get("x");
  // Its dwb_iviews row, its SQL row and a column row per result column.
  EXPECT_EQ(Left("copy1"), "000112");
  EXPECT_EQ(Get("saveastransid"), "");
}

QV_ON_EVERY_ENGINE(SaveAsOperationTest);

}  // namespace
}  // namespace qv::testing
