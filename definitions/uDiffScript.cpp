// The DDL script runner: each line through the provider's primitive of its
// command, each failure traced and answered.
#include "definitions/uDiffScript.h"

#include <exception>
#include <functional>

#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uStringList.h"
#include "metadata/uQvProvider.h"

namespace qv {

namespace {

// The text before the first separator; the separator and that text leave `rest`.
std::string TakeArgument(std::string& rest) {
  const size_t at = rest.find(kScriptArgSeparator);
  if (at == std::string::npos) {
    std::string whole = std::move(rest);
    rest.clear();
    return whole;
  }
  std::string first = rest.substr(0, at);
  rest.erase(0, at + sizeof(kScriptArgSeparator) - 1);
  return first;
}

// The writers always write plain decimal integers; anything else stops the run.
int WholeNumber(const std::string& text, const char* what) {
  size_t used = 0;
  int value = 0;
  try {
    value = std::stoi(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (text.empty() || used != text.size())
    throw QvException("'" + text + "' is not a valid integer value (" + what + ")");
  return value;
}

}  // namespace

TDiffScriptRunner::TDiffScriptRunner(TQvProvider* Qvpro) : Qvpro(Qvpro) {}

TScriptStage StageOfScriptLine(const std::string& line) {
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return TScriptStage::Rows;
  const std::string command = line.substr(0, eq);
  if (command == "CreateField" || command == "EditField" || command == "AddConstraint" || command == "CreateTable")
    return TScriptStage::Creation;
  if (command == "DropTable" || command == "DeleteFields") return TScriptStage::Removal;
  if (command != "Query") return TScriptStage::Rows;
  const std::string sql = LowerCase(Trim(line.substr(eq + 1)));
  auto starts = [&sql](const char* word) { return sql.rfind(word, 0) == 0; };
  if (starts("insert") || starts("update") || starts("delete")) return TScriptStage::Rows;
  if (starts("drop") || (starts("alter") && sql.find(" drop ") != std::string::npos)) return TScriptStage::Removal;
  return TScriptStage::Creation;
}

std::vector<TFailedScriptLine> TDiffScriptRunner::RunLines(const TStringList& lines) {
  return RunLines(lines.Items());
}

std::vector<TFailedScriptLine> TDiffScriptRunner::RunLines(const std::vector<std::string>& lines) {
  std::vector<TFailedScriptLine> failed;
  for (const std::string& line : lines) RunLine(line, failed);
  return failed;
}

void TDiffScriptRunner::RunLine(const std::string& line, std::vector<TFailedScriptLine>& failed) {
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return;
  const std::string message = RunScriptLine(line.substr(0, eq), line.substr(eq + 1));
  if (message.empty()) return;
  Qvpro->dbm->gf.DoDebug.Msg("Script line failed: " + line + " - " + message);
  failed.push_back({line, message});
}

std::string TDiffScriptRunner::RunScriptLine(const std::string& command, const std::string& arguments) {
  if (command == "CreateField" || command == "EditField") return RunFieldCommand(command, arguments);
  if (command == "DeleteFields") return RunDeleteFields(arguments);
  if (command == "AddConstraint") return RunAddConstraint(arguments);
  if (command == "CreateTable") return RunCreateTable(arguments);
  if (command == "DropTable") return RunDropTable(arguments);
  if (command == "Query") return RunQuery(arguments);
  return "";
}

namespace {

// Runs one primitive under a savepoint of an open transaction: its message
// (what it raised, else what it left in ErrorStr), "" when it ran.
std::string Guarded(TQvProvider& provider, const std::function<std::string()>& primitive) {
  provider.ErrorStr.clear();
  std::string message;
  std::string raised;
  if (!provider.dbm->TryUnderSavepoint([&] { message = primitive(); }, &raised)) return raised;
  if (message.empty()) message = provider.ErrorStr;
  return message;
}

}  // namespace

std::string TDiffScriptRunner::RunFieldCommand(const std::string& command, const std::string& arguments) {
  std::string rest = arguments;
  const std::string table = TakeArgument(rest);
  const std::string column = TakeArgument(rest);
  const std::string type = TakeArgument(rest);
  const int width = WholeNumber(TakeArgument(rest), "width");
  const int decimals = WholeNumber(rest, "decimals");
  return Guarded(*Qvpro, [&] {
    if (command == "CreateField") {
      Qvpro->CreateField(table, column, type, width, decimals);
      return std::string();
    }
    const std::string answer = Qvpro->EditField(table, column, type, width, decimals);
    return answer.empty() || Qvpro->ErrorStr.empty() ? answer : answer + " " + Qvpro->ErrorStr;
  });
}

std::string TDiffScriptRunner::RunDeleteFields(const std::string& arguments) {
  std::string rest = arguments;
  const std::string table = TakeArgument(rest);
  return Guarded(*Qvpro, [&] {
    Qvpro->Deletefields(table, rest);
    return std::string();
  });
}

std::string TDiffScriptRunner::RunAddConstraint(const std::string& arguments) {
  std::string rest = arguments;
  const std::string table = TakeArgument(rest);
  return Guarded(*Qvpro, [&] {
    Qvpro->AddConstraint(table, rest);
    return std::string();
  });
}

std::string TDiffScriptRunner::RunCreateTable(const std::string& arguments) {
  std::string rest = arguments;
  const std::string table = TakeArgument(rest);
  return Guarded(*Qvpro, [&] {
    Qvpro->CreateTable(table, rest);
    return std::string();
  });
}

std::string TDiffScriptRunner::RunDropTable(const std::string& argument) {
  return Guarded(*Qvpro, [&] {
    Qvpro->DropTable(argument);
    return std::string();
  });
}

std::string TDiffScriptRunner::RunQuery(const std::string& argument) {
  return Guarded(*Qvpro, [&] {
    Qvpro->ExecSQL(argument, "", "", false);
    return std::string();
  });
}

}  // namespace qv
