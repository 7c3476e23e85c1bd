// The start of a new row's insert as the store makes it: a zero for each
// number column, in the table's order, then the row's id and its primary
// row's id. The anchor gives the ids over their zeros after; the store now
// gives them in their column's place at once.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"

namespace {

using namespace qv;

struct TColumn {
  std::string name;
  bool number;
};

// An item table of a form: its id, its header's id, its row number, then values.
const std::vector<TColumn>& ItemColumns() {
  static const std::vector<TColumn> columns = {
      {"sorderitemsid", true}, {"sorderhdrid", true}, {"sorderitemsrow", true}, {"item", false},
      {"qty", true},           {"rate", true},        {"itemdate", false},      {"descr", false}};
  return columns;
}

const std::string kTable = "SORDERITEMS", kPrimary = "SORDERHDR", kId = "1000000007", kPrimaryId = "1000000005";
const std::string kIdColumn = kTable + "id", kPrimaryIdColumn = kPrimary + "id";

// Runs `start` on one dataset for each iteration, a new insert each time.
template <class Start>
void Starts(benchmark::State& state, Start&& start) {
  TConnection connection;
  TGeneralFunctions gf;
  TXDS ds("xds1", &connection, &gf, TXDS::TCheckedBefore{});
  for (auto _ : state) {
    ds.Append(kTable);
    start(ds);
    benchmark::DoNotOptimize(ds);
  }
}

void BM_NewRowStartZerosGivenOverAnchor(benchmark::State& state) {
  Starts(state, [](TXDS& ds) {
    for (const TColumn& c : ItemColumns())
      if (c.number) ds.Submit(c.name, "0", "n");
    ds.Submit(kIdColumn, kId, "n");
    ds.Submit(kPrimaryIdColumn, kPrimaryId, "n");
  });
}
BENCHMARK(BM_NewRowStartZerosGivenOverAnchor);

void BM_NewRowStart(benchmark::State& state) {
  Starts(state, [](TXDS& ds) {
    bool idGiven = false, primaryGiven = false;
    for (const TColumn& c : ItemColumns()) {
      if (!c.number) continue;
      if (!idGiven && SameText(c.name, kIdColumn)) {
        idGiven = true;
        ds.Submit(c.name, kId, "n");
      } else if (!primaryGiven && SameText(c.name, kPrimaryIdColumn)) {
        primaryGiven = true;
        ds.Submit(c.name, kPrimaryId, "n");
      } else {
        ds.Submit(c.name, "0", "n");
      }
    }
  });
}
BENCHMARK(BM_NewRowStart);

}  // namespace

BENCHMARK_MAIN();
