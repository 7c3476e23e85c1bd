// DDL script lines and their runner. A line is "<Command>=<arg><<<>>><arg>...":
// the command is the text before the first "=", the arguments follow,
// separated by "<<<>>>" (the last one runs to the end of the line, so it may
// hold "=" and the separator). The seven commands are CreateField, EditField,
// DeleteFields, AddConstraint, CreateTable, DropTable and Query; a line with
// another command (letter case counts) or without "=" is skipped.
//
// TDiffScriptRunner carries the lines out through the metadata provider's
// schema primitives. It borrows the provider; one runner serves one call's
// thread. Not copyable.
#pragma once

#include <string>
#include <vector>

#include "base/uStrUtils.h"

namespace qv {

class TQvProvider;
class TStringList;

// The separator between the arguments of a script line.
inline constexpr char kScriptArgSeparator[] = "<<<>>>";

// Where a line belongs when schema statements commit at once: creations
// (and changes) first, then row statements inside the form's transaction,
// removals last, so that the schema always holds what the stored
// definition names.
enum class TScriptStage { Creation, Rows, Removal };
// CreateField, EditField, AddConstraint and CreateTable are creations;
// DropTable and DeleteFields removals; a Query by its statement: insert,
// update and delete are rows, drop and "alter ... drop" removals, any other
// a creation. A line of no command counts as rows (it is skipped).
TScriptStage StageOfScriptLine(const std::string& line);

// A line that failed, whole, and the failure's message.
struct TFailedScriptLine {
  std::string Line;
  std::string Message;
};

class TDiffScriptRunner {
 public:
  explicit TDiffScriptRunner(TQvProvider* Qvpro);
  TDiffScriptRunner(const TDiffScriptRunner&) = delete;
  TDiffScriptRunner& operator=(const TDiffScriptRunner&) = delete;

  // Runs the LogSQLScript lines of every record of `records` (pointers to
  // diff records with Transid, SType and LogSQLScript) whose Transid equals
  // transid without regard to case and whose SType equals stype exactly, in
  // list order. Answers the failed lines of all of them, in running order.
  // Raises only the conversion error of a width or decimals that is not a
  // whole number, which ends the run.
  template <class Records>
  std::vector<TFailedScriptLine> RunDiffScript(const Records& records, const std::string& transid,
                                               const std::string& stype) {
    std::vector<TFailedScriptLine> failed;
    for (const auto& record : records) {
      if (!record || !SameText(record->Transid, transid) || record->SType != stype) continue;
      if (!record->LogSQLScript) continue;
      for (TFailedScriptLine& f : RunLines(*record->LogSQLScript)) failed.push_back(std::move(f));
    }
    return failed;
  }

  // Runs the lines first to last. A failing line is traced ("Script line
  // failed: <line> - <message>") and the next one runs; the failures are
  // answered in order. Inside an open transaction each line runs under a
  // savepoint, so that a failed one leaves the transaction usable.
  std::vector<TFailedScriptLine> RunLines(const TStringList& lines);
  std::vector<TFailedScriptLine> RunLines(const std::vector<std::string>& lines);

  // Runs one line split at its first "=": "" when it ran (or the command is
  // none of the seven), else the failure's message.
  std::string RunScriptLine(const std::string& command, const std::string& arguments);
  // CreateField and EditField: table, column, type letter, width, decimals.
  // A width or decimals that is not a whole number raises.
  std::string RunFieldCommand(const std::string& command, const std::string& arguments);
  // Table, then the column (DeleteFields), the constraint text
  // (AddConstraint) or the column list (CreateTable): everything after the
  // first separator.
  std::string RunDeleteFields(const std::string& arguments);
  std::string RunAddConstraint(const std::string& arguments);
  std::string RunCreateTable(const std::string& arguments);
  // The whole argument is the table, or the statement.
  std::string RunDropTable(const std::string& argument);
  std::string RunQuery(const std::string& argument);

 private:
  void RunLine(const std::string& line, std::vector<TFailedScriptLine>& failed);

  TQvProvider* Qvpro;  // borrowed
};

}  // namespace qv
