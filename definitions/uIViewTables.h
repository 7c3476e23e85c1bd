// TIViewTables: the mirror of a report definition into the report definition
// tables (IVIEWMAIN, IVIEWCOLS, IVIEWSUBTOTALS, IVIEWBUTTONS, IVIEWCOMPS,
// IVIEWPARAMS, IVIEWSQL, IVIEWHYPLINK, IVIEWHYPPARVAL), one row per property
// group, so that database procedures and SQL tools can read a report without
// parsing XML. Every statement runs on the provider's current connection
// inside whatever transaction the caller holds; nothing here starts, commits
// or rolls one back. A failing unit (one row, one node, one table step) is
// logged and the next unit follows; on PostgreSQL each unit runs under a
// savepoint so that its failure leaves the caller's transaction usable.
// Values reach the tables as bound values; the names in the row conditions
// are quoted literals. The call's service (gf.CallService) picks the form and
// report services' shorter rows. One call's object, used on its thread; not
// copyable.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "definitions/uMirrorLog.h"

namespace qv {

class TQvProvider;
class TXDS;
class TGeneralFunctions;

class TIViewTables {
 public:
  // Keeps the provider (borrowed; it outlives the mirror) and makes the work
  // datasets on its manager's current connection; opens the mirror's log
  // file while the call traces (a failure to open it goes to ErrorMsg).
  // Raises as TDBManager::GetXDS does without a connection.
  explicit TIViewTables(TQvProvider* qvp);
  ~TIViewTables();
  TIViewTables(const TIViewTables&) = delete;
  TIViewTables& operator=(const TIViewTables&) = delete;

  // The document element of the definition to mirror; set by the caller,
  // whose document must outlive the call that uses it.
  pugi::xml_node enode;
  // Progress: called with "Storing Values to <name>(IView) tables" before
  // each report of UpdateIViewTables; may be empty.
  std::function<void(const std::string&)> pnlBtm;
  // The current report's name (root attribute "name"), the key of every row.
  std::string iname;
  // The last failure of the main-table step, of UpdateIViewTables or of
  // opening the log file.
  std::string ErrorMsg;

  // Mirrors the definition of enode: clears ErrorMsg, deletes the report's
  // rows (IVIEWCOMPS excepted, which is updated in place), then writes the
  // main, column, sub-total, button (with its component row), parameter,
  // SQL and hyperlink rows. A definition without "comps" writes no button or
  // component row. Failing units are logged; the rest is written.
  void InsertIntoIViewTables();
  // Deletes every row of report iname from the eight deleted tables; a
  // failing statement is logged and the next one runs. Once all ran,
  // raises "<statement>: refused by the database" for each refused one,
  // "; "-separated, the database's messages in the detail; a table that is
  // not there has no rows to delete and is no failure.
  void DeleteRecordsInIviewTables();
  // Rewrites only the main, column and parameter rows of the report of
  // enode; the other tables stay as they are. ErrorMsg is not cleared.
  void UpdateIviewTablesAtRun();
  // Mirrors every report stored in "iviews", in the order of its distinct
  // names; a report whose steps fail is logged, kept in ErrorMsg, and the
  // next one follows.
  void UpdateIViewTables();

  // The mirror's log file (for the operator and the tests).
  const TMirrorLog& Log() const { return *log_; }

 private:
  enum class TVariant { Action, Form, Report };
  using TUnit = std::function<void()>;

  // ---- Writers, one per table (the unit each catches is its row or node)
  void InsertIntoIViewMainTable();
  void InsertIntoIViewColsTable();
  void InsertIntoIviewSubTotalsTable();
  void InsertIntoIviewButtonsTable();
  void InsertIntoIviewCompsTable(pugi::xml_node comps);
  void InsertIntoIviewParamsTable();
  void InsertIntoIviewSqlTable();
  void InsertIntoIviewHyperlinksTable();
  void InsertIntoIviewHypParValTable(const std::string& reportName, const std::string& hypName,
                                     pugi::xml_node hyperlink);
  // The eight deletes of DeleteRecordsInIviewTables, refused ones into
  // `refused` when it is given.
  void DeleteReportRows(std::vector<std::string>* refused);
  // The deletes of the tables named, under `label`; each
  // refused statement (but on a missing table) joins `refused` as
  // "<statement>: <message>" when it is given.
  void DeleteRows(std::initializer_list<const char*> tables, const char* label,
                  std::vector<std::string>* refused = nullptr);
  void ReadRootNames();

  // ---- Rows
  // Runs one unit whose rows go through `ds` (cxds when null) with a fresh
  // pending row; false when it raised, the failure reported under `label`.
  // Units nest: the outer unit's dataset is current again afterwards.
  bool Unit(const char* label, const TUnit& work, std::string* failure = nullptr,
            TXDS* ds = nullptr);
  // One column of the pending row; an "n" value that does not read as a
  // number fails the row before any statement.
  void Column(const char* column, const std::string& value, const char* letter);
  // Stores the pending row with AddOrEdit on `table` under `where`, under a
  // savepoint on PostgreSQL; raises the database's failure.
  void Store(const char* table, const std::string& where);
  // Runs one statement through the provider, under a savepoint likewise.
  void Execute(const std::string& sql);
  // `text` as a quoted literal of the connection's engine.
  std::string Quoted(const std::string& text) const;
  // Reports a caught failure: error log, trace and log file.
  void Report(const char* label, const std::string& message);

  TGeneralFunctions& gf() const;

  TQvProvider* qvpro;
  std::unique_ptr<TXDS> cxds;
  std::unique_ptr<TXDS> Sxds;
  std::unique_ptr<TXDS> ixds;
  std::string icaption;
  std::string errorstr;
  std::unique_ptr<pugi::xml_document> qvml;
  std::unique_ptr<TMirrorLog> log_;
  TVariant variant_ = TVariant::Action;
  TXDS* rowds_ = nullptr;  // the dataset of the unit being written
};

}  // namespace qv
