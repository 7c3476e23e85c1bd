// MySQL and MariaDB over MariaDB Connector/C: the text protocol for
// statements without parameters, prepared statements for those with them.
// Rows stream from the server (no second buffer in the client library).
#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>
#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sql/SqlDrivers.h"
#include "platform/sql/SqlParams.h"
#include "platform/sql/SqlRowStream.h"

namespace qv::sql {
namespace {

// The character set number of columns that hold raw bytes. BLOB and TEXT, or VARBINARY and
// VARCHAR, share their type codes, so DescribeColumn tells them apart by this number.
constexpr unsigned kBinaryCharset = 63;
// Caps the first buffer of a prepared statement's column: one that declares 200 bytes gets 201, a
// LONGTEXT gets 257 and grows in MyStatementRows::Read when a longer value comes.
constexpr unsigned long kFirstBufferSize = 256;

// How a column's raw value becomes the result's text.
enum class Conversion { Plain, DateTime, Bit };

// MariaDB 10.11 went down (signal 11, freeing the statement's temporary
// table) on prepared reads of information_schema while other sessions made
// and dropped tables: such a read goes as text, its values quoted into it.
bool ReadsCatalogue(const std::string& sql) {
  static const std::string name = "information_schema";
  // The name sought is in lower case already, so just the statement's letters are lowered. A
  // mention inside a literal matches too, which at most sends that statement as text.
  return std::search(sql.begin(), sql.end(), name.begin(), name.end(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         }) != sql.end();
}

// A plain decimal number, as a Number parameter's value is given.
bool PlainNumber(const std::string& text) {
  // An empty text reads the string's terminator here, finds no digits and gives false. "-12.50"
  // passes; "1e5", "1.2.3" and "." do not, so such a value is not put into a statement unquoted.
  size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
  bool digits = false, point = false;
  for (; i < text.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(text[i]))) digits = true;
    else if (text[i] == '.' && !point) point = true;
    else return false;
  }
  return digits;
}

bool IsLostConnection(unsigned error) {
  return error == CR_SERVER_GONE_ERROR || error == CR_SERVER_LOST || error == ER_CONNECTION_KILLED ||
         error == CR_CONNECTION_ERROR;
}

Column DescribeColumn(const MYSQL_FIELD& f, Conversion* conversion) {
  Column c;
  c.name = f.name;
  c.nativeType = f.type;
  c.scale = static_cast<int>(f.decimals);
  *conversion = Conversion::Plain;
  const bool binary = f.charsetnr == kBinaryCharset;
  switch (f.type) {
    case MYSQL_TYPE_TINY:
      c.kind = f.length == 1 ? FieldKind::Boolean : FieldKind::Numeric;
      c.size = static_cast<int>(f.length);
      break;
    case MYSQL_TYPE_BIT:
      c.kind = f.length == 1 ? FieldKind::Boolean : FieldKind::Numeric;
      c.size = static_cast<int>(f.length);
      *conversion = Conversion::Bit;
      break;
    case MYSQL_TYPE_DECIMAL: case MYSQL_TYPE_NEWDECIMAL:
      // A signed DECIMAL(10,2) has a display length of 12, less one for the sign and one for the
      // point: size 10. An unsigned DECIMAL(10,0) has 10 and loses nothing.
      c.kind = FieldKind::Numeric;
      // The display length counts the sign and the decimal point.
      c.size = static_cast<int>(f.length) - ((f.flags & UNSIGNED_FLAG) ? 0 : 1) - (f.decimals > 0 ? 1 : 0);
      break;
    case MYSQL_TYPE_SHORT: case MYSQL_TYPE_LONG: case MYSQL_TYPE_LONGLONG: case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_FLOAT: case MYSQL_TYPE_DOUBLE: case MYSQL_TYPE_YEAR:
      c.kind = FieldKind::Numeric;
      c.size = static_cast<int>(f.length);
      // 31 says the engine keeps no fixed decimals (a float or a double).
      c.freeScale = f.decimals >= 31;
      c.scale = c.freeScale ? 0 : c.scale;
      break;
    case MYSQL_TYPE_DATE: case MYSQL_TYPE_NEWDATE: case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP: case MYSQL_TYPE_TIME:
      c.kind = FieldKind::DateTime;
      *conversion = Conversion::DateTime;
      break;
    case MYSQL_TYPE_TINY_BLOB: case MYSQL_TYPE_MEDIUM_BLOB: case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
      c.kind = binary ? FieldKind::Blob : FieldKind::Memo;
      break;
    case MYSQL_TYPE_JSON: c.kind = FieldKind::Memo; break;
    case MYSQL_TYPE_GEOMETRY: c.kind = FieldKind::Blob; break;
    default: {
      // A column of type NULL, as from "select null", can carry the binary character set without
      // holding bytes, so it stays Character.
      c.kind = binary && f.type != MYSQL_TYPE_NULL ? FieldKind::Blob : FieldKind::Character;
      const MARIADB_CHARSET_INFO* cs = mariadb_get_charset_by_nr(f.charsetnr);
      unsigned perChar = cs && cs->char_maxlen > 0 ? cs->char_maxlen : 1;
      // The length is in bytes at the widest character: VARCHAR(50) in utf8mb4 comes as 200 and is
      // divided by 4. An unknown character set counts one byte a character.
      c.size = static_cast<int>(f.length / perChar);
      break;
    }
  }
  return c;
}

void AppendConverted(Conversion conversion, const char* data, unsigned long length, Result* out) {
  switch (conversion) {
    case Conversion::Plain:
      out->AppendValue(std::string_view(data, length));
      return;
    case Conversion::DateTime: {
      // Most values have no fraction of seconds to trim.
      if (!std::memchr(data, '.', length)) {
        out->AppendValue(std::string_view(data, length));
        return;
      }
      std::string text(data, length);
      TrimDateTimeFraction(&text);
      out->AppendValue(std::move(text));
      return;
    }
    case Conversion::Bit: {
      // BIT values arrive as big-endian bytes.
      unsigned long long value = 0;
      // The bytes 0x01 0x02 give 1, then 1 << 8 | 2 = 258, added as the text "258".
      for (unsigned long i = 0; i < length; ++i) value = value << 8 | static_cast<unsigned char>(data[i]);
      out->AppendValue(std::to_string(value));
      return;
    }
  }
}

class MyConnection;

// A result set of the server, with its columns' conversions.
class MyRows : public RowStream {
 protected:
  void Describe(MYSQL_FIELD* fields, unsigned count) {
    columns_.reserve(count);
    conversions_.resize(count);
    for (unsigned i = 0; i < count; ++i) columns_.push_back(DescribeColumn(fields[i], &conversions_[i]));
  }
  std::vector<Conversion> conversions_;
};

// One server session, which can stream one result set at a time. Statements of the callers and of
// the transaction methods go through Open, which picks the protocol; their failures go through
// Fail, which throws and marks the connection lost when the error says so. A lost connection keeps
// its handle until Disconnect and counts as lost until the next Connect.
class MyConnection : public Connection {
 public:
  ~MyConnection() override { Disconnect(); }

  Engine engine() const override { return Engine::MySql; }

  void Connect(const ConnectionSpec& spec) override {
    Disconnect();
    static std::once_flag libraryReady;
    // mysql_library_init must not run in two threads at once, and mysql_init would call it by
    // itself, so the first Connect of the process does it before a handle is made.
    std::call_once(libraryReady, [] { mysql_library_init(0, nullptr, nullptr); });
    mysql_ = mysql_init(nullptr);
    if (!mysql_) throw SqlError("out of memory while connecting");
    unsigned timeout = spec.connectTimeoutSeconds > 0 ? spec.connectTimeoutSeconds : 0;
    mysql_optionsv(mysql_, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    mysql_optionsv(mysql_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    const bool viaSocket = !spec.socket.empty();
    // With a socket path the host is passed as null, so the client uses the local socket. An empty
    // database is passed as null, and the session starts without one.
    if (!mysql_real_connect(mysql_, viaSocket ? nullptr : spec.host.c_str(), spec.user.c_str(),
                            spec.password.c_str(), spec.database.empty() ? nullptr : spec.database.c_str(),
                            static_cast<unsigned>(spec.port), viaSocket ? spec.socket.c_str() : nullptr, 0)) {
      // The message and the state live in the handle, so they are taken before Disconnect closes
      // it. The password is handed over to be kept out of the text that is stored and thrown.
      lastError_ = WithoutSecret(mysql_error(mysql_), spec.password);
      std::string state = mysql_sqlstate(mysql_);
      Disconnect();
      throw SqlError(lastError_, state);
    }
    lost_ = false;
    inTransaction_ = false;
    lastError_.clear();
    database_ = spec.database;
    // The base class has the socket's number from here until Disconnect replaces it with -1, which
    // happens before mysql_close frees the number for reuse.
    SetInterruptible(static_cast<int>(mysql_get_socket(mysql_)));
    if (spec.caseInsensitiveNames) RefuseCaseSensitiveNames();
  }

  // Raises (and disconnects) when the server keeps table names in the case
  // they were written in.
  void RefuseCaseSensitiveNames() {
    // "0" alone is refused: with 1 and 2 the server compares names without regard to case. No row
    // leaves `value` empty, which passes. A failing query disconnects too, so Connect leaves no
    // connection behind when it throws.
    std::string value;
    try {
      std::unique_ptr<Result> rows = Query("select @@lower_case_table_names", {});
      if (rows->RecordCount() > 0) {
        rows->First();
        value = rows->Text(0);
      }
    } catch (...) {
      Disconnect();
      throw;
    }
    if (value != "0") return;
    Disconnect();
    throw SqlError(
        "The MySQL/MariaDB server runs with lower_case_table_names=0, but the services name tables in more than "
        "one letter case: set lower_case_table_names=1 under [mysqld] in the server's configuration and start it "
        "again (MySQL 8 takes it only when its data folder is made)",
        kServerSettingState);
  }

  void Disconnect() override {
    SetInterruptible(-1);
    if (mysql_) mysql_close(mysql_);
    mysql_ = nullptr;
    inTransaction_ = false;
  }

  bool IsConnected() const override { return mysql_ && !lost_; }

  bool Ping() override {
    if (!mysql_) return false;
    if (mysql_ping(mysql_) == 0) return true;
    if (IsLostConnection(mysql_errno(mysql_))) MarkLost();
    return false;
  }

  bool ResetSession() override {
    if (!IsConnected()) return false;
    lastError_.clear();
    // The reset keeps the current database: "use" of one call would reach
    // the next. Without a database of its own there is none to go back to.
    if (database_.empty()) return false;
    // Two trips: the reset, which rolls back an open transaction and drops session variables and
    // temporary tables, then the return to the database of Connect, which "use" may have left.
    CountRoundTrip();
    CountRoundTrip();
    if (mysql_reset_connection(mysql_) != 0 || mysql_select_db(mysql_, database_.c_str()) != 0) {
      if (IsLostConnection(mysql_errno(mysql_))) MarkLost();
      return false;
    }
    inTransaction_ = false;
    return true;
  }

  bool StillOpen() const override {
    if (!IsConnected()) return false;
    // An idle connection has nothing to read. Waiting input means that the server has closed it or
    // sent something unasked, so poll must report 0, at once and without a round trip. This
    // presumes that no rows are still streaming.
    pollfd idle{static_cast<int>(mysql_get_socket(mysql_)), POLLIN, 0};
    return poll(&idle, 1, 0) == 0;
  }

  int64_t Execute(const std::string& sql, const Params& params) override {
    int64_t affected = 0;
    // Made before the rows, so its destructor runs after they are gone: the statements it sends
    // need a connection with no result left to read.
    const TransactionKeeper keeper(*this);
    // Rows of a statement run for its effect are read and dropped, batch by batch.
    if (std::unique_ptr<MyRows> rows = Open(sql, params, &affected)) {
      // A fresh batch for every pass keeps at most 1024 rows in memory. `affected` stays 0 for a
      // statement that returned rows.
      for (Result batch(rows->columns()); rows->Read(&batch, 1024) > 0;) batch = Result(rows->columns());
    }
    return affected;
  }

  int64_t ExecuteText(const std::string& sql) override {
    int64_t affected = 0;
    const TransactionKeeper keeper(*this);
    if (std::unique_ptr<MyRows> rows = Open(sql, {}, &affected, /*raw=*/true)) {
      for (Result batch(rows->columns()); rows->Read(&batch, 1024) > 0;) batch = Result(rows->columns());
    }
    return affected;
  }

  std::unique_ptr<Result> Query(const std::string& sql, const Params& params) override {
    int64_t affected = 0;
    return ReadAll(Open(sql, params, &affected));
  }

  std::unique_ptr<Cursor> OpenCursor(const std::string& sql, const Params& params) override {
    int64_t affected = 0;
    return StreamCursor(Open(sql, params, &affected));
  }

  void Begin() override {
    // MySQL commits the open transaction on a second "start transaction" without an error, so it
    // is refused here. The flag is set after the statement has succeeded.
    if (inTransaction_) throw SqlError("a transaction is open already");
    Run("start transaction");
    inTransaction_ = true;
  }
  void Commit() override {
    // Cleared before the statement is sent, so a commit that throws does not leave the object
    // claiming an open transaction; Rollback does the same.
    inTransaction_ = false;
    Run("commit");
  }
  void Rollback() override {
    inTransaction_ = false;
    Run("rollback");
  }
  bool InTransaction() const override { return inTransaction_ && IsConnected(); }

  std::string LastError() const override { return lastError_; }

  // Throws the statement's last error, or the connection's when the
  // statement holds none (the client library leaves a failure that came
  // with the connection, not the statement, there).
  [[noreturn]] void Fail(MYSQL_STMT* stmt = nullptr) {
    if (stmt && mysql_stmt_errno(stmt) == 0) stmt = nullptr;
    const unsigned error = stmt ? mysql_stmt_errno(stmt) : mysql_errno(mysql_);
    lastError_ = stmt ? mysql_stmt_error(stmt) : mysql_error(mysql_);
    std::string state = stmt ? mysql_stmt_sqlstate(stmt) : mysql_sqlstate(mysql_);
    if (error == 0) {
      // Neither says why: the failure is the client library's own.
      lastError_ = "the database client failed without an error of the server";
      state = "HY000";
    }
    // SQLSTATE class 08 is the standard's group of connection errors and adds to the list of
    // numbers. The flag travels in the exception as well, which tells the caller of a lost
    // connection.
    const bool lost = IsLostConnection(error) || state.rfind("08", 0) == 0;
    if (lost) MarkLost();
    throw SqlError(lastError_, state, lost);
  }

  bool ReadTextSettings(TextSettings& out) override {
    if (!mysql_) return false;
    std::string mode;
    std::unique_ptr<Result> rows = Query("select @@session.sql_mode", {});
    if (rows->RecordCount() > 0) {
      rows->First();
      // Commas at both ends let a whole name be sought, be it first, last or between:
      // ",ANSI_QUOTES," is found in ",ANSI_QUOTES,STRICT_TRANS_TABLES,". An empty mode gives ",,",
      // in which neither name is found.
      mode = "," + rows->Text(0) + ",";
    }
    // The server shows a combined mode (ANSI) with the modes it stands for.
    out.backslashEscapes = mode.find(",NO_BACKSLASH_ESCAPES,") == std::string::npos;
    out.ansiQuotes = mode.find(",ANSI_QUOTES,") != std::string::npos;
    const char* info = mysql_get_server_info(mysql_);
    out.mariaDb = info && std::strstr(info, "MariaDB") != nullptr;
    out.version = mysql_get_server_version(mysql_);
    return true;
  }

  MYSQL* handle() { return mysql_; }

 private:
  void MarkLost() {
    // The handle stays open, so its error can still be read and Disconnect can close it.
    lost_ = true;
    inTransaction_ = false;
  }

  // A schema statement commits the open transaction first, whether it
  // succeeds or fails: a new one takes over after it, so that the work that
  // follows still commits or rolls back as one.
  struct TransactionKeeper {
    MyConnection& c;
    // Exceptions already in flight when the statement starts are counted, so the destructor can
    // tell a failure of this statement from an earlier one still being handled.
    const int failuresBefore = std::uncaught_exceptions();
    explicit TransactionKeeper(MyConnection& connection) : c(connection) {}
    ~TransactionKeeper() {
      if (!c.inTransaction_ || !c.IsConnected()) return;
      // An error answer carries no status: a statement that does nothing
      // brings the server's.
      if (std::uncaught_exceptions() > failuresBefore && !Run("do 0")) return;
      if (c.mysql_->server_status & SERVER_STATUS_IN_TRANS) return;
      Run("start transaction");
    }
    bool Run(const char* statement) const {
      CountRoundTrip();
      if (mysql_real_query(c.mysql_, statement, std::strlen(statement)) == 0) return true;
      if (IsLostConnection(mysql_errno(c.mysql_))) c.MarkLost();
      return false;
    }
  };

  void Run(const std::string& sql) {
    int64_t affected = 0;
    if (Open(sql, {}, &affected)) throw SqlError("the statement returned rows: " + sql);
  }

  // Runs `sql`; returns its rows, or nullptr and `*affected` when it has none.
  // `raw` sends the text as written, its ":name" markers unread.
  std::unique_ptr<MyRows> Open(const std::string& sql, const Params& params, int64_t* affected,
                               bool raw = false);

  MYSQL* mysql_ = nullptr;
  std::string database_;  // the one connected to
  bool lost_ = false;
  bool inTransaction_ = false;
  std::string lastError_;
};

// The text protocol's rows.
class MyTextRows : public MyRows {
 public:
  // Takes over `res`, which the destructor frees. `owner` is borrowed and must outlive the rows,
  // since errors are read from it and thrown by it.
  MyTextRows(MyConnection* owner, MYSQL_RES* res) : owner_(owner), res_(res) {
    Describe(mysql_fetch_fields(res), mysql_num_fields(res));
  }
  // For a streamed result this also reads off and drops the rows left, without which the
  // connection would refuse the next statement.
  ~MyTextRows() override { mysql_free_result(res_); }

  size_t Read(Result* out, size_t maxRows) override {
    const size_t cols = columns_.size();
    size_t count = 0;
    while (count < maxRows) {
      MYSQL_ROW row = mysql_fetch_row(res_);
      if (!row) {
        // mysql_fetch_row gives null both at the end and on a failure halfway; the connection's
        // error number tells them apart.
        if (mysql_errno(owner_->handle()) != 0) owner_->Fail();
        break;
      }
      const unsigned long* lengths = mysql_fetch_lengths(res_);
      for (size_t c = 0; c < cols; ++c) {
        if (!row[c]) {
          out->AppendNull();
        } else {
          AppendConverted(conversions_[c], row[c], lengths[c], out);
        }
      }
      ++count;
    }
    return count;
  }

 private:
  MyConnection* owner_;
  MYSQL_RES* res_;
};

// A prepared statement's rows: every column is fetched as text into a buffer
// that grows when a value does not fit.
class MyStatementRows : public MyRows {
 public:
  // Takes over `stmt`, and `meta`, which is freed last because `fields` points into it. slots_
  // gets its final size before Bind stores addresses of its elements; resizing it later would
  // leave binds_ pointing at freed memory.
  MyStatementRows(MyConnection* owner, MYSQL_STMT* stmt, MYSQL_RES* meta) : owner_(owner), stmt_(stmt) {
    const unsigned count = mysql_num_fields(meta);
    Describe(mysql_fetch_fields(meta), count);
    MYSQL_FIELD* fields = mysql_fetch_fields(meta);
    slots_.resize(count);
    binds_.assign(count, MYSQL_BIND{});
    for (unsigned i = 0; i < count; ++i) {
      slots_[i].buffer.resize(std::min<unsigned long>(fields[i].length, kFirstBufferSize) + 1);
      Bind(i);
    }
    mysql_free_result(meta);
  }
  ~MyStatementRows() override { mysql_stmt_close(stmt_); }

  // Binds the buffers; apart from the constructor so that a failure leaves an
  // object whose destructor closes the statement.
  void Start() {
    if (mysql_stmt_bind_result(stmt_, binds_.data())) owner_->Fail(stmt_);
  }

  size_t Read(Result* out, size_t maxRows) override {
    size_t count = 0;
    while (count < maxRows) {
      // A value longer than its buffer makes this return MYSQL_DATA_TRUNCATED, which is neither of
      // the two cases below: the row goes on, and the long column is fetched again.
      int status = mysql_stmt_fetch(stmt_);
      if (status == MYSQL_NO_DATA) break;
      if (status == 1) owner_->Fail(stmt_);
      bool grown = false;
      for (size_t c = 0; c < slots_.size(); ++c) {
        Slot& slot = slots_[c];
        if (slot.isNull) {
          out->AppendNull();
          continue;
        }
        // `length` is the value's full length even when the value was cut. A 300-byte value in a
        // 257-byte buffer makes it grow to 301, be bound at its new address and be fetched whole
        // from offset 0. The buffer keeps that size for later rows.
        if (slot.length >= slot.buffer.size()) {
          slot.buffer.resize(slot.length + 1);
          Bind(c);
          if (mysql_stmt_fetch_column(stmt_, &binds_[c], static_cast<unsigned>(c), 0)) owner_->Fail(stmt_);
          grown = true;
        }
        AppendConverted(conversions_[c], slot.buffer.data(), slot.length, out);
      }
      // The client library works on its own copy of the binds, taken when they were set. Without
      // this the next fetch would write into the buffers that the resize freed.
      if (grown && mysql_stmt_bind_result(stmt_, binds_.data())) owner_->Fail(stmt_);
      ++count;
    }
    return count;
  }

 private:
  struct Slot {
    std::vector<char> buffer;
    unsigned long length = 0;
    my_bool isNull = 0;
    my_bool error = 0;
  };

  void Bind(size_t i) {
    MYSQL_BIND& b = binds_[i];
    // Pointers and lengths are set anew, because resizing a buffer may have moved it.
    // MYSQL_TYPE_STRING makes the client turn numbers and dates into text, which AppendConverted
    // expects.
    b = MYSQL_BIND{};
    b.buffer_type = MYSQL_TYPE_STRING;
    b.buffer = slots_[i].buffer.data();
    b.buffer_length = slots_[i].buffer.size();
    b.length = &slots_[i].length;
    b.is_null = &slots_[i].isNull;
    b.error = &slots_[i].error;
  }

  MyConnection* owner_;
  MYSQL_STMT* stmt_;
  std::vector<Slot> slots_;
  std::vector<MYSQL_BIND> binds_;
};

std::unique_ptr<MyRows> MyConnection::Open(const std::string& sql, const Params& params, int64_t* affected,
                                           bool raw) {
  if (!mysql_) throw SqlError("not connected", "08003", true);
  PositionalStatement statement = raw ? PositionalStatement{sql, {}} : ToPositional(sql, Engine::MySql, params);
  // The function below turns a value into SQL text or declines with nullopt. When no inlined text
  // comes back, the statement stays as it is and is prepared.
  if (!statement.values.empty() && ReadsCatalogue(statement.sql)) {
    std::optional<std::string> text = InlinedMySqlText(statement, [this](const Param& p) -> std::optional<std::string> {
      if (!p.value) return std::string("NULL");
      if (p.type == ParamType::Number) return PlainNumber(*p.value) ? std::optional<std::string>(*p.value) : std::nullopt;
      if (p.type != ParamType::Text) return std::nullopt;
      // Room for the opening quote, two bytes for each byte of the value and the terminator that
      // the escaping writes. For "it's" that is 11; n is 5, the text is cut to 6 with its opening
      // quote, and the closing one follows.
      std::string quoted(p.value->size() * 2 + 3, '\0');
      quoted[0] = '\'';
      const unsigned long n = mysql_real_escape_string(mysql_, quoted.data() + 1, p.value->data(), p.value->size());
      quoted.resize(n + 1);
      return quoted + "'";
    });
    if (text) statement = PositionalStatement{std::move(*text), {}};
  }
  if (statement.values.empty()) {
    CountRoundTrip();
    if (mysql_real_query(mysql_, statement.sql.data(), statement.sql.size())) Fail();
    if (mysql_field_count(mysql_) == 0) {
      *affected = static_cast<int64_t>(mysql_affected_rows(mysql_));
      return nullptr;
    }
    // The rows are not gathered in the client: MyTextRows reads them one by one. Until they are
    // read or freed, the connection takes no other statement.
    MYSQL_RES* res = mysql_use_result(mysql_);
    if (!res) Fail();
    return std::make_unique<MyTextRows>(this, res);
  }

  MYSQL_STMT* stmt = mysql_stmt_init(mysql_);
  if (!stmt) Fail();
  // Closes the statement on each way out, the throwing ones included, until MyStatementRows takes
  // it over. Fail has read the statement's error by the time the unwinding closes it.
  std::unique_ptr<MYSQL_STMT, decltype(&mysql_stmt_close)> guard(stmt, &mysql_stmt_close);
  CountRoundTrip();
  if (mysql_stmt_prepare(stmt, statement.sql.data(), statement.sql.size())) Fail(stmt);

  const size_t n = statement.values.size();
  std::vector<MYSQL_BIND> binds(n, MYSQL_BIND{});
  // lengths and times have their final size from the start, since the binds keep pointers to their
  // elements, as to the caller's own values, until mysql_stmt_execute has sent them.
  std::vector<unsigned long> lengths(n);
  std::vector<MYSQL_TIME> times(n, MYSQL_TIME{});
  for (size_t i = 0; i < n; ++i) {
    const Param& p = *statement.values[i];
    MYSQL_BIND& b = binds[i];
    if (!p.value) {
      b.buffer_type = MYSQL_TYPE_NULL;
      continue;
    }
    if (p.type == ParamType::DateTime) {
      DateTimeParts parts = DateTimeOf(p);
      MYSQL_TIME& t = times[i];
      t.year = parts.year; t.month = parts.month; t.day = parts.day;
      t.hour = parts.hour; t.minute = parts.minute; t.second = parts.second;
      t.second_part = parts.microsecond;
      t.time_type = !parts.hasTime ? MYSQL_TIMESTAMP_DATE : !parts.hasDate ? MYSQL_TIMESTAMP_TIME
                                                                           : MYSQL_TIMESTAMP_DATETIME;
      b.buffer_type = !parts.hasTime ? MYSQL_TYPE_DATE : !parts.hasDate ? MYSQL_TYPE_TIME : MYSQL_TYPE_DATETIME;
      b.buffer = &t;
      b.buffer_length = sizeof t;
      continue;
    }
    // NEWDECIMAL carries the number as its decimal text, so no digit is lost on the way through a
    // double.
    b.buffer_type = p.type == ParamType::Number ? MYSQL_TYPE_NEWDECIMAL
                  : p.type == ParamType::Blob ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
    b.buffer = const_cast<char*>(p.value->data());
    lengths[i] = p.value->size();
    b.buffer_length = lengths[i];
    b.length = &lengths[i];
  }
  if (mysql_stmt_bind_param(stmt, binds.data())) Fail(stmt);
  CountRoundTrip();
  if (mysql_stmt_execute(stmt)) Fail(stmt);
  MYSQL_RES* meta = mysql_stmt_result_metadata(stmt);
  if (!meta) {
    // Missing metadata is normal for a statement without rows; the error number tells that from a
    // failure.
    if (mysql_stmt_errno(stmt)) Fail(stmt);
    *affected = static_cast<int64_t>(mysql_stmt_affected_rows(stmt));
    return nullptr;
  }
  auto rows = std::make_unique<MyStatementRows>(this, guard.release(), meta);
  rows->Start();
  return rows;
}

}  // namespace

std::unique_ptr<Connection> NewMyConnection() { return std::make_unique<MyConnection>(); }

}  // namespace qv::sql
