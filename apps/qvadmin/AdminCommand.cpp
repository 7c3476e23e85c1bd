#include "apps/qvadmin/AdminCommand.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include <pugixml.hpp>

#include "apps/qvadmin/UpgradeProgress.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "upgrade/uUpdateMgrVerDetails.h"
#include "upgraderun/uUpgradeRun.h"

namespace qv::admin {

namespace {

struct TCommandLine {
  std::string command;
  std::string servicesDir;
  std::string project;
  std::string traceFile;
  bool help = false;
};

// Reads the command line; raises QvException with what is wrong.
TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  TCommandLine line;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::optional<std::string> value;
    if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
      value = arg.substr(arg.find('=') + 1);
      arg = arg.substr(0, arg.find('='));
    }
    auto take = [&]() -> std::string {
      if (value) return *value;
      if (i + 1 >= args.size()) throw QvException(arg + " needs a value");
      return args[++i];
    };
    if (arg == "--help" || arg == "-h") {
      line.help = true;
    } else if (arg == "--services-dir") {
      line.servicesDir = take();
    } else if (arg == "--trace" && line.command == "upgrade") {
      line.traceFile = take();
    } else if (arg.rfind("-", 0) == 0) {
      throw QvException("unknown option " + arg);
    } else if (line.command.empty()) {
      if (arg != "upgrade" && arg != "version") throw QvException("unknown command " + arg);
      line.command = arg;
    } else if (line.project.empty()) {
      line.project = arg;
    } else {
      throw QvException("one project only, not also " + arg);
    }
  }
  if (line.help) return line;
  if (line.command.empty()) throw QvException("no command");
  if (line.servicesDir.empty()) throw QvException("no --services-dir");
  if (line.project.empty()) throw QvException("no project");
  return line;
}

// The project's entry of the services folder's qvapps.xml, as its own document.
std::shared_ptr<const pugi::xml_document> ProjectEntry(const std::string& folder, const std::string& project) {
  const std::string file = (std::filesystem::path(folder) / "qvapps.xml").string();
  pugi::xml_document apps;
  const pugi::xml_parse_result read = apps.load_file(file.c_str());
  if (!read) throw QvException("cannot read " + file + ": " + read.description());
  const pugi::xml_node entry = TGeneralFunctions::FindNode(apps.document_element(), Trim(project));
  if (!entry) throw QvException("no project " + project + " in " + file);
  auto copy = std::make_shared<pugi::xml_document>();
  copy->append_copy(entry);
  return copy;
}

std::string ProgramVersion() {
  TGeneralFunctions g;
  g.GetVersion(TGeneralFunctions::GetRealExeName());
  return g.exeverno;
}

// The engine's messages part their lines with carriage returns, which a
// terminal would print over each other.
std::string Lines(std::string text) {
  for (char& c : text)
    if (c == '\r') c = '\n';
  return text;
}

std::string Shown(const std::string& version) { return version.empty() ? "none recorded" : version; }

// Writes the run's trace into `trace` and closes it: false when the file
// did not take it whole.
bool WriteTrace(std::ofstream& trace, const std::vector<std::string>& lines) {
  for (const std::string& text : lines) trace << text << "\n";
  trace.close();  // flushes: a full disk shows here
  return !trace.fail();
}

int Upgrade(const TCommandLine& line, const TUpgradeRunSettings& base, std::ostream& out, std::ostream& err,
            bool terminal) {
  // A trace that cannot be written is found before anything runs.
  std::ofstream trace;
  if (!line.traceFile.empty()) {
    trace.open(line.traceFile, std::ios::trunc);
    if (!trace) {
      err << "qvadmin: cannot write the trace to " << line.traceFile << ": " << std::strerror(errno) << "\n";
      return 1;
    }
  }
  TUpgradeRunSettings settings = base;
  TUpgradeProgress progress(out, terminal);
  settings.host = &progress;
  // Said once the run goes ahead: a refused project is told on standard error only.
  settings.started = [&] {
    out << "Upgrading project " << settings.project << " to version " << settings.programVersion << "\n"
        << std::flush;
  };
  TUpgradeRunResult result;
  try {
    result = RunUpgrade(settings);
  } catch (...) {
    progress.Finish(false);  // the failure's line below the bar
    throw;
  }
  progress.Finish(result.completed);
  bool traced = true;
  if (trace.is_open()) {
    errno = 0;
    traced = WriteTrace(trace, result.trace);
    if (!traced)
      err << "qvadmin: cannot write the trace to " << line.traceFile
          << (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()) << "\n";
  }
  // What the steps left for the operator to see to, whatever the outcome.
  for (const std::string& note : result.notes) out << Lines(note) << "\n";
  if (!result.completed) {
    err << "qvadmin: " << Lines(result.message) << "\n";
    return 1;
  }
  if (TGeneralFunctions::GetNumericVerNo(result.projectVersion) >=
      TGeneralFunctions::GetNumericVerNo(settings.programVersion)) {
    out << "Project " << settings.project << " is at version " << result.projectVersion
        << " already: nothing to upgrade\n";
    return traced ? 0 : 1;
  }
  out << "Project " << settings.project << " is at version " << settings.programVersion << " (was "
      << Shown(result.projectVersion) << "): " << result.scriptStatements << " patch-script statements run, "
      << result.failedStatements << " statements failed";
  // Steps on tables a project does not have fail and are passed over.
  if (result.failedStatements > 0 && traced)
    out << (line.traceFile.empty() ? " (--trace FILE lists them)" : " (listed in " + line.traceFile + ")");
  out << "\n";
  return traced ? 0 : 1;
}

int Version(const TUpgradeRunSettings& settings, std::ostream& out) {
  const TUpgradeStatus status = ReadUpgradeStatus(settings);
  out << "project " << settings.project << ": version " << Shown(status.projectVersion) << "\n"
      << "program: version " << settings.programVersion << "\n";
  if (!status.refusal.empty())
    out << "upgrade: not run for this project: " << status.refusal << "\n";
  else
    out << "upgrade: " << (status.due ? "due (qvadmin upgrade)" : "not due") << "\n";
  return 0;
}

}  // namespace

std::string AdminUsage(const std::string& command) {
  const std::string upgrade =
      "qvadmin upgrade --services-dir DIR [--trace FILE] PROJECT\n"
      "  Brings project PROJECT of DIR/qvapps.xml to the program's version: the upgrade steps,\n"
      "  the patch scripts and the default structures of DIR/QvpDefStructs/<engine>/, then\n"
      "  the program's version recorded as the project's. MySQL, MariaDB, MS SQL and Oracle\n"
      "  projects; a PostgreSQL project takes the platform script instead. Safe to run again.\n"
      "  --trace FILE writes the run's trace (every statement that failed) into FILE.\n";
  const std::string version =
      "qvadmin version --services-dir DIR PROJECT\n"
      "  Prints the version of project PROJECT of DIR/qvapps.xml, the program's version and\n"
      "  whether an upgrade is due. Changes nothing.\n";
  if (command == "upgrade") return "usage: " + upgrade;
  if (command == "version") return "usage: " + version;
  return "usage: qvadmin COMMAND --services-dir DIR PROJECT\n\n" + upgrade + "\n" + version +
         "\nqvadmin COMMAND --help prints one command's usage. Exit status: 0 done, 1 refused or\n"
         "failed, 2 a command line qvadmin does not take.\n";
}

int RunAdminCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool terminal) {
  TCommandLine line;
  try {
    line = ParseCommandLine(args);
  } catch (const QvException& e) {
    err << "qvadmin: " << e.Message() << "\n" << AdminUsage();
    return 2;
  }
  if (line.help) {
    out << AdminUsage(line.command);
    return 0;
  }
  // The administration host judges a project by the fullest registry: the
  // one whose list reaches the newest version.
  SetThisDeliverable(TDeliverable::NexoAction);
  try {
    TUpgradeRunSettings settings;
    settings.entry = ProjectEntry(line.servicesDir, line.project);
    settings.project = settings.entry->document_element().name();
    settings.startPath = line.servicesDir;
    settings.programVersion = ProgramVersion();
    return line.command == "upgrade" ? Upgrade(line, settings, out, err, terminal) : Version(settings, out);
  } catch (const QvException& e) {
    err << "qvadmin: " << Lines(e.Message());
    if (!e.Detail().empty()) err << " (" << Lines(e.Detail()) << ")";
    err << "\n";
  } catch (const std::exception& e) {
    err << "qvadmin: " << e.what() << "\n";
  }
  return 1;
}

}  // namespace qv::admin
