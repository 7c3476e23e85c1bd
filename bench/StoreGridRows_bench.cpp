// A save of one new order of the form fdord with N new item rows (5,000,
// 20,000, 50,000) through TStoreData::StoreTrans against the PostgreSQL test
// server: its time per row (per_row) must stay flat as N grows. Beside it
// the anchor: the saved-id look-up the write loop made per row before, a
// walk of the saved-id list from its start for a row whose entry is the
// list's last.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "bench/PgBench.h"
#include "database/uDBTestProject.h"
#include "metadata/uQvProvider.h"
#include "platform/sql/SqlConnection.h"
#include "structure/uStructDef.h"
#include "testsupport/TestData.h"
#include "transaction/uStoreData.h"

namespace {

using namespace qv;

struct OrderForm {
  OrderForm() {
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    project->Load("../formdata/formdata");
    dbm = qv::bench::ServiceManager(*project);
    provider = std::make_unique<TQvProvider>(dbm.get());
    std::ifstream in(std::filesystem::path(qv::testing::TestDataDir()) / "formdata/fdord.xml");
    std::stringstream text;
    text << in.rdbuf();
    auto doc = std::make_shared<pugi::xml_document>();
    doc->load_string(text.str().c_str());
    sdef = std::make_unique<TStructDef>(provider.get(), "", "", "", doc);
  }
  // A store of a new order with `rows` item rows.
  std::unique_ptr<TStoreData> NewOrder(int rows) {
    auto s = std::make_unique<TStoreData>(sdef.get(), sdef->Transid);
    s->UserName = "admin";
    s->SetPrimaryTableName(sdef->PrimaryTable);
    for (const char* field : {"docno", "custcity", "status", "remarks"}) s->SubmitValue(field, 1, "B-1", "", 0, 0, 0);
    s->SubmitValue("amount", 1, "100", "", 0, 0, 0);
    for (int row = 1; row <= rows; ++row) {
      s->SubmitValue("item", row, "item " + std::to_string(row), "", 0, 0, 0);
      s->SubmitValue("qty", row, "2", "", 0, 0, 0);
    }
    return s;
  }

  std::unique_ptr<qv::testing::ScratchProject> project;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
  std::unique_ptr<TStructDef> sdef;
};

OrderForm* Fixture(benchmark::State& state) { return qv::bench::PgFixture<OrderForm>(state); }

// The time of one row (seconds, shown with its unit's prefix: "20u" is 20 us).
void PerRow(benchmark::State& state, int rows) {
  state.counters["per_row"] = benchmark::Counter(
      static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_StoreOrderWithRows(benchmark::State& state) {
  OrderForm* form = Fixture(state);
  if (!form) return;
  const int rows = static_cast<int>(state.range(0));
  const int dbBefore = form->dbm->gf.dbtimetaken;
  const uint64_t tripsBefore = qv::sql::ThreadRoundTrips();
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<TStoreData> order = form->NewOrder(rows);
    form->dbm->StartTransaction("proj");
    state.ResumeTiming();
    order->StoreTrans();
    state.PauseTiming();
    form->dbm->RollBack("proj");
    state.ResumeTiming();
  }
  PerRow(state, rows);
  // The database's part of it, and the statements sent.
  state.counters["db_ms"] =
      benchmark::Counter(form->dbm->gf.dbtimetaken - dbBefore, benchmark::Counter::kAvgIterations);
  state.counters["trips"] = benchmark::Counter(static_cast<double>(qv::sql::ThreadRoundTrips() - tripsBefore),
                                               benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StoreOrderWithRows)->Arg(5000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The anchor: per row, the row's entry added to the saved-id list and the
// row's id looked up from the list's start, as the write loop did.
void BM_AnchorSavedIdWalk(benchmark::State& state) {
  OrderForm* form = Fixture(state);
  if (!form) return;
  const int rows = static_cast<int>(state.range(0));
  std::unique_ptr<TStoreData> order = form->NewOrder(1);
  for (auto _ : state) {
    order->RecordIdList.Clear();
    double found = 0;
    for (int row = 1; row <= rows; ++row) {
      order->RecordIdList.Add(order->RecordIdEntry(2, row, 1000 + row, "FDITEMS"));
      found += order->GetParentDocId(2, row);
    }
    benchmark::DoNotOptimize(found);
  }
  PerRow(state, rows);
}
BENCHMARK(BM_AnchorSavedIdWalk)->Arg(5000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
