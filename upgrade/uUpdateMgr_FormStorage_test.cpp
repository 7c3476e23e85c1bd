// The change of form storage to a binary props column, the rewrite of the
// definitions and the way back, on fixtures of plain-text definitions.
#include <gtest/gtest.h>

#include "base/uQvException.h"
#include "metadata/uXmlText.h"
#include "upgrade/uUpgradeTestFixture.h"

namespace qv {
namespace {

class TMessages : public TUpgradeHost {
 public:
  void Step() override {}
  void SetStatus(const std::string&) override {}
  void ShowMessage(const std::string& text) override { shown.push_back(text); }
  std::vector<std::string> shown;
};

class UpgradeFormStorageTest : public TUpgradeStepsTest {
 protected:
  bool OnMariaDb() const { return GetParam() == "mariadb"; }
  // tstructs as before the change: definitions as plain text.
  void OldFormTable() {
    Exec("drop table tstructs");
    Exec("drop table if exists tstructs");
    Exec(std::string("create table tstructs (name varchar(30), caption varchar(60), props ") +
         (OnMariaDb() ? "longtext" : "text") +
         ", blobno numeric(3), createdon varchar(30), createdby varchar(30), updatedon "
         "varchar(30), updatedby varchar(30), importedon varchar(30), importedby varchar(30), "
         "workflow varchar(1), runtimemod varchar(10), runtimetstruct varchar(10))");
    for (const char* row : {"('f1', 'Form 1', '<root name=\"f1\"><a>1</a></root>', 1)",
                            "('f2', 'Form 2', '<root name=\"f2\"><b>2</b></root>', 1)",
                            "('bad', 'Broken', '<root name=', 1)"})
      Exec(std::string("insert into tstructs (name, caption, props, blobno) values ") + row);
  }
  void Run(const std::string& step, TMessages& host) {
    engine = Engine();
    engine->host = &host;
    ClearTrace();
    Dispatch(*engine, step);
  }
  const std::string oldRows =
      "bad|<root name=;f1|<root name=\"f1\"><a>1</a></root>;f2|<root name=\"f2\"><b>2</b></root>;";
};

TEST_P(UpgradeFormStorageTest, DefinitionsMoveToTheBinaryColumnOrStayWhereTheyWere) {
  OldFormTable();
  dbm->gf.userroles = "sales";  // a user who is granted none of the forms
  TMessages host;
  Run("prodidupdate", host);
  EXPECT_EQ(dbm->gf.userroles, "sales");
  ASSERT_FALSE(engine->Failures().empty());
  EXPECT_EQ(engine->Failures().back().step, "prodidupdate");
  EXPECT_EQ(engine->Failures().back().message, "Product ID not updated properly");
  if (OnMariaDb()) {
    EXPECT_EQ(Rows("select name, props from tmp_tstructs order by name"), oldRows);
    // Every readable definition is rewritten, the broken one is named.
    for (const char* name : {"f1", "f2"})
      EXPECT_EQ(provider->GetStructure("tstructs", name, "", "")->document_element().attribute("name").value(),
                std::string(name));
    // The broken one keeps its row without props; its text stays in the copy.
    EXPECT_EQ(Rows("select name from tstructs where props is null"), "bad;");
    EXPECT_EQ(TraceCount("Error in upgrading tstruct Broken(bad)."), 1);
    EXPECT_EQ(host.shown, (std::vector<std::string>{"Error in upgrading tstruct Broken(bad).",
                                                    "Product ID not updated properly"}));
    EXPECT_EQ(dbm->gf.dbmflag, "qvpman");
  } else {
    // PostgreSQL has no blob type: the step's one transaction is rolled
    // back, and tstructs is as it was, without a copy beside it.
    EXPECT_EQ(Rows("select name, props from tstructs order by name"), oldRows);
    EXPECT_FALSE(provider->TableFound("tmp_tstructs"));
    EXPECT_EQ(host.shown, std::vector<std::string>{"Product ID not updated properly"});
  }
}

TEST_P(UpgradeFormStorageTest, NoDefinitionGoesWithoutACompleteCopy) {
  OldFormTable();
  TMessages host;
  engine = Engine();
  engine->host = &host;
  // The copy comes out short (as when a copy is made while forms are saved).
  engine->OnStatement = [this](const std::string& sql) {
    if (sql == "create table tmp_tstructs as select * from tstructs") {
      Exec("create table tmp_tstructs as select * from tstructs where name <> 'f2'");
      throw QvException("copy interrupted");
    }
    if (sql.find("drop column props") != std::string::npos) ADD_FAILURE() << sql;
  };
  Dispatch(*engine, "prodidupdate");
  EXPECT_EQ(Rows("select name, props from tstructs order by name"), oldRows);
  EXPECT_EQ(host.shown, std::vector<std::string>{"Product ID not updated properly"});
}

TEST_P(UpgradeFormStorageTest, DowngradeNeverLeavesTheProjectWithoutForms) {
  TMessages host;
  engine = Engine();
  engine->host = &host;
  engine->DownGradeVersion();
  EXPECT_EQ(host.shown, std::vector<std::string>{"This version cannot downgrade"});

  OldFormTable();
  Exec("create table tmp_tstructs as select * from tstructs where name = 'f1'");
  Exec("delete from tstructs where name = 'f1'");
  host.shown.clear();
  engine = Engine();
  engine->host = &host;
  // The copy cannot be made: the forms as they were stay in tstructs.
  engine->OnStatement = [](const std::string& sql) {
    if (sql == "create table tstructs as select * from tmp_tstructs")
      throw QvException("no space left");
  };
  engine->DownGradeVersion();
  EXPECT_EQ(Rows("select name from tstructs order by name"), "bad;f2;");
  EXPECT_TRUE(host.shown.empty());

  engine->OnStatement = nullptr;
  engine->DownGradeVersion();
  EXPECT_EQ(Rows("select name, props from tstructs"), "f1|<root name=\"f1\"><a>1</a></root>;");
  // The copy stays for another downgrade, the table kept meanwhile goes.
  EXPECT_TRUE(provider->TableFound("tmp_tstructs"));
  EXPECT_FALSE(provider->TableFound("tstructs_before_downgrade"));
}

QV_ON_EVERY_ENGINE(UpgradeFormStorageTest);

}  // namespace
}  // namespace qv
