// The designer tables' catalogue on the PostgreSQL test server: GetMETAdata,
// UpdateMETAdata of a document without differences, and beside both the two
// catalogue queries they rest on; UpdateStructTables over 200 stored forms
// whose struct rows are in step, and beside it its 200 count queries.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include "actions/uDoCoreAction.h"
#include "bench/PgBench.h"
#include "database/uDBTestProject.h"
#include "database/uXDS.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlParams.h"
#include "testsupport/TestData.h"

namespace {

using namespace qv;

// Shared by the fixture and the count benchmark, so that the counts ask for exactly the stored
// names, f0 to f199.
constexpr int kForms = 200;

// Built once and used by all the benchmarks below, so none of them may leave the catalogue or the
// struct rows changed for the next.
struct MetaDataFixture {
  MetaDataFixture() {
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    project->Load("../metadata/provider");
    project->Load("../actions/metadata");
    dbm = qv::bench::ServiceManager(*project);
    provider = std::make_unique<TQvProvider>(dbm.get());
    std::ifstream in(qv::testing::TestDataDir() + "/formsvc/fsord.xml");
    std::stringstream text;
    text << in.rdbuf();
    for (int i = 0; i < kForms; ++i) {
      const std::string name = "f" + std::to_string(i);
      std::string xml = text.str();
      // Each form starts from the unchanged text and gets its own name throughout. The search goes
      // on behind the inserted name: for f12, a hit at 40 is replaced and the next search starts
      // at 43.
      for (size_t at = xml.find("fsord"); at != std::string::npos; at = xml.find("fsord", at + name.size()))
        xml.replace(at, 5, name);
      pugi::xml_document doc;
      doc.load_string(xml.c_str());
      provider->SetStructure("tstructs", name, name, doc, false);
    }
    // Brings the struct rows in step before anything is measured; without it the first timed
    // refresh would have to fill them.
    Engine().UpdateStructTables();
    TDoCoreAction first(provider.get());
    first.GetMETAdata();
    std::string answer;
    first.CloseMessageNode(answer);
    // The document is the catalogue's own answer, taken out of the JSON message and unescaped,
    // which is why giving it back to UpdateMETAdata finds no differences. An answer of another
    // shape throws out of the constructor.
    document = TDoCoreAction::UnescapeFromJSON(
        nlohmann::json::parse(answer)["message"][0]["metadataxml"].get<std::string>());
  }
  // Replaces the engine on every call, so no state passes from one measured call to the next, and
  // its construction is part of the time. A reference from an earlier call is dangling after the
  // next one.
  TDoCoreAction& Engine() {
    engine = std::make_unique<TDoCoreAction>(provider.get());
    return *engine;
  }

  std::unique_ptr<qv::testing::ScratchProject> project;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
  std::unique_ptr<TDoCoreAction> engine;
  std::string document;
};

// Returns nullptr with the state already marked as skipped, so callers only have to return.
MetaDataFixture* Fixture(benchmark::State& state) { return qv::bench::PgFixture<MetaDataFixture>(state); }

void BM_GetMETAdata(benchmark::State& state) {
  MetaDataFixture* f = Fixture(state);
  if (!f) return;
  for (auto _ : state) benchmark::DoNotOptimize(f->Engine().GetMETAdata());
}
BENCHMARK(BM_GetMETAdata)->Unit(benchmark::kMillisecond);

void BM_UpdateMETAdataWithoutDifferences(benchmark::State& state) {
  MetaDataFixture* f = Fixture(state);
  if (!f) return;
  for (auto _ : state) benchmark::DoNotOptimize(f->Engine().UpdateMETAdata(f->document));
}
BENCHMARK(BM_UpdateMETAdataWithoutDifferences)->Unit(benchmark::kMillisecond);

// The column and the constraint catalogue of the 27 designer tables.
void BM_CatalogueQueries(benchmark::State& state) {
  MetaDataFixture* f = Fixture(state);
  if (!f) return;
  TDoCoreAction& engine = f->Engine();
  // The table list is fetched once, outside the loop, and one engine serves all passes, which
  // leaves just the two catalogue queries in the time.
  const std::string tables = engine.GetDWBTables();
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine.FetchTableInfo(tables)->RecordCount());
    benchmark::DoNotOptimize(engine.FetchTableConstraints(tables)->RecordCount());
  }
}
BENCHMARK(BM_CatalogueQueries)->Unit(benchmark::kMillisecond);

void BM_UpdateStructTables200Forms(benchmark::State& state) {
  MetaDataFixture* f = Fixture(state);
  if (!f) return;
  for (auto _ : state) benchmark::DoNotOptimize(f->Engine().UpdateStructTables());
}
BENCHMARK(BM_UpdateStructTables200Forms)->Unit(benchmark::kMillisecond);

// The refresh's comparison queries alone: one count per form.
void BM_CountQueries200Forms(benchmark::State& state) {
  MetaDataFixture* f = Fixture(state);
  if (!f) return;
  // One dataset is reused for all the counts. An iteration is 200 of them, so its time compares
  // directly with one UpdateStructTables call, not with a single form.
  std::unique_ptr<TXDS> counts = f->dbm->GetXDS();
  counts->SetBuffered(true);
  for (auto _ : state) {
    for (int i = 0; i < kForms; ++i) {
      counts->SetSqlText("select count(tstruct) from qvpflds where tstruct = :tstruct");
      counts->AssignParams({TextParam("tstruct", "f" + std::to_string(i))});
      counts->open();
      // The value is read before close(), while the row is still there.
      benchmark::DoNotOptimize(counts->Fields(0).AsInteger());
      counts->close();
    }
  }
}
BENCHMARK(BM_CountQueries200Forms)->Unit(benchmark::kMillisecond);

}  // namespace
