// The log writer's statements for one report call (a request row, a
// response row and a call-log row, each an insert of its own table) on the
// PostgreSQL test server of scripts/test-servers, kept prepared as the
// writer's are after its first batches:
// - BM_OneAfterTheOther (the anchor): each statement on its own round trip,
//   as Execute sends it;
// - BM_InOneRoundTrip: the three through ExecuteEach, as the writer sends
//   a batch's statements.
// The writer's inserts of a batch of N calls (three tables of 12 columns,
// N rows each, through ExecuteEach), kept prepared:
// - BM_BatchNamed (the anchor): ":pN" markers, rewritten by the driver and
//   bound by name, as the writer sent them;
// - BM_BatchNumbered: "$n" markers, the values bound in order, as the
//   writer sends them on PostgreSQL now.
// - BM_RewriteBatchText: what the driver did beside on a connection's
//   first statement of each batch size: the rewriting of the named text.
// - BM_BatchBoundInOneRoom: what the driver makes of a batch's numbered
//   statements for libpq, apart from sending them: each statement's four
//   lists (types, values, lengths, formats) in one piece of room, the
//   statements in one list, beside BM_BatchBoundEachApartAnchor, as it made
//   them before: a list of the values first, each list of more than eight
//   values apart, each statement an object of its own.
// Wall time per iteration is the call's wait; CPU time is this process's
// (the server's is not counted). Skipped with a message without the server.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sql/SqlConnection.h"
#include "platform/sql/SqlParams.h"
#include "platform/sql/SqlTestServers.h"

namespace qv::sql {
namespace {

constexpr const char* kTables[] = {"qv_bench_request", "qv_bench_response", "qv_bench_calllog"};

// The connection and its three tables, made on first use; null without the server.
Connection* Database(std::string* why) {
  static std::unique_ptr<Connection> db = [&]() -> std::unique_ptr<Connection> {
    const std::optional<ConnectionSpec> spec = TestServerSpec(Engine::Postgres);
    if (!spec) return nullptr;
    std::unique_ptr<Connection> made = CreateConnection(Engine::Postgres);
    made->Connect(*spec);
    for (const char* table : kTables) {
      made->Execute(std::string("drop table if exists ") + table);
      made->Execute(std::string("create table ") + table +
                    " (id varchar(40), body text, status numeric(4), stamp timestamp, who varchar(50))");
    }
    return made;
  }();
  if (!db) *why = "the PostgreSQL test server is not running (scripts/test-servers run ...)";
  return db.get();
}

std::vector<Statement> CallsStatements(int64_t call) {
  std::vector<Statement> statements;
  for (const char* table : kTables) {
    statements.push_back({std::string("insert into ") + table + " (id, body, status, stamp, who) values (:p0, :p1, :p2, :p3, :p4)",
                          {{"p0", ParamType::Text, "{" + std::to_string(call) + "}"},
                           {"p1", ParamType::Text, std::string(400, 'x')},
                           {"p2", ParamType::Number, "200"},
                           {"p3", ParamType::DateTime, "2026-12-31 09:00:00"},
                           {"p4", ParamType::Text, "admin"}}});
  }
  return statements;
}

void BM_OneAfterTheOther(benchmark::State& state) {
  std::string why;
  Connection* db = Database(&why);
  if (!db) return state.SkipWithError(why.c_str());
  int64_t call = 0;
  for (auto _ : state) {
    for (const Statement& s : CallsStatements(++call)) db->Execute(s.sql, s.params);
  }
}
BENCHMARK(BM_OneAfterTheOther)->MinTime(2.0);

void BM_InOneRoundTrip(benchmark::State& state) {
  std::string why;
  Connection* db = Database(&why);
  if (!db) return state.SkipWithError(why.c_str());
  int64_t call = 0;
  for (auto _ : state) {
    for (const std::exception_ptr& failure : db->ExecuteEach(CallsStatements(++call)))
      if (failure) return state.SkipWithError("a statement failed");
  }
}
BENCHMARK(BM_InOneRoundTrip)->MinTime(2.0);

constexpr size_t kBatchColumns = 12;

// The connection with the three tables of kBatchColumns text columns; null without the server.
Connection* BatchDatabase(std::string* why) {
  static std::unique_ptr<Connection> db = [&]() -> std::unique_ptr<Connection> {
    const std::optional<ConnectionSpec> spec = TestServerSpec(Engine::Postgres);
    if (!spec) return nullptr;
    std::unique_ptr<Connection> own = CreateConnection(Engine::Postgres);
    own->Connect(*spec);
    for (const char* table : kTables) {
      std::string columns;
      for (size_t c = 0; c < kBatchColumns; ++c) columns += (c ? ", c" : "c") + std::to_string(c) + " varchar(60)";
      own->Execute(std::string("drop table if exists ") + table + "_batch");
      own->Execute(std::string("create table ") + table + "_batch (" + columns + ")");
    }
    return own;
  }();
  if (!db) *why = "the PostgreSQL test server is not running (scripts/test-servers run ...)";
  return db.get();
}

// The inserts of `rows` calls' rows, one a table, with named or numbered markers.
std::vector<Statement> BatchStatements(size_t rows, bool numbered, int64_t call) {
  std::vector<Statement> statements;
  for (const char* table : kTables) {
    Statement s;
    s.positional = numbered;
    s.sql = std::string("insert into ") + table + "_batch (";
    for (size_t c = 0; c < kBatchColumns; ++c) s.sql += (c ? ", c" : "c") + std::to_string(c);
    s.sql += ") values ";
    for (size_t r = 0; r < rows; ++r) {
      s.sql += r ? ", (" : "(";
      for (size_t c = 0; c < kBatchColumns; ++c) {
        const std::string name = "p" + std::to_string(s.params.size());
        s.sql += c ? ", " : "";
        s.sql += numbered ? "$" + std::to_string(s.params.size() + 1) : ":" + name;
        s.params.push_back({name, ParamType::Text, std::to_string(call) + "." + std::to_string(c)});
      }
      s.sql += ")";
    }
    statements.push_back(std::move(s));
  }
  return statements;
}

void Batch(benchmark::State& state, bool numbered) {
  std::string why;
  Connection* db = BatchDatabase(&why);
  if (!db) return state.SkipWithError(why.c_str());
  const size_t rows = static_cast<size_t>(state.range(0));
  int64_t call = 0;
  for (auto _ : state) {
    for (const std::exception_ptr& failure : db->ExecuteEach(BatchStatements(rows, numbered, ++call)))
      if (failure) return state.SkipWithError("a statement failed");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rows));
}
void BM_BatchNamed(benchmark::State& state) { Batch(state, false); }
void BM_BatchNumbered(benchmark::State& state) { Batch(state, true); }
BENCHMARK(BM_BatchNamed)->Arg(1)->Arg(20)->Arg(64)->MinTime(1.0);
BENCHMARK(BM_BatchNumbered)->Arg(1)->Arg(20)->Arg(64)->MinTime(1.0);

void BM_RewriteBatchText(benchmark::State& state) {
  const std::string text = BatchStatements(static_cast<size_t>(state.range(0)), false, 0)[0].sql;
  for (auto _ : state) {
    std::vector<std::string> order;
    benchmark::DoNotOptimize(RewriteNamedParameters(text, Engine::Postgres, &order));
  }
}
BENCHMARK(BM_RewriteBatchText)->Arg(1)->Arg(20)->Arg(64);

// A statement's values for libpq as the driver made them before: a list of
// the values, then each of the four lists held in place up to eight, else
// a vector of its own.
struct TBoundApart {
  template <class T>
  struct TList {
    explicit TList(size_t n) : n(n) {
      if (n > 8) more.resize(n);
    }
    T* data() { return n > 8 ? more.data() : few; }
    T few[8] = {};
    std::vector<T> more;
    size_t n;
  };
  explicit TBoundApart(const Params& params) : TBoundApart(Ordered(params)) {}
  explicit TBoundApart(const std::vector<const Param*>& values)
      : types(values.size()), pointers(values.size()), lengths(values.size()), formats(values.size()) {
    for (size_t i = 0; i < values.size(); ++i) {
      types.data()[i] = 0;
      pointers.data()[i] = values[i]->value ? values[i]->value->data() : nullptr;
      lengths.data()[i] = values[i]->value ? static_cast<int>(values[i]->value->size()) : 0;
      formats.data()[i] = 0;
    }
  }
  static std::vector<const Param*> Ordered(const Params& params) {
    std::vector<const Param*> values;
    values.reserve(params.size());
    for (const Param& p : params) values.push_back(&p);
    return values;
  }
  TList<unsigned> types;
  TList<const char*> pointers;
  TList<int> lengths, formats;
};

// The same as the driver makes them now: the four lists in one room.
struct TBoundInOneRoom {
  explicit TBoundInOneRoom(const Params& params) {
    const size_t n = params.size();
    unsigned char* room = few;
    if (n > 8) {
      more = std::make_unique<unsigned char[]>(n * kPerValue);
      room = more.get();
    }
    pointers = reinterpret_cast<const char**>(room);
    types = reinterpret_cast<unsigned*>(room + n * sizeof(const char*));
    lengths = reinterpret_cast<int*>(types + n);
    formats = lengths + n;
    for (size_t i = 0; i < n; ++i) {
      types[i] = 0;
      pointers[i] = params[i].value ? params[i].value->data() : nullptr;
      lengths[i] = params[i].value ? static_cast<int>(params[i].value->size()) : 0;
      formats[i] = 0;
    }
  }
  static constexpr size_t kPerValue = sizeof(const char*) + 3 * sizeof(int);
  alignas(const char*) unsigned char few[8 * kPerValue];
  std::unique_ptr<unsigned char[]> more;
  const char** pointers;
  unsigned* types;
  int *lengths, *formats;
};

void BM_BatchBoundEachApartAnchor(benchmark::State& state) {
  const std::vector<Statement> batch = BatchStatements(static_cast<size_t>(state.range(0)), true, 1);
  for (auto _ : state) {
    std::vector<std::unique_ptr<TBoundApart>> bound(batch.size());
    for (size_t i = 0; i < batch.size(); ++i) bound[i] = std::make_unique<TBoundApart>(batch[i].params);
    benchmark::DoNotOptimize(bound.data());
  }
}
BENCHMARK(BM_BatchBoundEachApartAnchor)->Arg(1)->Arg(3)->Arg(20);

void BM_BatchBoundInOneRoom(benchmark::State& state) {
  const std::vector<Statement> batch = BatchStatements(static_cast<size_t>(state.range(0)), true, 1);
  for (auto _ : state) {
    std::vector<std::optional<TBoundInOneRoom>> bound(batch.size());
    for (size_t i = 0; i < batch.size(); ++i) bound[i].emplace(batch[i].params);
    benchmark::DoNotOptimize(bound.data());
  }
}
BENCHMARK(BM_BatchBoundInOneRoom)->Arg(1)->Arg(3)->Arg(20);

}  // namespace
}  // namespace qv::sql

BENCHMARK_MAIN();
