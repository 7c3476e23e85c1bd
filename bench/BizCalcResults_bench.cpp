// Writing the results of a bill-of-materials numbering and of an MRP run
// into tables without an index (as the platform leaves them), on the
// PostgreSQL and MariaDB test servers: N rows each given new values, one
// statement per row (the anchor: MRP's Edit/Submit/Post and the numbering's
// update per line) beside BatchedUpdate's statement per batch of rows. A
// row-per-statement write reads the whole table once a row, so its time per
// row grows with N.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "database/uDBManager.h"
#include "database/uDBTestProject.h"
#include "database/uXDS.h"
#include "expression/uBatchUpdate.h"
#include "testsupport/TestEnv.h"

namespace {

using namespace qv;

struct Results {
  Results(const char* engine, int rows) {
    project = std::make_unique<qv::testing::ScratchProject>(engine);
    project->Load("../bizcalc/bizcalc");
    std::string values;
    for (int i = 1; i <= rows; ++i)
      values += (i > 1 ? ", (" : "(") + std::to_string(i) + ", " + std::to_string(i) + ", 1, 0, 0, 0)";
    project->Raw().Execute("insert into mrptable (mrptableid, itemid, demandqty, finalqty, avlqty, actualqty) values " +
                           values);
    project->Raw().Execute("insert into bomtree (orderno, childid, bomid, levelno) select mrptableid, itemid, 7, 1 "
                           "from mrptable");
    dbm = project->Manager(false, false);
    dbm->gf.IsService = true;
    dbm->gf.DoDebug.isservice = true;
    for (int i = 1; i <= rows; ++i) {
      ids.push_back(std::to_string(i));
      numbers.push_back(std::to_string(rows + 1 - i));
    }
  }
  std::unique_ptr<qv::testing::ScratchProject> project;
  std::unique_ptr<TDBManager> dbm;
  std::vector<std::string> ids, numbers;
};

// The time per row, shown beside the whole time.
void PerRow(benchmark::State& state, size_t rows) {
  state.counters["per_row"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate |
                                                                                 benchmark::Counter::kInvert);
}

bool Available(benchmark::State& state, const char* engine) {
  const bool there = std::string(engine) == "postgre" ? qv::testing::PgServer().has_value()
                                                      : qv::testing::MyServer().has_value();
  if (!there) state.SkipWithError("the test server is not running; start it with scripts/test-servers");
  return there;
}

// Runs `write` once over a fresh table of state.range(0) rows.
template <class Write>
void Measure(benchmark::State& state, const char* engine, Write&& write) {
  if (!Available(state, engine)) return;
  Results r(engine, static_cast<int>(state.range(0)));
  auto q = r.dbm->GetXDS();
  for (auto _ : state) write(r, *q);
  PerRow(state, r.ids.size());
}

// The MRP run's results as WriteResults wrote them: one Edit and Post a row.
void MrpRowByRow(benchmark::State& state, const char* engine) {
  Measure(state, engine, [](Results& r, TXDS& q) {
    for (size_t i = 0; i < r.ids.size(); ++i) {
      q.Edit("mrptable", "mrptableid=:id", {{"id", qv::sql::ParamType::Number, r.ids[i]}});
      q.Submit("finalqty", r.numbers[i], "c");
      q.Submit("avlqty", r.numbers[i], "c");
      q.Submit("actualqty", r.numbers[i], "c");
      q.Post();
    }
  });
}

void MrpBatched(benchmark::State& state, const char* engine) {
  Measure(state, engine, [](Results& r, TXDS& q) {
    BatchedUpdate(q, "mrptable", "mrptableid", r.ids, {"finalqty", "avlqty", "actualqty"},
                  {r.numbers, r.numbers, r.numbers});
  });
}

// The numbering of a bill's lines: each line to its negative place, then all
// back to positive, as the explosion numbers a tree.
void Unsign(TXDS& q) {
  q.close();
  q.SetSqlText("update bomtree set orderno = abs(orderno) where orderno < 0");
  q.execsql();
}

void BomRowByRow(benchmark::State& state, const char* engine) {
  Measure(state, engine, [](Results& r, TXDS& q) {
    for (size_t i = 0; i < r.ids.size(); ++i) {
      q.close();
      q.SetSqlText("update bomtree set orderno = :newno where orderno = :oldno and bomid=:bomid");
      q.parambyname("newno").SetAsNumber("-" + r.numbers[i]);
      q.parambyname("oldno").SetAsNumber(r.ids[i]);
      q.parambyname("bomid").SetAsNumber("7");
      q.execsql();
    }
    Unsign(q);
  });
}

void BomBatched(benchmark::State& state, const char* engine) {
  Measure(state, engine, [](Results& r, TXDS& q) {
    std::vector<std::string> negative;
    for (const std::string& n : r.numbers) negative.push_back("-" + n);
    BatchedUpdate(q, "bomtree", "orderno", r.ids, {"orderno"}, {negative}, "bomid = :bomid",
                  [](TXDS& x) { x.parambyname("bomid").SetAsNumber("7"); });
    Unsign(q);
  });
}

}  // namespace

#define QV_RESULTS_BENCH(fn)                                                                              \
  BENCHMARK_CAPTURE(fn, postgre, "postgre")->Arg(1000)->Arg(4000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(fn, mariadb, "mariadb")->Arg(1000)->Arg(4000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond)

QV_RESULTS_BENCH(MrpRowByRow);
QV_RESULTS_BENCH(MrpBatched);
QV_RESULTS_BENCH(BomRowByRow);
QV_RESULTS_BENCH(BomBatched);
