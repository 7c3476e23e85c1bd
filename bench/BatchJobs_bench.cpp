// The repost job of generation maps against the PostgreSQL test server: 50
// saved orders of testdata/dbcall (one delivery each through their
// generation map) queued in repostgenmap and posted again in one run. Each
// row is claimed, worked in a transaction of its own under a savepoint and
// marked; the run is timed beside the database time the manager counted in
// it, per row.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>

#include "actions/uDoCoreAction.h"
#include "bench/PgBench.h"
#include "database/uDBManager.h"
#include "database/uDBTestProject.h"
#include "metadata/uQvProvider.h"
#include "testsupport/TestData.h"
#include "testsupport/TestEnv.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreText.h"

namespace {

using namespace qv;

constexpr int kOrders = 50;

// Parses a definition file from the test data folder and hands it to the provider under `name`, so
// forms and maps that refer to that name find it without a stored definition.
void Publish(TQvProvider& provider, const std::string& name, const std::string& file) {
  std::ifstream in(qv::testing::TestDataDir() + "/" + file);
  std::stringstream text;
  text << in.rdbuf();
  pugi::xml_document doc;
  doc.load_string(text.str().c_str());
  provider.SetStructure("tstructs", name, name, doc, false);
}

struct Bench {
  Bench() {
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    project->Load("../posting/posting");
    project->Load("../dbcall/dbcall");
    project->Load("../actions/batch");
    dbm = qv::bench::ServiceManager(*project);
    provider = std::make_unique<TQvProvider>(dbm.get());
    Publish(*provider, "ord", "dbcall/ord.xml");
    Publish(*provider, "dlv", "posting/dlv.xml");
    Publish(*provider, "dlvlog", "posting/dlvlog.xml");
    // Each order is saved and committed in its own transaction before its queue row is written
    // through the project's raw connection, so a queue row names a record that is already
    // committed.
    for (int i = 0; i < kOrders; ++i) {
      TDbCall e;
      e.Dbm = dbm.get();
      e.qvprovider = provider.get();
      e.SetTransid("ord");
      for (const auto& [field, value] : {std::pair<const char*, std::string>{"docno", ""},
                                         {"custcode", "C1"}, {"orddate", "01/02/2024"}, {"remark", ""},
                                         {"total", "10"}, {"item", "bolt " + std::to_string(i)},
                                         {"qty", "1"}, {"amount", "10"}, {"sendflag", "t"}})
        e.SubmitValue(field, value, "", 0, 0, 0);
      // ValidateData returns its message as text, empty when the order is good; a bad order ends
      // the setup instead of leaving fewer than kOrders rows to divide by.
      if (!e.ValidateData().empty()) throw std::runtime_error("order " + std::to_string(i) + " invalid");
      dbm->StartTransaction("proj");
      e.SaveData();
      dbm->Commit("proj");
      project->Raw().Execute("insert into repostgenmap (transid, recordid, genmapname, status) values ('ord', " +
                             IdText(e.LastSavedId) + ", 'todlv', 0)");
    }
  }

  // Destruction runs in reverse order: the provider goes before the manager it points to, and the
  // manager before its scratch project.
  std::unique_ptr<qv::testing::ScratchProject> project;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
};

Bench* Instance(benchmark::State& state) { return qv::bench::PgFixture<Bench>(state); }

using qv::bench::Ms;

void BM_RepostGenmap50Rows(benchmark::State& state) {
  Bench* bench = Instance(state);
  if (!bench) return;
  TGeneralFunctions& gf = bench->dbm->gf;
  double totalMs = 0, dbMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Puts the whole queue back to status 0 so that each iteration has the same rows to work. Only
    // the queue table is reset; what earlier iterations posted stays.
    bench->project->Raw().Execute("update repostgenmap set status = 0, errormsg = null");
    TDoCoreAction act(bench->provider.get());
    // dbtimetaken is a running total, so the run's share is the difference from this reading.
    const int dbBefore = gf.dbtimetaken;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    try {
      act.RepostGenmap();
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
    }
    totalMs += Ms(std::chrono::steady_clock::now() - start);
    dbMs += gf.dbtimetaken - dbBefore;
    // SkipWithError does not leave a range-based loop by itself, so the break is needed.
    if (state.error_occurred()) break;
  }
  // Rows over all iterations: 10 iterations give 500, so 1500 ms in total with 1000 ms in the
  // database shows 2 ms and 1 ms per row.
  const double n = static_cast<double>(state.iterations()) * kOrders;
  state.counters["db_ms_per_row"] = dbMs / n;
  state.counters["own_ms_per_row"] = (totalMs - dbMs) / n;
}
BENCHMARK(BM_RepostGenmap50Rows)->Unit(benchmark::kMillisecond);

}  // namespace
