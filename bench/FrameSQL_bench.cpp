// The list statement of a generated form of 300 fields (a header and 10
// detail tables, 40 source-key fields over 10 source tables) against the
// PostgreSQL test server, beside the one column probe the builder makes
// ("transid" in the primary table). Each reports its own time beside the
// database time the manager counted.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "bench/PgBench.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "structuretools/uFrameSQL.h"

namespace {

using namespace qv;

constexpr int kFrames = 11, kFields = 300, kSourceKeys = 40;

std::string GeneratedForm() {
  std::string x = "<root><big cat=\"tstruct\"><a1>big</a1><a2>Big</a2></big>";
  int field = 0;
  for (int k = 1; k <= kFrames; ++k) {
    const std::string dc = std::to_string(k);
    x += "<dc" + dc + " cat=\"dc\"><a1>dc" + dc + "</a1><a2>Frame</a2><a3>" + dc + "</a3><a5>" +
         (k == 1 ? std::string("bighdr") : "bigdtl" + dc) + "</a5><a6>" + (k == 1 ? "False" : "True") + "</a6></dc" +
         dc + ">";
    const int count = kFields / kFrames + (k <= kFields % kFrames ? 1 : 0);
    for (int j = 0; j < count; ++j, ++field) {
      const std::string n = "f" + std::to_string(field);
      // Every 7th field up to 40 stores the key of a source table's row.
      const bool sourceKey = field % 7 == 3 && field / 7 < kSourceKeys;
      const std::string a7 = sourceKey ? "<a7><a26 table=\"src" + std::to_string(field % 10) +
                                             "\">name</a26><a22>select srcid, name from src</a22></a7><a17>True</a17>"
                                       : "<a7/>";
      x += "<" + n + " cat=\"field\"><a1>" + n + "</a1><a2>Field " + n + "</a2><a3>" +
           (field % 5 == 0 ? "Numeric" : "Character") + "</a3><a4>10</a4><a5>0</a5><a6>" +
           (sourceKey ? "select" : "accept") + "</a6>" + a7 + "<a12>True</a12></" + n + ">";
    }
  }
  return x + "</root>";
}

struct Fixture {
  Fixture() {
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    project->Load("../metadata/provider");
    project->Raw().Execute("CREATE TABLE bighdr (bighdrid NUMERIC(16), transid VARCHAR(5))");
    dbm = qv::bench::ServiceManager(*project);
    dbm->gf.CallService = "NexoTStruct";
    provider = std::make_unique<TQvProvider>(dbm.get());
    auto doc = std::make_shared<pugi::xml_document>();
    doc->load_string(GeneratedForm().c_str());
    sd = std::make_unique<TStructDef>(provider.get(), "big", "", "", doc);
    for (const auto& f : sd->flds) names.Add(f->FieldName);
  }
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
  state.counters["own_ms"] = (totalMs - dbMs) / n;
}

void BM_FrameListSQL300Fields(benchmark::State& state) {
  Fixture* f = qv::bench::PgFixture<Fixture>(state);
  if (!f) return;
  Measure(state, *f, [&] {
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
  Measure(state, *f, [&] { benchmark::DoNotOptimize(f->provider->FieldFound("transid", "bighdr")); });
}
BENCHMARK(BM_FrameSQLColumnProbe)->Unit(benchmark::kMillisecond);

}  // namespace
