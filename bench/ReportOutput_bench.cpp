// Web JSON of a 100,000-row, 10-column report on PostgreSQL
// (scripts/test-servers), beside PostgreSQL building the same rows' JSON
// with json_agg, read through libpq in the same program: each iteration runs
// both, and the counters give the engine's time (its statements' time
// beside it), json_agg's time and their ratio.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <chrono>
#include <memory>
#include <string>

#include "bench/ReportBenchTable.h"
#include "database/uDBManager.h"
#include "metadata/uQvProvider.h"
#include "reports/uDunmereQuery.h"
#include "testsupport/TestEnv.h"

namespace qv {
namespace {

constexpr int kRows = bench::kWideRows;
constexpr const char* kSql =
    "select id, region, city, amount, qty, ratio, note, flag, code, big from wide order by id";

std::string Definition() {
  std::string xml =
      "<root><wide cat=\"iview\"><a0>wide</a0><a2>Wide</a2><a32>1</a32></wide>"
      "<sql1 cat=\"sql\"><a1>sql1</a1><a2>" + std::string(kSql) + "</a2><a4>reportsql</a4></sql1>";
  xml += bench::WideColumns();
  return xml + "</root>";
}

using Project = bench::WideProject;

Project* TheProject(benchmark::State& state) {
  return bench::TheWideProject(state, "concat('note \"', n, E'\"\\\\\\n')");
}

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A libpq connection to the project's schema, or null.
std::unique_ptr<PGconn, void (*)(PGconn*)> Connect(const Project& p) {
  const auto server = testing::PgServer();
  std::unique_ptr<PGconn, void (*)(PGconn*)> none(nullptr, PQfinish);
  if (!server) return none;
  const std::string conninfo = "host=" + server->host + " port=" + std::to_string(server->port) +
                               " user=" + server->user + " password=" + server->password +
                               " dbname=" + server->database + " options='-c search_path=" +
                               p.scratch->schema + "'";
  std::unique_ptr<PGconn, void (*)(PGconn*)> conn(PQconnectdb(conninfo.c_str()), PQfinish);
  if (PQstatus(conn.get()) != CONNECTION_OK) return none;
  return conn;
}

// The report's web JSON through the engine, beside json_agg over the same rows.
void BM_WebJsonBesideJsonAgg(benchmark::State& state) {
  Project* p = TheProject(state);
  if (!p) return;
  auto conn = Connect(*p);
  if (!conn) {
    state.SkipWithError("no libpq connection to the test server");
    return;
  }
  const std::string agg = std::string("select json_agg(t) from (") + kSql + ") t";
  double engineMs = 0, aggMs = 0;
  int64_t dbMs = 0;
  size_t bytes = 0, aggBytes = 0;
  for (auto _ : state) {
    auto started = std::chrono::steady_clock::now();
    const int dbBefore = p->dbm->gf.dbtimetaken;
    {
      TDunmereQuery q(p->provider.get());
      q.ShowAsJsonForWeb = true;
      q.InitJsonVars();
      q.SetStringGrid(nullptr);
      q.dbm = p->dbm.get();
      q.firsttime = "yes";
      q.xml = std::make_unique<pugi::xml_document>();
      q.xml->load_string(Definition().c_str());
      q.SetQueryName("wide");
      q.ExecuteQuery();
      const std::string text = q.TakeWebJsonText();
      bytes += text.size();
      if (q.TotRecCount != kRows) state.SkipWithError("unexpected row count");
    }
    engineMs += MsSince(started);
    dbMs += p->dbm->gf.dbtimetaken - dbBefore;

    started = std::chrono::steady_clock::now();
    PGresult* result = PQexec(conn.get(), agg.c_str());
    if (PQresultStatus(result) != PGRES_TUPLES_OK) state.SkipWithError(PQerrorMessage(conn.get()));
    else aggBytes += static_cast<size_t>(PQgetlength(result, 0, 0));
    PQclear(result);
    aggMs += MsSince(started);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["engine_ms"] = engineMs / n;
  state.counters["engine_db_ms"] = static_cast<double>(dbMs) / n;
  state.counters["json_agg_ms"] = aggMs / n;
  state.counters["ratio_to_json_agg"] = aggMs > 0 ? engineMs / aggMs : 0;
  state.counters["answer_bytes"] = static_cast<double>(bytes) / n;
  state.counters["json_agg_bytes"] = static_cast<double>(aggBytes) / n;
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_WebJsonBesideJsonAgg)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace qv
