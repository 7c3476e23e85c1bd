// Building and publishing a report from its design rows: 200 columns, 20
// parameters, 10 sub-totals and 30 toolbar rows, against the PostgreSQL test
// server. The build's own time is reported beside its queries' time, and the
// publish beside its statements'.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "PgBench.h"
#include "definitions/uCreateIviewStructure.h"
#include "metadata/uQvProvider.h"

namespace {

using namespace qv;

struct Fixture {
  Fixture() {
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    project->Load("../metadata/provider");
    dbm = qv::bench::ServiceManager(*project);
    dbm->gf.AppXML = std::make_unique<pugi::xml_document>();
    dbm->gf.AppXML->load_string("<root><props/></root>");
    // GlobalProps is a handle into the document AppXML owns, so the document is loaded first and
    // has to stay in place as long as the handle is used.
    dbm->gf.GlobalProps = dbm->gf.AppXML->document_element().first_child();
    dbm->gf.userroles = "r1,r2";
    provider = std::make_unique<TQvProvider>(dbm.get());
    auto& raw = project->Raw();
    raw.Execute("insert into dwb_iviewmain (iname, caption) values ('big', 'Big report')");
    raw.Execute("insert into dwb_iviewsql (iname, sname, cat, task, type, scripttext, ordno) values ('big', "
                "'row1', 'sql', 'Task1', 'reportsql', 'select * from sales', 1)");
    for (int i = 1; i <= 200; ++i)
      raw.Execute("insert into dwb_iviewcols (iname, f_name, f_caption, colcat, query_name, datatype, ordno, "
                  "column_width) values ('big', 'col" + std::to_string(i) + "', 'Column " + std::to_string(i) +
                  "', 'querycol', 'Task1', 'N', " + std::to_string(i) + ", 80)");
    for (int i = 1; i <= 20; ++i)
      raw.Execute("insert into dwb_iviewparams (iname, pname, query_name, dtype, scripttext, ordno, pord) values "
                  "('big', 'p" + std::to_string(i) + "', 'Task1', 'C', 'select a from t where b = :p1', " +
                  std::to_string(i) + ", " + std::to_string(i) + ")");
    // The keys col1 to col10 name columns inserted above, so each sub-total row refers to a column
    // the report has.
    for (int i = 1; i <= 10; ++i)
      raw.Execute("insert into dwb_iviewsubtotals (iname, key_column, st_col, ordno) values ('big', 'col" +
                  std::to_string(i) + "', 'yes', " + std::to_string(i) + ")");
    // Rows 1 to 10 get an unquoted null as parent; the rest hang under them by (i - 1) % 10 + 1.
    // Row 11 goes under k1, row 20 under k10 and row 21 under k1 again, so each top button ends up
    // with two children.
    for (int i = 1; i <= 30; ++i)
      raw.Execute("insert into QvToolBar (name, stype, key, title, parent, ordno) values ('big', 'iview', 'k" +
                  std::to_string(i) + "', 'Button " + std::to_string(i) + "', " +
                  (i <= 10 ? std::string("null") : "'k" + std::to_string((i - 1) % 10 + 1) + "'") + ", " +
                  std::to_string(i) + ")");
    raw.Execute("update QvToolBar set haschildren = 't' where parent is null");
  }
  // The provider is built on a plain pointer to dbm. Members are destroyed in reverse order, so
  // the provider goes before dbm, and dbm before the project; keep this order.
  std::unique_ptr<qv::testing::ScratchProject> project;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
};

// One run: build only, or build and publish; answers the two times.
void Run(Fixture& f, bool publish, benchmark::State& state, double& ms, double& dbMs) {
  // dbtimetaken lives in the shared dbm and is not reset here, so a run's share is the difference
  // between its values after and before.
  const int dbBefore = f.dbm->gf.dbtimetaken;
  const auto begun = std::chrono::steady_clock::now();
  TCreateIviewStructure builder(f.provider.get());
  // Has to match the prefix of the design tables the fixture fills.
  builder.TblPrefix = "dwb_";
  builder.servicename = "CreateStruct_dwb";
  builder.bSkipSaveStructureToDB = !publish;
  builder.CreateAndSaveIviewStructure("big", "t");
  ms += qv::bench::Ms(std::chrono::steady_clock::now() - begun);
  dbMs += f.dbm->gf.dbtimetaken - dbBefore;
  // Looked at once both times are taken, so the check is not measured; an error marks the
  // benchmark as failed and ends its loop.
  if (!builder.errormsg.empty()) state.SkipWithError(builder.errormsg.c_str());
}

void BM_CreateIviewStructure_Build(benchmark::State& state) {
  Fixture* f = qv::bench::PgFixture<Fixture>(state);
  if (!f) return;
  double ms = 0, dbMs = 0;
  for (auto _ : state) Run(*f, false, state, ms, dbMs);
  const double runs = static_cast<double>(state.iterations());
  state.counters["queries_ms"] = dbMs / runs;
  // What remains once query time is taken out: 500 ms in all with 420 in queries over 10 runs
  // gives queries_ms 42 and build_ms 8.
  state.counters["build_ms"] = (ms - dbMs) / runs;
}
BENCHMARK(BM_CreateIviewStructure_Build)->Unit(benchmark::kMillisecond);

void BM_CreateAndSaveIviewStructure(benchmark::State& state) {
  Fixture* f = qv::bench::PgFixture<Fixture>(state);
  if (!f) return;
  double ms = 0, dbMs = 0;
  // The fixture is not rebuilt between runs, so each run after the first meets the database as the
  // one before left it.
  for (auto _ : state) Run(*f, true, state, ms, dbMs);
  const double runs = static_cast<double>(state.iterations());
  state.counters["db_ms"] = dbMs / runs;
  state.counters["own_ms"] = (ms - dbMs) / runs;
}
BENCHMARK(BM_CreateAndSaveIviewStructure)->Unit(benchmark::kMillisecond);

}  // namespace
