/*
 * Checks the registry in memory: version texts are put into a TGeneralFunctions, a registry is
 * built on it, and its rows, its updateavailable flag or its version lists are compared with fixed
 * expectations. UpdateDue runs the usual sequence of setting versions, registering rows and
 * checking. The tests that need a hand-made row list or an exception drive the registry directly.
 */
#include "upgrade/uUpdateMgrVerDetails.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/uQvException.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uStringList.h"

namespace qv {
namespace {

constexpr TDeliverable kAll[] = {TDeliverable::NexoTStruct, TDeliverable::NexoAction,
                                 TDeliverable::NexoIViewRest};

// Uses a fresh gf and registry per call, because CheckForUpdate sets updateavailable but never
// clears it. fileverno keeps its initial value, so only project and program vary.
bool UpdateDue(TDeliverable d, const std::string& project, const std::string& program) {
  TGeneralFunctions gf;
  gf.appverno = project;
  gf.exeverno = program;
  TUpdateMgrVerDetails registry(gf, d);
  registry.addRecord();
  registry.CheckForUpdate();
  return registry.updateavailable;
}

TEST(UpdateMgrVerDetails, RowsPerDeliverable) {
  for (TDeliverable d : kAll) {
    TGeneralFunctions gf;
    TUpdateMgrVerDetails registry(gf, d);
    EXPECT_TRUE(registry.tv.empty());
    registry.addRecord();
    const bool action = d == TDeliverable::NexoAction;
    // The widening of the import log's counts and the record indexes close
    // each deliverable's rows.
    ASSERT_EQ(registry.tv.size(), action ? 162u : 155u);
    EXPECT_EQ(registry.tv.front()->verno, "3.2");
    EXPECT_EQ(registry.tv.back()->verno, action ? "10.3.0.0" : "10.2.0.0");
    // Non-decreasing versions, empty statements.
    for (size_t i = 1; i < registry.tv.size(); ++i) {
      EXPECT_LE(TGeneralFunctions::GetNumericVerNo(registry.tv[i - 1]->verno),
                TGeneralFunctions::GetNumericVerNo(registry.tv[i]->verno));
      EXPECT_TRUE(registry.tv[i]->sql.empty());
    }
    auto at = std::find_if(registry.tv.begin(), registry.tv.end(),
                           [](const auto& r) { return r->progname == "CreateTstructTables"; });
    ASSERT_NE(at, registry.tv.end());
    EXPECT_EQ((*at)->verno, action ? "9.8.0.0" : "9.9.0.0");
    EXPECT_EQ((*(at - 1))->progname, action ? "AddFieldsForTstructProps" : "AlterConnectionAndLogTable");
    // A second call doubles the list, 2 x 162 = 324 or 2 x 155 = 310, which pins down that rows
    // are appended and not replaced.
    registry.addRecord();
    EXPECT_EQ(registry.tv.back()->progname, "AddRecordIndexes");
    EXPECT_EQ(registry.tv.size(), action ? 324u : 310u);
  }
}

// The build's version is the newest a registry knows: a project the upgrade
// has not brought that far is behind every service whose list holds a step
// above it, and a project the upgrade has brought there is behind none.
TEST(UpdateMgrVerDetails, TheBuildsVersionIsTheNewestRegistered) {
  TGeneralFunctions gf;
  gf.GetVersion(TGeneralFunctions::GetRealExeName());
  double newest = 0;
  for (TDeliverable d : kAll) {
    TUpdateMgrVerDetails registry(gf, d);
    registry.addRecord();
    for (const auto& row : registry.tv)
      newest = std::max(newest, TGeneralFunctions::GetNumericVerNo(row->verno));
  }
  EXPECT_EQ(TGeneralFunctions::GetNumericVerNo(gf.exeverno), newest) << gf.exeverno;
  EXPECT_TRUE(UpdateDue(TDeliverable::NexoTStruct, "9.0.0.0", gf.exeverno));
  for (TDeliverable d : kAll) EXPECT_FALSE(UpdateDue(d, gf.exeverno, gf.exeverno));
}

TEST(UpdateMgrVerDetails, CheckForUpdate) {
  struct Case {
    std::string project, program;
    bool form, action;  // the report service answers as the form service
  };
  const Case cases[] = {
      {"10.2.0.0", "11.3.0.0", false, true},
      {"10.2.5.1", "11.3.0.0", false, true},
      {"10.3.0.0", "11.3.0.0", false, false},
      {"9.5.0.0", "9.6.0.0", true, true},
      {"9.6.0.0", "9.6.0.0", false, false},  // not behind the program
      {"12.0.0.0", "11.3.0.0", false, false},
      {"", "1.0.0.0", true, true},            // an empty version counts as 0
      {"9.5.0.0", "", false, false},          // program version unknown: never behind
      {"8.2.7.0", "8.2.10.0", true, true},    // 10 ranks above 07
      {"9.9.0.0", "10.1.0.0", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.project + " under " + c.program);
    EXPECT_EQ(UpdateDue(TDeliverable::NexoTStruct, c.project, c.program), c.form);
    EXPECT_EQ(UpdateDue(TDeliverable::NexoIViewRest, c.project, c.program), c.form);
    EXPECT_EQ(UpdateDue(TDeliverable::NexoAction, c.project, c.program), c.action);
  }
}

// One registry serves three checks, so those expecting false come before the one expecting true:
// the flag would stay set.
TEST(UpdateMgrVerDetails, StrictAtTheProjectsOwnVersionAndLowerBound) {
  TGeneralFunctions gf;
  gf.appverno = "7.1";
  gf.exeverno = "8.0.0.0";
  TUpdateMgrVerDetails registry(gf, TDeliverable::NexoAction);
  registry.AddRec("7.1", "alignmentcorrection", "");
  registry.CheckForUpdate();
  EXPECT_FALSE(registry.updateavailable);
  registry.AddRec("7.3", "update731", "");
  gf.fileverno = "7.4";  // rows below the lower bound are ignored
  registry.CheckForUpdate();
  EXPECT_FALSE(registry.updateavailable);
  // An empty lower bound counts as 0, so the 7.3 row, which is above project 7.1, is no longer
  // passed over.
  gf.fileverno.clear();
  registry.CheckForUpdate();
  EXPECT_TRUE(registry.updateavailable);
}

TEST(UpdateMgrVerDetails, VersionThatIsNotANumberRaises) {
  TGeneralFunctions gf;
  // The project version is converted before the rows are scanned, so the error does not depend on
  // what is registered.
  gf.appverno = "9.x";
  gf.exeverno = "10.0.0.0";
  TUpdateMgrVerDetails registry(gf, TDeliverable::NexoTStruct);
  registry.addRecord();
  EXPECT_THROW(registry.CheckForUpdate(), QvException);
}

TEST(UpdateMgrVerDetails, PatchAndImportVersions) {
  TGeneralFunctions gf;
  TStringList patches, imports;
  // Each registry is a temporary that ends with its statement; the lists outlive it and keep what
  // was appended.
  TUpdateMgrVerDetails(gf, TDeliverable::NexoAction).addpatchrecord(patches);
  TUpdateMgrVerDetails(gf, TDeliverable::NexoAction).addImpStructRecord(imports);
  EXPECT_EQ(patches.Text(), "10.1\n10.2\n10.3\n");
  EXPECT_EQ(imports.Text(), "10.3\n");
  // Both methods append, so the lists are emptied before the next deliverable is tried.
  patches.Clear();
  imports.Clear();
  TUpdateMgrVerDetails(gf, TDeliverable::NexoIViewRest).addpatchrecord(patches);
  TUpdateMgrVerDetails(gf, TDeliverable::NexoIViewRest).addImpStructRecord(imports);
  EXPECT_EQ(patches.Text(), "10.1\n10.2\n");
  EXPECT_TRUE(imports.Empty());
}

}  // namespace
}  // namespace qv
