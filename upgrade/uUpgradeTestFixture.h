// The upgrade engine on a scratch project of every test engine: the
// provider fixture with the older tables the steps convert, traces kept,
// and a way to run one step by name. Not safe for concurrent use.
#pragma once

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uSqlScript.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uProviderTestFixture.h"
#include "testsupport/TestData.h"
#include "upgrade/uUpdateMgr.h"
#include "upgrade/uUpdateMgrVerDetails.h"

namespace qv {

// A host that counts the progress steps and keeps the operator's messages.
class TRecordingHost : public TUpgradeHost {
 public:
  void Step() override { ++steps; }
  void SetStatus(const std::string&) override {}
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  int steps = 0;
  std::vector<std::string> messages;
};

class TUpgradeStepsTest : public qv::testing::ProviderTest {
 public:
  // Runs on qvp's project every registry row below `version`, in order, as a
  // walk from nothing would: the project then stands as one that the upgrade
  // brought to that version (before its data are added).
  static void UpgradeTo(TQvProvider& qvp, const std::string& version) {
    TupdateMgr engine(&qvp);
    const double below = TGeneralFunctions::GetNumericVerNo(version);
    for (const auto& row : engine.updVerDetails->tv)
      if (TGeneralFunctions::GetNumericVerNo(row->verno) < below) engine.DispatchStep(row->progname);
  }

 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    if (IsSkipped()) return;
    project->Load("../upgrade/steps");
    dbm->gf.userroles = "default";
    KeepTrace();
  }
  // A new engine on the fixture's provider; its statements are collected.
  std::unique_ptr<TupdateMgr> Engine() {
    auto engine = std::make_unique<TupdateMgr>(provider.get());
    engine->OnStatement = [this](const std::string& sql) { statements.push_back(sql); };
    return engine;
  }
  void Dispatch(TupdateMgr& engine, const std::string& name) { engine.DispatchStep(name); }
  // Runs one step on a new engine (kept until the next), the trace and
  // statements cleared first.
  void RunStep(const std::string& name) {
    engine = Engine();
    ClearTrace();
    Dispatch(*engine, name);
  }
  void TearDown() override {
    engine.reset();
    ProviderTest::TearDown();
  }
  void ClearTrace() {
    dbm->gf.DoDebug.tracefile.Clear();
    statements.clear();
  }
  const std::vector<std::string>& TraceLines() const { return dbm->gf.DoDebug.tracefile.Items(); }
  int TraceCount(const std::string& line) const {
    int n = 0;
    for (const std::string& l : TraceLines()) n += l == line;
    return n;
  }
  // The connection seen as another engine (the statements still reach the test server).
  void PretendEngine(const std::string& stored, const std::string& normalised) {
    dbm->Connection->StoredDbType = stored;
    dbm->Connection->DbType = normalised;
  }
  bool OnMariaDb() const { return GetParam() == "mariadb"; }
  // The columns of the project's table, lower-cased, each ended by ";".
  std::string Columns(const std::string& table) {
    return LowerCase(Rows(
        "select column_name from information_schema.columns where lower(table_name) = '" +
        LowerCase(table) + "' and " +
        (OnMariaDb() ? "table_schema = database()" : "table_schema = current_schema()") +
        " order by ordinal_position"));
  }
  // Makes the named tables (any case) as the platform script makes them;
  // fails the case for a name the script does not create.
  void LoadPlatformTables(std::initializer_list<const char*> tables) {
    const std::string path = qv::testing::TestDataDir() + "/schema/platform_" +
                             (OnMariaDb() ? "mysql" : "postgres") + ".sql";
    std::map<std::string, std::string> creates;  // lower-cased name, statement
    const std::string head = "CREATE TABLE ";
    for (const std::string& statement : SqlScriptFileStatements(path)) {
      if (statement.rfind(head, 0) != 0) continue;
      const size_t end = statement.find_first_of(" (", head.size());
      creates[LowerCase(statement.substr(head.size(), end - head.size()))] = statement;
    }
    for (const char* table : tables) {
      auto found = creates.find(LowerCase(table));
      if (found == creates.end()) ADD_FAILURE() << "the platform script makes no table " << table;
      else Exec(found->second);
    }
  }
  // The form and the report mirror tables, which the older platform lacks,
  // as the platform makes them.
  void LoadFormMirrors() {
    LoadPlatformTables({"qvptstructs", "qvpflds", "qvpdc", "qvppopdc", "qvpmdmaps", "qvpgenmaps",
                        "qvpgenmapdtl", "qvpfillgrid", "qvpfgdtl", "qvpformlbls",
                        "qv_layoutdesign"});
  }
  void LoadReportMirrors() {
    LoadPlatformTables({"IVIEWMAIN", "IVIEWCOLS", "IVIEWSUBTOTALS", "IVIEWBUTTONS", "IVIEWCOMPS",
                        "IVIEWPARAMS", "IVIEWSQL", "IVIEWHYPLINK", "IVIEWHYPPARVAL"});
  }
  void DropTables(std::initializer_list<const char*> tables) {
    for (const char* t : tables) Exec(std::string("drop table if exists ") + t);
  }
  // The schema part of the project name, which the steps write before names.
  std::string Schema() const {
    const std::string& p = dbm->Connection->ProjectName;
    return p.substr(0, p.find('\\'));
  }
  std::vector<std::string> statements;
  std::unique_ptr<TupdateMgr> engine;
};

}  // namespace qv
