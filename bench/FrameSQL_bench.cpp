// The list statement of a generated form of 300 fields (a header and 10
// detail tables, 40 source-key fields) against the PostgreSQL test server, beside the one column probe the builder makes
// ("transid" in the primary table). Each reports its own time beside the
// database time the manager counted.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "bench/PgBench.h"
#include "bench/WideForm.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "structuretools/uFrameSQL.h"

namespace {

using namespace qv;

// Times two pieces of work on one prepared form: framing its list statement and probing a single
// column. The fixture chains its parts, the manager over the scratch project, the provider over
// the manager and the definition over the provider, so the measured calls run on the manager whose
// counter Measure reads. Each benchmark takes its fixture from PgFixture and returns when that is
// null.
struct Fixture {
  Fixture() {
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    project->Load("../metadata/provider");
    // The probe looks for transid in this table, so the column has to exist before it runs;
    // nothing here adds rows.
    project->Raw().Execute("CREATE TABLE wide1 (wide1id NUMERIC(16), transid VARCHAR(5))");
    dbm = qv::bench::ServiceManager(*project);
    dbm->gf.CallService = "NexoTStruct";
    provider = std::make_unique<TQvProvider>(dbm.get());
    auto doc = std::make_shared<pugi::xml_document>();
    doc->load_string(qv::bench::WideForm("wide", 300, 10, 40).c_str());
    sd = std::make_unique<TStructDef>(provider.get(), "wide", "", "", doc);
    for (const auto& f : sd->flds) names.Add(f->FieldName);
  }
  // Members are destroyed in reverse order, so the definition and provider go before the manager
  // and project they were built on.
  std::unique_ptr<qv::testing::ScratchProject> project;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
  std::unique_ptr<TStructDef> sd;
  TStringList names;
};

template <class Work>
void Measure(benchmark::State& state, Fixture& f, Work work) {
  double totalMs = 0, dbMs = 0;
  for (auto _ : state) {
    // The counter keeps running across iterations, so only its growth during this one is added.
    const int dbBefore = f.dbm->gf.dbtimetaken;
    const auto start = std::chrono::steady_clock::now();
    try {
      work();
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      break;
    }
    totalMs += qv::bench::Ms(std::chrono::steady_clock::now() - start);
    dbMs += f.dbm->gf.dbtimetaken - dbBefore;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["db_ms"] = dbMs / n;
  // With 50 iterations, 400 ms in all and 150 ms of it database time, db_ms is 3 and own_ms is 5.
  state.counters["own_ms"] = (totalMs - dbMs) / n;
}

void BM_FrameListSQL300Fields(benchmark::State& state) {
  Fixture* f = qv::bench::PgFixture<Fixture>(state);
  if (!f) return;
  Measure(state, *f, [&] {
    // The frame gets a pointer to the list, so each iteration hands it a fresh copy and the
    // fixture's names stay complete.
    TStringList wanted = f->names;
    TFrameSQL frame(f->sd.get(), &wanted, "", "");
    frame.ForListView = true;
    frame.task = "listview";
    benchmark::DoNotOptimize(frame.FrameListSQL().size());
  });
}
BENCHMARK(BM_FrameListSQL300Fields)->Unit(benchmark::kMillisecond);

void BM_FrameSQLColumnProbe(benchmark::State& state) {
  Fixture* f = qv::bench::PgFixture<Fixture>(state);
  if (!f) return;
  Measure(state, *f, [&] { benchmark::DoNotOptimize(f->provider->FieldFound("transid", "wide1")); });
}
BENCHMARK(BM_FrameSQLColumnProbe)->Unit(benchmark::kMillisecond);

}  // namespace
