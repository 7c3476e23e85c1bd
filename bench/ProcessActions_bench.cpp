// The process engine's task actions and queue publisher against the
// PostgreSQL test server. A save that names an open approve task approves it
// (inside a transaction that is rolled back, so every iteration approves the
// same task): the approval's own time and its database time beside the
// whole save and the save's database time. A notification published to the
// queue peer on loopback: the whole PublishMessage beside its HTTP round
// trip and its database time (its queries and the API job log's rows).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "bench/PgBench.h"
#include "database/uDBManager.h"
#include "database/uDBTestProject.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "testsupport/QueueRecorder.h"
#include "testsupport/TestData.h"
#include "testsupport/TestEnv.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "workflow/uPublishToRMQ.h"
#include "processactions/uQvPEGActions.h"

namespace {

using namespace qv;
using qv::bench::Ms;

struct Bench {
  Bench() {
    InstallQvPEGActions();
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    project->Load("../posting/posting");
    project->Load("../dbcall/dbcall");
    project->Load("../peg/peg");
    auto& raw = project->Raw();
    raw.Execute("insert into qvpdef_peg_processmaster (caption, ProcessTable, powner, pownerflg) values "
                "('Buy', 'pegolog', 'owner', '0')");
    raw.Execute("insert into qvprocessdefv2 (qvprocessdefv2id, processname, taskname, tasktype, indexno, "
                "groupwithprior, transid, keyfield, active, assigntoflg, postnotify, tasknotification) values "
                "(1, 'Buy', 'M', 'make', 1, 'f', 'pgo', 'docno', 't', '7', '', ''), "
                "(2, 'Buy', 'A', 'approve', 2, 'f', 'pgo', 'docno', 't', '5', 'after_a', 'new_a'), "
                "(3, 'Buy', 'B', 'approve', 3, 'f', 'pgo', 'docno', 't', '5', 'after_b', 'new_b')");
    raw.Execute("update qvprocessdefv2 set assignto = 'lead'");
    m = project->Manager(true, false);
    m->gf.IsService = true;
    m->gf.DoDebug.isservice = true;
    m->gf.username = "clerk";
    m->gf.SessionId = "bench";
    // The project's queue address, as its stored application variables give it.
    m->gf.AppXML = std::make_unique<pugi::xml_document>();
    m->gf.AppXML->load_string(
        ("<root><props><appvars><QvRMQAPIURL value=\"" + queue.Url() + "\"/></appvars></props></root>").c_str());
    m->gf.GlobalProps = m->gf.AppXML->document_element().first_child();
    p = std::make_unique<TQvProvider>(m.get());
    pugi::xml_document form;
    form.load_file((qv::testing::TestDataDir() + "/peg/pgo.xml").c_str());
    p->SetStructure("tstructs", "pgo", "pgo", form, false);
    // The record whose task A the saves approve.
    TDbCall e;
    e.Dbm = m.get();
    e.qvprovider = p.get();
    e.SetTransid("pgo");
    e.SubmitValue("docno", "D1", "", 0, 0, 0);
    e.SubmitValue("amount", "250", "", 0, 0, 0);
    m->StartTransaction("proj");
    e.SaveData();
    m->Commit("proj");
    recordId = e.LastSavedId;
    auto r = raw.Query("select taskid from QvActiveTasks where taskname = 'A'");
    r->First();
    taskId = r->Text(0);
    raw.Execute("analyze");
  }
  qv::testing::QueueRecorder queue;
  std::unique_ptr<qv::testing::ScratchProject> project;
  std::unique_ptr<TDBManager> m;
  std::unique_ptr<TQvProvider> p;
  double recordId = 0;
  std::string taskId;
};

// Times the window between two trace lines, with the database time inside it.
void BM_SaveApprovesTheTaskItNames(benchmark::State& state) {
  Bench* bench = qv::bench::PgFixture<Bench>(state);
  if (!bench) return;
  TGeneralFunctions& gf = bench->m->gf;
  qv::bench::TWindow approval{gf, "CallPEGApproveUsingTaskId starts...", "CallPEGApproveUsingTaskId ends."};
  const auto tracer = gf.DoDebug.Msg;
  gf.DoDebug.Msg = [&](const std::string& line) { approval.See(line); };
  gf.username = "lead";
  double saveMs = 0, saveDbMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TDbCall e;
    e.Dbm = bench->m.get();
    e.qvprovider = bench->p.get();
    e.SetTransid("pgo");
    e.LoadData(bench->recordId);
    e.SubmitValue("remark", "approved by lead", "", 0, 0, 0);
    e.StoreData->DoPEGApprovalOnSave = true;
    e.StoreData->sPEGTaskID = bench->taskId;
    bench->m->StartTransaction("proj");
    const int db = gf.dbtimetaken;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    e.SaveData();
    saveMs += Ms(std::chrono::steady_clock::now() - start);
    state.PauseTiming();
    saveDbMs += gf.dbtimetaken - db;
    if (!e.ErrorStr.empty()) state.SkipWithError(e.ErrorStr.c_str());
    bench->m->RollBack("proj");
    state.ResumeTiming();
    if (state.error_occurred()) break;
  }
  gf.DoDebug.Msg = tracer;
  gf.username = "clerk";
  const double n = static_cast<double>(state.iterations());
  state.counters["save_ms"] = saveMs / n;
  state.counters["save_db_ms"] = saveDbMs / n;
  state.counters["approve_own_ms"] = (approval.ms - approval.dbMs) / n;
  state.counters["approve_db_ms"] = approval.dbMs / n;
}
BENCHMARK(BM_SaveApprovesTheTaskItNames)->Unit(benchmark::kMillisecond);

void BM_PublishANotification(benchmark::State& state) {
  Bench* bench = qv::bench::PgFixture<Bench>(state);
  if (!bench) return;
  TGeneralFunctions& gf = bench->m->gf;
  TStructDef sd(bench->p.get(), "pgo", "", "");
  qv::bench::TWindow http{gf, "PushMessageToRMQ - Request String", "PushMessageToRMQ - Queued"};
  const auto tracer = gf.DoDebug.Msg;
  gf.DoDebug.Msg = [&](const std::string& line) { http.See(line); };
  double publishMs = 0, dbMs = 0;
  for (auto _ : state) {
    TPublishToRMQ p(&sd);
    p.bIsPEGV2 = true;
    p.SDEvaluateExpr = [bench](const std::string& name) {
      return SameText(name, "QvRMQAPIURL") ? bench->queue.Url() : name;
    };
    p.sTaskId = bench->taskId;
    p.sTransId = "pgo";
    p.sProcessName = "Buy";
    p.sTaskName = "A";
    p.sKeyField = "docno";
    p.sKeyValue = "D1";
    p.bNotification = true;
    const int db = gf.dbtimetaken;
    const auto start = std::chrono::steady_clock::now();
    p.PublishMessage();
    publishMs += Ms(std::chrono::steady_clock::now() - start);
    dbMs += gf.dbtimetaken - db;
  }
  gf.DoDebug.Msg = tracer;
  const double n = static_cast<double>(state.iterations());
  // The push's window holds the API job log's statements too.
  const double roundTrip = http.ms - http.dbMs;
  state.counters["publish_ms"] = publishMs / n;
  state.counters["http_roundtrip_ms"] = roundTrip / n;
  state.counters["db_ms"] = dbMs / n;
  state.counters["own_ms"] = (publishMs - roundTrip - dbMs) / n;
}
BENCHMARK(BM_PublishANotification)->Unit(benchmark::kMillisecond);

}  // namespace
