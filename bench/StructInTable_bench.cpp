// The one-form mirror into the form definition tables of a generated form of
// 300 fields in a header and 10 detail frames with 40 source-key fields,
// against the PostgreSQL test server: its own time beside the database time
// of its statements (deleting the old rows, every row insert and long text,
// the dependency columns).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "bench/PgBench.h"
#include "bench/WideForm.h"
#include "definitions/uStructInTable.h"
#include "metadata/uQvProvider.h"
#include "metadata/uXmlText.h"

namespace {

using namespace qv;

struct Fixture {
  Fixture() {
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    project->Load("../metadata/provider");
    dbm = qv::bench::ServiceManager(*project);
    dbm->gf.CallService = "NexoAction";
    provider = std::make_unique<TQvProvider>(dbm.get());
    provider->SetStructure("tstructs", "wide", "Wide form", *ParseXmlText(qv::bench::WideForm("wide", 300, 10, 40)),
                           false);
  }
  std::unique_ptr<qv::testing::ScratchProject> project;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
};

void BM_Structwise300Fields(benchmark::State& state) {
  Fixture* f = qv::bench::PgFixture<Fixture>(state);
  if (!f) return;
  double totalMs = 0, dbMs = 0;
  for (auto _ : state) {
    const int dbBefore = f->dbm->gf.dbtimetaken;
    const auto start = std::chrono::steady_clock::now();
    TstructInTable mirror(f->provider.get());
    mirror.Structwise("wide");
    totalMs += qv::bench::Ms(std::chrono::steady_clock::now() - start);
    dbMs += f->dbm->gf.dbtimetaken - dbBefore;
    if (!mirror.ErrMsg.empty()) {
      state.SkipWithError(mirror.ErrMsg.c_str());
      break;
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["db_ms"] = dbMs / n;
  state.counters["own_ms"] = (totalMs - dbMs) / n;
}
BENCHMARK(BM_Structwise300Fields)->Unit(benchmark::kMillisecond);

}  // namespace
