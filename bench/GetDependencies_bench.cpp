// The field dependency graph in XML mode on a generated form of 400 fields
// in 20 frames with 10 firm-bound fill grids (selects with :parameters and
// {..} names, expressions over earlier fields), against the PostgreSQL test
// server, beside building the form's definition alone. Each reports its own
// time beside the database time the manager counted.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "database/uDBTestProject.h"
#include "metadata/uQvProvider.h"
#include "structuretools/uGetDependencies.h"
#include "structure/uStructDef.h"
#include "testsupport/TestEnv.h"

namespace {

using namespace qv;

// Builds the text of a synthetic form, parses it once into the fixture and times two kinds of work
// on copies of it. Measure makes each copy while the timer is paused, passes it to the work, and
// splits the elapsed time into database time and the rest by the growth of the manager's counter.
// One benchmark computes the dependency graph and the other only constructs the definition, so
// their figures can be set side by side.
std::string GeneratedForm() {
  std::string x = "<root><big cat=\"tstruct\"><a1>big</a1><a2>Big</a2></big>";
  for (int k = 1; k <= 20; ++k) {
    const std::string dc = std::to_string(k);
    // Even frames get True in a6; these ten, dc2 to dc20, are the ones the fill grids below
    // target.
    x += "<dc" + dc + " cat=\"dc\"><a1>dc" + dc + "</a1><a2>Frame {f1_0}</a2><a3>" + dc + "</a3><a5>t" + dc +
         "</a5><a6>" + (k % 2 ? "False" : "True") + "</a6></dc" + dc + ">";
    for (int j = 0; j < 20; ++j) {
      const std::string n = "f" + dc + "_" + std::to_string(j);
      // For j = 0 this names the field itself, but that field takes the accept branch, which
      // doesn't use it.
      const std::string prev = "f" + dc + "_" + std::to_string(j ? j - 1 : 0);
      std::string body;
      // The kinds repeat in threes, so dependencies form short chains: in frame 3, f3_3 is accept,
      // f3_4 is f3_3 * 2, and f3_5 selects by :f3_4 and {f1_0}. Each frame has 7 accept, 7
      // calculated and 6 select fields.
      if (j == 0 || j % 3 == 0)
        body = "<a6>accept</a6><a7/>";
      else if (j % 3 == 1)
        body = "<a6>to be calculated</a6><a7/><a13>" + prev + " * 2</a13>";
      else
        body = "<a6>select</a6><a7><a22>select a from t where b = :" + prev + " and c = {f1_0}</a22></a7>";
      x += "<" + n + " cat=\"field\"><a1>" + n + "</a1><a2>" + n + "</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5>" +
           body + "<a12>True</a12></" + n + ">";
    }
  }
  for (int g = 1; g <= 10; ++g) {
    // Grid 3, for example, targets dc6 and fills f6_0 from column a, with f1_0 as its parameter.
    const std::string target = std::to_string(2 * g);
    x += "<fg" + std::to_string(g) + " cat=\"fillgrid\"><a4>G</a4><a5 plist=\"f1_0\">select a from b where c = :f1_0"
         "</a5><a6>dc" + target + "</a6><a7><f" + target + "_0>a</f" + target + "_0></a7><a8>False</a8>"
         "<a14>True</a14></fg" + std::to_string(g) + ">";
  }
  return x + "</root>";
}

struct Fixture {
  Fixture() {
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    project->Load("../metadata/provider");
    dbm = project->Manager(true, false);
    dbm->gf.IsService = true;
    dbm->gf.DoDebug.isservice = true;
    dbm->gf.username = "admin";
    dbm->gf.CallService = "NexoTStruct";
    provider = std::make_unique<TQvProvider>(dbm.get());
    source.load_string(GeneratedForm().c_str());
  }
  // Deep copy of the parsed form, so whatever a run does to its document can't reach the next run,
  // and the text isn't parsed again.
  std::shared_ptr<pugi::xml_document> Copy() const {
    auto doc = std::make_shared<pugi::xml_document>();
    doc->reset(source);
    return doc;
  }
  std::unique_ptr<qv::testing::ScratchProject> project;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
  pugi::xml_document source;
};

// The server is checked before the static is reached, so the fixture's constructor doesn't run
// without one. Later calls from either benchmark get the same instance.
Fixture* Get(benchmark::State& state) {
  if (!qv::testing::PgServer()) {
    state.SkipWithError("PostgreSQL test server is not running; start it with scripts/test-servers");
    return nullptr;
  }
  static Fixture f;
  return &f;
}

template <class Work>
void Measure(benchmark::State& state, Fixture& f, Work work) {
  double totalMs = 0, dbMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto doc = f.Copy();
    // Read after the copy and before the clock starts, so the database time covers the same span
    // as the wall time.
    const int dbBefore = f.dbm->gf.dbtimetaken;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    try {
      work(doc);
    } catch (const std::exception& e) {
      // An exception from the work marks the benchmark as skipped with its message, rather than
      // ending the whole program.
      state.SkipWithError(e.what());
      break;
    }
    totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    dbMs += f.dbm->gf.dbtimetaken - dbBefore;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["db_ms"] = dbMs / n;
  // 20 iterations taking 900 ms, 100 ms of it in the database, give db_ms 5 and own_ms 40.
  state.counters["own_ms"] = (totalMs - dbMs) / n;
}

void BM_GetDependenciesXml400Fields(benchmark::State& state) {
  Fixture* f = Get(state);
  if (!f) return;
  Measure(state, *f, [&](const std::shared_ptr<pugi::xml_document>& doc) {
    // Construction is inside the measured work, so its cost counts together with that of the
    // graph.
    TGetDependencies deps(f->provider.get(), "big", doc);
    deps.GetDependencies();
    benchmark::DoNotOptimize(deps.FldsList.size());
  });
}
BENCHMARK(BM_GetDependenciesXml400Fields)->Unit(benchmark::kMillisecond);

void BM_StructDefBuild400Fields(benchmark::State& state) {
  Fixture* f = Get(state);
  if (!f) return;
  Measure(state, *f, [&](const std::shared_ptr<pugi::xml_document>& doc) {
    TStructDef sd(f->provider.get(), "big", "", "", doc);
    // Using the field count keeps the compiler from dropping the result as unused.
    benchmark::DoNotOptimize(sd.flds.size());
  });
}
BENCHMARK(BM_StructDefBuild400Fields)->Unit(benchmark::kMillisecond);

}  // namespace
