// A bulk-print run over 1,000 queued transaction rows of the sales-order
// form against the PostgreSQL test server: per row the runner loads and
// validates the record, writes the row's status back, selects the row's job
// and writes its final status. The rows' source prints nothing, so the run
// shows the runner's own time per row beside the database time the manager
// counted. Beside it, the record load and validation alone for the same
// records: the share of the form's objects in a row.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "bench/PgBench.h"
#include "actions/uDoCoreAction.h"
#include "actions/uPrintDocs.h"
#include "database/uDBManager.h"
#include "database/uDBTestProject.h"
#include "expression/uDunmereEval.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "testsupport/TestData.h"
#include "testsupport/TestEnv.h"
#include "transaction/uStoreData.h"
#include "transactionengine/uValidate.h"

namespace {

using namespace qv;

constexpr int kRows = 1000;
constexpr int kFirstId = 1000;

struct BulkFixture {
  BulkFixture() {
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    for (const char* schema : {"../metadata/provider", "../actions/actions", "../actions/prints",
                               "../transaction/sorder"})
      project->Load(schema);
    folder = std::filesystem::temp_directory_path() / qv::testing::UniqueName("qvbulk");
    std::filesystem::create_directories(folder);
    dbm = project->Manager(true, false);
    dbm->gf.IsService = true;
    dbm->gf.DoDebug.isservice = true;
    dbm->gf.username = "admin";
    dbm->gf.StartPath = folder.string() + "/";
    provider = std::make_unique<TQvProvider>(dbm.get());
    std::ifstream in(qv::testing::TestDataDir() + "/transaction/sorder.xml");
    std::stringstream text;
    text << in.rdbuf();
    pugi::xml_document doc;
    doc.load_string(text.str().c_str());
    provider->SetStructure("tstructs", "sorder", "Sales order", doc, false);
    auto& raw = project->Raw();
    raw.Execute("INSERT INTO SORDERHDR (SORDERHDRID, DOCNO, TOTAL, CANCEL) SELECT g, 'SO-' || g, 10, 'F' "
                "FROM generate_series(" + std::to_string(kFirstId) + ", " + std::to_string(kFirstId + kRows - 1) +
                ") g");
    raw.Execute("INSERT INTO SORDERITEMS (SORDERITEMSID, SORDERHDRID, SORDERITEMSROW, ITEM, QTY, RATE) "
                "SELECT g + 100000, g, 1, 'pen', 2, 5 FROM generate_series(" + std::to_string(kFirstId) + ", " +
                std::to_string(kFirstId + kRows - 1) + ") g");
    raw.Execute("INSERT INTO QvPrinting (transid, recordid, printfilename, filename, status, source) "
                "SELECT 'sorder', g, 'inv.doc', 'f' || g || '.doc', 'inqueue', 'x' FROM generate_series(" +
                std::to_string(kFirstId) + ", " + std::to_string(kFirstId + kRows - 1) + ") g");
    engine = std::make_unique<TDoCoreAction>(provider.get());
  }
  ~BulkFixture() {
    engine.reset();
    provider.reset();
    dbm.reset();
    std::filesystem::remove_all(folder);
  }
  void Requeue() { project->Raw().Execute("UPDATE QvPrinting SET status = 'inqueue', enddatetime = NULL"); }

  std::unique_ptr<qv::testing::ScratchProject> project;
  std::filesystem::path folder;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
  std::unique_ptr<TDoCoreAction> engine;
};

BulkFixture* Fixture(benchmark::State& state) { return qv::bench::PgFixture<BulkFixture>(state); }

// Per row: the wall time, the database time the manager counted and the
// rest, the runner's own share.
void Report(benchmark::State& state, const BulkFixture& f, int dbBefore, double wallMs) {
  const double db = f.dbm->gf.dbtimetaken - dbBefore;
  const double runs = static_cast<double>(state.iterations()) * kRows;
  state.counters["ms_per_row"] = wallMs / runs;
  state.counters["db_ms_per_row"] = db / runs;
  state.counters["own_ms_per_row"] = (wallMs - db) / runs;
}

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_BulkPrint1000TransactionRows(benchmark::State& state) {
  BulkFixture* f = Fixture(state);
  if (!f) return;
  const int before = f->dbm->gf.dbtimetaken;
  double wall = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f->Requeue();  // on the raw connection: not counted as the runner's database time
    TPrintDocs runner;
    runner.Qvp = f->provider.get();
    runner.parser = f->engine->CoreParser;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(runner.BulkPrint());
    wall += MsSince(start);
  }
  Report(state, *f, before, wall);
}
BENCHMARK(BM_BulkPrint1000TransactionRows)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The record load and validation of the same 1,000 records, on one form's objects.
void BM_LoadAndValidate1000Records(benchmark::State& state) {
  BulkFixture* f = Fixture(state);
  if (!f) return;
  TStructDef sdef(f->provider.get(), "sorder", "", "");
  TStoreData store(&sdef, "sorder");
  store.SetPrimaryTableName(sdef.PrimaryTable);
  TDunmereEVAL parser(f->provider.get());
  parser.SetStoreData(&store);
  for (const auto& fld : sdef.flds) parser.RegisterVar(fld->FieldName, fld->DataType.empty() ? 'c' : fld->DataType[0], "");
  TValidate validate(f->provider.get());
  validate.sdef = &sdef;
  validate.BorrowParser(&parser);
  validate.SetStoreData(&store);
  const int before = f->dbm->gf.dbtimetaken;
  double wall = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int id = kFirstId; id < kFirstId + kRows; ++id) {
      store.LoadTrans(id);
      parser.RegisterVar("recordid", 'n', std::to_string(id));
      benchmark::DoNotOptimize(validate.FillAndValidate(false));
    }
    wall += MsSince(start);
  }
  Report(state, *f, before, wall);
}
BENCHMARK(BM_LoadAndValidate1000Records)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
