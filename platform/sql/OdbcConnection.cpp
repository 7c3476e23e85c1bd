// ODBC over unixODBC, for engines reached through a system ODBC driver. Text
// travels as UTF-16 (the wide calls), so it does not depend on the driver's
// idea of the locale; dates come as ODBC's structs and are formatted here.
#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <string>
#include <vector>

#include "base/uStrUtils.h"
#include "platform/sql/SqlDrivers.h"
#include "platform/sql/SqlParams.h"
#include "platform/sql/SqlRowStream.h"

namespace qv::sql {
namespace {

using WideText = std::basic_string<SQLWCHAR>;

// Decodes UTF-8 into the 16-bit units of SQLWCHAR. The text is expected to be well formed; a
// sequence cut short at the end is made from the bytes that are there. The count reserved is an
// upper bound, since no sequence yields more units than it has bytes.
WideText ToWide(std::string_view text) {
  WideText out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // The mask keeps the payload bits of the first byte: 0xC3 0xA9 has one more byte, 0xC3 & 0x1F
    // = 3, then 3 << 6 | 0x29 = 0xE9.
    uint32_t code = extra ? c & (0x3F >> extra) : c;
    for (size_t k = 1; k <= extra && i + k < text.size(); ++k) {
      code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    i += extra + 1;
    if (code >= 0x10000) {
      // A code beyond 16 bits needs a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper
      // ten bits give 0xD83D and lower ten 0xDE00.
      code -= 0x10000;
      out.push_back(static_cast<SQLWCHAR>(0xD800 + (code >> 10)));
      out.push_back(static_cast<SQLWCHAR>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<SQLWCHAR>(code));
    }
  }
  return out;
}

// The way back from ToWide, adding to `out`. `length` counts units, and a zero unit is copied like
// another, so a caller that must stop at a terminator cuts the text first, as Open does with
// output values.
void AppendUtf8(const SQLWCHAR* text, size_t length, std::string* out) {
  out->reserve(out->size() + length);
  for (size_t i = 0; i < length; ++i) {
    uint32_t code = text[i];
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      // Joins a pair into one code and steps over its second half: 0xD83D 0xDE00 becomes 0x10000 +
      // 0xF400 + 0x200 = 0x1F600, which then takes four bytes.
      code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    if (code < 0x80) {
      out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out->push_back(static_cast<char>(0xC0 | code >> 6));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | code >> 12));
      out->push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | code >> 18));
      out->push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
}

std::string ToUtf8(const SQLWCHAR* text, size_t length) {
  std::string out;
  AppendUtf8(text, length, &out);
  return out;
}

bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

struct Diagnostic {
  std::string state;
  std::string message;
};

// Gathers what the last call left on `handle`: the state of the first record and the messages of
// the records, a line each. It must run before another call on the same handle, which would
// replace them, and before the handle is freed.
Diagnostic Diagnose(SQLSMALLINT type, SQLHANDLE handle) {
  Diagnostic d;
  SQLWCHAR state[6];
  SQLWCHAR text[1024];
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  for (SQLSMALLINT record = 1;
       Succeeded(SQLGetDiagRecW(type, handle, record, state, &native, text, 1024, &length)); ++record) {
    if (d.state.empty()) d.state = ToUtf8(state, 5);
    if (!d.message.empty()) d.message += '\n';
    // `length` is that of the full message even when the buffer held less, so it is cut to the
    // 1023 characters that fit beside the terminator.
    d.message += ToUtf8(text, std::min<SQLSMALLINT>(length, 1023));
  }
  if (d.message.empty()) d.message = "the ODBC driver reported a failure without a message";
  return d;
}

// The value of the "PWD"/"Password" key of an ODBC connection text.
std::string PasswordIn(const std::string& text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t eq = text.find('=', start);
    if (eq == std::string::npos) break;
    std::string key = text.substr(start, eq - start);
    while (!key.empty() && key.front() == ' ') key.erase(0, 1);
    size_t end;
    std::string value;
    // A braced value may hold semicolons, so its end is the brace, and the next key is sought
    // after that: in "DSN=x;PWD={a;b};UID=u" the password is "a;b". Without a closing brace the
    // value runs to the end of the text.
    if (eq + 1 < text.size() && text[eq + 1] == '{') {
      end = text.find('}', eq + 2);
      end = end == std::string::npos ? text.size() : end;
      value = text.substr(eq + 2, end - eq - 2);
      end = text.find(';', end);
    } else {
      end = text.find(';', eq);
      value = text.substr(eq + 1, (end == std::string::npos ? text.size() : end) - eq - 1);
    }
    if (SameText(key, "pwd") || SameText(key, "password")) return value;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return "";
}

// A ready connection text is used alone and the other settings are ignored. Otherwise empty ones
// are left out: database "shop", port 0, user "app" and password "a;b", with no host or options,
// give DSN=shop;UID=app;PWD={a;b};
std::string ConnectionText(const ConnectionSpec& spec) {
  if (!spec.odbcConnection.empty()) return spec.odbcConnection;
  std::string text;
  auto add = [&text](const std::string& key, const std::string& value) {
    if (!value.empty()) text += key + "=" + QuoteOdbcAttribute(value) + ";";
  };
  add("DSN", spec.database);
  add("Server", spec.host);
  add("Port", spec.port > 0 ? std::to_string(spec.port) : "");
  add("UID", spec.user);
  add("PWD", spec.password);
  for (const auto& [key, value] : spec.options) add(key, value);
  return text;
}

// How a column is read with SQLGetData.
enum class Reading { Wide, Bytes, Ascii, Timestamp, Date, Time };

Column DescribeColumn(SQLHSTMT stmt, SQLUSMALLINT index, Reading* reading) {
  SQLWCHAR name[256];
  SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
  SQLULEN size = 0;
  SQLDescribeColW(stmt, index, name, 256, &nameLength, &type, &size, &digits, &nullable);
  Column c;
  c.name = ToUtf8(name, std::min<SQLSMALLINT>(nameLength, 255));
  c.nativeType = type;
  // A size that an int cannot hold becomes 0 here, while the kind is still worked out from the
  // driver's own number.
  c.size = size > 0x7fffffff ? 0 : static_cast<int>(size);
  c.scale = digits;
  c.kind = OdbcColumnKind(type, size);
  c.freeScale = type == SQL_REAL || type == SQL_FLOAT || type == SQL_DOUBLE;
  switch (c.kind) {
    // Numbers are fetched as characters, so a DECIMAL of 38 digits arrives whole instead of being
    // rounded to a double.
    case FieldKind::Numeric: case FieldKind::Boolean: *reading = Reading::Ascii; break;
    case FieldKind::Blob: *reading = Reading::Bytes; break;
    case FieldKind::DateTime:
      *reading = type == SQL_TYPE_DATE || type == SQL_DATE   ? Reading::Date
                 : type == SQL_TYPE_TIME || type == SQL_TIME ? Reading::Time
                                                             : Reading::Timestamp;
      break;
    default: *reading = Reading::Wide; break;
  }
  return c;
}

// Freeing the handle also closes its cursor and drops unread rows, so letting go of a Statement is
// enough to end it.
struct StatementDeleter {
  void operator()(void* h) const { SQLFreeHandle(SQL_HANDLE_STMT, h); }
};
using Statement = std::unique_ptr<void, StatementDeleter>;

class OdbcConnection;

// Rows of an executed statement, fetched one by one.
class OdbcRows : public RowStream {
 public:
  // Takes over the executed statement with its `count` columns. `owner` is borrowed: it must
  // outlive the rows and stay connected while they are read.
  OdbcRows(OdbcConnection* owner, Statement stmt, SQLSMALLINT count);
  size_t Read(Result* out, size_t maxRows) override;

 private:
  void ReadValue(SQLUSMALLINT column, Reading reading, Result* out);
  // Reads a value of any length in chunks; false for NULL.
  template <typename Unit>
  bool ReadLong(SQLUSMALLINT column, SQLSMALLINT cType, std::vector<Unit>* buffer, size_t* length);

  OdbcConnection* owner_;
  Statement stmt_;
  std::vector<Reading> readings_;
  std::vector<SQLWCHAR> wide_;  // reused across values
  std::vector<char> bytes_;     // reused across values
};

// One ODBC connection with an environment handle of its own. SQL statements go through Open, which
// allocates a handle, binds, executes and either returns OdbcRows or closes the handle. Fail turns
// a handle's diagnostics into an SqlError and marks a dead connection lost, which it stays until
// the next Connect.
class OdbcConnection : public Connection {
 public:
  ~OdbcConnection() override { Disconnect(); }

  Engine engine() const override { return Engine::Odbc; }

  void Connect(const ConnectionSpec& spec) override {
    Disconnect();
    const std::string text = ConnectionText(spec);
    // The order is ODBC's own: the version must be set on the environment before a connection
    // handle can be allocated from it. On a failure Disconnect frees whichever of the two handles
    // exist.
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_)) ||
        !Succeeded(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) ||
        !Succeeded(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_))) {
      Disconnect();
      throw SqlError("the ODBC driver manager could not be set up");
    }
    const SQLULEN timeout = spec.connectTimeoutSeconds > 0 ? spec.connectTimeoutSeconds : 0;
    // The login timeout counts for the connect call, so it is set before that; 0 means to wait
    // without limit.
    SQLSetConnectAttrW(dbc_, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(timeout), 0);
    WideText wide = ToWide(text);
    SQLRETURN rc = SQLDriverConnectW(dbc_, nullptr, wide.data(), static_cast<SQLSMALLINT>(wide.size()),
                                     nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!Succeeded(rc)) {
      Diagnostic d = Diagnose(SQL_HANDLE_DBC, dbc_);
      // Two passwords may show in the driver's message: that of the settings and one inside a
      // ready connection text. The diagnostics are read first, because Disconnect frees the handle
      // that holds them.
      lastError_ = WithoutSecret(WithoutSecret(d.message, spec.password), PasswordIn(text));
      Disconnect();
      throw SqlError(lastError_, d.state);
    }
    queryTimeout_ = spec.queryTimeoutSeconds > 0 ? static_cast<SQLULEN>(spec.queryTimeoutSeconds) : 0;
    connected_ = true;
    lost_ = false;
    inTransaction_ = false;
    lastError_.clear();
    SQLWCHAR dbms[128];
    SQLSMALLINT length = 0;
    // This call counts in bytes, unlike SQLDriverConnectW above, so the length is divided by the
    // unit's size. If it fails, `length` is 0 and the name stays empty, which Ping treats like an
    // engine other than Oracle.
    SQLGetInfoW(dbc_, SQL_DBMS_NAME, dbms, sizeof dbms, &length);
    dbmsName_ = ToUtf8(dbms, std::min<size_t>(length / sizeof(SQLWCHAR), 127));
  }

  void Disconnect() override {
    if (dbc_) {
      // SQLDisconnect is for a connection that was made; after a failed Connect the handle is just
      // freed. The connection handle must go before the environment it came from.
      if (connected_) SQLDisconnect(dbc_);
      SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    }
    if (env_) SQLFreeHandle(SQL_HANDLE_ENV, env_);
    dbc_ = SQL_NULL_HDBC;
    env_ = SQL_NULL_HENV;
    connected_ = false;
    inTransaction_ = false;
  }

  bool IsConnected() const override { return connected_ && !lost_; }

  bool Ping() override {
    if (!connected_) return false;
    try {
      // ODBC has no ping of its own; Oracle wants a FROM.
      Query(dbmsName_.find("Oracle") != std::string::npos ? "select 1 from dual" : "select 1", {});
      return true;
    } catch (const SqlError&) {
      return false;
    }
  }

  int64_t Execute(const std::string& sql, const Params& params) override {
    SQLLEN affected = 0;
    std::unique_ptr<OdbcRows> rows = Open(sql, params, &affected);
    // Rows of a statement run for its effect are not read: closing the statement drops them, and
    // the count given is 0.
    return rows ? 0 : affected;
  }

  int64_t ExecuteText(const std::string& sql) override {
    SQLLEN affected = 0;
    std::unique_ptr<OdbcRows> rows = Open(sql, {}, &affected, /*outputs=*/false, /*asWritten=*/true);
    return rows ? 0 : affected;
  }

  std::unique_ptr<Result> Query(const std::string& sql, const Params& params) override {
    SQLLEN affected = 0;
    return ReadAll(Open(sql, params, &affected));
  }

  void ExecuteWithOutputs(const std::string& sql, Params& params) override {
    SQLLEN affected = 0;
    Open(sql, params, &affected, /*outputs=*/true);
  }

  std::unique_ptr<Cursor> OpenCursor(const std::string& sql, const Params& params) override {
    SQLLEN affected = 0;
    return StreamCursor(Open(sql, params, &affected));
  }

  void Begin() override {
    if (inTransaction_) throw SqlError("a transaction is open already");
    // ODBC has no call to begin: with autocommit off, the next statement opens the transaction. If
    // the switch throws, the flag stays false.
    SetAutocommit(false);
    inTransaction_ = true;
  }
  void Commit() override { EndTransaction(SQL_COMMIT); }
  void Rollback() override { EndTransaction(SQL_ROLLBACK); }
  bool InTransaction() const override { return inTransaction_ && IsConnected(); }

  std::string LastError() const override { return lastError_; }

  // Throws the failure recorded on `handle`.
  [[noreturn]] void Fail(SQLSMALLINT type, SQLHANDLE handle) {
    // Read first, as the attribute call below may replace the records when `handle` is the
    // connection itself.
    Diagnostic d = Diagnose(type, handle);
    SQLUINTEGER dead = SQL_CD_FALSE;
    if (dbc_) SQLGetConnectAttrW(dbc_, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
    // Either sign counts as lost: a state of class 08, the standard's connection errors, or the
    // driver's own mark that the connection is dead, which can come with another state.
    const bool lost = d.state.rfind("08", 0) == 0 || dead == SQL_CD_TRUE;
    if (lost) {
      lost_ = true;
      inTransaction_ = false;
    }
    lastError_ = d.message;
    throw SqlError(d.message, d.state, lost);
  }

 private:
  void SetAutocommit(bool on) {
    if (!connected_) throw SqlError("not connected", "08003", true);
    SQLRETURN rc = SQLSetConnectAttrW(dbc_, SQL_ATTR_AUTOCOMMIT,
                                      reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0);
    if (!Succeeded(rc)) Fail(SQL_HANDLE_DBC, dbc_);
  }

  void EndTransaction(SQLSMALLINT how) {
    if (!connected_) throw SqlError("not connected", "08003", true);
    // Commit and Rollback without a transaction do nothing: with autocommit on, the statements
    // have committed by themselves.
    if (!inTransaction_) return;
    inTransaction_ = false;
    SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc_, how);
    if (!Succeeded(rc)) Fail(SQL_HANDLE_DBC, dbc_);
    // This must follow SQLEndTran: turning autocommit on commits what is still open, so done
    // earlier it would make a rollback commit.
    SetAutocommit(true);
  }

  // Runs `sql`; returns its rows, or nullptr and `*affected` when it has none.
  // With `outputs`, the parameters marked output are bound in and out, the
  // results are passed over and the outputs written back into `params`.
  // With `asWritten`, the text goes as written: its ":name" markers are not read
  // and the driver does not scan it for escape clauses.
  std::unique_ptr<OdbcRows> Open(const std::string& sql, const Params& params, SQLLEN* affected,
                                 bool outputs = false, bool asWritten = false);

  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool connected_ = false;
  bool lost_ = false;
  bool inTransaction_ = false;
  std::string dbmsName_;
  std::string lastError_;
  SQLULEN queryTimeout_ = 0;
};

OdbcRows::OdbcRows(OdbcConnection* owner, Statement stmt, SQLSMALLINT count)
    : owner_(owner), stmt_(std::move(stmt)) {
  columns_.reserve(count);
  readings_.resize(count);
  for (SQLSMALLINT i = 0; i < count; ++i) {
    columns_.push_back(DescribeColumn(stmt_.get(), static_cast<SQLUSMALLINT>(i + 1), &readings_[i]));
  }
}

size_t OdbcRows::Read(Result* out, size_t maxRows) {
  size_t count = 0;
  while (count < maxRows) {
    SQLRETURN rc = SQLFetch(stmt_.get());
    if (rc == SQL_NO_DATA) break;
    if (!Succeeded(rc)) owner_->Fail(SQL_HANDLE_STMT, stmt_.get());
    // Columns are read from left to right, since a driver may let SQLGetData go forward only.
    for (size_t c = 0; c < columns_.size(); ++c) ReadValue(static_cast<SQLUSMALLINT>(c + 1), readings_[c], out);
    ++count;
  }
  return count;
}

template <typename Unit>
bool OdbcRows::ReadLong(SQLUSMALLINT column, SQLSMALLINT cType, std::vector<Unit>* buffer, size_t* length) {
  // Character data ends each chunk with a terminator that is not part of it.
  const size_t terminator = cType == SQL_C_BINARY ? 0 : 1;
  constexpr size_t kChunk = 8192;
  // The buffer keeps its size across values; only `*length` of it is the value.
  *length = 0;
  // A text of 20000 bytes in a new buffer: the first two calls have room for 8192 and bring 8191
  // each, the third brings the last 3618. The buffer is then 24574 long, so the next value of that
  // size needs one call.
  for (;;) {
    if (buffer->size() < *length + kChunk) buffer->resize(*length + kChunk);
    const size_t room = buffer->size() - *length;
    SQLLEN indicator = 0;
    SQLRETURN rc = SQLGetData(stmt_.get(), column, cType, buffer->data() + *length,
                              static_cast<SQLLEN>(room * sizeof(Unit)), &indicator);
    if (rc == SQL_NO_DATA) return true;
    if (!Succeeded(rc)) owner_->Fail(SQL_HANDLE_STMT, stmt_.get());
    if (indicator == SQL_NULL_DATA) return false;
    // The indicator gives the bytes that were still to come before this call, not those delivered.
    // When they fit the room together with the terminator, the value is complete; otherwise the
    // chunk was filled and the loop goes on behind it.
    if (indicator != SQL_NO_TOTAL && static_cast<size_t>(indicator) / sizeof(Unit) + terminator <= room) {
      *length += static_cast<size_t>(indicator) / sizeof(Unit);
      return true;
    }
    *length += room - terminator;
    if (rc == SQL_SUCCESS) return true;
  }
}

// Adds exactly one value or null to `out`, or throws, so the values of a row stay in step with its
// columns. The long readings return from within the switch; the date and time readings fill
// `parts` and share the checks after it.
void OdbcRows::ReadValue(SQLUSMALLINT column, Reading reading, Result* out) {
  SQLHSTMT stmt = stmt_.get();
  SQLLEN indicator = 0;
  SQLRETURN rc = SQL_SUCCESS;
  size_t length = 0;
  DateTimeParts parts;
  switch (reading) {
    case Reading::Wide:
      if (!ReadLong(column, SQL_C_WCHAR, &wide_, &length)) return out->AppendNull();
      return out->AppendValue(ToUtf8(wide_.data(), length));
    case Reading::Bytes:
    case Reading::Ascii:
      if (!ReadLong(column, reading == Reading::Bytes ? SQL_C_BINARY : SQL_C_CHAR, &bytes_, &length)) {
        return out->AppendNull();
      }
      return out->AppendValue(std::string_view(bytes_.data(), length));
    case Reading::Timestamp: {
      SQL_TIMESTAMP_STRUCT t{};
      rc = SQLGetData(stmt, column, SQL_C_TYPE_TIMESTAMP, &t, sizeof t, &indicator);
      // ODBC gives the fraction in nanoseconds and DateTimeParts holds microseconds: 123456000
      // becomes 123456. The two flags at the end say that a date and a time are present.
      parts = {t.year, t.month, t.day, t.hour, t.minute, t.second, t.fraction / 1000, true, true};
      break;
    }
    case Reading::Date: {
      SQL_DATE_STRUCT d{};
      rc = SQLGetData(stmt, column, SQL_C_TYPE_DATE, &d, sizeof d, &indicator);
      parts = {d.year, d.month, d.day, 0, 0, 0, 0, true, false};
      break;
    }
    case Reading::Time: {
      SQL_TIME_STRUCT t{};
      rc = SQLGetData(stmt, column, SQL_C_TYPE_TIME, &t, sizeof t, &indicator);
      parts = {0, 0, 0, t.hour, t.minute, t.second, 0, false, true};
      break;
    }
  }
  if (!Succeeded(rc)) owner_->Fail(SQL_HANDLE_STMT, stmt);
  // For a null the driver fills in the indicator and no value, so this comes before `parts` is
  // used.
  if (indicator == SQL_NULL_DATA) return out->AppendNull();
  out->AppendValue(FormatDateTime(parts));
}

// Storage of bound parameter values; it must outlive the execution.
struct BoundValues {
  // The vectors have their final size from the start: SQLBindParameter keeps the addresses given
  // to it and the driver reads them at the execution, so no element may move in between.
  explicit BoundValues(size_t n) : wide(n), timestamps(n), dates(n), times(n), indicators(n) {}
  std::vector<WideText> wide;
  std::vector<SQL_TIMESTAMP_STRUCT> timestamps;
  std::vector<SQL_DATE_STRUCT> dates;
  std::vector<SQL_TIME_STRUCT> times;
  std::vector<SQLLEN> indicators;
};

// The most characters an output parameter can bring back; its buffer has one more for the
// terminator.
constexpr size_t kOutputChars = 4000;

std::unique_ptr<OdbcRows> OdbcConnection::Open(const std::string& sql, const Params& params, SQLLEN* affected,
                                               bool outputs, bool asWritten) {
  if (!connected_) throw SqlError("not connected", "08003", true);
  PositionalStatement statement =
      asWritten ? PositionalStatement{sql, {}} : ToPositional(sql, Engine::Odbc, params);
  SQLHANDLE raw = SQL_NULL_HSTMT;
  if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &raw))) Fail(SQL_HANDLE_DBC, dbc_);
  // Owned from here on, so that an exception frees it; Fail has read its diagnostics by then.
  Statement stmt(raw);
  if (queryTimeout_ > 0)
    SQLSetStmtAttrW(stmt.get(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(queryTimeout_), 0);
  if (asWritten) SQLSetStmtAttrW(stmt.get(), SQL_ATTR_NOSCAN, reinterpret_cast<SQLPOINTER>(SQL_NOSCAN_ON), 0);
  WideText text = ToWide(statement.sql);
  const size_t n = statement.values.size();
  BoundValues bound(n);
  for (size_t i = 0; i < n; ++i) {
    const Param& p = *statement.values[i];
    SQLSMALLINT cType = SQL_C_CHAR, sqlType = SQL_VARCHAR, digits = 0;
    SQLULEN size = 1;
    SQLPOINTER data = nullptr;
    SQLLEN bytes = 0;
    switch (p.type) {
      case ParamType::Text:
        bound.wide[i] = p.value ? ToWide(*p.value) : WideText();
        cType = SQL_C_WCHAR;
        // Sizes count UTF-16 units. An empty text declares 1, so the column size is not 0; above
        // 4000 the parameter goes as a long type.
        size = std::max<SQLULEN>(bound.wide[i].size(), 1);
        sqlType = size > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
        data = bound.wide[i].data();
        bytes = static_cast<SQLLEN>(bound.wide[i].size() * sizeof(SQLWCHAR));
        break;
      case ParamType::Number: {
        sqlType = SQL_NUMERIC;
        std::string_view v = p.value ? std::string_view(*p.value) : std::string_view();
        size_t dot = v.find('.');
        // For "-12.50" the size is 6, with the sign and the point counted, and the digits after
        // the point are 6 - 3 - 1 = 2.
        size = std::max<SQLULEN>(v.size(), 1);
        digits = static_cast<SQLSMALLINT>(dot == std::string_view::npos ? 0 : v.size() - dot - 1);
        data = const_cast<char*>(v.data());
        bytes = static_cast<SQLLEN>(v.size());
        break;
      }
      case ParamType::Blob:
        cType = SQL_C_BINARY;
        sqlType = SQL_LONGVARBINARY;
        size = p.value ? std::max<SQLULEN>(p.value->size(), 1) : 1;
        data = p.value ? const_cast<char*>(p.value->data()) : nullptr;
        bytes = p.value ? static_cast<SQLLEN>(p.value->size()) : 0;
        break;
      case ParamType::DateTime: {
        DateTimeParts d = p.value ? DateTimeOf(p) : DateTimeParts{};
        auto u16 = [](int v) { return static_cast<SQLUSMALLINT>(v); };
        if (!d.hasTime) {
          bound.dates[i] = {static_cast<SQLSMALLINT>(d.year), u16(d.month), u16(d.day)};
          cType = SQL_C_TYPE_DATE; sqlType = SQL_TYPE_DATE; size = 10;
          data = &bound.dates[i];
        } else if (!d.hasDate) {
          bound.times[i] = {u16(d.hour), u16(d.minute), u16(d.second)};
          cType = SQL_C_TYPE_TIME; sqlType = SQL_TYPE_TIME; size = 8;
          data = &bound.times[i];
        } else {
          bound.timestamps[i] = {static_cast<SQLSMALLINT>(d.year), u16(d.month), u16(d.day), u16(d.hour),
                                 u16(d.minute), u16(d.second), d.microsecond * 1000};
          // 26 is the length of "yyyy-mm-dd hh:mm:ss.ffffff", with 6 digits of fraction. The
          // struct above holds nanoseconds, hence the microseconds times 1000.
          cType = SQL_C_TYPE_TIMESTAMP; sqlType = SQL_TYPE_TIMESTAMP; size = 26; digits = 6;
          data = &bound.timestamps[i];
        }
        break;
      }
    }
    SQLSMALLINT direction = SQL_PARAM_INPUT;
    if (outputs && p.output) {
      // In and out as text, in a buffer with room for the answer.
      direction = SQL_PARAM_INPUT_OUTPUT;
      bound.wide[i] = p.value ? ToWide(*p.value) : WideText();
      // The input's length is taken before the buffer is widened; afterwards it would count the
      // empty room too. `data` is taken after that, because the resize can move the text.
      bytes = static_cast<SQLLEN>(bound.wide[i].size() * sizeof(SQLWCHAR));
      bound.wide[i].resize(kOutputChars + 1);
      cType = SQL_C_WCHAR;
      sqlType = SQL_WVARCHAR;
      size = kOutputChars;
      digits = 0;
      data = bound.wide[i].data();
    }
    // Tells the driver the value's length or that it is null; for an output parameter the driver
    // writes the length of the answer back here.
    bound.indicators[i] = p.value ? bytes : SQL_NULL_DATA;
    const SQLLEN room = direction == SQL_PARAM_INPUT ? bytes
                                                     : static_cast<SQLLEN>((kOutputChars + 1) * sizeof(SQLWCHAR));
    SQLRETURN rc = SQLBindParameter(stmt.get(), static_cast<SQLUSMALLINT>(i + 1), direction, cType, sqlType,
                                    size, digits, data, room, &bound.indicators[i]);
    if (!Succeeded(rc)) Fail(SQL_HANDLE_STMT, stmt.get());
  }
  CountRoundTrip();
  SQLRETURN rc = SQLExecDirectW(stmt.get(), text.data(), static_cast<SQLINTEGER>(text.size()));
  // SQL_NO_DATA is the answer to an update or delete that found no row, which is not a failure.
  if (!Succeeded(rc) && rc != SQL_NO_DATA) Fail(SQL_HANDLE_STMT, stmt.get());
  if (outputs) {
    // Output values arrive once every result of the call has been passed.
    while (Succeeded(rc)) rc = SQLMoreResults(stmt.get());
    if (rc != SQL_NO_DATA) Fail(SQL_HANDLE_STMT, stmt.get());
    for (size_t i = 0; i < n; ++i) {
      if (!statement.values[i]->output) continue;
      // The placeholder's parameter is one of the caller's own `params`.
      Param& p = const_cast<Param&>(*statement.values[i]);
      const SQLLEN got = bound.indicators[i];
      if (got == SQL_NULL_DATA) {
        p.value.reset();
        continue;
      }
      const WideText& answer = bound.wide[i];
      // The length comes in bytes. A negative one means that the driver does not know it; then the
      // whole buffer is searched for the terminator.
      size_t length = got >= 0 ? std::min<size_t>(static_cast<size_t>(got) / sizeof(SQLWCHAR), kOutputChars)
                               : kOutputChars;
      for (size_t k = 0; k < length; ++k) {
        if (answer[k] == 0) length = k;
      }
      p.value = ToUtf8(answer.data(), length);
    }
    *affected = 0;
    return nullptr;
  }
  SQLSMALLINT columns = 0;
  if (rc != SQL_NO_DATA && !Succeeded(SQLNumResultCols(stmt.get(), &columns))) Fail(SQL_HANDLE_STMT, stmt.get());
  if (columns == 0) {
    *affected = 0;
    if (rc != SQL_NO_DATA) SQLRowCount(stmt.get(), affected);
    // Drivers give -1 when they do not know the number of rows.
    if (*affected < 0) *affected = 0;
    return nullptr;
  }
  // The bound values end with this call, which the rows can bear: the execution has read them, and
  // the statement is not run again.
  return std::make_unique<OdbcRows>(this, std::move(stmt), columns);
}

}  // namespace

// The size matters for the variable-length texts alone. A type not named here, such as a GUID or a
// fixed-length text, becomes Character, which DescribeColumn has read as wide text.
FieldKind OdbcColumnKind(int sqlType, unsigned long size) {
  switch (sqlType) {
    case SQL_LONGVARCHAR: case SQL_WLONGVARCHAR: return FieldKind::Memo;  // Oracle's CLOB and NCLOB too
    case SQL_DECIMAL: case SQL_NUMERIC: case SQL_SMALLINT: case SQL_INTEGER: case SQL_BIGINT:
    case SQL_TINYINT: case SQL_REAL: case SQL_FLOAT: case SQL_DOUBLE:
      return FieldKind::Numeric;
    case SQL_BIT: return FieldKind::Boolean;
    case SQL_TYPE_TIMESTAMP: case SQL_TIMESTAMP: case SQL_TYPE_DATE: case SQL_DATE:
    case SQL_TYPE_TIME: case SQL_TIME:
      return FieldKind::DateTime;  // Oracle's DATE and TIMESTAMP come as timestamps
    case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY: return FieldKind::Blob;
    case SQL_VARCHAR: case SQL_WVARCHAR:
      // MS SQL's varchar(max) and nvarchar(max) have no size: long texts.
      return size == 0 ? FieldKind::Memo : FieldKind::Character;
    default: return FieldKind::Character;
  }
}

// A value without special characters goes as it is, the empty one too. Otherwise it is braced with
// its closing braces doubled: a}b; becomes {a}}b;}. A leading space calls for braces as well,
// since it could be taken for padding.
std::string QuoteOdbcAttribute(const std::string& value) {
  if (value.find_first_of(";{}=") == std::string::npos && (value.empty() || value.front() != ' ')) return value;
  std::string out = "{";
  for (char c : value) {
    out += c;
    if (c == '}') out += '}';
  }
  return out + "}";
}

// The object starts without handles: until Connect has succeeded, Open throws state 08003.
std::unique_ptr<Connection> NewOdbcConnection() { return std::make_unique<OdbcConnection>(); }

}  // namespace qv::sql
