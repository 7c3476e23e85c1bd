// What describing a statement's rows costs the PostgreSQL driver, on a
// one-row result of twelve columns of the test server (skipped when it is
// absent), as a call's reads mostly are:
// - BM_ColumnsMadeAnewAnchor: each column made from the server's
//   description, as the driver did for every statement;
// - BM_ColumnsSharedWithTheLast: the description compared with the one kept
//   for the statement's text, whose columns the result shares, as the
//   driver does now;
// - BM_KeptReadThroughTheDriver: the whole read through the driver, kept;
// - BM_ColumnsComparedAsCText: the same comparison with each name compared
//   by strcmp, as the driver does for an unnamed statement's rows and did
//   for a kept one's (the anchor above compares them as std::string
//   against a C text, a length count and a compare each);
// - BM_ColumnsOfTheKeptStatement: the columns a kept statement's rows were
//   described by taken again on its name alone, as the driver takes them
//   for its next rows now (the server refuses to run a prepared statement
//   whose rows would change shape);
// - BM_RowsAppended: three rows of those twelve values appended row by row
//   into a new result, as the driver stores rows that come one at a time,
//   beside BM_RowsAppendedGrowingAnchor, the result's former appending: the
//   first block's bytes grown from nothing, each value's end through the
//   vector's resize, the nulls grown from nothing;
// - BM_ValuesReadEmptyAskedIfNull: ten rows of those twelve columns (one
//   null a row) read out of the server's result into a result, a value
//   asked whether it is null only when it is empty, as the driver reads
//   them now, beside BM_ValuesReadEachAskedIfNullAnchor, every value asked,
//   as it read them;
// - BM_ColumnIndex: every column of a record's forty found by its name, as a
//   record's load asks, beside BM_ColumnIndexEveryNameComparedAnchor, each
//   name compared letter by letter whatever its length, as it was found
//   first, and BM_ColumnIndexSameLengthComparedAnchor, each name of the
//   same length compared (a call each), as it was found before the first
//   and last letters were looked at inline, and
//   BM_ColumnIndexEndsComparedInlineAnchor, the length and both ends of
//   each name compared inline, as it was found before the driver made the
//   names' words once for the columns it keeps; BM_ColumnIndexOfNamesMade,
//   as it is found now in a driver's result;
// - BM_TenRowsHeldAndRead: the ten rows above held where libpq keeps them
//   and each value read once, as the driver keeps a whole small result now,
//   beside BM_TenRowsCopiedAndReadAnchor, each value copied into the result
//   first, as it stored them.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/uStrUtils.h"
#include "platform/sql/PgStatementCache.h"
#include "platform/sql/SqlConnection.h"
#include "platform/sql/SqlResult.h"
#include "platform/sql/SqlTestServers.h"

namespace qv::sql {
namespace {

constexpr const char* kRead =
    "select 1::integer as recordid, 'A-1'::varchar(20) as docno, 'Alpha Stores'::varchar(60) as customer, "
    "12.50::numeric(12,2) as amount, current_date as docdate, 'Open'::varchar(10) as status, "
    "'remarks'::text as remarks, 2::numeric(10) as qty, 'Pune'::varchar(30) as custcity, 1::smallint as cancel, "
    "now()::timestamp as modifiedon, 'admin'::varchar(50) as username";

std::optional<ConnectionSpec> Spec(benchmark::State& state) {
  std::optional<ConnectionSpec> spec = TestServerSpec(Engine::Postgres);
  if (!spec) state.SkipWithError("PostgreSQL test server is not running; start it with scripts/test-servers");
  return spec;
}

// The result of `read` on a libpq connection of its own; null when the server is absent.
std::shared_ptr<PGresult> ReadOnce(benchmark::State& state, const char* read = kRead) {
  const std::optional<ConnectionSpec> spec = Spec(state);
  if (!spec) return nullptr;
  const std::string port = std::to_string(spec->port);
  const char* keys[] = {"host", "port", "dbname", "user", "password", nullptr};
  const char* values[] = {spec->socket.empty() ? spec->host.c_str() : spec->socket.c_str(), port.c_str(),
                          spec->database.c_str(), spec->user.c_str(), spec->password.c_str(), nullptr};
  PGconn* conn = PQconnectdbParams(keys, values, 0);
  PGresult* res = PQstatus(conn) == CONNECTION_OK ? PQexec(conn, read) : nullptr;
  PQfinish(conn);
  if (!res || PQresultStatus(res) != PGRES_TUPLES_OK) {
    state.SkipWithError("the read failed");
    return nullptr;
  }
  return std::shared_ptr<PGresult>(res, PQclear);
}

void BM_ColumnsMadeAnewAnchor(benchmark::State& state) {
  const std::shared_ptr<PGresult> res = ReadOnce(state);
  if (!res) return;
  for (auto _ : state) {
    std::vector<Column> columns;
    columns.reserve(static_cast<size_t>(PQnfields(res.get())));
    for (int c = 0; c < PQnfields(res.get()); ++c)
      columns.push_back(PgColumn(PQfname(res.get(), c), PQftype(res.get(), c), PQfmod(res.get(), c)));
    auto result = std::make_unique<Result>(std::move(columns));
    benchmark::DoNotOptimize(result.get());
  }
}
BENCHMARK(BM_ColumnsMadeAnewAnchor);

// The description compared with the one kept, each name by `sameName`.
template <class SameName>
void ColumnsShared(benchmark::State& state, SameName sameName) {
  const std::shared_ptr<PGresult> res = ReadOnce(state);
  if (!res) return;
  auto last = std::make_shared<std::vector<Column>>();
  std::vector<int> mods;
  for (int c = 0; c < PQnfields(res.get()); ++c) {
    last->push_back(PgColumn(PQfname(res.get(), c), PQftype(res.get(), c), PQfmod(res.get(), c)));
    mods.push_back(PQfmod(res.get(), c));
  }
  for (auto _ : state) {
    bool same = static_cast<size_t>(PQnfields(res.get())) == last->size();
    for (int c = 0; same && c < PQnfields(res.get()); ++c)
      same = (*last)[static_cast<size_t>(c)].nativeType == static_cast<int>(PQftype(res.get(), c)) &&
             mods[static_cast<size_t>(c)] == PQfmod(res.get(), c) &&
             sameName((*last)[static_cast<size_t>(c)].name, PQfname(res.get(), c));
    if (!same) state.SkipWithError("the description changed");
    auto result = std::make_unique<Result>(last);
    benchmark::DoNotOptimize(result.get());
  }
}

void BM_ColumnsSharedWithTheLast(benchmark::State& state) {
  ColumnsShared(state, [](const std::string& kept, const char* given) { return kept == given; });
}
BENCHMARK(BM_ColumnsSharedWithTheLast);

void BM_ColumnsComparedAsCText(benchmark::State& state) {
  ColumnsShared(state, [](const std::string& kept, const char* given) { return std::strcmp(kept.c_str(), given) == 0; });
}
BENCHMARK(BM_ColumnsComparedAsCText);

void BM_ColumnsOfTheKeptStatement(benchmark::State& state) {
  const std::shared_ptr<PGresult> res = ReadOnce(state);
  if (!res) return;
  auto last = std::make_shared<std::vector<Column>>();
  for (int c = 0; c < PQnfields(res.get()); ++c)
    last->push_back(PgColumn(PQfname(res.get(), c), PQftype(res.get(), c), PQfmod(res.get(), c)));
  const std::string keptName = "qv_s12", name = "qv_s12";
  std::vector<unsigned> types;
  for (auto _ : state) {
    if (keptName != name) state.SkipWithError("another statement");
    types.resize(last->size());
    for (size_t c = 0; c < last->size(); ++c) types[c] = static_cast<unsigned>((*last)[c].nativeType);
    auto result = std::make_unique<Result>(last);
    benchmark::DoNotOptimize(result.get());
    benchmark::DoNotOptimize(types.data());
  }
}
BENCHMARK(BM_ColumnsOfTheKeptStatement);

const char* const kRowValues[] = {"1",    "A-1",     "Alpha Stores", "12.50", "2024-03-05", "Open",
                                  "remarks", "2",    "Pune",         "0",     "2024-03-05 10:11:12", "admin"};
constexpr size_t kRowWidth = std::size(kRowValues);

// The result's former appending, as it was (a small result: two-byte ends).
class TGrowingValues {
 public:
  explicit TGrowingValues(std::shared_ptr<std::vector<Column>> columns)
      : columns_(std::move(columns)), width_(columns_->size()) {}
  void AppendValue(std::string_view value) {
    Block& block = Room();
    block.bytes.append(value);
    block.PushEnd(block.bytes.size());
    nulls_.push_back(false);
  }

 private:
  static constexpr size_t kBlockValues = 2048;
  struct Block {
    std::string bytes;
    std::vector<unsigned char> ends;
    size_t count = 0;
    unsigned width = 2;
    void PushEnd(size_t end) {
      if (width < 8 && end >> (8 * width)) std::abort();
      ends.resize(ends.size() + width);
      const uint16_t v = static_cast<uint16_t>(end);
      std::memcpy(&ends[count++ * width], &v, sizeof v);
    }
  };
  Block& Room() {
    if (blocks_.empty() || blocks_.back().count == kBlockValues) NewBlock();
    return blocks_.back();
  }
  void NewBlock() {
    const size_t values = blocks_.empty() ? std::max<size_t>(width_, 1) : kBlockValues;
    const size_t bytes = blocks_.empty() ? 0 : blocks_.back().bytes.size() + blocks_.back().bytes.size() / 8;
    Block& block = blocks_.emplace_back();
    block.ends.reserve(std::min(values, kBlockValues) * block.width);
    block.bytes.reserve(bytes);
  }
  std::shared_ptr<std::vector<Column>> columns_;
  size_t width_;
  std::vector<Block> blocks_;
  std::vector<bool> nulls_;
};

template <class Values>
void RowsAppended(benchmark::State& state) {
  auto shared = std::make_shared<std::vector<Column>>(kRowWidth);
  for (auto _ : state) {
    auto values = std::make_unique<Values>(shared);
    for (int row = 0; row < 3; ++row)
      for (const char* v : kRowValues) values->AppendValue(v);
    benchmark::DoNotOptimize(values.get());
  }
}

void BM_RowsAppendedGrowingAnchor(benchmark::State& state) { RowsAppended<TGrowingValues>(state); }
BENCHMARK(BM_RowsAppendedGrowingAnchor);

void BM_RowsAppended(benchmark::State& state) { RowsAppended<Result>(state); }
BENCHMARK(BM_RowsAppended);

void BM_KeptReadThroughTheDriver(benchmark::State& state) {
  const std::optional<ConnectionSpec> spec = Spec(state);
  if (!spec) return;
  std::unique_ptr<Connection> db = CreateConnection(Engine::Postgres);
  db->Connect(*spec);
  const std::string read = std::string(kRead) + " where 1 = :one";
  const Params one = {{"one", ParamType::Number, "1"}};
  for (int i = 0; i < 3; ++i) db->Query(read, one);
  for (auto _ : state) benchmark::DoNotOptimize(db->Query(read, one).get());
}
BENCHMARK(BM_KeptReadThroughTheDriver);

// Ten rows of kRead's columns, the remarks null in each.
constexpr const char* kTenRows =
    "select n::integer as recordid, 'A-1'::varchar(20) as docno, 'Alpha Stores'::varchar(60) as customer, "
    "12.50::numeric(12,2) as amount, current_date as docdate, 'Open'::varchar(10) as status, "
    "null::text as remarks, 2::numeric(10) as qty, 'Pune'::varchar(30) as custcity, 1::smallint as cancel, "
    "now()::timestamp as modifiedon, 'admin'::varchar(50) as username from generate_series(1, 10) n";

// One value of `r` appended to `out`, asked whether it is null only when
// it is empty, as the driver stores one; answers its bytes.
size_t AppendedEmptyAskedIfNull(const PGresult* r, int row, int c, Result& out) {
  const int length = PQgetlength(r, row, c);
  if (length == 0 && PQgetisnull(r, row, c)) {
    out.AppendNull();
    return 0;
  }
  out.AppendValue(std::string_view(PQgetvalue(r, row, c), static_cast<size_t>(length)));
  return static_cast<size_t>(length);
}

// `body(res, out)` for each run, `out` a new result of kTenRows' columns.
template <class Body>
void TenRowsRun(benchmark::State& state, Body body) {
  const std::shared_ptr<PGresult> res = ReadOnce(state, kTenRows);
  if (!res) return;
  auto columns = std::make_shared<std::vector<Column>>(static_cast<size_t>(PQnfields(res.get())));
  for (auto _ : state) {
    Result out(columns);
    body(res, out);
  }
}

template <bool kEachAsked>
void ValuesRead(benchmark::State& state) {
  TenRowsRun(state, [](const std::shared_ptr<PGresult>& res, Result& out) {
    const PGresult* r = res.get();
    out.Reserve(static_cast<size_t>(PQntuples(r)));
    for (int row = 0; row < PQntuples(r); ++row) {
      for (int c = 0; c < PQnfields(r); ++c) {
        if (kEachAsked) {
          if (PQgetisnull(r, row, c)) {
            out.AppendNull();
            continue;
          }
          out.AppendValue(std::string_view(PQgetvalue(r, row, c), static_cast<size_t>(PQgetlength(r, row, c))));
        } else {
          AppendedEmptyAskedIfNull(r, row, c, out);
        }
      }
    }
    benchmark::DoNotOptimize(out.RecordCount());
  });
}

void BM_ValuesReadEachAskedIfNullAnchor(benchmark::State& state) { ValuesRead<true>(state); }
BENCHMARK(BM_ValuesReadEachAskedIfNullAnchor);

void BM_ValuesReadEmptyAskedIfNull(benchmark::State& state) { ValuesRead<false>(state); }
BENCHMARK(BM_ValuesReadEmptyAskedIfNull);

// Forty columns named as a form's table's are.
Result FortyColumns() {
  std::vector<Column> columns;
  const char* stems[] = {"docno", "customer", "amount", "docdate", "status", "remarks", "qty", "rate"};
  for (int i = 0; i < 40; ++i) columns.push_back({std::string(stems[i % 8]) + (i >= 8 ? std::to_string(i / 8) : "")});
  columns.push_back({"fdhdrid"});
  return Result(std::move(columns));
}

void BM_ColumnIndexEveryNameComparedAnchor(benchmark::State& state) {
  const Result r = FortyColumns();
  for (auto _ : state) {
    int found = 0;
    for (size_t i = 0; i < r.ColumnCount(); ++i) {
      const std::string& wanted = r.ColumnAt(i).name;
      for (size_t j = 0; j < r.ColumnCount(); ++j)
        if (SameText(r.ColumnAt(j).name, wanted)) {
          found += static_cast<int>(j);
          break;
        }
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_ColumnIndexEveryNameComparedAnchor);

// The look-up as Result::ColumnIndex made it before.
__attribute__((noinline)) int SameLengthCompared(const std::vector<Column>& columns, std::string_view name) {
  for (size_t i = 0; i < columns.size(); ++i) {
    const std::string& c = columns[i].name;
    if (c.size() == name.size() && SameText(c, name)) return static_cast<int>(i);
  }
  return -1;
}

// Every column of FortyColumns found by `lookUp` over a copy of its columns.
template <class LookUp>
void ColumnsLookedUp(benchmark::State& state, LookUp lookUp) {
  const Result r = FortyColumns();
  std::vector<Column> columns;
  for (size_t i = 0; i < r.ColumnCount(); ++i) columns.push_back(r.ColumnAt(i));
  for (auto _ : state) {
    int found = 0;
    for (size_t i = 0; i < columns.size(); ++i) found += lookUp(columns, columns[i].name);
    benchmark::DoNotOptimize(found);
  }
}

void BM_ColumnIndexSameLengthComparedAnchor(benchmark::State& state) { ColumnsLookedUp(state, SameLengthCompared); }
BENCHMARK(BM_ColumnIndexSameLengthComparedAnchor);

// The look-up as Result::ColumnIndex made it before the names' words.
__attribute__((noinline)) int EndsComparedInline(const std::vector<Column>& columns, std::string_view name) {
  const auto apart = [](char x, char y) {
    return ((static_cast<unsigned char>(x) ^ static_cast<unsigned char>(y)) & ~0x20u) != 0;
  };
  for (size_t i = 0; i < columns.size(); ++i) {
    const std::string& c = columns[i].name;
    if (c.size() != name.size()) continue;
    if (!c.empty() && (apart(c.front(), name.front()) || apart(c.back(), name.back()))) continue;
    if (SameText(c, name)) return static_cast<int>(i);
  }
  return -1;
}

void BM_ColumnIndexEndsComparedInlineAnchor(benchmark::State& state) { ColumnsLookedUp(state, EndsComparedInline); }
BENCHMARK(BM_ColumnIndexEndsComparedInlineAnchor);

void BM_ColumnIndex(benchmark::State& state) {
  const Result r = FortyColumns();
  for (auto _ : state) {
    int found = 0;
    for (size_t i = 0; i < r.ColumnCount(); ++i) found += r.ColumnIndex(r.ColumnAt(i).name);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_ColumnIndex);

// The look-up as ColumnNames made it before its table: a pass over the
// names' words (length and folded ends) in column order.
class TWordsScanned {
 public:
  explicit TWordsScanned(const std::vector<Column>& columns) {
    for (const Column& c : columns) words_.push_back(Word(c.name));
  }
  __attribute__((noinline)) int IndexOf(const std::vector<Column>& columns, std::string_view name) const {
    const uint64_t word = Word(name);
    for (size_t i = 0; i < words_.size(); ++i)
      if (words_[i] == word && SameText(columns[i].name, name)) return static_cast<int>(i);
    return -1;
  }

 private:
  static uint64_t Word(std::string_view name) {
    const auto folded = [](char c) { return uint64_t{static_cast<unsigned char>(c) & ~0x20u}; };
    return name.empty() ? 0 : uint64_t{name.size()} << 16 | folded(name.front()) << 8 | folded(name.back());
  }
  std::vector<uint64_t> words_;
};

void BM_ColumnIndexOfNamesWordsScannedAnchor(benchmark::State& state) {
  const Result forty = FortyColumns();
  std::vector<Column> columns;
  for (size_t i = 0; i < forty.ColumnCount(); ++i) columns.push_back(forty.ColumnAt(i));
  const TWordsScanned names(columns);
  for (auto _ : state) {
    int found = 0;
    for (size_t i = 0; i < columns.size(); ++i) found += names.IndexOf(columns, columns[i].name);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_ColumnIndexOfNamesWordsScannedAnchor);

void BM_ColumnIndexOfNamesMade(benchmark::State& state) {
  const Result forty = FortyColumns();
  auto columns = std::make_shared<std::vector<Column>>();
  for (size_t i = 0; i < forty.ColumnCount(); ++i) columns->push_back(forty.ColumnAt(i));
  const Result r(columns, std::make_shared<const ColumnNames>(*columns));
  for (auto _ : state) {
    int found = 0;
    for (size_t i = 0; i < r.ColumnCount(); ++i) found += r.ColumnIndex(r.ColumnAt(i).name);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_ColumnIndexOfNamesMade);

// kTenRows read out of libpq's result as the driver reads a whole one.
class THeldRows final : public Result::HeldValues {
 public:
  explicit THeldRows(std::shared_ptr<PGresult> res) : res_(std::move(res)) {}
  std::string_view ViewAt(size_t row, size_t column) const override {
    const int r = static_cast<int>(row), c = static_cast<int>(column);
    return std::string_view(PQgetvalue(res_.get(), r, c), static_cast<size_t>(PQgetlength(res_.get(), r, c)));
  }
  bool IsNullAt(size_t row, size_t column) const override {
    return PQgetisnull(res_.get(), static_cast<int>(row), static_cast<int>(column)) == 1;
  }

 private:
  std::shared_ptr<PGresult> res_;
};

template <bool kHeld>
void TenRowsRead(benchmark::State& state) {
  TenRowsRun(state, [](const std::shared_ptr<PGresult>& res, Result& out) {
    const PGresult* r = res.get();
    size_t bytes = 0;
    if (kHeld) {
      bytes = PQresultMemorySize(r);
      out.Hold(std::make_shared<THeldRows>(res), static_cast<size_t>(PQntuples(r)));
    } else {
      out.Reserve(static_cast<size_t>(PQntuples(r)));
      for (int row = 0; row < PQntuples(r); ++row)
        for (int c = 0; c < PQnfields(r); ++c) bytes += AppendedEmptyAskedIfNull(r, row, c, out);
    }
    size_t read = 0;
    for (size_t row = 0; row < out.RecordCount(); ++row)
      for (size_t c = 0; c < out.ColumnCount(); ++c) read += out.IsNullAt(row, c) ? 0 : out.ViewAt(row, c).size();
    benchmark::DoNotOptimize(read + bytes);
  });
}

void BM_TenRowsCopiedAndReadAnchor(benchmark::State& state) { TenRowsRead<false>(state); }
BENCHMARK(BM_TenRowsCopiedAndReadAnchor);

void BM_TenRowsHeldAndRead(benchmark::State& state) { TenRowsRead<true>(state); }
BENCHMARK(BM_TenRowsHeldAndRead);

}  // namespace
}  // namespace qv::sql

BENCHMARK_MAIN();
