// A report made from its SQL into the design tables, whose SQL reads a table
// of 100,000 rows (run to learn its columns, and the decimals of a computed
// number from its first rows), and the save-as of a
// 200-column report with conditional formats and hyperlinks, against the
// PostgreSQL test server. Each call's own time is reported beside its
// statements' time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "PgBench.h"
#include "definitions/uCreateIview.h"
#include "definitions/uCreateIviewStructure.h"
#include "metadata/uQvProvider.h"

namespace {

using namespace qv;

struct Fixture {
  Fixture() {
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    project->Load("../metadata/provider");
    dbm = qv::bench::ServiceManager(*project);
    provider = std::make_unique<TQvProvider>(dbm.get());
    auto& raw = project->Raw();
    raw.Execute("create table bigsales (docno varchar(10), docdate timestamp, region varchar(20), "
                "amount numeric(12,2), qty integer)");
    raw.Execute("insert into bigsales select 'd' || n, timestamp '2024-01-01' + n * interval '1 minute', "
                "'r' || (n % 50), n * 1.5, n % 7 from generate_series(1, 100000) n");
    raw.Execute("analyze bigsales");
    // The report to copy: 200 columns, 20 conditional formats of two
    // conditions, 20 hyperlinks of three values.
    raw.Execute("insert into dwb_iviewsql (dwb_iviewsqlid, iname, sname, task, type, scripttext, ordno, blobno) "
                "values (1, 'big', 'row1', 'Task1', 'reportsql', 'select * from bigsales', 1, 1)");
    raw.Execute("insert into dwb_iviewcols (dwb_iviewcolsid, iname, f_name, f_caption, query_name, isquerycol, "
                "datatype, ordno, column_width) select 1000 + n, 'big', 'col' || n, 'Column ' || n, 'Task1', 'T', "
                "'N', n, 80 from generate_series(1, 200) n");
    raw.Execute("insert into dwb_iviewcformat (dwb_iviewcformatid, iname, name) select 2000 + n, 'big', 'f' || n "
                "from generate_series(1, 20) n");
    raw.Execute("insert into dwb_iviewcformatdtl (dwb_iviewcformatdtlid, dwb_iviewcformatid, hiname, "
                "dwb_iviewcformatdtlrow, cnd, font) select 3000 + n, 2000 + (n + 1) / 2, 'big', 2 - n % 2, "
                "'col1 > ' || n, 'red' from generate_series(1, 40) n");
    raw.Execute("insert into dwb_iviewhyplink (dwb_iviewhyplinkid, iname, hypname, sname, ordno) select 4000 + n, "
                "'big', 'h' || n, 'target', n from generate_series(1, 20) n");
    raw.Execute("insert into dwb_IVIEWHYPPARVAL (dwb_iviewhypparvalid, dwb_iviewhyplinkid, hiname, hhypname, "
                "dwb_iviewhypparvalrow, pfield, parvalue) select 5000 + n, 4000 + (n + 2) / 3, 'big', "
                "'h' || ((n + 2) / 3), (n - 1) % 3 + 1, 'p' || n, ':col1' from generate_series(1, 60) n");
  }
  std::unique_ptr<qv::testing::ScratchProject> project;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
  int made = 0;
};

// Counters of a run: the call's own time and its statements' time.
struct TTimes {
  double ms = 0, dbMs = 0;
  void Report(benchmark::State& state) const {
    const double runs = static_cast<double>(state.iterations());
    state.counters["db_ms"] = dbMs / runs;
    state.counters["own_ms"] = (ms - dbMs) / runs;
  }
};

template <class Call>
void Timed(Fixture& f, TTimes& times, Call call) {
  const int dbBefore = f.dbm->gf.dbtimetaken;
  const auto begun = std::chrono::steady_clock::now();
  call();
  times.ms += qv::bench::Ms(std::chrono::steady_clock::now() - begun);
  times.dbMs += f.dbm->gf.dbtimetaken - dbBefore;
}

// Reports made from `sql`, one new name an iteration.
void MakeReports(benchmark::State& state, const std::string& sql, const std::string& params) {
  Fixture* f = qv::bench::PgFixture<Fixture>(state);
  if (!f) return;
  TTimes times;
  for (auto _ : state) {
    const std::string name = "new" + std::to_string(++f->made);
    std::string failure;
    Timed(*f, times, [&] {
      TCreateIview builder(f->provider.get());
      try {
        builder.CreateIview(name, "Sales", sql, params);
      } catch (const std::exception& e) {
        failure = e.what();
      }
    });
    if (!failure.empty()) state.SkipWithError(failure.c_str());
  }
  times.Report(state);
}

void BM_CreateIview_LargeTable(benchmark::State& state) {
  MakeReports(state,
              "select docno, docdate, region, amount, qty from bigsales where docdate >= :pfrom "
              "and region like :preg",
              "pfrom~d~,preg~c~");
}
BENCHMARK(BM_CreateIview_LargeTable)->Unit(benchmark::kMillisecond);

// A computed number without a declared scale, in the order of the computed
// value: its decimals are read from the report's first 100 rows, which the
// database finds only by sorting all 100,000.
void BM_CreateIview_ComputedColumnSorted(benchmark::State& state) {
  MakeReports(state, "select docno, region, amount * qty as total from bigsales order by total desc", "");
}
BENCHMARK(BM_CreateIview_ComputedColumnSorted)->Unit(benchmark::kMillisecond);

void BM_SaveAsIview_200Columns(benchmark::State& state) {
  Fixture* f = qv::bench::PgFixture<Fixture>(state);
  if (!f) return;
  TTimes times;
  for (auto _ : state) {
    const std::string name = "copy" + std::to_string(++f->made);
    std::string answer;
    Timed(*f, times, [&] {
      TCreateIviewStructure copier(f->provider.get());
      answer = copier.SaveAsIview("big", name, "Copy");
    });
    if (!answer.empty()) state.SkipWithError(answer.c_str());
  }
  times.Report(state);
}
BENCHMARK(BM_SaveAsIview_200Columns)->Unit(benchmark::kMillisecond);

}  // namespace
