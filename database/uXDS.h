// TXDS: the dataset facade through which every query and statement of a call
// runs, on one named connection (TConnection) with the call's state
// (TGeneralFunctions). It holds the statement text with its ":name"
// parameters (TXParam), the buffered rows of the last query with a current
// row read through TXField, and one pending row write (Append/Edit, Submit,
// Post). Not safe for concurrent use: one call owns it and its connection.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/uDateTime.h"
#include "foundation/uStringList.h"
#include "platform/sql/SqlConnection.h"
#include "platform/sql/SqlResult.h"
#include "platform/sql/SqlTypes.h"

namespace qv {

class TGeneralFunctions;
struct TConnection;
class TXDS;

// The failure of every member that needs a connection and has none.
inline constexpr const char* kNoConnectionMessage =
    "Database connection not established. Please varify connection parameters and DB "
    "connectivity";

// The text stream of the memo and blob members (whole values in memory).
using TStringStream = std::stringstream;

// One ":name" parameter of a statement. Unbound until a value is set; an
// unbound parameter fails the statement that uses it.
class TXParam {
 public:
  explicit TXParam(std::string name) : name_(std::move(name)) {}

  const std::string& Name() const { return name_; }  // lower case, without ":"
  bool Bound() const { return bound_; }
  bool IsNull() const { return !value_.has_value(); }
  qv::sql::ParamType DataType() const { return type_; }

  // The bound value as text; "" when unbound or null.
  std::string AsString() const { return value_.value_or(""); }
  void SetAsString(std::string value);
  // Binds a number given as plain decimal text ("-12.5").
  void SetAsNumber(std::string value);
  void SetAsFloat(double value);
  void SetAsDateTime(TDateTime value);
  void SetAsBlob(std::string bytes);
  void SetNull(qv::sql::ParamType type = qv::sql::ParamType::Text);
  void Clear();  // unbound again

 private:
  friend class TXDS;
  std::string name_;
  qv::sql::ParamType type_ = qv::sql::ParamType::Text;
  std::optional<std::string> value_;
  bool bound_ = false;
};

// One column of a dataset's result, read at the dataset's current row. Valid
// while its dataset stays open on the same result.
class TXField {
 public:
  TXField(const TXDS* owner, size_t index) : owner_(owner), index_(index) {}

  const std::string& FieldName() const;
  qv::sql::FieldKind DataType() const;
  const qv::sql::Column& Column() const;
  size_t Index() const { return index_; }

  bool IsNull() const;
  // The value as text; "" for null and when there is no current row.
  std::string AsString() const;
  std::string GetAsString() const { return AsString(); }
  // The value as a number; 0 when empty or not a number.
  int64_t AsInteger() const;
  double AsFloat() const;
  // The value as a date-time; 0 when empty or not a date.
  TDateTime AsDateTime() const;
  // The value as a variant: nothing for null, else its text.
  std::optional<std::string> value() const;
  // Appends the raw bytes of the value (blob or text) to `stream`.
  void SaveToStream(std::ostream& stream) const;

 private:
  const TXDS* owner_;
  size_t index_;
};

class TXDS {
 public:
  // A dataset named SName on connection c with the call's state gfun (both
  // borrowed; they outlive the dataset). Raises QvException "Database
  // connection not established. Please varify connection parameters and DB
  // connectivity" when c or its back-end is missing.
  TXDS(std::string SName, TConnection* c, TGeneralFunctions* gfun);
  // The same for a connection found established when the dataset's name was
  // taken (TLaterXDS): not looked at again.
  struct TCheckedBefore {};
  TXDS(std::string SName, TConnection* c, TGeneralFunctions* gfun, TCheckedBefore);
  ~TXDS();
  TXDS(const TXDS&) = delete;
  TXDS& operator=(const TXDS&) = delete;

  std::string Name;
  TConnection* Connection() const { return connection_; }
  TGeneralFunctions& gf() const { return *gf_; }

  // ---- Statement text and parameters

  // Sets the statement the next open or execsql runs and rebuilds the
  // parameter list from its ":name" markers: each name once, in order of first
  // appearance, every occurrence bound with that one value. A name the
  // previous text had keeps its value; new names start unbound. Setting the
  // same text again changes nothing.
  void SetSqlText(std::string sql);
  const std::string& GetSqlText() const { return sql_; }
  // The statement text as a list of lines.
  TStringList GetSQL() const;
  // The parameter names in order (also kept in ParamNames).
  const std::vector<std::string>& GetParamNames();
  std::vector<std::string> ParamNames;
  size_t ParamCount() const { return params_.size(); }
  // The named parameter (any case); raises SqlError naming it when the text
  // has no such parameter.
  TXParam& parambyname(std::string_view name);
  TXParam& ParamAt(size_t index);
  // Binds parameter ParamNo (from 0) by the type letter: "n"/"N" a number (an
  // empty or unreadable value binds 0, the latter traced); "d"/"D" a
  // date-time read in the process's date format (an unreadable value is
  // traced and binds 01/01/1900); any other letter the text as it is. Raises
  // QvException for a number past the parameter list.
  void AssignParam(int ParamNo, std::string_view ParamValue, std::string_view ParamType);
  // Binds the parameters from the first one on from `values`, typed by the
  // letters of `types` ("c" text, "n" number, any other letter a date). An
  // empty value ends the binding; later parameters stay unbound.
  void AssignParams(const std::vector<std::string>& values, std::string_view types);
  // Binds each given parameter by name (names not in the text are ignored).
  void AssignParams(const qv::sql::Params& params);
  // The same, the given values moved in.
  void AssignParams(qv::sql::Params&& params);
  void ClearParams();  // every parameter unbound
  // The bound parameters as the driver takes them.
  qv::sql::Params BoundParams() const;
  // The read open sends: this dataset's text with its bound values.
  qv::sql::Statement Read() const { return {sql_, BoundParams()}; }

  // ---- Running

  // Runs the query and keeps its rows; the dataset stands on the first row.
  // gf.sql_query becomes "dbx query : " (or "ado query : ") and the text, with
  // " $ Open Error msg : " and the message appended when it fails;
  // gf.sqltimetaken its milliseconds, which gf.dbtimetaken sums.
  // A database failure is traced, logged ("\uXDS\open - ") and raised as
  // SqlError with the server's message. A lost connection is re-opened; outside
  // service mode and outside a transaction the query is then run again, unless
  // gf.RaiseErrOnDBReconnect asks to raise.
  void open();
  // Sends this dataset's read (its text and bound values as open sends them)
  // with the connection's next query, in its round trip, where the driver
  // can: open, when it is the connection's next statement, then takes its
  // rows, or sends it again, failing as it would have. A read only.
  void SendAhead() const;
  // Runs a statement without rows, with the same query record, timing, logging
  // ("\uXDS\execsql - ") and reconnection as open. Answers the rows affected.
  int64_t execsql();
  // Runs `sql` as one raw command on the dataset's connection: its ":" and
  // "@" are not read as parameters and nothing is bound (procedure bodies);
  // the dataset's own text and parameters stay. The same query record,
  // timing, logging ("\uXDS\exectext - ") and reconnection as execsql.
  int64_t ExecText(const std::string& sql);
  // Runs the statement under a savepoint when its connection is PostgreSQL
  // inside a transaction, so that its failure leaves the transaction usable.
  // Answers false (and the message in `error` when given) on failure.
  bool TryExecSql(std::string* error = nullptr);
  // Closes the rows (harmless when closed); the text, the parameters and a
  // pending row write stay.
  void close();
  bool Active() const { return rows_ != nullptr; }
  bool GetActive() const { return Active(); }

  // ---- The client dataset

  // Switching it on keeps it on for the rest of the dataset's life. The rows
  // are always held in memory here, so it changes no behaviour; callers that
  // set it keep their meaning.
  void SetBuffered(bool on);
  bool buffered() const { return buffered_; }
  // The client dataset: this facade itself (it holds the buffered rows);
  // switches buffered on.
  TXDS& CDS();

  // ---- Rows

  void first();
  void next();
  // For a reader that goes through the rows once, front to back: frees the
  // rows before the current one (see sql::Result::ReleaseRowsBefore).
  // Nothing while a filter is on.
  void ReleasePassedRows();
  void previous();
  void last();
  bool eof() const;
  bool bof() const;
  // True when no row is current (closed, empty, or filtered to nothing).
  bool isempty() const;
  // Rows of the open result (those the filter lets through); 0 when closed.
  size_t RecordCount() const;
  size_t FieldCount() const;
  // The column named `name` (any case). fieldbyname raises QvException
  // "Field '<name>' not found" when there is none; findfield answers nothing.
  TXField fieldbyname(std::string_view name) const;
  TXField FieldByName(std::string_view name) const { return fieldbyname(name); }
  std::optional<TXField> findfield(std::string_view name) const;
  std::optional<TXField> FindField(std::string_view name) const { return findfield(name); }
  TXField Fields(size_t index) const;
  // Moves to the first row whose column reads as `value`, letter case ignored
  // (two columns: both must match). Not found leaves the row unchanged.
  bool Locate(std::string_view field, std::string_view value);
  bool Locate(std::string_view field1, std::string_view value1, std::string_view field2,
              std::string_view value2);
  // An in-memory filter over the fetched rows: conditions "column = 'text'"
  // or "column <> 'text'" joined by " and ". It applies while Filtered is on.
  void SetFilter(std::string text);
  const std::string& Filter() const { return filter_; }
  void SetFilterCaseInsensitive(bool on);
  void SetFiltered(bool on);
  bool Filtered() const { return filtered_; }

  // The result itself (the caller borrows it); nothing when closed.
  const qv::sql::Result* Result() const { return rows_.get(); }
  // Holds `rows` (fetched elsewhere) in place of the current result, standing
  // on the first row (through the filter when it is on); nothing closes it.
  // The connection, statement text and parameters stay as they were.
  void SetData(std::unique_ptr<qv::sql::Result> rows);
  // Hands the result over to the caller and closes; null when closed.
  std::unique_ptr<qv::sql::Result> TakeData();

  // ---- Pending row writes

  // Starts a pending insert into `table` (ClearEdit first).
  void Append(std::string table);
  // Starts a pending update of the rows of `table` matching `where`, whose
  // ":name" parameters take `whereParams`.
  void Edit(std::string table, std::string where, qv::sql::Params whereParams = {});
  // Records one column value of the pending write; name and type letter are
  // lower-cased, and a column given again keeps its place and takes the later
  // value and type. Nothing reaches the database.
  void Submit(std::string_view FieldName, std::string_view FieldValue, std::string_view DataType);
  // Writes the pending row with one statement, every value bound: "n" as a
  // number (the local decimal separator read as ".", empty as 0), "c" as text
  // (empty as null), "d" as a date-time read in the process's date format
  // (empty as null), "t"/"i" as long text / bytes. Calls BeforePost first (its
  // exception stops the write). Then forgets the pending row; a failure raises
  // the database's error and keeps it.
  void Post();
  std::function<void(TXDS&)> BeforePost;
  // While on, the inserts Post writes (on PostgreSQL and the MySQL family)
  // wait, and those of one table with the same columns go as one statement
  // of many rows: when another table's row or a row of other columns comes,
  // before an update or a delete of this dataset, and when switched off.
  // Switching off with `send` false drops the waiting rows (after a failure
  // that ends the work). Elsewhere every insert goes at once.
  void BatchInserts(bool on, bool send = true);
  // Forgets the pending columns, values, type letters, flags, table and condition.
  void ClearEdit();
  const std::string& GetTable() const { return editTable_; }
  // Writes the submitted columns at once: an update of the rows matching
  // `where` when one exists, else an insert of one row into `table`.
  void AddOrEdit(std::string table, std::string where, qv::sql::Params whereParams = {});
  // True when `table` has a row matching `where`.
  bool FindRecord(std::string_view table, std::string_view where,
                  const qv::sql::Params& whereParams = {});
  // Deletes the rows of `table` matching `where`. A failure a retry can cure
  // (lost connection, deadlock, serialization failure) is logged
  // ("\uXDS\DeleteRecord - ") and tried again, three tries in all; any other
  // failure, or the last, raises. Answers the rows deleted.
  int64_t DeleteRecord(std::string_view table, std::string_view where,
                       const qv::sql::Params& whereParams = {});

  // ---- Long values and procedures

  // Writes the whole text of `stm` into column fname of the rows matching
  // where (as bytes when isblob) with one statement; no matching row is no
  // error. On PostgreSQL inside a transaction it runs under a savepoint that
  // is rolled back before the failure is raised again.
  void WriteStream(std::string_view fname, std::string_view table, std::string_view where,
                   std::istream& stm, bool isblob, const qv::sql::Params& whereParams = {});
  // Runs the stored procedure spName (upper-cased) with the "~"-separated
  // input values in parameter order; answers "name=value~" for each
  // comma-separated name of outvars, the output parameters named by them
  // (MS SQL's with or without "@"): PostgreSQL reads a function's OUT
  // columns, MySQL session variables, MS SQL a select in the same batch,
  // Oracle output parameters of an anonymous block. On PostgreSQL inside a
  // transaction it runs under a savepoint. Failures are traced and raised;
  // Access has no procedures and raises.
  std::string StoredProcExec(std::string_view spName, std::string_view invars,
                             std::string_view outvars);

 private:
  friend class TXField;
  struct PendingColumn {
    std::string name;   // lower case
    std::string value;
    // The type's first letter, lower case ('?': none given); `oneLetter`:
    // the type is that letter alone, as those that bind other than as text are.
    char letter = '?';
    bool oneLetter = false;
  };
  template <class Given>
  void AssignEach(Given& params);
  const qv::sql::Result& rows() const;
  size_t CurrentRow() const;
  bool HasCurrentRow() const;
  // Runs `run` (the statement `sql`) with timing, logging and the
  // reconnection rules of open.
  // Taken as it is, not wrapped: every statement passes through here.
  template <class Run>
  void Guarded(const char* what, const std::string& sql, Run&& run);
  std::unique_ptr<qv::sql::Result> RunQuery(const char* what, const std::string& sql,
                                            const qv::sql::Params& params);
  int64_t RunExecute(const char* what, const std::string& sql, const qv::sql::Params& params);
  void ApplyFilter();
  void WritePending(bool asInsert);
  // The waiting rows of BatchInserts, sent as one statement.
  void SendInserts();

  TConnection* connection_;
  TGeneralFunctions* gf_;
  std::string sql_;
  std::vector<std::unique_ptr<TXParam>> params_;
  std::unique_ptr<qv::sql::Result> rows_;
  std::vector<size_t> visible_;  // row numbers the filter lets through
  size_t position_ = 0;           // index into visible_ while filtered
  bool buffered_ = false;
  std::string filter_;
  bool filterNoCase_ = false;
  bool filtered_ = false;

  std::vector<PendingColumn> pending_;
  std::string editTable_;
  std::string editWhere_;
  qv::sql::Params editParams_;
  bool inserting_ = false;
  bool editing_ = false;

  // Rows of one insert statement waiting while BatchInserts is on.
  struct TInsertBatch {
    std::string table, names, types;  // the row's shape: columns and type letters
    std::string columns;              // as the statement lists them
    std::string values;                 // "(...), (...)"
    qv::sql::Params params;
    size_t rows = 0;
  };
  bool batching_ = false;
  TInsertBatch batch_;
};

}  // namespace qv
