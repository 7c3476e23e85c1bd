#include "upgraderun/uUpgradeRun.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <system_error>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uNamedLock.h"
#include "database/uSqlScript.h"
#include "database/uXDS.h"
#include "structureimport/uImportDiff.h"
#include "structureimport/uImportStructDef.h"
#include "structuretools/uBrellinCloudObj.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uStringList.h"
#include "metadata/uQvProvider.h"
#include "upgrade/uUpdateMgr.h"
#include "upgrade/uUpdateMgrVerDetails.h"

namespace qv {

namespace {

// Keeps the material check's message for the run's answer and passes the
// progress and status lines on to the caller's host.
class TRunHost : public TUpgradeHost {
 public:
  explicit TRunHost(TUpgradeHost* shown) : shown_(shown) {}
  void Step() override {
    if (shown_) shown_->Step();
  }
  void SetStatus(const std::string& text) override {
    if (shown_) shown_->SetStatus(text);
  }
  void ShowMessage(const std::string& text) override { message = text; }
  void ExpectSteps(int steps) override {
    if (shown_) shown_->ExpectSteps(steps);
  }
  std::string message;

 private:
  TUpgradeHost* shown_;
};

// The steps have no statements for these engines: the Oracle statements
// their fallback branches send would fail, and the form-storage step would
// drop tstructs.props.
std::string Refusal(const std::string& type) {
  if (type == "postgre")
    return "PostgreSQL projects are not upgraded: create their platform tables with the schema "
           "script testdata/schema/platform_postgres.sql";
  if (type == "access")
    return "Access projects are not upgraded: the upgrade has no statements for them and no "
           "platform schema script is shipped for Access";
  return "";
}

std::string ProjectVersion(TQvProvider& qvp) {
  if (!qvp.TableFound("qvprops")) return "";
  TXmlDoc app = qvp.GetStructure("qvprops", "app", "", "");
  const pugi::xml_node root = app->document_element();
  return root ? root.attribute("appverno").value() : "";
}

void RecordVersion(TQvProvider& qvp, const std::string& version) {
  TXmlDoc app = qvp.GetStructure("qvprops", "app", "", "");
  pugi::xml_node root = app->document_element();
  if (!root) root = app->append_child("root");
  if (!root.attribute("appverno")) root.append_attribute("appverno");
  root.attribute("appverno").set_value(version.c_str());
  qvp.SetStructure("qvprops", "app", "app", *app, false);
}

}  // namespace

int RunPatchScript(TQvProvider& qvp, const std::string& file, int& run) {
  const std::vector<std::string> statements = SqlScriptFileStatements(file);
  std::unique_ptr<TXDS> x = qvp.dbm->GetXDS();
  int failed = 0;
  for (const std::string& statement : statements) {
    ++run;
    x->SetSqlText(statement);
    std::string error;
    if (!x->TryExecSql(&error)) {
      ++failed;
      qvp.dbm->gf.DoDebug.Msg("Firing SQL " + statement + " <error> " + error);
    }
  }
  return failed;
}

std::vector<TRefusedStructure> ImportDefaultStructures(TQvProvider& qvp, const std::string& folder) {
  TStringList files;
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file(ec) && !name.empty() && name[0] != '.') names.push_back(name);
  }
  if (ec) throw QvException("Cannot read " + folder + ": " + ec.message());
  if (names.empty()) return {};
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) files.Add(folder + name);
  TImportDiff import(&qvp, false);
  TImportStructDef handlers(&qvp);
  handlers.BindTo(import);
  import.FFilestoImport = &files;
  import.CompareOnly = false;
  import.IsQvpDefStructure = true;
  // Every definition of a default-structure folder is wanted: none is picked.
  import.IsTransidSelectedfromapm = true;
  // The import log goes into the run's trace, where the host reads it.
  import.WriteLog = [&qvp](const std::string& line) { qvp.dbm->gf.DoDebug.Msg(line); };
  TBrellinCloudObj outcome;
  import.BrellinCloudObj = &outcome;
  import.DoImportDiff();
  std::vector<TRefusedStructure> refused;
  for (size_t i = 0; i < outcome.FailedList.Count(); ++i)
    refused.push_back({outcome.FailedList[i], i < outcome.FailedReasons.Count() ? outcome.FailedReasons[i] : ""});
  return refused;
}

namespace {

// Connects the project of `settings` on `dbm` as the administration host.
void ConnectProject(const TUpgradeRunSettings& settings, TDBManager& dbm) {
  auto entry = std::make_unique<pugi::xml_document>();
  if (settings.entry) entry->reset(*settings.entry);
  dbm.conXML = std::move(entry);
  dbm.remoteOpen = false;
  dbm.SetDefaultValues = false;
  TGeneralFunctions& g = dbm.gf;
  g.StartPath = settings.startPath;
  if (!g.StartPath.empty() && g.StartPath.back() != '/') g.StartPath += '/';
  g.AppName = settings.project;
  // The administration host works on every definition, whatever its grants.
  g.userroles = "default";
  g.DoDebug.SetActive(true);
  g.DoDebug.bWriteFlag = false;
  g.DoDebug.writelog = true;
  dbm.ConnectToDatabase(settings.project);
}

// The progress steps a run makes: the walk's first and one per row it runs,
// the material check's two and one per version it needs.
int ExpectedSteps(TupdateMgr& engine, TGeneralFunctions& g) {
  const double project = TGeneralFunctions::GetNumericVerNo(g.appverno);
  if (!(project < TGeneralFunctions::GetNumericVerNo(g.exeverno))) return 0;
  TUpdateMgrVerDetails registry(g, ThisDeliverable());
  registry.addRecord();
  int steps = 3;
  for (const auto& row : registry.tv)
    if (TGeneralFunctions::GetNumericVerNo(row->verno) >= project) ++steps;
  for (const TStringList* list : {&engine.patchlist, &engine.ImpStructList})
    for (const std::string& version : list->Items())
      if (TGeneralFunctions::GetNumericVerNo(version) > project) ++steps;
  return steps;
}

}  // namespace

TUpgradeStatus ReadUpgradeStatus(const TUpgradeRunSettings& settings) {
  TUpgradeStatus status;
  TDBManager dbm;
  ConnectProject(settings, dbm);
  status.dbType = LowerCase(dbm.Connection->DbType);
  status.refusal = Refusal(status.dbType);
  TQvProvider qvp(&dbm);
  status.projectVersion = ProjectVersion(qvp);
  dbm.gf.appverno = status.projectVersion;
  dbm.gf.exeverno = settings.programVersion;
  TUpdateMgrVerDetails registry(dbm.gf, ThisDeliverable());
  registry.addRecord();
  registry.CheckForUpdate();
  status.due = registry.updateavailable;
  return status;
}

TUpgradeRunResult RunUpgrade(const TUpgradeRunSettings& settings) {
  TUpgradeRunResult result;
  TDBManager dbm;
  ConnectProject(settings, dbm);
  TGeneralFunctions& g = dbm.gf;

  auto finish = [&] {
    result.dbMilliseconds = g.dbtimetaken;
    result.trace = g.DoDebug.tracefile.Items();
    for (const std::string& line : result.trace)
      if (line.rfind("Firing SQL ", 0) == 0 && line.find(" <error> ") != std::string::npos)
        ++result.failedStatements;
  };
  result.message = Refusal(LowerCase(dbm.Connection->DbType));
  if (!result.message.empty()) return result;
  // Two runs at once would each run every step and script on the other's
  // half-made tables.
  const TNamedLock lock(dbm, "upgrade", std::chrono::milliseconds(0),
                        "Project " + settings.project +
                            " is being upgraded by another run; try again once that run has finished");
  if (settings.started) settings.started();

  TQvProvider qvp(&dbm);
  result.projectVersion = ProjectVersion(qvp);
  g.appverno = result.projectVersion;
  g.exeverno = settings.programVersion;

  TRunHost host(settings.host);
  TupdateMgr engine(&qvp);
  engine.host = &host;
  engine.OnStatement = settings.onStatement;
  host.ExpectSteps(ExpectedSteps(engine, g));
  if (!engine.CheckforPatches()) {
    result.message = host.message;
    finish();
    return result;
  }
  // A stage that did not do all its work ends the run before the next one:
  // the version stays, so that the next run does it again (the steps that
  // convert data resume where this one ended).
  auto stopped = [&] {
    if (result.failures.empty()) return false;
    result.message = "The upgrade of project " + settings.project + " did not complete; it stays at version " +
                     (result.projectVersion.empty() ? std::string("none recorded") : result.projectVersion) +
                     " and the next run takes it on from there:";
    for (const std::string& failure : result.failures) result.message += "\n  " + failure;
    finish();
    return true;
  };
  // The engine's failures from the `from`th on, into the run's.
  auto stepFailures = [&](size_t from) {
    for (size_t i = from; i < engine.Failures().size(); ++i)
      result.failures.push_back("step " + engine.Failures()[i].step + ": " + engine.Failures()[i].message);
  };
  engine.execUpdate();
  stepFailures(0);
  result.notes = engine.Notes();
  if (stopped()) return result;
  engine.RunPatches = [&](const std::string& file) {
    const std::string name = std::filesystem::path(file).filename().string();
    host.SetStatus("Running " + name);
    const int failed = RunPatchScript(qvp, file, result.scriptStatements);
    if (failed > 0)
      result.failures.push_back("patch script " + name + ": " + std::to_string(failed) + " statements failed");
  };
  engine.ImportVerDefStructures = [&](const std::string& folder) {
    const std::string name = std::filesystem::path(folder).parent_path().filename().string();
    host.SetStatus("Importing the default structures of " + name);
    for (const TRefusedStructure& refused : ImportDefaultStructures(qvp, folder))
      result.failures.push_back("default structure " + refused.file + " of " + name + " was not imported: " +
                                refused.reason);
  };
  engine.ExecutePatchFilesList();
  if (stopped()) return result;
  engine.ExecuteStructImport();
  if (stopped()) return result;
  const size_t failed = engine.Failures().size();
  engine.CompleteFormMirrors();
  stepFailures(failed);
  if (stopped()) return result;
  // The services' copies of definitions the steps may have rewritten.
  engine.DeleteLocalStructs();
  // Recorded last: a run that did not reach this point is repeated in full.
  if (TGeneralFunctions::GetNumericVerNo(result.projectVersion) <
      TGeneralFunctions::GetNumericVerNo(settings.programVersion))
    RecordVersion(qvp, settings.programVersion);
  result.completed = true;
  finish();
  return result;
}

}  // namespace qv
