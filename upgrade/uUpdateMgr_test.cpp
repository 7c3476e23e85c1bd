#include "upgrade/uUpdateMgr.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <set>

#include "base/uQvException.h"
#include "upgrade/uUpdateMgrVerDetails.h"
#include "upgrade/uUpgradeTestFixture.h"

namespace qv {
namespace {

class UpdateMgrTest : public TUpgradeStepsTest {
 protected:
  void TearDown() override {
    SetThisDeliverable(TDeliverable::NexoTStruct);
    TUpgradeStepsTest::TearDown();
  }
  // Runs execUpdate for project and program versions (and the lowest version).
  void Walk(TDeliverable deliverable, const std::string& project, const std::string& program,
            const std::string& lowest = "") {
    SetThisDeliverable(deliverable);
    dbm->gf.appverno = project;
    dbm->gf.exeverno = program;
    dbm->gf.fileverno = lowest;
    engine = Engine();
    ClearTrace();
    engine->execUpdate();
  }
  int RowsAt(const std::string& version) const {
    return TraceCount(">> Updating version " + version);
  }
  int RowsRun() const {
    int n = 0;
    for (const std::string& l : TraceLines()) n += l.rfind(">> Updating version ", 0) == 0;
    return n;
  }
};

TEST_P(UpdateMgrTest, RowsFromTheProjectsVersionRunWhenTheProgramIsNewer) {
  // At the project's version itself the rows run; the structure upgrade once a run.
  Walk(TDeliverable::NexoAction, "10.3.0.0", "11.3.0.0");
  EXPECT_EQ(RowsRun(), 7);
  EXPECT_EQ(RowsAt("10.3.0.0"), 7);
  EXPECT_EQ(TraceCount("Executing upgradeTstruct"), 1);
  EXPECT_EQ(TraceLines().front(), "Quvex  Version No = ");
  EXPECT_EQ(TraceLines()[1], "Project Version No     = 10.3.0.0");

  // The form service registers nothing at 10.3.
  Walk(TDeliverable::NexoTStruct, "10.3.0.0", "11.3.0.0");
  EXPECT_EQ(RowsRun(), 0);

  // Program not newer: only the two version lines.
  for (const char* program : {"7.7.6.0", "7.6.0.0"}) {
    Walk(TDeliverable::NexoAction, "7.7.6.0", program);
    EXPECT_EQ(TraceLines().size(), 2u) << program;
  }

  // Rows below the lowest version are passed over; upgradetstruct is
  // registered at 7.7.6.4, 7.7.6.5, 7.7.6.7 and 7.7.7.0 but runs once a run,
  // and again in the next run.
  for (int run = 0; run < 2; ++run) {
    Walk(TDeliverable::NexoAction, "7.7.6.0", "7.7.7.0", "7.7.6.4");
    EXPECT_EQ(RowsAt("7.7.6.0"), 0);
    EXPECT_EQ(RowsAt("7.7.6.4"), 4);
    EXPECT_EQ(RowsAt("7.7.6.5"), 1);
    EXPECT_EQ(RowsAt("7.7.7.0"), 2);
    EXPECT_EQ(RowsAt("10.3.0.0"), 7);  // rows are chosen by the project's version alone
    EXPECT_EQ(TraceCount("Executing upgradeTstruct"), 1);
    EXPECT_EQ(TraceCount("Executing upgradeQvTasks"), 1);
  }
}

TEST_P(UpdateMgrTest, MovingPastVersionEightRunsTheProductStepFirst) {
  // The product-id step runs ahead of every row.
  SetThisDeliverable(TDeliverable::NexoAction);
  dbm->gf.appverno = "7.9.0.0";
  dbm->gf.exeverno = "11.3.0.0";
  engine = Engine();
  ClearTrace();
  EXPECT_NO_THROW(engine->execUpdate());
  const auto& lines = TraceLines();
  const auto product = std::find(lines.begin(), lines.end(), "Executing ProdIDUpdate");
  const auto firstRow = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind(">> Updating version", 0) == 0;
  });
  ASSERT_NE(product, lines.end());
  EXPECT_LT(product - lines.begin(), firstRow - lines.begin());
  EXPECT_GT(RowsRun(), 0);
  // A version that is no number fails the run before any row.
  dbm->gf.appverno = "7.x";
  EXPECT_THROW(engine->execUpdate(), QvException);
}

TEST_P(UpdateMgrTest, DispatchByNameAndCase) {
  struct Case {
    const char* name;
    bool runs;
  };
  const Case cases[] = {
      {"CreateFormSizeTable", true},
      {"createformsizetable", true},
      {"CREATEFORMSIZETABLE", true},
      {"UpdatePorderOneTime", true},
      {"updatePorderOneTime", false},
      {"updateporderonetime", false},
      {"updateimgtable", true},
      {"UpdateImgTable", false},
      {"nosuchstep", false},
      {"AddWSConfigTable", false},  // a later step, not built yet: no effect
  };
  for (const Case& c : cases) {
    RunStep(c.name);
    EXPECT_EQ(!TraceLines().empty() || !statements.empty(), c.runs) << c.name;
  }
  // The dispatcher answers every registered name; each names a step.
  TGeneralFunctions gf;
  TUpdateMgrVerDetails registry(gf, TDeliverable::NexoAction);
  registry.addRecord();
  std::set<std::string> names;
  for (const auto& row : registry.tv) names.insert(row->progname);
  EXPECT_EQ(names.size(), 139u);
}

TEST_P(UpdateMgrTest, DeleteLocalStructsClearsTheCacheFilesOnly) {
  engine = Engine();
  engine->DeleteLocalStructs();  // no cache folder: nothing happens
  const std::filesystem::path cache = startPath / "Structures" / "app";
  std::filesystem::create_directories(cache / "sub");
  for (const char* f : {"a.xml", "b.txt", "sub/c.xml"}) std::ofstream(cache / f) << "x";
  std::ofstream(startPath / "Structures" / "other.xml") << "x";
  TNullUpgradeHost host;
  engine->host = &host;
  engine->DeleteLocalStructs();
  EXPECT_FALSE(std::filesystem::exists(cache / "a.xml"));
  EXPECT_FALSE(std::filesystem::exists(cache / "b.txt"));
  EXPECT_TRUE(std::filesystem::exists(cache / "sub" / "c.xml"));
  EXPECT_TRUE(std::filesystem::exists(startPath / "Structures" / "other.xml"));
  // A project name that is no plain folder name reaches no other folder.
  dbm->gf.AppName = "..";
  engine->DeleteLocalStructs();
  EXPECT_TRUE(std::filesystem::exists(startPath / "Structures" / "other.xml"));
}

QV_ON_EVERY_ENGINE(UpdateMgrTest);

}  // namespace
}  // namespace qv
