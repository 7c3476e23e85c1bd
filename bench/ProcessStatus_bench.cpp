// The process engine's load-time status against the PostgreSQL test server:
// a load of an order of testdata/peg whose process has 200 finished tasks
// (one status row each) and one open approval. IsPegTaskInitiated's own time
// (from its first to its last trace line, less the database time of its
// statements) is reported beside that database time and the whole load.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "bench/PgBench.h"
#include "database/uDBManager.h"
#include "database/uDBTestProject.h"
#include "metadata/uQvProvider.h"
#include "testsupport/TestData.h"
#include "testsupport/TestEnv.h"
#include "transactionengine/uDbCall.h"
#include "workflow/uQvPEG.h"

namespace {

using namespace qv;

// Builds the data once in its constructor, so the timed loop only loads. The record, its tasks and
// their status rows are tied together by transid 'pgo', key value 'D1' and recordid 1; change one
// and the others must follow.
struct Bench {
  Bench() {
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    project->Load("../posting/posting");
    project->Load("../dbcall/dbcall");
    project->Load("../peg/peg");
    auto& raw = project->Raw();
    raw.Execute("insert into qvpdef_peg_processmaster (caption, ProcessTable, powner, pownerflg) values "
                "('Buy', 'pegolog', 'owner', '0')");
    // Two levels are defined: M makes at level 1 and A approves at level 2. The open task inserted
    // last uses the name A, while the finished ones are named A1 to A200.
    raw.Execute("insert into qvprocessdefv2 (qvprocessdefv2id, processname, taskname, tasktype, indexno, "
                "groupwithprior, transid, keyfield, active, assigntoflg, returnable) values (1, 'Buy', 'M', 'make', "
                "1, 'f', 'pgo', 'docno', 't', '7', 'T'), (2, 'Buy', 'A', 'approve', 2, 'f', 'pgo', 'docno', 't', "
                "'5', 'T')");
    raw.Execute("insert into pgohdr (pgohdrid, docno, amount, region) values (1, 'D1', 250, 'North')");
    // Shared by both task inserts below, one ending in a select and the other in values, so both
    // must supply these fifteen columns in this order.
    const std::string cols =
        "insert into QvActiveTasks (eventdatetime, taskid, transid, keyfield, keyvalue, processname, taskname, "
        "tasktype, indexno, touser, initiator, priortaskname, priorusername, priorindex, recordid) ";
    // Padding g to seven digits keeps each stamp at 17 characters, so the text sorts in number
    // order: g = 5 gives 20240101000000005. The task id is g itself, unpadded.
    raw.Execute(cols + "select '2024010100' || lpad(g::text, 7, '0'), g::text, 'pgo', 'docno', 'D1', 'Buy', "
                       "'A' || g, 'approve', 2, 'bob', 'clerk', 'M', 'clerk', 1, 1 from generate_series(1, 200) g");
    // Each status row repeats the task id g of one task above, with a stamp a day later. The
    // 'returned' and 'bob' values are what the benchmark later looks for in the status text.
    raw.Execute("insert into QvActiveTaskStatus (eventdatetime, taskid, transid, keyfield, keyvalue, processname, "
                "taskname, tasktype, indexno, taskstatus, username, recordid) select '2024010200' || "
                "lpad(g::text, 7, '0'), g::text, 'pgo', 'docno', 'D1', 'Buy', 'A' || g, 'approve', 2, 'returned', "
                "'bob', 1 from generate_series(1, 200) g");
    // Task 999 gets no status row, which leaves it open. Its stamp is later than the others', and
    // it is addressed to bob, the user set on the manager below.
    raw.Execute(cols + "values ('20240103000000000', '999', 'pgo', 'docno', 'D1', 'Buy', 'A', 'approve', 2, 'bob', "
                       "'clerk', 'M', 'clerk', 1, 1)");
    // Refreshes the planner's statistics after the bulk inserts, so that query plans rest on the
    // real row counts.
    raw.Execute("analyze");
    m = project->Manager(true, false);
    m->gf.IsService = true;
    m->gf.DoDebug.isservice = true;
    m->gf.username = "bob";
    m->gf.SessionId = "bench";
    p = std::make_unique<TQvProvider>(m.get());
    pugi::xml_document form;
    form.load_file((qv::testing::TestDataDir() + "/peg/pgo.xml").c_str());
    p->SetStructure("tstructs", "pgo", "pgo", form, false);
    InstallQvPEG();
  }
  // Members are destroyed in reverse order: the provider goes before the manager it was built on,
  // and the manager before the project that made it. Keep this order.
  std::unique_ptr<qv::testing::ScratchProject> project;
  std::unique_ptr<TDBManager> m;
  std::unique_ptr<TQvProvider> p;
};

using qv::bench::Ms;

void BM_LoadStatusOfA200StatusRowProcess(benchmark::State& state) {
  Bench* bench = qv::bench::PgFixture<Bench>(state);
  if (!bench) return;
  TGeneralFunctions& gf = bench->m->gf;
  double loadMs = 0;
  qv::bench::TWindow status{gf, "IsPegTaskInitiated starts...", "IsPegTaskInitiated ends."};
  // The previous hook is kept because the replacement captures the local status by reference and
  // must not stay installed after this function returns.
  const auto tracer = gf.DoDebug.Msg;
  gf.DoDebug.Msg = [&](const std::string& line) { status.See(line); };
  for (auto _ : state) {
    state.PauseTiming();
    // Emptied before each load so that the text checked afterwards can't be left over from the
    // previous iteration.
    gf.sQvPegStatus.clear();
    TDbCall e;
    e.Dbm = bench->m.get();
    e.qvprovider = bench->p.get();
    e.SetTransid("pgo");
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    e.LoadData(1);
    loadMs += Ms(std::chrono::steady_clock::now() - start);
    // Guards the measurement: a load that produced no process status would look fast while
    // skipping the work to be measured. The break still reaches the line that restores the trace
    // hook.
    if (gf.sQvPegStatus.find("is returned by bob") == std::string::npos) {
      state.SkipWithError(("no process status: " + gf.sQvPegStatus).c_str());
      break;
    }
  }
  gf.DoDebug.Msg = tracer;
  const double iterations = static_cast<double>(state.iterations());
  state.counters["load_ms"] = loadMs / iterations;
  // The window's sums cover all iterations, so the database share is subtracted first and the rest
  // divided: 300 ms with 200 ms of database time over 10 iterations gives 10 ms.
  state.counters["status_own_ms"] = (status.ms - status.dbMs) / iterations;
  state.counters["status_db_ms"] = status.dbMs / iterations;
}
BENCHMARK(BM_LoadStatusOfA200StatusRowProcess)->Unit(benchmark::kMillisecond);

}  // namespace
