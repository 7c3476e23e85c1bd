#include <filesystem>

#include <gtest/gtest.h>

#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "foundation/uFileUtils.h"
#include "metadata/uProviderFileTestFixture.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

// The provider's project is the definition schema; a second scratch project
// on the same engine is the application schema, reached as connection "app".
class CopyTest : public ProviderFileTest {
 protected:
  void SetUp() override {
    ProviderFileTest::SetUp();
    if (IsSkipped()) return;
    app = std::make_unique<ScratchProject>(GetParam());
    app->Load("../metadata/provider");
    app->Load("../metadata2/provider2");
    dbm->gf.WebAppConXML = app->Entry("app");
    dbm->webAppCon = "app";
  }
  void TearDown() override {
    ProviderTest::TearDown();
    app.reset();
  }
  std::string AppScalar(const std::string& sql) {
    auto rows = app->Raw().Query(sql);
    return rows->RecordCount() ? rows->Text(0) : std::string("<none>");
  }
  // The rows of a query as "a|b;c|d;" in the query's order.
  static std::string Listed(qv::sql::Connection& c, const std::string& sql) {
    auto rows = c.Query(sql);
    std::string out;
    for (size_t r = 0; r < rows->RecordCount(); ++r, rows->Next()) {
      for (size_t i = 0; i < rows->ColumnCount(); ++i) out += (i ? "|" : "") + rows->Text(i);
      out += ";";
    }
    return out;
  }
  std::string AppList(const std::string& sql) { return Listed(app->Raw(), sql); }
  std::string OwnList(const std::string& sql) { return Listed(project->Raw(), sql); }
  void AppExec(const std::string& sql) { app->Raw().Execute(sql); }
  static void ExpectCopyError(const std::function<void()>& copy, const std::string& op) {
    try {
      copy();
      ADD_FAILURE() << op << " did not raise";
    } catch (const QvException& e) {
      EXPECT_EQ(e.Message().rfind("Error in " + op + ".", 0), 0u) << e.Message();
    }
  }

  std::unique_ptr<ScratchProject> app;
};

TEST_P(CopyTest, RowsOfAConditionUpdateOrInsertTheTargetWithTheirText) {
  Exec("insert into qvpages (name, caption, props, blobno, ordno) values "
       "('PageTsorders', 'Orders', 'the page text', 1, 3)");
  Exec("insert into qvpages (name, caption, props, blobno, ordno) values ('PageTsother', 'Other', 'x', 1, 4)");
  AppExec("insert into qvpages (name, caption, props, blobno, ordno) values ('PageTsorders', 'Old', 'old', 1, 1)");
  provider->CopyTableDataBetweenDBSchema("", "qvpages", "name='PageTsorders'", "");
  EXPECT_EQ(AppList("select name, caption, props, ordno from qvpages"), "PageTsorders|Orders|the page text|3;");

  AppExec("delete from qvpages");
  provider->CopyTableDataBetweenDBSchema("app", "qvpages", "name='PageTsorders'", "qvpages");
  EXPECT_EQ(AppList("select name, props from qvpages"), "PageTsorders|the page text;");
}

TEST_P(CopyTest, DesignTablesAreCopiedWhole) {
  Exec("insert into qvpages (name, caption, blobno) values ('p1', 'One', 1)");
  Exec("insert into qvpages (name, caption, blobno) values ('p2', 'Two', 1)");
  AppExec("insert into qvpages (name, caption, blobno) values ('old', 'Old', 1)");
  provider->CopyFlatTableDataBetweenDBSchema("qvpages", "");
  EXPECT_EQ(AppList("select name, caption from qvpages order by name"), "p1|One;p2|Two;");

  Exec("insert into qvpdef_tstruct (qvpdef_tstructid, name, caption) values (1, 'sales', 'Sales')");
  Exec("insert into qvpdef_tstruct (qvpdef_tstructid, name, caption) values (2, 'stock', 'Stock')");
  AppExec("insert into qvpdef_tstruct (qvpdef_tstructid, name, caption) values (1, 'sales', 'Old')");
  provider->CopyFlatTableDataBetweenDBSchema("qvpdef_tstruct", "app");
  EXPECT_EQ(AppList("select qvpdef_tstructid, caption from qvpdef_tstruct order by 1"),
            "1|Sales;2|Stock;");

  Exec("insert into qvlanguage (sname, dispname, compname) values ('tsales', 'french', 'f1')");
  Exec("insert into QVPDEF_LANGUAGE values ('french', '1', 'Arial', 10)");
  Exec("insert into QVPDEF_LANGUAGE values ('german', '1', 'Tahoma', 9)");
  AppExec("insert into qvlangsource (langname) values ('old')");
  provider->CopyFlatTableDataBetweenDBSchema("qvlanguage", "");
  EXPECT_EQ(AppList("select sname, compname from qvlanguage"), "tsales|f1;");
  EXPECT_EQ(AppList("select langname, fontname, fontsize from qvlangsource order by langname"),
            "french|Arial|10;german|Tahoma|9;");

  Exec("insert into qvpflds (tstruct, fname, caption) values ('sales', 'a', 'A')");
  provider->CopyFlatTableDataBetweenDBSchema("qvpflds", "");  // not a design table: nothing
  EXPECT_EQ(AppScalar("select count(*) from qvpflds"), "0");
}

TEST_P(CopyTest, ReplacingRowsByPrimaryFieldDeletesEachValueOnce) {
  Exec("insert into qvpflds (tstruct, fname, caption) values ('sales', 'a', 'A')");
  Exec("insert into qvpflds (tstruct, fname, caption) values ('stock', 'x', 'X')");
  Exec("insert into qvpflds (tstruct, fname, caption) values ('sales', 'b', 'B')");
  AppExec("insert into qvpflds (tstruct, fname, caption) values ('sales', 'old1', '')");
  AppExec("insert into qvpflds (tstruct, fname, caption) values ('stock', 'oldx', '')");
  AppExec("insert into qvpflds (tstruct, fname, caption) values ('other', 'keep', '')");
  provider->CopyFlatTableDataBetweenSchema("qvpflds", "tstruct", true, "");
  EXPECT_EQ(AppList("select tstruct, fname from qvpflds order by tstruct, fname"),
            "other|keep;sales|a;sales|b;stock|x;");

  ExpectCopyError([&] { provider->CopyFlatTableDataBetweenSchema("qvpflds", "", false, ""); },
                  "CopyFlatTableDataBetweenSchema");
  // Without any connection name nothing is copied and nothing raised.
  dbm->webAppCon.clear();
  provider->CopyFlatTableDataBetweenSchema("qvpflds", "tstruct", true, "");
  provider->CopyFlatTableDataBetweenDBSchema(" ", "app");
}

TEST_P(CopyTest, RowsFromTheOtherSchemaReplaceTheRowsOfTheCondition) {
  Exec("insert into qvpflds (tstruct, fname, caption) values ('sales', 'old', '')");
  Exec("insert into qvpflds (tstruct, fname, caption) values ('stock', 'x', '')");
  AppExec("insert into qvpflds (tstruct, fname, caption) values ('sales', 'a', '')");
  AppExec("insert into qvpflds (tstruct, fname, caption) values ('sales', 'b', '')");
  AppExec("insert into qvpflds (tstruct, fname, caption) values ('stock', 'y', '')");
  provider->CopyFlatTableDataFromDefToApp("qvpflds", "app", "where tstruct='sales'");
  EXPECT_EQ(OwnList("select tstruct, fname from qvpflds order by tstruct, fname"),
            "sales|a;sales|b;stock|x;");

  AppExec("insert into qvpages (name, blobno) values ('p1', 1)");
  Exec("insert into qvpages (name, blobno) values ('p0', 1)");
  provider->CopyFlatTableDataFromDefToApp("qvpages", "app", "");
  EXPECT_EQ(OwnList("select name from qvpages order by name"), "p0;p1;");
}

// A copy that empties target rows first is one transaction: when a row cannot
// be written, the target keeps what it had.
TEST_P(CopyTest, AFailedReplacingCopyLeavesTheTargetAsItWas) {
  AppExec("CREATE UNIQUE INDEX qvpages_name ON qvpages (name)");
  AppExec("insert into qvpages (name, blobno) values ('keep', 1)");
  Exec("insert into qvpages (name, blobno) values ('dup', 1)");
  Exec("insert into qvpages (name, blobno) values ('dup', 2)");
  ExpectCopyError([&] { provider->CopyFlatTableDataBetweenDBSchema("qvpages", ""); },
                  "CopyFlatTableDataBetweenDBSchema");
  EXPECT_EQ(AppList("select name from qvpages"), "keep;");

  AppExec("CREATE UNIQUE INDEX qvpflds_key ON qvpflds (tstruct, fname)");
  AppExec("insert into qvpflds (tstruct, fname, caption) values ('sales', 'keep', '')");
  Exec("insert into qvpflds (tstruct, fname, caption) values ('sales', 'a', '')");
  Exec("insert into qvpflds (tstruct, fname, caption) values ('sales', 'a', '')");
  ExpectCopyError([&] { provider->CopyFlatTableDataBetweenSchema("qvpflds", "tstruct", true, ""); },
                  "CopyFlatTableDataBetweenSchema");
  EXPECT_EQ(AppList("select fname from qvpflds"), "keep;");

  Exec("delete from qvpflds");
  Exec("CREATE UNIQUE INDEX qvpflds_own ON qvpflds (tstruct, fname)");
  Exec("insert into qvpflds (tstruct, fname, caption) values ('sales', 'mine', '')");
  AppExec("drop index qvpflds_key" + std::string(GetParam() == "postgre" ? "" : " on qvpflds"));
  AppExec("insert into qvpflds (tstruct, fname, caption) values ('sales', 'keep', '')");
  ExpectCopyError(
      [&] { provider->CopyFlatTableDataFromDefToApp("qvpflds", "app", "where tstruct='sales'"); },
      "CopyFlatTableDataFromDefToApp");
  EXPECT_EQ(OwnList("select fname from qvpflds"), "mine;");
  EXPECT_FALSE(dbm->InTransaction());
}

TEST_P(CopyTest, PageRowsOfHtmlAndStandardPages) {
  Exec("insert into qvpages (name, blobno, ordno) values ('p1', 1, 40)");
  provider->UpdateQvpagesTableforHTMLPage("12", "Home", "sect", true);
  EXPECT_EQ(OwnList("select caption, props, ordno, levelno, visible, type, pagetype, websubtype, "
                    "createdby from qvpages where name = 'HP12'"),
            "Home|htmlPages.aspx?load=12|41|0|T|p|web|htmlpage|admin;");

  std::unique_ptr<TDBManager> appDbm = provider->GetDBM("app");
  appDbm->gf.username = "bob";
  provider->UpdateQvpagesTableforHTMLPage("7", "Start", "ad_sp", true, appDbm.get());
  EXPECT_EQ(AppList("select name, props, ordno, createdby from qvpages"),
            "SP7|standardPage.aspx?pageid=7|1|bob;");
  AppExec("update qvpages set updatedon = 'then'");
  provider->UpdateQvpagesTableforHTMLPage("7", "Start's new name", "ad_sp", false, appDbm.get());
  EXPECT_EQ(AppList("select caption, props, ordno from qvpages"),
            "Start's new name|standardPage.aspx?pageid=7|1;");
  EXPECT_NE(AppScalar("select updatedon from qvpages"), "then");

  provider->UpdateQvpagesTableforHTMLPage("8", "X", "other", true);
  provider->UpdateQvpagesTableforHTMLPage("", "X", "sect", true);
  EXPECT_EQ(Scalar("select count(*) from qvpages"), "2");
}

TEST_P(CopyTest, FilesOfAFolderAreCopiedWithoutItsSubFolders) {
  const fs::path from = startPath / "from", to = startPath / "to";
  fs::create_directories(from / "sub");
  fs::create_directories(to);
  ASSERT_TRUE(WriteFileAtomically((from / "a.txt").string(), "A"));
  ASSERT_TRUE(WriteFileAtomically((from / "b.txt").string(), "B"));
  ASSERT_TRUE(WriteFileAtomically((from / "sub" / "c.txt").string(), "C"));
  ASSERT_TRUE(WriteFileAtomically((to / "a.txt").string(), "old"));
  provider->CopyFiles(from.string(), to.string());
  std::string text;
  EXPECT_TRUE(ReadFileText((to / "a.txt").string(), text));
  EXPECT_EQ(text, "A");
  EXPECT_TRUE(fs::exists(to / "b.txt"));
  EXPECT_FALSE(fs::exists(to / "sub"));
  provider->CopyFiles((startPath / "none").string(), to.string());  // nothing, no failure
}

QV_ON_EVERY_ENGINE(CopyTest);

}  // namespace
}  // namespace qv::testing
