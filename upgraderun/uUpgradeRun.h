// The administration host's upgrade run: connects a project (without taking
// a connect number: an empty project has none to give), checks the upgrade
// material under the services' folder, runs the upgrade steps, runs each
// patch script statement by statement, imports each default-structure folder,
// fills the form mirrors a step could not fill yet, clears the project's
// cached structure files and records the program's version as the project's
// "appverno". A stage that did not do all its work (a step that failed, a
// script statement that failed, a default structure the import refused)
// ends the run there without the version: the next run does it again, and
// the steps that copy or convert data resume where an ended run left them.
// Oracle, MS SQL Server, MySQL and MariaDB projects only. One run per call,
// on the caller's thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

namespace qv {

class TQvProvider;
class TUpgradeHost;

struct TUpgradeRunSettings {
  // The project's connection entry (its document element), as the server's
  // connections file holds it.
  std::shared_ptr<const pugi::xml_document> entry;
  std::string project;         // the entry's name
  std::string startPath;       // the services' folder, holding QvpDefStructs/
  std::string programVersion;  // the program's version (gf.exeverno)
  // Shown the engine's progress and status lines, and told how many steps
  // to expect (borrowed, optional). The material check's message goes to
  // the result, not here.
  TUpgradeHost* host = nullptr;
  // Called once the run goes ahead (the project connected, its engine one
  // the upgrade serves, no other run on it), before its first step; optional.
  std::function<void()> started;
  // Sees every statement a step hands to the database, before it runs; optional.
  std::function<void(const std::string&)> onStatement;
};

struct TUpgradeRunResult {
  // The steps, scripts and structure imports did all their work and the
  // version is recorded.
  bool completed = false;
  // Why the run stopped ("" when it completed): before its first step, or
  // after a stage (the steps, the patch scripts, the default structures)
  // that did not do all its work, naming each failure.
  std::string message;
  // What did not do its work, one line each ("step prodidupdate: ...",
  // "patch script ...: 2 statements failed", "default structure ... was not
  // imported"); the version is then left where it was.
  std::vector<std::string> failures;
  // What the operator should know of the steps' work (old custom views left
  // in tmp_qvcustomviews), one line each.
  std::vector<std::string> notes;
  std::string projectVersion;  // "appverno" before the run ("" for none)
  int scriptStatements = 0;    // patch-script statements run
  int failedStatements = 0;    // of those, and of the steps' traced statements, that failed
  int dbMilliseconds = 0;      // the database time of the run's statements
  std::vector<std::string> trace;
};

// One run on a project at a time: a second one while the first runs is
// refused (QvException), before its first step. Raises QvException when the
// project cannot be connected or read.
TUpgradeRunResult RunUpgrade(const TUpgradeRunSettings& settings);

// Where a project stands, read without changing anything.
struct TUpgradeStatus {
  std::string projectVersion;  // "appverno" ("" for none)
  std::string dbType;          // the connection's engine ("mariadb", "postgre", ...)
  // Why the upgrade does not run on this engine ("" when it does).
  std::string refusal;
  // A registered step lies above the project's version (the login's test).
  bool due = false;
};
// Connects the project as RunUpgrade does and reads its version; raises
// QvException when the project cannot be connected or read.
TUpgradeStatus ReadUpgradeStatus(const TUpgradeRunSettings& settings);

// Runs the statements of one script file (split at ";" and DELIMITER marks)
// on the provider's connection, one by one; a failing statement is traced
// ("Firing SQL <s> <error> <message>") and the next one follows. Answers how
// many failed; adds the statements run to `run`. Raises when the file cannot
// be read.
int RunPatchScript(TQvProvider& qvp, const std::string& file, int& run);
// Imports the definition files of one folder (its plain files, in name
// order; hidden ones skipped) through the structure import's batch import,
// whose log lines go to the trace. Nothing when the folder holds none.
// Answers the files the import refused, as it lists them ("2. sales.trn"),
// each with the import's reason; raises when the folder cannot be read.
struct TRefusedStructure {
  std::string file, reason;
  bool operator==(const TRefusedStructure&) const = default;
};
std::vector<TRefusedStructure> ImportDefaultStructures(TQvProvider& qvp, const std::string& folder);

}  // namespace qv
