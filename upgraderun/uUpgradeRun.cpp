#include "upgraderun/uUpgradeRun.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uSqlScript.h"
#include "database/uXDS.h"
#include "structureimport/uImportDiff.h"
#include "structureimport/uImportStructDef.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uStringList.h"
#include "metadata/uQvProvider.h"
#include "upgrade/uUpdateMgr.h"

namespace qv {

namespace {

// Keeps the material check's message for the run's answer.
class TRunHost : public TUpgradeHost {
 public:
  void Step() override {}
  void SetStatus(const std::string&) override {}
  void ShowMessage(const std::string& text) override { message = text; }
  std::string message;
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

void ImportDefaultStructures(TQvProvider& qvp, const std::string& folder) {
  TStringList files;
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file(ec) && !name.empty() && name[0] != '.') names.push_back(name);
  }
  if (ec) throw QvException("Cannot read " + folder + ": " + ec.message());
  if (names.empty()) return;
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
  import.DoImportDiff();
}

TUpgradeRunResult RunUpgrade(const TUpgradeRunSettings& settings) {
  TUpgradeRunResult result;
  TDBManager dbm;
  dbm.conXML = std::make_unique<pugi::xml_document>();
  if (settings.entry) dbm.conXML->reset(*settings.entry);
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

  auto finish = [&] {
    result.dbMilliseconds = g.dbtimetaken;
    result.trace = g.DoDebug.tracefile.Items();
    for (const std::string& line : result.trace)
      if (line.rfind("Firing SQL ", 0) == 0 && line.find(" <error> ") != std::string::npos)
        ++result.failedStatements;
  };
  result.message = Refusal(LowerCase(dbm.Connection->DbType));
  if (!result.message.empty()) return result;

  TQvProvider qvp(&dbm);
  result.projectVersion = ProjectVersion(qvp);
  g.appverno = result.projectVersion;
  g.exeverno = settings.programVersion;

  TRunHost host;
  TupdateMgr engine(&qvp);
  engine.host = &host;
  if (!engine.CheckforPatches()) {
    result.message = host.message;
    finish();
    return result;
  }
  engine.execUpdate();
  engine.RunPatches = [&](const std::string& file) {
    RunPatchScript(qvp, file, result.scriptStatements);
  };
  engine.ImportVerDefStructures = [&](const std::string& folder) {
    ImportDefaultStructures(qvp, folder);
  };
  engine.ExecutePatchFilesList();
  engine.ExecuteStructImport();
  // Recorded last: a run that did not reach this point is repeated in full.
  if (TGeneralFunctions::GetNumericVerNo(result.projectVersion) <
      TGeneralFunctions::GetNumericVerNo(settings.programVersion))
    RecordVersion(qvp, settings.programVersion);
  result.completed = true;
  finish();
  return result;
}

}  // namespace qv
