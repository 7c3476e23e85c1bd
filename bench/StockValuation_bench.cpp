// Stock valuation over a ledger of N rows of one item (receipts and issues
// alternating) against the PostgreSQL test server: a report asking the value
// of every row in ledger order, by weighted average and FIFO. The time per row
// must stay flat as N grows (one replay, then one cursor step per row).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "database/uDBTestProject.h"
#include "expression/uValueStock.h"
#include "foundation/uDateTime.h"

namespace {

using namespace qv;

struct Ledger {
  explicit Ledger(int rows) {
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    project->Load("../bizcalc/bizcalc");
    project->Raw().Execute(
        "insert into stockvalue (stockvalueid, itemid, docdate, doctime, plusorminus, qty, stockvalue, sourceid, "
        "locid, compid, branchid, batchid, cancel) select g, 1, date '2020-01-01' + (g / 50), "
        "lpad(g::text, 8, '0'), case when g % 2 = 0 then 'p' else 'm' end, 2, case when g % 2 = 0 then 20 + g % 7 "
        "else 0 end, 0, 0, 0, 0, 0, 'F' from generate_series(1, " + std::to_string(rows) + ") g");
    dbm = project->Manager(false, false);
    dbm->gf.IsService = true;
    dbm->gf.DoDebug.isservice = true;
  }
  std::unique_ptr<qv::testing::ScratchProject> project;
  std::unique_ptr<TDBManager> dbm;
};

void ValueEveryRow(benchmark::State& state, const char* method) {
  const int rows = static_cast<int>(state.range(0));
  Ledger ledger(rows);
  const TDateTime first = EncodeDateTime(2020, 1, 1);
  for (auto _ : state) {
    TValueStock vs;
    vs.dbm = ledger.dbm.get();
    vs.SetQueryMode(true);
    double total = 0;
    for (int g = 1; g <= rows; ++g) total += vs.GetStockValue(1, first + g / 50, 2, method, "", 0, 0, 0);
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * rows);
}

void BM_WeightedAverageReport(benchmark::State& state) { ValueEveryRow(state, "w"); }
void BM_FifoReport(benchmark::State& state) { ValueEveryRow(state, "f"); }

BENCHMARK(BM_WeightedAverageReport)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FifoReport)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
