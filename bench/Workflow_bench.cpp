// The workflow engine against the PostgreSQL test server: a five-level
// workflow whose roles hold 1,000 active users each, every level narrowed by
// the department user field (all users share the record's department), on
// the purchase form of testdata/workflow. SetAction approves the record at
// level 0 (resolving and tasking the 1,000 approvers of level 2) and is rolled
// back; EnableApprovalBar computes one record's approval bar as a load does.
// Each is timed beside the database time of its statements.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "bench/FiveLevelWorkflow.h"
#include "bench/PgBench.h"
#include "database/uDBManager.h"
#include "database/uDBTestProject.h"
#include "metadata/uQvProvider.h"
#include "testsupport/TestData.h"
#include "testsupport/TestEnv.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreText.h"
#include "workflow/uWorkflowRuntime.h"

namespace {

using namespace qv;

// The benchmark names state this number, so they have to change with it.
constexpr int kUsers = 1000;

// Two users share one scratch project: the author saves a single purchase while the fixture is
// built, and the approver then acts on that record in both benchmarks.
struct Bench {
  Bench() {
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    project->Load("../posting/posting");
    project->Load("../dbcall/dbcall");
    project->Load("../workflow/workflow");
    auto& raw = project->Raw();
    qv::bench::AddFiveLevelWorkflow(raw, kUsers);
    // Runs after the users and roles are inserted, so that PostgreSQL plans the measured
    // statements with statistics for the full tables.
    raw.Execute("analyze");
    author = Session("clerk", "staff");
    pugi::xml_document form;
    form.load_file((qv::testing::TestDataDir() + "/workflow/pur.xml").c_str());
    // The form is handed to the author's provider before SetTransid selects it by the same name.
    author.p->SetStructure("tstructs", "pur", "pur", form, false);
    TDbCall& e = *author.e;
    e.SetTransid("pur");
    e.SubmitValue("docno", "B-1", "", 0, 0, 0);
    e.SubmitValue("dept", "D1", "", 0, 0, 0);
    e.SubmitValue("amount", "10", "", 0, 0, 0);
    author.m->StartTransaction("proj");
    e.SaveData();
    // The approver works through a manager of its own, so the purchase has to be committed before
    // that session acts on it.
    author.m->Commit("proj");
    id = e.LastSavedId;
    approver = Session("u1_1", "r1");
    approver.e->SetTransid("pur");
  }

  // The call object keeps raw pointers to the manager and the provider. Moving an Actor moves only
  // the owning pointers and leaves the objects where they are, so those raw pointers stay valid.
  // The call is declared last and therefore destroyed first.
  struct Actor {
    std::unique_ptr<TDBManager> m;
    std::unique_ptr<TQvProvider> p;
    std::unique_ptr<TDbCall> e;
  };
  // Builds a separate manager, provider and call for one user, with a session id made from the
  // name, such as bench-clerk.
  Actor Session(const std::string& user, const std::string& groups) const {
    Actor a;
    a.m = project->Manager(true, false);
    a.m->gf.IsService = true;
    a.m->gf.DoDebug.isservice = true;
    a.m->gf.username = user;
    a.m->gf.usergroup = groups;
    a.m->gf.SessionId = "bench-" + user;
    a.p = std::make_unique<TQvProvider>(a.m.get());
    a.e = std::make_unique<TDbCall>();
    a.e->Dbm = a.m.get();
    a.e->qvprovider = a.p.get();
    return a;
  }

  std::unique_ptr<qv::testing::ScratchProject> project;
  // Declared after the project, so both sessions are gone before the scratch project is destroyed.
  Actor author, approver;
  double id = 0;
};

Bench* Instance(benchmark::State& state) { return qv::bench::PgFixture<Bench>(state); }

using qv::bench::Ms;

// Measures SetAction alone: starting the transaction and rolling it back happen while the
// benchmark's timing is paused and outside the manual clock.
void BM_SetActionApproveFiveLevels1000UsersPerRole(benchmark::State& state) {
  Bench* bench = Instance(state);
  if (!bench) return;
  TDbCall& e = *bench->approver.e;
  TGeneralFunctions& gf = bench->approver.m->gf;
  double totalMs = 0, dbMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    bench->approver.m->StartTransaction("proj");
    // Read after the transaction has started, so any database time the start adds is left out of
    // db_ms.
    const int dbBefore = gf.dbtimetaken;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    try {
      e.WorkFlow->SetAction("approve", e.Struct->PrimaryTable, "pur", IdText(bench->id), "", 0, 1,
                            false);
      if (!e.WorkFlow->ErrString.empty()) state.SkipWithError(e.WorkFlow->ErrString.c_str());
    } catch (const std::exception& x) {
      state.SkipWithError(x.what());
    }
    totalMs += Ms(std::chrono::steady_clock::now() - start);
    dbMs += gf.dbtimetaken - dbBefore;
    state.PauseTiming();
    // Undoes the approval, so the next iteration finds the record at level 0 again and does the
    // same work.
    bench->approver.m->RollBack("proj");
    state.ResumeTiming();
    if (state.error_occurred()) break;
  }
  // The sums are divided here, so the counters need no averaging flag. Three iterations with 90 ms
  // in total and 60 ms in the database give a db_ms of 20 and an own_ms of 10.
  const double n = static_cast<double>(state.iterations());
  state.counters["db_ms"] = dbMs / n;
  state.counters["own_ms"] = (totalMs - dbMs) / n;
}
BENCHMARK(BM_SetActionApproveFiveLevels1000UsersPerRole)->Unit(benchmark::kMillisecond);

// Needs no transaction or reset between iterations: it asks for the bar of the same committed
// record each time, which the approval benchmark leaves unchanged by rolling back.
void BM_EnableToolbarOneRecordLoad(benchmark::State& state) {
  Bench* bench = Instance(state);
  if (!bench) return;
  TDbCall& e = *bench->approver.e;
  TGeneralFunctions& gf = bench->approver.m->gf;
  double totalMs = 0, dbMs = 0;
  for (auto _ : state) {
    const int dbBefore = gf.dbtimetaken;
    const auto start = std::chrono::steady_clock::now();
    // An empty action list counts as a failure as well as a false result, since the time of a bar
    // without actions would not stand for an approver's load.
    if (!e.EnableApprovalBar(bench->id) || e.WorkFlow->WActList.Empty()) {
      state.SkipWithError("the approver was offered no action");
      break;
    }
    totalMs += Ms(std::chrono::steady_clock::now() - start);
    dbMs += gf.dbtimetaken - dbBefore;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["db_ms"] = dbMs / n;
  state.counters["own_ms"] = (totalMs - dbMs) / n;
}
BENCHMARK(BM_EnableToolbarOneRecordLoad)->Unit(benchmark::kMillisecond);

}  // namespace
