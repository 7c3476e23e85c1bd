// The material check: which patch scripts and default-structure folders a
// project needs, per engine and version, under a scratch services' folder;
// the one message naming the missing ones; the runners' hand-over.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "upgrade/uUpdateMgr.h"
#include "upgrade/uUpdateMgrVerDetails.h"
#include "upgrade/uUpgradeTestFixture.h"

namespace qv {
namespace {

class UpgradePatchesTest : public TUpgradeStepsTest {
 protected:
  void TearDown() override {
    SetThisDeliverable(TDeliverable::NexoTStruct);
    TUpgradeStepsTest::TearDown();
  }
  std::string Base() const { return startPath.string() + "/"; }
  // Lays out the material of `folder` under the services' folder.
  void Lay(const std::string& folder, const std::string& type,
           const std::vector<std::string>& versions) {
    const std::string base = Base() + folder;
    std::filesystem::create_directories(base + "Patches/ScriptsForUpgrade");
    for (const std::string& v : versions) {
      std::filesystem::create_directories(base + type + "_ImpStruct_" + v);
      std::ofstream(base + "Patches/ScriptsForUpgrade/" + type + "_UpgradeScripts_" + v + ".sql")
          << "select 1;\n";
    }
  }
  // A check on a new engine for the project's and the program's versions.
  bool Check(const std::string& project, const std::string& program = "11.3.0.0") {
    SetThisDeliverable(TDeliverable::NexoAction);
    dbm->gf.appverno = project;
    dbm->gf.exeverno = program;
    engine = Engine();
    engine->host = &host;
    ClearTrace();
    return engine->CheckforPatches();
  }
  static std::string Joined(const TStringList& list) {
    std::string out;
    for (const std::string& s : list.Items()) out += s + "|";
    return out;
  }
  TRecordingHost host;
};

TEST_P(UpgradePatchesTest, NeededMaterialPerEngineAndVersion) {
  struct Case {
    const char *stored, *normalised;
    const char* folder;  // under the services' folder; "" for none of its own
    const char* type;    // the names' prefix
  };
  const Case cases[] = {
      {"MS SQL", "ms sql", "QvpDefStructs/MS SQL/", "ms sql"},
      {"Oracle", "oracle", "QvpDefStructs/Oracle/", "oracle"},
      {"MySQL", "mysql", "QvpDefStructs/MySQL/", "mysql"},
      {"MariaDB", "mariadb", "QvpDefStructs/MySQL/", "mariadb"},
      // No folder of its own: under the services' folder, never the current one.
      {"PostgreSQL", "postgre", "", "postgre"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    PretendEngine(c.stored, c.normalised);
    Lay(c.folder, c.type, {"10.1", "10.2", "10.3"});
    const std::string base = Base() + c.folder;
    const std::string scripts = base + "Patches/ScriptsForUpgrade/" + c.type + "_UpgradeScripts_";
    EXPECT_TRUE(Check("10.0.0.0"));
    EXPECT_EQ(Joined(engine->ImpStructFolders), base + c.type + "_ImpStruct_10.3/|");
    EXPECT_EQ(Joined(engine->PatchFiles),
              scripts + "10.1.sql|" + scripts + "10.2.sql|" + scripts + "10.3.sql|");
    EXPECT_EQ(TraceCount(">> Updating version 10.3"), 2);
    EXPECT_TRUE(host.messages.empty());

    // A second check hands each entry once.
    EXPECT_TRUE(engine->CheckforPatches());
    EXPECT_EQ(engine->PatchFiles.Count(), 3u);
    EXPECT_EQ(engine->ImpStructFolders.Count(), 1u);

    // 10.2 is not above a project at 10.2.
    EXPECT_TRUE(Check("10.2.0.0"));
    EXPECT_EQ(Joined(engine->PatchFiles), scripts + "10.3.sql|");
    EXPECT_EQ(TraceCount(">> Updating version 10.2"), 0);
    std::filesystem::remove_all(Base() + "QvpDefStructs");
    std::filesystem::remove_all(Base() + "Patches");
    for (const char* v : {"10.1", "10.2", "10.3"})
      std::filesystem::remove_all(Base() + "postgre_ImpStruct_" + v);
  }
}

TEST_P(UpgradePatchesTest, ProjectAtTheProgramsVersionNeedsNothing) {
  PretendEngine("oracle", "oracle");
  for (const char* project : {"11.3.0.0", "12.0.0.0"}) {
    EXPECT_TRUE(Check(project));
    EXPECT_TRUE(TraceLines().empty());
    EXPECT_EQ(host.steps, 0);
    EXPECT_FALSE(std::filesystem::exists(Base() + "QvpDefStructs"));
  }
}

TEST_P(UpgradePatchesTest, MissingMaterialNamedInOneMessage) {
  PretendEngine("ms sql", "ms sql");
  Lay("QvpDefStructs/MS SQL/", "ms sql", {"10.2"});
  std::filesystem::remove_all(Base() + "QvpDefStructs/MS SQL/ms sql_ImpStruct_10.2");
  EXPECT_FALSE(Check("10.0.0.0"));
  ASSERT_EQ(host.messages.size(), 1u);
  const std::string scripts = Base() + "QvpDefStructs/MS SQL/Patches/ScriptsForUpgrade/";
  EXPECT_EQ(host.messages[0], "Following files are missing under " + scripts +
                                  "\r\rms sql_ImpStruct_10.3/\rms sql_UpgradeScripts_10.1.sql\rms "
                                  "sql_UpgradeScripts_10.3.sql\r\rPlease place the files to "
                                  "continue the process.");
  EXPECT_EQ(Joined(engine->PatchFiles), scripts + "ms sql_UpgradeScripts_10.2.sql|");

  // The scripts folder is made when missing, one level only.
  std::filesystem::remove_all(Base() + "QvpDefStructs/MS SQL/Patches/ScriptsForUpgrade");
  EXPECT_FALSE(Check("10.0.0.0"));
  EXPECT_TRUE(std::filesystem::is_directory(scripts));
  PretendEngine("oracle", "oracle");
  EXPECT_FALSE(Check("10.0.0.0"));
  EXPECT_FALSE(std::filesystem::exists(Base() + "QvpDefStructs/Oracle"));
}

TEST_P(UpgradePatchesTest, RunnersHandEachEntryInOrder) {
  PretendEngine("mariadb", "mariadb");
  Lay("QvpDefStructs/MySQL/", "mariadb", {"10.1", "10.2", "10.3"});
  ASSERT_TRUE(Check("9.0.0.0"));
  // Without handlers nothing runs.
  engine->ExecutePatchFilesList();
  engine->ExecuteStructImport();
  std::vector<std::string> handed;
  engine->RunPatches = [&](const std::string& s) { handed.push_back(s); };
  engine->ImportVerDefStructures = [&](const std::string& s) { handed.push_back(s); };
  engine->ExecutePatchFilesList();
  engine->ExecuteStructImport();
  const std::string base = Base() + "QvpDefStructs/MySQL/";
  const std::string scripts = base + "Patches/ScriptsForUpgrade/mariadb_UpgradeScripts_";
  EXPECT_EQ(handed, (std::vector<std::string>{scripts + "10.1.sql", scripts + "10.2.sql",
                                              scripts + "10.3.sql",
                                              base + "mariadb_ImpStruct_10.3/"}));
  // A handler's failure ends the walk and reaches the caller.
  handed.clear();
  engine->RunPatches = [&](const std::string& s) {
    handed.push_back(s);
    throw std::runtime_error("cannot run " + s);
  };
  EXPECT_THROW(engine->ExecutePatchFilesList(), std::runtime_error);
  EXPECT_EQ(handed.size(), 1u);
}

QV_ON_EVERY_ENGINE(UpgradePatchesTest);

}  // namespace
}  // namespace qv
