// PostgreSQL over libpq. Results come in text format; bytea is decoded from
// its hex text, booleans become "1"/"0".
#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/uHex.h"
#include "base/uStrUtils.h"
#include "platform/sql/PgStatementCache.h"
#include "platform/sql/SqlDrivers.h"
#include "platform/sql/SqlParams.h"

namespace qv::sql {
namespace {

// libpq gives no SQLSTATE for a refused connect; the server's message says
// which kind of refusal it was (in the C locale the test servers use; other
// languages count as a failure that may pass, so they are only tried again).
std::string ConnectFailureState(const std::string& message) {
  if (message.find("password authentication failed") != std::string::npos) return "28P01";
  if (message.find("no pg_hba.conf entry") != std::string::npos) return "28000";
  if (message.find("role \"") != std::string::npos && message.find("does not exist") != std::string::npos)
    return "28000";
  if (message.find("database \"") != std::string::npos && message.find("does not exist") != std::string::npos)
    return "3D000";
  return "08001";
}


// Type OIDs of the server's catalogue (pg_type.h is not part of libpq-dev).
enum : Oid {
  kBool = 16, kBytea = 17, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25,
  kOid = 26, kJson = 114, kXml = 142, kFloat4 = 700, kFloat8 = 701, kMoney = 790,
  kBpchar = 1042, kVarchar = 1043, kDate = 1082, kTime = 1083, kTimestamp = 1114,
  kTimestamptz = 1184, kTimetz = 1266, kNumeric = 1700, kJsonb = 3802,
};

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};

using PgResult = std::unique_ptr<PGresult, ResultDeleter>;

Column ColumnOf(std::string_view name, unsigned type, int mod) {
  Column c;
  c.name = name;
  c.nativeType = static_cast<int>(type);
  switch (type) {
    case kBool: c.kind = FieldKind::Boolean; break;
    case kInt2: case kInt4: case kInt8: case kOid: case kMoney:
      c.kind = FieldKind::Numeric;
      break;
    case kFloat4: case kFloat8:
      c.kind = FieldKind::Numeric;
      c.freeScale = true;
      break;
    case kNumeric:
      c.kind = FieldKind::Numeric;
      if (mod >= 4) {
        c.size = ((mod - 4) >> 16) & 0xffff;
        c.scale = (mod - 4) & 0xffff;
      } else {
        c.freeScale = true;
      }
      break;
    case kDate: case kTime: case kTimetz: case kTimestamp: case kTimestamptz:
      c.kind = FieldKind::DateTime;
      break;
    case kText: case kJson: case kJsonb: case kXml: c.kind = FieldKind::Memo; break;
    case kBytea: c.kind = FieldKind::Blob; break;
    case kBpchar: case kVarchar:
      c.kind = FieldKind::Character;
      if (mod >= 4) c.size = mod - 4;
      break;
    default: c.kind = FieldKind::Character; break;
  }
  return c;
}

// The server's name goes into the column without a string made of it first.
Column DescribeColumn(const PGresult* res, int i) { return ColumnOf(PQfname(res, i), PQftype(res, i), PQfmod(res, i)); }

}  // namespace

Column PgColumn(const std::string& name, unsigned type, int mod) { return ColumnOf(name, type, mod); }

namespace {

// bytea's text output; the server sends hex ("\x...") unless bytea_output was
// changed, in which case libpq's own decoder handles the escape form.
std::string DecodeBytea(const char* text, int length) {
  if (length >= 2 && text[0] == '\\' && text[1] == 'x') {
    if (auto bytes = HexBytes(std::string_view(text + 2, static_cast<size_t>(length - 2)))) return std::move(*bytes);
  }
  size_t size = 0;
  unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &size);
  if (!raw) throw SqlError("out of memory while reading a bytea value");
  std::string bytes(reinterpret_cast<char*>(raw), size);
  PQfreemem(raw);
  return bytes;
}

// The columns last made for the rows of one statement text, with the type
// modifiers they were made from: the same text's next rows, which the server
// mostly describes alike, share them instead of columns made anew.
struct TDescribed {
  std::shared_ptr<std::vector<Column>> columns;  // never changed once made
  std::shared_ptr<const ColumnNames> names;      // of columns
  std::vector<int> mods;
  // The kept statement whose rows they describe, by its name ("" for none).
  // The server refuses to run a prepared statement whose rows would change
  // shape, and a connection never gives a name twice: that statement's next
  // rows are described alike without being compared.
  std::string keptName;
  // The values and bytes of the text's last rows, which the next result's
  // room is made for: a guess, never a limit.
  size_t lastValues = 0, lastBytes = 0;

  void Noted(const Result& rows, size_t bytes) {
    lastValues = rows.RecordCount() * rows.ColumnCount();
    lastBytes = bytes;
  }

  bool Describes(const PGresult* res) const {
    const int count = PQnfields(res);
    if (!columns || static_cast<size_t>(count) != columns->size()) return false;
    for (int c = 0; c < count; ++c) {
      const Column& column = (*columns)[static_cast<size_t>(c)];
      if (column.nativeType != static_cast<int>(PQftype(res, c)) || mods[static_cast<size_t>(c)] != PQfmod(res, c) ||
          std::strcmp(column.name.c_str(), PQfname(res, c)) != 0)
        return false;
    }
    return true;
  }
};

// A new result with the columns of `res` and no rows, the server's types
// of its columns into `types`; `last` holds the columns made for the text's
// rows before, `kept` names the kept statement that answered `res` (null:
// sent unnamed).
std::unique_ptr<Result> EmptyResult(const PGresult* res, TDescribed& last, std::vector<Oid>& types,
                                    const std::string* kept) {
  const bool keptAlike = kept && last.columns && !last.keptName.empty() && last.keptName == *kept;
  if (!keptAlike && !last.Describes(res)) {
    const int count = PQnfields(res);
    auto columns = std::make_shared<std::vector<Column>>();
    columns->reserve(static_cast<size_t>(count));
    last.mods.clear();
    last.mods.reserve(static_cast<size_t>(count));
    for (int c = 0; c < count; ++c) {
      columns->push_back(DescribeColumn(res, c));
      last.mods.push_back(PQfmod(res, c));
    }
    // Results made before keep the columns they share.
    last.names = std::make_shared<const ColumnNames>(*columns);
    last.columns = std::move(columns);
  }
  if (!keptAlike) {
    if (kept) last.keptName = *kept;
    else last.keptName.clear();
  }
  // The columns hold the types, compared or made just now.
  const std::vector<Column>& columns = *last.columns;
  types.resize(columns.size());
  for (size_t c = 0; c < columns.size(); ++c) types[c] = static_cast<Oid>(columns[c].nativeType);
  auto out = std::make_unique<Result>(last.columns, last.names);
  out->Expect(last.lastValues, last.lastBytes);
  return out;
}

// Appends the rows of `res` to `out`, whose columns describe `res` and have
// the server's types `types`; answers the bytes the rows held.
size_t AppendRows(const PGresult* res, const std::vector<Oid>& types, Result* out) {
  const int rows = PQntuples(res);
  const int cols = static_cast<int>(types.size());
  // Rows asked for in the server's own form: byte strings and bytea as they are.
  const bool raw = cols > 0 && PQfformat(res, 0) == 1;
  if (raw && !RawRowsReadable(types.data(), types.size()))
    throw SqlError("the server sent rows in a form the driver does not read");
  // Room grows as rows come one by one; only a whole result is room made for at once.
  if (rows > 1) out->Reserve(static_cast<size_t>(rows));
  size_t bytes = 0;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const int length = PQgetlength(res, r, c);
      // Only an empty value may be a null: a null's length is 0.
      if (length == 0 && PQgetisnull(res, r, c)) {
        out->AppendNull();
        continue;
      }
      const char* value = PQgetvalue(res, r, c);
      bytes += static_cast<size_t>(length);
      if (types[c] == kBool) {
        out->AppendValue(std::string_view(value[0] == 't' ? "1" : "0", 1));
      } else if (types[c] == kBytea && !raw) {
        out->AppendValue(DecodeBytea(value, length));
      } else {
        out->AppendValue(std::string_view(value, length));
      }
    }
  }
  return bytes;
}

// The values of a PGresult read where libpq keeps them: the PGresult goes
// with the last Result that reads it.
class TPgHeldValues final : public Result::HeldValues {
 public:
  TPgHeldValues(PgResult res, const std::vector<Oid>& types) : res_(std::move(res)) {
    for (size_t c = 0; c < types.size(); ++c) {
      if (types[c] != kBool) continue;
      if (bools_.empty()) bools_.resize(types.size());
      bools_[c] = 1;
    }
  }
  std::string_view ViewAt(size_t row, size_t column) const override {
    const int r = static_cast<int>(row), c = static_cast<int>(column);
    const char* value = PQgetvalue(res_.get(), r, c);
    const size_t length = static_cast<size_t>(PQgetlength(res_.get(), r, c));
    // A boolean reads "1"/"0"; a null one, of length 0, as every null.
    if (length != 0 && !bools_.empty() && bools_[column]) return value[0] == 't' ? "1" : "0";
    return std::string_view(value, length);
  }
  bool IsNullAt(size_t row, size_t column) const override {
    return PQgetisnull(res_.get(), static_cast<int>(row), static_cast<int>(column)) == 1;
  }

 private:
  PgResult res_;
  std::vector<unsigned char> bools_;  // per column, 1 for a boolean; empty: none is
};

// Rows of a text read whole the next time (TTextFacts::fewRows) at most.
constexpr size_t kFewRows = 16, kFewRowBytes = 16 * 1024;

// AppendRows of a whole result: its rows held in place where they are few
// and none needs decoding (bytea's text), so that no value is copied.
// Held, the rows' bytes are told by libpq's count of the result's memory,
// which holds them, where that is few bytes (kFewRowBytes): it tells
// alike whether the text's next rows are few, and is a guess of the room
// they need as good; else they are counted.
size_t TakeRows(PgResult res, const std::vector<Oid>& types, Result* out) {
  const int rows = PQntuples(res.get());
  const int cols = static_cast<int>(types.size());
  const bool raw = cols > 0 && PQfformat(res.get(), 0) == 1;
  const bool holdable = rows > 0 && out->RecordCount() == 0 &&
                        static_cast<size_t>(rows) * types.size() <= Result::kMostHeldValues &&
                        (raw ? RawRowsReadable(types.data(), types.size())
                             : std::find(types.begin(), types.end(), kBytea) == types.end());
  if (!holdable) return AppendRows(res.get(), types, out);
  size_t bytes = PQresultMemorySize(res.get());
  if (bytes > kFewRowBytes) {
    bytes = 0;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) bytes += static_cast<size_t>(PQgetlength(res.get(), r, c));
  }
  out->Hold(std::make_shared<TPgHeldValues>(std::move(res), types), static_cast<size_t>(rows));
  return bytes;
}

// The type a date-time parameter is sent with, told by its value's form;
// a value of none fails. Out of the binding's loop, which mostly binds
// other types.
[[gnu::noinline]] Oid DateTimeTypeOf(const Param& p) {
  if (!p.value) return kTimestamp;
  DateTimeParts parts = DateTimeOf(p);
  return !parts.hasTime ? kDate : !parts.hasDate ? kTime : kTimestamp;
}

// The type a parameter is sent with; text stays untyped so that the server
// infers it from the context.
inline Oid TypeOf(const Param& p) {
  switch (p.type) {
    case ParamType::Text: return 0;
    case ParamType::Number: return kNumeric;
    case ParamType::Blob: return kBytea;
    case ParamType::DateTime: return DateTimeTypeOf(p);
  }
  return 0;
}

// The rows a statement's result tells it touched (0 when it tells none):
// read in place, without the text made a string first.
int64_t RowsTouched(PGresult* res) {
  const char* count = PQcmdTuples(res);
  if (!count[0]) return 0;
  const char* end = count + std::strlen(count);
  int64_t rows = 0;
  if (const auto [at, error] = std::from_chars(count, end, rows); error == std::errc() && at == end) return rows;
  return std::stoll(count);  // fails as it always did on what is no count
}

std::string TrimEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// `n` items of one of BoundValues' lists, in the room it holds.
template <class T>
struct TBoundList {
  T* items = nullptr;
  size_t n = 0;
  T* data() { return items; }
  const T* data() const { return items; }
  size_t size() const { return n; }
  const T* begin() const { return items; }
  const T* end() const { return items + n; }
};

// A statement's values in placeholder order, borrowed from the caller's
// Params: in place up to sixteen (a statement seldom binds more), so that
// binding a statement makes no list of them.
class TParamRefs {
 public:
  TParamRefs() = default;
  explicit TParamRefs(size_t n) : n_(n) {
    if (n > kInPlace) more_.resize(n);
  }
  const Param** data() { return n_ > kInPlace ? more_.data() : few_; }
  const Param* const* begin() const { return n_ > kInPlace ? more_.data() : few_; }
  const Param* const* end() const { return begin() + n_; }
  size_t size() const { return n_; }
  const Param* operator[](size_t i) const { return begin()[i]; }

 private:
  static constexpr size_t kInPlace = 16;
  const Param* few_[kInPlace] = {};
  std::vector<const Param*> more_;
  size_t n_ = 0;
};

// A statement's values as libpq takes them; borrows the statement's values.
// The four lists lie in one room: in place up to sixteen values (a
// statement seldom binds more), else in one allocation for all four.
struct BoundValues {
  explicit BoundValues(const TParamRefs& params)
      : BoundValues(params.size(), [refs = params.begin()](size_t i) -> const Param& { return *refs[i]; }) {}
  // `params` as they come, for a text whose "$n" markers take them in order.
  explicit BoundValues(const Params& params)
      : BoundValues(params.size(), [given = params.data()](size_t i) -> const Param& { return given[i]; }) {}
  // The lists point into the object's own room.
  BoundValues(const BoundValues&) = delete;
  BoundValues& operator=(const BoundValues&) = delete;

  int count() const { return static_cast<int>(types.size()); }
  // The formats as libpq takes them: none when every value is text, so that
  // it sends one count for all rather than a format per value.
  const int* Formats() const { return binary_ ? formats.data() : nullptr; }
  TBoundList<Oid> types;
  TBoundList<const char*> values;
  TBoundList<int> lengths;
  TBoundList<int> formats;

 private:
  // `n` values, the i-th `at(i)`.
  template <class At>
  BoundValues(size_t n, At at) {
    unsigned char* room = few_;
    if (n > kInPlace) {
      // Every byte is written below: the room is not cleared first.
      more_ = std::make_unique_for_overwrite<unsigned char[]>(n * kBytesPerValue);
      room = more_.get();
    }
    // The pointers first, where the room's alignment is theirs.
    const char** value = reinterpret_cast<const char**>(room);
    Oid* type = reinterpret_cast<Oid*>(room + n * sizeof(const char*));
    int* length = reinterpret_cast<int*>(room + n * (sizeof(const char*) + sizeof(Oid)));
    int* format = length + n;
    values = {value, n};
    types = {type, n};
    lengths = {length, n};
    formats = {format, n};
    // Written through locals: the lists' own members are not read again for every value.
    bool binary = false;
    for (size_t i = 0; i < n; ++i) {
      const Param& p = at(i);
      const bool blob = p.type == ParamType::Blob;
      type[i] = TypeOf(p);
      if (p.value) {
        value[i] = p.value->data();
        length[i] = static_cast<int>(p.value->size());
      } else {
        value[i] = nullptr;
        length[i] = 0;
      }
      format[i] = blob ? 1 : 0;
      binary = binary || blob;
    }
    binary_ = binary;
  }

  static constexpr size_t kInPlace = 16;
  static constexpr size_t kBytesPerValue = sizeof(const char*) + sizeof(Oid) + 2 * sizeof(int);
  static_assert(alignof(Oid) <= alignof(const char*) && alignof(int) <= alignof(const char*) && sizeof(Oid) == sizeof(int));
  alignas(const char*) unsigned char few_[kInPlace * kBytesPerValue];
  std::unique_ptr<unsigned char[]> more_;
  bool binary_ = false;
};

// What DISCARD ALL does but DEALLOCATE ALL and DISCARD PLANS: the
// connection's own prepared statements stay for its next user. The reset
// ends in kPreparedCheckSql, which tells whether the session's own SQL
// prepared, dropped or replaced any, and releases its advisory locks.
// Statements of ExecuteEach sent in one round trip at most.
constexpr size_t kMostPipelined = 64;

constexpr const char* kResetSql =
    "CLOSE ALL; SET SESSION AUTHORIZATION DEFAULT; RESET ALL; UNLISTEN *; DISCARD TEMP; DISCARD SEQUENCES; ";

// The key a statement is kept prepared by: its text and its parameters' types.
std::string StatementKey(const std::string& sql, const BoundValues& bound) {
  std::string key = sql;
  key += '\x1f';
  for (Oid type : bound.types) {
    key += std::to_string(type);
    key += ',';
  }
  return key;
}

// What reading a statement's text tells the driver. A connection keeps it
// by the exact text, since the same fixed texts come on every call; none of
// it depends on anything but the text (and, for the key, the types the
// parameters came with last).
struct TTextFacts {
  std::shared_ptr<const RewrittenText> rewritten;  // null: no ":" in it, sent as written
  bool keptOutside = false, keptInside = false;    // PgStatementCache::Eligible
  bool Eligible(bool inTransaction) const { return inTransaction ? keptInside : keptOutside; }
  bool dropsPrepared = false, changesSchema = false;
  std::vector<Oid> keyTypes;  // of `key`
  // Null until one is built; never changed, but made anew for other types,
  // so that a statement of a pipeline keeps its own without a copy.
  std::shared_ptr<const std::string> key;
  mutable TDescribed described;  // the columns of the text's last rows
  // The text's last rows were few and small: its next are asked for whole,
  // sparing the client library a result made per row. Unknown counts as
  // many, and a text whose rows grew is read row by row again from then on.
  mutable bool fewRows = false;

  // The text that goes to the server.
  const std::string& Positional(const std::string& text) const { return rewritten ? rewritten->sql : text; }
  // The values of `params` in placeholder order; throws SqlError naming a missing one.
  TParamRefs ValuesOf(const Params& params) const {
    if (!rewritten) return {};
    TParamRefs values(rewritten->names.size());
    BindValuesByName(rewritten->names, params, rewritten->distinct, values.data());
    return values;
  }
  // StatementKey of the text with `bound`'s types, built again only when they changed.
  const std::shared_ptr<const std::string>& KeyOf(const std::string& text, const BoundValues& bound) {
    if (!key || !std::equal(keyTypes.begin(), keyTypes.end(), bound.types.begin(), bound.types.end())) {
      key = std::make_shared<const std::string>(StatementKey(Positional(text), bound));
      keyTypes.assign(bound.types.begin(), bound.types.end());
    }
    return key;
  }
};

// The values of `params` bound for the text `facts` tells of, in
// placeholder order; `positional`: the text's markers are "$n" already,
// `params` in their order.
BoundValues BoundOf(const TTextFacts& facts, const Params& params, bool positional) {
  if (positional) return BoundValues(params);
  return BoundValues(facts.ValuesOf(params));
}

// The facts of `text`; `raw`: sent as written, its ":name" markers unread.
std::shared_ptr<TTextFacts> ReadText(const std::string& text, bool raw) {
  auto facts = std::make_shared<TTextFacts>();
  if (!raw && text.find(':') != std::string::npos) facts->rewritten = KeptRewriting(text, Engine::Postgres);
  const std::string& positional = facts->Positional(text);
  facts->keptOutside = PgStatementCache::Eligible(positional, false);
  facts->keptInside = PgStatementCache::Eligible(positional, true);
  facts->dropsPrepared = DropsPreparedStatements(positional);
  facts->changesSchema = MayChangeSchema(positional);
  return facts;
}

// The server refuses a kept statement that it cannot run as prepared: its
// rows changed shape (0A000), or the statement is gone (26000).
bool KeptStatementRefused(const SqlError& e) {
  return e.SqlState() == "26000" ||
         (e.SqlState() == "0A000" && e.Message().find("cached plan must not change result type") != std::string::npos);
}

int64_t MicrosSince(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - from).count();
}

// Times one statement while it lives: what it took, less what storing its
// rows took, becomes the connection's last wait, also when it fails.
class TWaitClock {
 public:
  explicit TWaitClock(int64_t& wait, int64_t* storing = nullptr)
      : wait_(wait), storing_(storing), started_(std::chrono::steady_clock::now()) {
    if (storing_) *storing_ = 0;
  }
  ~TWaitClock() { wait_ = MicrosSince(started_) - (storing_ ? *storing_ : 0); }
  TWaitClock(const TWaitClock&) = delete;
  TWaitClock& operator=(const TWaitClock&) = delete;

 private:
  int64_t& wait_;
  int64_t* storing_;
  std::chrono::steady_clock::time_point started_;
};

class PgConnection;

// A DECLAREd cursor, inside the caller's transaction or one of its own.
class PgCursor : public Cursor {
 public:
  PgCursor(PgConnection* owner, std::string name, bool ownsTransaction)
      : owner_(owner), name_(std::move(name)), ownsTransaction_(ownsTransaction) {}
  ~PgCursor() override;
  std::unique_ptr<Result> Fetch(size_t maxRows) override;

 private:
  PgConnection* owner_;
  std::string name_;
  bool ownsTransaction_;
};

class PgConnection : public Connection {
 public:
  ~PgConnection() override { Disconnect(); }

  Engine engine() const override { return Engine::Postgres; }

  void Connect(const ConnectionSpec& spec) override {
    Disconnect();
    const std::string port = spec.port > 0 ? std::to_string(spec.port) : "";
    const std::string timeout = std::to_string(spec.connectTimeoutSeconds > 0 ? spec.connectTimeoutSeconds : 0);
    std::vector<const char*> keys = {"host", "port", "dbname", "user", "password",
                                     "connect_timeout", "client_encoding", "options"};
    std::vector<const char*> values = {spec.socket.empty() ? spec.host.c_str() : spec.socket.c_str(),
                                       port.c_str(), spec.database.c_str(), spec.user.c_str(),
                                       spec.password.c_str(), timeout.c_str(), "UTF8",
                                       "-c DateStyle=ISO"};
    for (const auto& [key, value] : spec.options) {
      keys.push_back(key.c_str());
      values.push_back(value.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // expand_dbname = 0: the database name is a name, never a connection string.
    conn_ = PQconnectdbParams(keys.data(), values.data(), 0);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      const bool needsPassword = conn_ && PQconnectionNeedsPassword(conn_);
      lastError_ = WithoutSecret(TrimEnd(conn_ ? PQerrorMessage(conn_) : "out of memory"), spec.password);
      Disconnect();
      throw SqlError(lastError_, needsPassword ? "28P01" : ConnectFailureState(lastError_));
    }
    // Notices (e.g. "table does not exist, skipping") are not failures; libpq
    // would print them on stderr.
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
    SetInterruptible(PQsocket(conn_));
    lastError_.clear();
    // A new session: what was learned of the schema before no longer counts.
    ++schemaChanges_;
  }

  void Disconnect() override {
    SetInterruptible(-1);
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
    statements_.Clear();
    resetPending_ = false;
    beginPending_ = false;
    DropHeldRead();
  }

  bool IsConnected() const override { return conn_ && PQstatus(conn_) == CONNECTION_OK; }

  bool Ping() override {
    if (!conn_) return false;
    PgResult res(PQexec(conn_, ""));
    return PQstatus(conn_) == CONNECTION_OK && res && PQresultStatus(res.get()) == PGRES_EMPTY_QUERY;
  }

  bool ReadTextSettings(TextSettings& out) override {
    if (!conn_) return false;
    // The server reports the setting with every change of it: no round trip.
    const char* conforming = PQparameterStatus(conn_, "standard_conforming_strings");
    out.backslashEscapes = conforming && std::string_view(conforming) == "off";
    out.version = static_cast<unsigned long>(PQserverVersion(conn_));
    return true;
  }

  bool ResetSession() override { return BeginReset() && FinishReset(); }

  bool BeginReset() override {
    if (!IsConnected()) return false;
    if (resetPending_ && !FinishReset()) return false;
    DropHeldRead();
    lastError_.clear();
    beginPending_ = false;  // nothing of it reached the server
    if (PQtransactionStatus(conn_) != PQTRANS_IDLE && !RunsClean("rollback")) return false;
    // Mostly nothing retired: the text is the same for every reset.
    static const std::string kPlainReset = std::string(kResetSql) + kPreparedCheckSql;
    const std::vector<std::string> retired = statements_.TakeRetired();
    std::string sql;
    if (!retired.empty()) {
      sql = kResetSql;
      for (const std::string& name : retired) sql += "DEALLOCATE " + name + "; ";
      sql += kPreparedCheckSql;
    }
    CountRoundTrip();
    resetPending_ = PQsendQuery(conn_, retired.empty() ? kPlainReset.c_str() : sql.c_str()) == 1;
    return resetPending_;
  }

  bool FinishReset() override {
    if (!resetPending_) return StillOpen();
    resetPending_ = false;
    bool clean = true;
    bool kept = false;
    while (PgResult res{PQgetResult(conn_)}) {
      const ExecStatusType status = PQresultStatus(res.get());
      if (status == PGRES_TUPLES_OK && PQntuples(res.get()) == 1 && PQnfields(res.get()) == 3) {
        kept = std::string_view(PQgetvalue(res.get(), 0, 0)) == "0" &&
               statements_.PreparedAre(PQgetisnull(res.get(), 0, 1) ? "" : PQgetvalue(res.get(), 0, 1));
      } else if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        clean = false;
      }
    }
    if (!clean || PQtransactionStatus(conn_) != PQTRANS_IDLE) return false;
    // What the session's own SQL prepared or put in a kept statement's place
    // goes, and the kept ones with it: the next user runs only the driver's.
    if (!kept) {
      statements_.Clear();
      if (!RunsClean("deallocate all")) return false;
    }
    return StillOpen();
  }

  bool StillOpen() const override {
    if (!IsConnected()) return false;
    // The reset's answer is on its way: FinishReset reads it.
    if (resetPending_) return true;
    pollfd idle{PQsocket(conn_), POLLIN, 0};
    return poll(&idle, 1, 0) == 0;
  }

  int64_t Execute(const std::string& sql, const Params& params) override {
    PgResult res = Run(sql, params);
    return RowsTouched(res.get());
  }

  std::vector<std::exception_ptr> ExecuteEach(const std::vector<Statement>& statements) override {
    std::vector<std::exception_ptr> failures(statements.size());
    if (statements.size() == 1) {
      try {
        ExecuteStatement(statements[0]);
      } catch (...) {
        failures[0] = std::current_exception();
      }
      return failures;
    }
    if (statements.empty()) return failures;
    try {
      Ready();
      // With a sync per statement a failed begin would leave the rest outside any transaction.
      BeginAlone();
    } catch (...) {
      std::fill(failures.begin(), failures.end(), std::current_exception());
      return failures;
    }
    // The answers of the statements sent wait in the socket's buffers while
    // the next go out: a bounded number at a time cannot fill them.
    for (size_t from = 0; from < statements.size(); from += kMostPipelined) {
      const size_t to = std::min(statements.size(), from + kMostPipelined);
      if (IsConnected()) {
        // One sync for the lot runs it as one transaction, where a failure
        // takes the others with it: then the lot goes again, each statement
        // with its own sync, so that each fails or is stored on its own.
        // In the caller's transaction a failure ends the rest alike, but
        // with the server's own errors, which only the second way gives.
        if (InTransaction() || !Pipelined(statements, from, to, failures, /*syncEach=*/false))
          Pipelined(statements, from, to, failures, /*syncEach=*/true);
      } else {
        const std::exception_ptr lost = std::make_exception_ptr(LostError());
        std::fill(failures.begin() + static_cast<std::ptrdiff_t>(from),
                  failures.begin() + static_cast<std::ptrdiff_t>(to), lost);
      }
    }
    return failures;
  }

  // One statement of ExecuteEach, on its own.
  void ExecuteStatement(const Statement& statement) {
    Run(statement.sql, statement.params, false, statement.positional);
  }

  int64_t ExecuteText(const std::string& sql) override {
    PgResult res = Run(sql, {}, /*raw=*/true);
    return RowsTouched(res.get());
  }

  std::unique_ptr<Result> Query(const std::string& sql, const Params& params) override {
    return ReadRows(sql, params);
  }

  void SendWithNextQuery(Statement read, NextQuery next) override {
    DropHeldRead();
    companion_.emplace(TAhead{std::move(read), next == NextQuery::PlainRead});
  }

  std::unique_ptr<Cursor> OpenCursor(const std::string& sql, const Params& params) override {
    static std::atomic<unsigned> counter{0};
    const std::string name = "qv_cursor_" + std::to_string(++counter);
    const bool ownsTransaction = !InTransaction();
    if (ownsTransaction) Run("begin", {});
    try {
      Run("declare " + name + " no scroll cursor for " + sql, params);
    } catch (const SqlError&) {
      if (ownsTransaction && IsConnected()) PgResult(PQexec(conn_, "rollback"));
      throw;
    }
    return std::make_unique<PgCursor>(this, name, ownsTransaction);
  }

  // The begin goes out with the transaction's first statement, in its round
  // trip; until then the connection answers as if it had run.
  void Begin() override {
    if (InTransaction()) throw SqlError("a transaction is open already");
    Ready();
    // A connection already seen lost fails here, as the begin sent alone did.
    if (!IsConnected()) {
      Run("begin", {});
      return;
    }
    const TWaitClock clock(lastWaitMicros_);
    beginPending_ = true;
  }

  void Commit() override {
    if (EndedUnsent()) return;
    // The server answers COMMIT of a failed transaction with a rollback; that
    // must not pass as a successful commit.
    const bool failed = InTransactionFailed();
    PgResult res = Run("commit", {});
    if (failed || std::string_view(PQcmdStatus(res.get())) == "ROLLBACK") {
      lastError_ = "the transaction was rolled back because a statement in it failed";
      throw SqlError(lastError_, "40000");
    }
  }

  void Rollback() override {
    if (EndedUnsent()) return;
    Run("rollback", {});
  }

  bool InTransaction() const override {
    if (!conn_) return false;
    if (beginPending_) return PQstatus(conn_) == CONNECTION_OK;
    PGTransactionStatusType status = PQtransactionStatus(conn_);
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
  }

  std::string LastError() const override { return lastError_; }
  uint64_t SchemaChanges() const override { return schemaChanges_; }
  int64_t LastWaitMicros() const override { return lastWaitMicros_; }

  bool InTransactionFailed() const { return conn_ && PQtransactionStatus(conn_) == PQTRANS_INERROR; }

  // Runs one statement; throws SqlError on failure. `raw` sends the text as
  // written, its ":name" markers unread; `inOrder`: its "$n" markers' values
  // are `params` in their order.
  PgResult Run(const std::string& sql, const Params& params, bool raw = false, bool inOrder = false) {
    Ready();
    const TWaitClock clock(lastWaitMicros_);
    const std::shared_ptr<TTextFacts> facts = raw ? ReadText(sql, true) : FactsOf(sql, inOrder);
    const std::string& positional = facts->Positional(sql);
    const BoundValues bound = BoundOf(*facts, params, inOrder);
    const bool wasInTransaction = InTransaction();
    const std::string* key = raw ? nullptr : facts->KeyOf(sql, bound).get();
    const std::string* name = raw ? nullptr : Kept(*key, positional, *facts, bound, wasInTransaction).name;
    // A text without values may hold several statements, which only go alone.
    if (!name && bound.count() == 0) BeginAlone();
    for (;;) {
      PgResult res;
      const bool ahead = BeginAhead();
      CountRoundTrip();
      if (ahead) {
        res = AnswerBehindBegin(
            (name ? PQsendQueryPrepared(conn_, name->c_str(), bound.count(), bound.values.data(),
                                        bound.lengths.data(), bound.Formats(), 0)
                  : PQsendQueryParams(conn_, positional.c_str(), bound.count(), bound.types.data(),
                                      bound.values.data(), bound.lengths.data(), bound.Formats(), 0)) == 1);
      } else if (name) {
        res.reset(PQexecPrepared(conn_, name->c_str(), bound.count(), bound.values.data(), bound.lengths.data(),
                                 bound.Formats(), 0));
      } else if (bound.count() == 0) {
        res.reset(PQexec(conn_, positional.c_str()));
      } else {
        res.reset(PQexecParams(conn_, positional.c_str(), bound.count(), bound.types.data(), bound.values.data(),
                               bound.lengths.data(), bound.Formats(), 0));
      }
      ExecStatusType status = res ? PQresultStatus(res.get()) : PGRES_FATAL_ERROR;
      if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_EMPTY_QUERY) {
        try {
          Fail(res.get());
        } catch (const SqlError& e) {
          if (!name || !Resend(e, *key, wasInTransaction)) throw;
          name = nullptr;
          continue;
        }
      }
      if (facts->dropsPrepared) statements_.Clear();
      if (facts->changesSchema) ++schemaChanges_;
      return res;
    }
  }

  // Runs a query and reads its rows as they arrive, one at a time (libpq's
  // single-row mode), into the result: the client library never holds the
  // whole result beside the copy, and its small blocks serve row after row.
  // Like PQexec, the last statement's rows are the answer, and a failure,
  // also one after some rows came, raises once the server is done.
  std::unique_ptr<Result> ReadRows(const std::string& sql, const Params& params) {
    std::optional<THeldRead> held = std::move(held_);
    std::optional<TAhead> companion = std::move(companion_);
    DropHeldRead();
    Ready();
    const TWaitClock clock(lastWaitMicros_, &storingMicros_);
    // The read sent ahead, asked for with the values it went with: taken as it is, neither read nor bound again.
    if (held && held->AnswersAsSent(sql, params)) return std::move(held->rows);
    const std::shared_ptr<TTextFacts> facts = FactsOf(sql);
    const std::string& positional = facts->Positional(sql);
    const TParamRefs values = facts->ValuesOf(params);
    if (held && held->Answers(sql, *facts, values)) return std::move(held->rows);
    const BoundValues bound(values);
    const bool wasInTransaction = InTransaction();
    const std::string& key = *facts->KeyOf(sql, bound);
    // A Query never reads "$n" markers as they are: a read of them could not answer one.
    if (companion && !companion->read.positional && !wasInTransaction) {
      bool resend = false;
      if (std::unique_ptr<Result> out = ReadWithCompanion(facts, sql, values, *companion, resend)) return out;
      if (resend) return ReadRowsOf(positional, *facts, bound, nullptr);
    }
    const PgStatementCache::Plan kept = Kept(key, positional, *facts, bound, wasInTransaction);
    try {
      return ReadRowsOf(positional, *facts, bound, kept.name, kept.rows);
    } catch (const SqlError& e) {
      if (!kept.name || !Resend(e, key, wasInTransaction)) throw;
      return ReadRowsOf(positional, *facts, bound, nullptr);
    }
  }

  // ReadRows of the positional text `sql`, sent by `name` when not null,
  // its rows asked for as `rows` says (PgStatementCache::Plan).
  std::unique_ptr<Result> ReadRowsOf(const std::string& sql, const TTextFacts& facts, const BoundValues& bound,
                                     const std::string* name, signed char* rows = nullptr) {
    // A text without values may hold several statements, which only go alone.
    if (!name && bound.count() == 0) BeginAlone();
    const bool ahead = BeginAhead();
    bool sent = false;
    CountRoundTrip();
    if (name) {
      sent = PQsendQueryPrepared(conn_, name->c_str(), bound.count(), bound.values.data(), bound.lengths.data(),
                                 bound.Formats(), rows && *rows == 1 ? 1 : 0) == 1;
    } else if (bound.count() == 0) {
      sent = PQsendQuery(conn_, sql.c_str()) == 1;
    } else {
      sent = PQsendQueryParams(conn_, sql.c_str(), bound.count(), bound.types.data(), bound.values.data(),
                               bound.lengths.data(), bound.Formats(), 0) == 1;
    }
    if (ahead) {
      if (!sent) throw Lost();
      BeginAnswered();
    } else if (!sent) {
      Fail(nullptr);
    }
    if (!facts.fewRows) PQsetSingleRowMode(conn_);
    // Rows that cannot be read end the statement early: the rest of the
    // pipeline is read and dropped, so that the connection serves on.
    TPipelineExit exit(ahead ? this : nullptr);
    std::unique_ptr<Result> out;
    size_t rowCount = 0, rowBytes = 0;  // of the last statement's rows
    bool statementDone = true;  // the next row starts the rows of another statement
    PgResult failure;
    // Storing the rows is the call's own time, not the server's: the clock
    // is read where the rows at hand begin and where they run out, not per row.
    bool storing = false;
    std::chrono::steady_clock::time_point storingFrom;
    const auto stored = [&] {
      if (storing) storingMicros_ += MicrosSince(storingFrom);
      storing = false;
    };
    while (PgResult res{PQgetResult(conn_)}) {
      const ExecStatusType status = PQresultStatus(res.get());
      if (status == PGRES_SINGLE_TUPLE) {
        if (!storing) {
          storingFrom = std::chrono::steady_clock::now();
          storing = true;
        }
        if (!failure && statementDone) {
          out = EmptyResult(res.get(), facts.described, rowTypes_, name);
          statementDone = false;
          rowCount = rowBytes = 0;
        }
        if (!failure) {
          rowBytes += AppendRows(res.get(), rowTypes_, out.get());
          ++rowCount;
        }
        // The next row is waited for: the rows at hand are stored.
        if (PQisBusy(conn_)) stored();
        continue;
      }
      stored();
      if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK || status == PGRES_EMPTY_QUERY) {
        // The end of a statement's rows (none left in single-row mode), or a
        // statement whose rows did not come one by one.
        if (!failure && statementDone) {
          out = EmptyResult(res.get(), facts.described, rowTypes_, name);
          rowCount = static_cast<size_t>(PQntuples(res.get()));
          rowBytes = TakeRows(std::move(res), rowTypes_, out.get());
        }
        statementDone = true;
      } else {
        if (!failure) failure = std::move(res);
        // A COPY waits for data that will not come: the statement stops here, as with PQexec.
        if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH) break;
      }
    }
    stored();
    if (exit.Close()) throw Lost();
    if (facts.changesSchema) ++schemaChanges_;
    if (failure || !out) Fail(failure.get());
    facts.fewRows = rowCount <= kFewRows && rowBytes <= kFewRowBytes;
    facts.described.Noted(*out, rowBytes);
    // The kept statement's first rows tell how its next are best asked for.
    if (rows && *rows < 0) *rows = RawRowsReadable(rowTypes_.data(), rowTypes_.size()) ? 1 : 0;
    if (facts.dropsPrepared) statements_.Clear();
    return out;
  }

 private:
  // Before a statement: connected, and the reset's answer read. A read
  // kept for the next statement goes unless that is the one.
  void Ready() {
    DropHeldRead();
    if (!conn_) throw SqlError("not connected", "08003", true);
    if (resetPending_ && !FinishReset()) throw SqlError("the connection could not be reset", "08006", true);
  }

  // The name `statement` is run by, prepared first when this is its second
  // use; null to send it unnamed.
  PgStatementCache::Plan Kept(const std::string& key, const std::string& sql, const TTextFacts& facts,
                              const BoundValues& bound, bool inTransaction) {
    const PgStatementCache::Plan plan = statements_.Use(key, facts.Eligible(inTransaction));
    if (!plan.name || !plan.prepare) return plan;
    // A failed prepare ends the transaction it runs in: the begin goes first.
    BeginAlone();
    CountRoundTrip();
    PgResult res(PQprepare(conn_, plan.name->c_str(), sql.c_str(), bound.count(), bound.types.data()));
    if (res && PQresultStatus(res.get()) == PGRES_COMMAND_OK) {
      statements_.Prepared(key);
      return plan;
    }
    statements_.Forget(key);
    // Inside a transaction the failed prepare ended it, as the statement
    // itself would have: its failure is the statement's.
    if (inTransaction) Fail(res.get());
    return {};
  }

  // The facts of `sql`, kept for texts of a bounded length and count (the
  // longest are mostly built around pasted values, each seen once).
  // `positional`: a text of "$n" markers, never rewritten; one with a ":"
  // might be kept as a named text's, so is read each time.
  std::shared_ptr<TTextFacts> FactsOf(const std::string& sql, bool positional = false) {
    constexpr size_t kLongestKept = 8192, kTextsKept = 256;
    if (positional && sql.find(':') != std::string::npos) return ReadText(sql, true);
    if (const auto it = texts_.find(sql); it != texts_.end()) return it->second;
    std::shared_ptr<TTextFacts> facts = ReadText(sql, false);
    if (sql.size() > kLongestKept) return facts;
    if (texts_.size() >= kTextsKept) texts_.clear();
    texts_.emplace(sql, facts);
    return facts;
  }

  // After a kept statement failed with `e`: true when it is to be sent
  // again unnamed (its failure left no transaction of the caller's ended).
  bool Resend(const SqlError& e, const std::string& key, bool inTransaction) {
    if (!KeptStatementRefused(e)) return false;
    if (e.SqlState() == "26000") statements_.Clear();
    else statements_.Forget(key);
    return !inTransaction && !e.ConnectionLost();
  }

  [[noreturn]] void Fail(const PGresult* res) { throw ErrorOf(res); }

  // The begin Begin() noted, sent alone, for a statement that cannot go
  // in one round trip with it.
  void BeginAlone() {
    if (!beginPending_) return;
    beginPending_ = false;
    Run("begin", {});
  }

  // Queues the begin Begin() noted in a pipeline, for the statement the
  // caller sends next behind it (extended protocol only) and then
  // BeginAnswered. Begin and statement share one sync: the statement never
  // runs outside the transaction, nor when the begin failed. False when no
  // begin was pending, or it went alone.
  bool BeginAhead() {
    if (!beginPending_) return false;
    beginPending_ = false;
    if (PQenterPipelineMode(conn_) != 1) {
      Run("begin", {});
      return false;
    }
    if (PQsendQueryParams(conn_, "begin", 0, nullptr, nullptr, nullptr, nullptr, 0) != 1) throw Lost();
    return true;
  }

  // After the statement went behind the begin: the sync, and the begin's
  // answer. A failed begin is raised, the statement's skipped answer read.
  void BeginAnswered() {
    if (PQpipelineSync(conn_) != 1) throw Lost();
    PgResult res{PQgetResult(conn_)};
    if (!res || !EndOfAnswer()) throw Lost();
    if (PQresultStatus(res.get()) == PGRES_COMMAND_OK) return;
    SqlError failure = ErrorOf(res.get());
    if (!PipelineLeft()) throw Lost();
    throw failure;
  }

  // The one result of a statement `sent` behind the begin, the pipeline left.
  PgResult AnswerBehindBegin(bool sent) {
    if (!sent) throw Lost();
    BeginAnswered();
    PgResult res{PQgetResult(conn_)};
    if (!res || !PipelineLeft()) throw Lost();
    return res;
  }

  // Reads and drops what is left of the pipeline up to its sync, and leaves
  // pipeline mode. False when the sync's answer does not come (the
  // connection is gone) or the mode cannot be left.
  bool PipelineLeft() {
    // One null ends each statement's answer; two in a row, nothing more comes.
    for (int nulls = 0; nulls < 2;) {
      PgResult res{PQgetResult(conn_)};
      if (!res) {
        ++nulls;
        continue;
      }
      nulls = 0;
      const ExecStatusType status = PQresultStatus(res.get());
      if (status == PGRES_PIPELINE_SYNC) return PQexitPipelineMode(conn_) == 1;
      // A COPY would wait for data that never comes.
      if (PQstatus(conn_) != CONNECTION_OK || status == PGRES_COPY_IN || status == PGRES_COPY_OUT ||
          status == PGRES_COPY_BOTH)
        return false;
    }
    return false;
  }

  // Leaves the pipeline of a statement sent behind the begin when its
  // reading ends, also early; the connection is closed where it cannot.
  class TPipelineExit {
   public:
    explicit TPipelineExit(PgConnection* owner) : owner_(owner) {}
    ~TPipelineExit() {
      if (owner_ && !owner_->PipelineLeft()) owner_->Disconnect();
    }
    TPipelineExit(const TPipelineExit&) = delete;
    TPipelineExit& operator=(const TPipelineExit&) = delete;
    // Left now; true when that failed.
    bool Close() {
      PgConnection* owner = std::exchange(owner_, nullptr);
      return owner && !owner->PipelineLeft();
    }

   private:
    PgConnection* owner_;
  };

  // The failure of a connection lost under a pipeline, the connection closed.
  SqlError Lost() {
    SqlError lost = LostError();
    Disconnect();
    return lost;
  }

  // The failure `res` tells (null: the connection's), noted as the last error.
  SqlError ErrorOf(const PGresult* res) {
    std::string state;
    std::string message;
    if (res) {
      const char* s = PQresultErrorField(res, PG_DIAG_SQLSTATE);
      const char* primary = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
      const char* detail = PQresultErrorField(res, PG_DIAG_MESSAGE_DETAIL);
      if (s) state = s;
      if (primary) message = primary;
      if (detail) message += std::string("\n") + detail;
    }
    if (message.empty()) message = TrimEnd(PQerrorMessage(conn_));
    const bool lost = PQstatus(conn_) != CONNECTION_OK || state.rfind("08", 0) == 0 || state == "57P01";
    if (lost && state.empty()) state = "08006";
    lastError_ = message;
    return SqlError(message, state, lost);
  }

  // One statement of a pipeline, as it was sent.
  struct TPipelined {
    TPipelined(std::shared_ptr<TTextFacts> read, const std::string& text, const Params& params, bool inOrder = false)
        : facts(std::move(read)), sql(facts->Positional(text)), bound(BoundOf(*facts, params, inOrder)) {}
    TPipelined(std::shared_ptr<TTextFacts> read, const Statement& statement)
        : TPipelined(std::move(read), statement.sql, statement.params, statement.positional) {}
    // Of `text` whose values in placeholder order the caller bound already.
    TPipelined(std::shared_ptr<TTextFacts> read, const std::string& text, const TParamRefs& values)
        : facts(std::move(read)), sql(facts->Positional(text)), bound(values) {}
    std::shared_ptr<TTextFacts> facts;
    const std::string& sql;  // positional; the facts' or the caller's
    BoundValues bound;
    std::shared_ptr<const std::string> key;  // as it was when sent
    std::string name;  // empty: sent unnamed
    bool prepareSent = false, sent = false;
    // Kept: its rows asked for in the server's own form, as a read alone
    // asks for them once known; or its first rows are to tell that.
    bool raw = false, noteRows = false;
  };

  // Statements [from, to) of `statements` in one round trip (libpq's
  // pipeline mode); their failures go into `failures`. With `syncEach` each
  // is followed by its own sync, so that each runs in a transaction of its
  // own unless the caller's is open; without, one sync ends them all and
  // false means that one of them failed and none is stored (`failures`
  // untouched).
  bool Pipelined(const std::vector<Statement>& statements, size_t from, size_t to,
                 std::vector<std::exception_ptr>& failures, bool syncEach) {
    const TWaitClock clock(lastWaitMicros_);
    const bool inTransaction = InTransaction();
    if (PQenterPipelineMode(conn_) != 1) {
      for (size_t i = from; i < to; ++i) {
        try {
          ExecuteStatement(statements[i]);
        } catch (...) {
          failures[i] = std::current_exception();
        }
      }
      return true;
    }
    CountRoundTrip();
    // In place, one piece of room for the lot; empty where a statement could not be read.
    std::vector<std::optional<TPipelined>> pipeline(to - from);
    size_t synced = from;  // the statements before it are sent, each with its sync
    for (; synced < to; ++synced) {
      const size_t i = synced;
      try {
        pipeline[i - from].emplace(FactsOf(statements[i].sql, statements[i].positional), statements[i]);
      } catch (...) {
        failures[i] = std::current_exception();
        continue;
      }
      TPipelined& p = *pipeline[i - from];
      SendPipelined(p, statements[i].sql, inTransaction);
      if (!p.sent) failures[i] = std::make_exception_ptr(ErrorOf(nullptr));
      // Without its sync the server would hold the answers back: nothing more goes.
      if (syncEach && PQpipelineSync(conn_) != 1) break;
    }
    // Sent, the one sync after all of them; not sent, none counts as sent.
    if (!syncEach && PQpipelineSync(conn_) != 1) synced = from;
    // Each statement's answers, in the order sent: its prepare's, its own,
    // then its sync's (or the one sync's after the last). Anything else
    // means the connection is gone.
    std::vector<size_t> resend;
    size_t answered = from;
    for (; answered < synced; ++answered) {
      if (!pipeline[answered - from]) continue;
      TPipelined& p = *pipeline[answered - from];
      std::exception_ptr failure;
      if (p.prepareSent) {
        PgResult res{PQgetResult(conn_)};
        if (!res || !EndOfAnswer()) break;
        if (PQresultStatus(res.get()) == PGRES_COMMAND_OK) {
          statements_.Prepared(*p.key);
        } else {
          // The statement itself fails alike; its run is skipped up to its sync.
          statements_.Forget(*p.key);
          failure = std::make_exception_ptr(ErrorOf(res.get()));
        }
      }
      if (p.sent) {
        PgResult res{PQgetResult(conn_)};
        if (!res || !EndOfAnswer()) break;
        const ExecStatusType status = PQresultStatus(res.get());
        if (status == PGRES_PIPELINE_ABORTED) {
          if (!failure) failure = std::make_exception_ptr(NotRun());
        } else if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_EMPTY_QUERY) {
          SqlError e = ErrorOf(res.get());
          if (!p.name.empty() && Resend(e, *p.key, inTransaction)) resend.push_back(answered);
          failure = std::make_exception_ptr(std::move(e));
        } else {
          if (p.facts->dropsPrepared) statements_.Clear();
          if (p.facts->changesSchema) ++schemaChanges_;
        }
      }
      if (syncEach && !SyncAnswered()) break;
      if (failure) failures[answered] = failure;
    }
    // Until the one sync is answered nothing of the lot is known to be stored.
    if (!syncEach && (answered < synced || !SyncAnswered())) answered = from;
    if (answered < to || PQexitPipelineMode(conn_) != 1) {
      // Lost, or left where no other statement could run: what was not
      // answered may have run or not.
      const std::exception_ptr lost = std::make_exception_ptr(LostError());
      for (; answered < to; ++answered)
        if (!failures[answered] || answered < synced) failures[answered] = lost;
      Disconnect();
      return true;
    }
    if (!syncEach) {
      for (size_t i = from; i < to; ++i) {
        if (pipeline[i - from] && failures[i]) {
          std::fill(failures.begin() + static_cast<std::ptrdiff_t>(from),
                    failures.begin() + static_cast<std::ptrdiff_t>(to), nullptr);
          return false;
        }
      }
    }
    // A statement the server no longer held prepared goes once more, unnamed.
    for (size_t r : resend) {
      failures[r] = nullptr;
      try {
        ExecuteStatement(statements[r]);
      } catch (...) {
        failures[r] = std::current_exception();
      }
    }
    return true;
  }

  // Sends `p` (of the caller's `text`) into the pipeline under way, prepared
  // first when this is its text's second use.
  void SendPipelined(TPipelined& p, const std::string& text, bool inTransaction) {
    // Held: a later statement of the same text may build the facts' key anew.
    p.key = p.facts->KeyOf(text, p.bound);
    // The name is copied: a later statement of the pipeline may make the cache forget it.
    const PgStatementCache::Plan plan = statements_.Use(*p.key, p.facts->Eligible(inTransaction));
    if (plan.name) p.name = *plan.name;
    if (plan.rows) {
      p.raw = *plan.rows == 1;
      p.noteRows = *plan.rows < 0;
    }
    if (plan.name && plan.prepare) {
      p.prepareSent =
          PQsendPrepare(conn_, p.name.c_str(), p.sql.c_str(), p.bound.count(), p.bound.types.data()) == 1;
      if (!p.prepareSent) {
        statements_.Forget(*p.key);
        p.name.clear();
      }
    }
    const BoundValues& b = p.bound;
    p.sent = (p.name.empty() ? PQsendQueryParams(conn_, p.sql.c_str(), b.count(), b.types.data(), b.values.data(),
                                                 b.lengths.data(), b.Formats(), 0)
                             : PQsendQueryPrepared(conn_, p.name.c_str(), b.count(), b.values.data(),
                                                   b.lengths.data(), b.Formats(), p.raw ? 1 : 0)) == 1;
  }

  // The answers in the pipeline of `p`: its result into `rows`, or its
  // failure into `failure`, then, where `synced`, those of the sync it was
  // sent with. False when they did not come whole (the connection is gone).
  bool AnsweredAlone(TPipelined& p, std::unique_ptr<Result>& rows, std::optional<SqlError>& failure,
                     bool synced = true) {
    if (p.prepareSent) {
      PgResult res{PQgetResult(conn_)};
      if (!res || !EndOfAnswer()) return false;
      const ExecStatusType status = PQresultStatus(res.get());
      if (status == PGRES_COMMAND_OK) {
        statements_.Prepared(*p.key);
      } else {
        // The statement itself fails alike; its run is skipped up to its sync.
        statements_.Forget(*p.key);
        failure = status == PGRES_PIPELINE_ABORTED ? NotRun() : ErrorOf(res.get());
      }
    }
    if (!p.sent) {
      if (!failure) failure = ErrorOf(nullptr);
      return !synced || SyncAnswered();
    }
    // The rows come whole, or one by one where the connection's last read
    // left libpq's single-row mode on; a null ends them.
    bool ended = false;
    size_t bytes = 0;
    while (PgResult res{PQgetResult(conn_)}) {
      const ExecStatusType status = PQresultStatus(res.get());
      if (status == PGRES_SINGLE_TUPLE) {
        if (!rows) {
          rows = EmptyResult(res.get(), p.facts->described, rowTypes_, p.name.empty() ? nullptr : &p.name);
        }
        bytes += AppendRows(res.get(), rowTypes_, rows.get());
      } else if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
        if (!rows) {
          rows = EmptyResult(res.get(), p.facts->described, rowTypes_, p.name.empty() ? nullptr : &p.name);
          bytes += TakeRows(std::move(res), rowTypes_, rows.get());
        }
        if (p.facts->dropsPrepared) statements_.Clear();
        if (p.facts->changesSchema) ++schemaChanges_;
        ended = true;
      } else {
        if (!failure) failure = status == PGRES_PIPELINE_ABORTED ? NotRun() : ErrorOf(res.get());
        ended = true;
      }
    }
    if (failure) rows.reset();
    if (rows) p.facts->described.Noted(*rows, bytes);
    if (rows && p.noteRows && !rowTypes_.empty())
      statements_.NoteRows(*p.key, p.name, RawRowsReadable(rowTypes_.data(), rowTypes_.size()) ? 1 : 0);
    return ended && (!synced || SyncAnswered());
  }

  // A statement of a pipeline the server skipped, after an earlier one of its sync failed.
  static SqlError NotRun() { return SqlError("the statement was not run", "25P02"); }

  // A read to send with the next Query; `sharedSync`: that Query is a plain
  // read, which shares one sync with it (NextQuery::PlainRead).
  struct TAhead {
    Statement read;
    bool sharedSync = false;
  };

  // ReadRows of `sql` (its values `values` in placeholder order) outside a
  // transaction with `ahead` sent after it in the same round trip; the
  // read's rows are kept in held_ when it ran. Each answers as it would
  // alone: apart, each has its own sync, so that neither's failure touches
  // the other; where `sql` is a plain read the two share one sync, sent in
  // one piece and answered in one, since a failure of the read ahead has
  // nothing of `sql` to undo, and one of `sql` only skips the read ahead,
  // which is then not held. Null, having sent nothing, when the two cannot
  // go together; null with `resend` when `sql` is to go again unnamed (its
  // kept statement was refused).
  std::unique_ptr<Result> ReadWithCompanion(const std::shared_ptr<TTextFacts>& facts, const std::string& sql,
                                            const TParamRefs& values, TAhead& ahead, bool& resend) {
    const Statement& companion = ahead.read;
    std::optional<TPipelined> other;
    try {
      other.emplace(FactsOf(companion.sql, companion.positional), companion);
    } catch (const SqlError&) {
      return nullptr;  // sent when asked for, and failing then as it does
    }
    TPipelined lead(facts, sql, values);
    if (PQenterPipelineMode(conn_) != 1) return nullptr;
    CountRoundTrip();
    SendPipelined(lead, sql, false);
    // A lead that did not go takes nothing with it: the other keeps its own sync.
    const bool shared = ahead.sharedSync && lead.sent;
    bool together = shared || PQpipelineSync(conn_) == 1;
    if (together) {
      SendPipelined(*other, companion.sql, false);
      together = PQpipelineSync(conn_) == 1;
    }
    std::unique_ptr<Result> rows, otherRows;
    std::optional<SqlError> failure, otherFailure;
    bool answered = together && AnsweredAlone(lead, rows, failure, !shared);
    // The other's failure is not kept, and so is not the connection's last either.
    const std::string leadError = lastError_;
    answered = answered && AnsweredAlone(*other, otherRows, otherFailure) && PQexitPipelineMode(conn_) == 1;
    // Lost, or left where no other statement could run.
    if (!answered) throw Lost();
    lastError_ = leadError;
    if (otherFailure) Resend(*otherFailure, *other->key, false);
    other.reset();  // it borrows the statement's values, which the held read takes
    if (otherRows) held_.emplace(THeldRead{std::move(ahead.read), std::move(otherRows)});
    if (failure) {
      if (!lead.name.empty() && Resend(*failure, *lead.key, false)) {
        resend = true;
        return nullptr;
      }
      throw *failure;
    }
    return rows;
  }

  // A read sent ahead with a Query, as it was sent, and its rows.
  struct THeldRead {
    Statement read;
    std::unique_ptr<Result> rows;
    // Asked for by the same text with the very values it went with, in any
    // order: those bind alike, so nothing is bound to tell.
    bool AnswersAsSent(const std::string& text, const Params& asked) const {
      if (text != read.sql || asked.size() != read.params.size()) return false;
      for (size_t i = 0; i < asked.size(); ++i) {
        const Param& a = asked[i];
        // A name given twice binds to one of them only: told apart by Answers.
        for (size_t j = 0; j < i; ++j)
          if (SameText(asked[j].name, a.name)) return false;
        const auto same = [&](const Param& sent) {
          return SameText(sent.name, a.name) && sent.type == a.type && sent.value == a.value;
        };
        if (!same(read.params[i]) && std::none_of(read.params.begin(), read.params.end(), same)) return false;
      }
      return true;
    }
    // Asked for by the same text with values that bind to those it was
    // sent with (`asked`, in placeholder order).
    bool Answers(const std::string& text, const TTextFacts& facts, const TParamRefs& asked) const {
      if (text != read.sql) return false;
      const TParamRefs sent = facts.ValuesOf(read.params);
      return std::equal(sent.begin(), sent.end(), asked.begin(), asked.end(), [](const Param* s, const Param* p) {
        return s->type == p->type && s->value == p->value;
      });
    }
  };

  void DropHeldRead() {
    held_.reset();
    companion_.reset();
  }

  // Commit or Rollback of a transaction whose begin was never sent: an
  // empty one, which ends without a round trip. A connection seen lost
  // since fails as it did.
  bool EndedUnsent() {
    if (!beginPending_) return false;
    beginPending_ = false;
    if (!IsConnected()) return false;
    DropHeldRead();
    const TWaitClock clock(lastWaitMicros_);
    return true;
  }

  // The answer of a pipeline's sync came.
  bool SyncAnswered() {
    PgResult sync{PQgetResult(conn_)};
    return sync && PQresultStatus(sync.get()) == PGRES_PIPELINE_SYNC;
  }

  // After a statement's result in a pipeline: true when the null that ends
  // its answer came, as it does unless the connection is gone.
  bool EndOfAnswer() {
    PgResult more{PQgetResult(conn_)};
    return !more;
  }

  // The failure of a connection lost under a pipeline.
  SqlError LostError() {
    std::string message = TrimEnd(conn_ ? PQerrorMessage(conn_) : "");
    if (message.empty()) message = "the connection to the server was lost";
    lastError_ = message;
    return SqlError(message, "08006", true);
  }

  bool RunsClean(const char* sql) {
    PgResult res(PQexec(conn_, sql));
    return res && PQresultStatus(res.get()) == PGRES_COMMAND_OK;
  }

  PGconn* conn_ = nullptr;
  std::string lastError_;
  PgStatementCache statements_;
  std::unordered_map<std::string, std::shared_ptr<TTextFacts>> texts_;  // by the text as the caller sent it
  bool resetPending_ = false;  // the reset was sent, its answer not read
  bool beginPending_ = false;  // Begin() ran; its begin goes with the next statement
  uint64_t schemaChanges_ = 0;
  int64_t lastWaitMicros_ = -1;
  int64_t storingMicros_ = 0;  // of the statement under way
  std::vector<Oid> rowTypes_;  // of the rows being read; its room kept for the next statement
  std::optional<TAhead> companion_;     // goes out with the next Query
  std::optional<THeldRead> held_;       // answers the next statement if it is this read
};

PgCursor::~PgCursor() {
  if (!owner_->IsConnected()) return;
  try {
    if (!ownsTransaction_) {
      owner_->Run("close " + name_, {});
    } else if (owner_->InTransactionFailed()) {
      owner_->Run("rollback", {});
    } else {
      owner_->Run("commit", {});  // closes the cursor too
    }
  } catch (const SqlError&) {
    // Releasing must not throw; the caller sees a broken connection on its next statement.
  }
}

std::unique_ptr<Result> PgCursor::Fetch(size_t maxRows) {
  if (maxRows == 0) return std::make_unique<Result>();
  return owner_->ReadRows("fetch forward " + std::to_string(maxRows) + " from " + name_, {});
}

}  // namespace

std::unique_ptr<Connection> NewPgConnection() { return std::make_unique<PgConnection>(); }

}  // namespace qv::sql
