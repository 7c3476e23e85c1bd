// TupdateMgr: the upgrade material beside the program: the patch scripts and
// default-structure folders a project needs, found under the services'
// folder and handed to the host's two events.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "upgrade/uUpdateMgr.h"

namespace qv {

namespace {

// The folder of an engine's material under QvpDefStructs/; "" for an
// engine that has none.
std::string EngineFolder(const std::string& type) {
  if (type == "oracle") return "Oracle";
  if (type == "mysql" || type == "mariadb") return "MySQL";
  if (type == "ms sql") return "MS SQL";
  return "";
}

}  // namespace

bool TupdateMgr::CheckforPatches() {
  // A second check starts afresh, so that the runners hand each entry once.
  ImpStructFolders.Clear();
  PatchFiles.Clear();
  TGeneralFunctions& g = gf();
  const double A = TGeneralFunctions::GetNumericVerNo(g.appverno);
  const double B = TGeneralFunctions::GetNumericVerNo(g.exeverno);
  const double C = TGeneralFunctions::GetNumericVerNo(g.fileverno);
  if (A >= B) return true;

  const std::string type = LowerCase(g.RemoteLogin ? g.remotedbType : qvp->dbm->Connection->DbType);
  // Every name resolves under the services' folder, also for an engine
  // without material of its own.
  std::string base = g.StartPath;
  if (!base.empty() && base.back() != '/') base += '/';
  const std::string engine = EngineFolder(type);
  if (!engine.empty()) base += "QvpDefStructs/" + engine + "/";
  auto needed = [&](const std::string& version) {
    const double D = TGeneralFunctions::GetNumericVerNo(version);
    return D >= C && D > A;
  };
  std::string missing;
  std::error_code ec;
  StepProgress();
  for (const std::string& version : ImpStructList.Items()) {
    if (!needed(version)) continue;
    Trace(">> Updating version " + version);
    StepProgress();
    const std::string name = type + "_ImpStruct_" + version + "/";
    if (std::filesystem::is_directory(base + name, ec))
      ImpStructFolders.Add(base + name);
    else
      missing += "\r" + name;
  }
  const std::string scripts = base + "Patches/ScriptsForUpgrade/";
  if (!std::filesystem::exists(base + "Patches/ScriptsForUpgrade", ec))
    std::filesystem::create_directory(base + "Patches/ScriptsForUpgrade", ec);
  StepProgress();
  for (const std::string& version : patchlist.Items()) {
    if (!needed(version)) continue;
    Trace(">> Updating version " + version);
    StepProgress();
    const std::string name = type + "_UpgradeScripts_" + version + ".sql";
    if (std::filesystem::is_regular_file(scripts + name, ec))
      PatchFiles.Add(scripts + name);
    else
      missing += "\r" + name;
  }
  if (missing.empty()) return true;
  if (host)
    host->ShowMessage("Following files are missing under " + scripts + "\r" + missing +
                      "\r\rPlease place the files to continue the process.");
  return false;
}

void TupdateMgr::ExecutePatchFilesList() {
  if (!RunPatches) return;
  const std::vector<std::string> files = PatchFiles.Items();
  for (const std::string& file : files) RunPatches(file);
}

void TupdateMgr::ExecuteStructImport() {
  if (!ImportVerDefStructures) return;
  const std::vector<std::string> folders = ImpStructFolders.Items();
  for (const std::string& folder : folders) ImportVerDefStructures(folder);
}

}  // namespace qv
