// The process engine's save-time start against the PostgreSQL test server: a
// save of the order form of testdata/peg whose process has 40 definition rows
// (rule lines, two parallel groups, a jump from level 1 to 9 by the form's
// next-level field). Each iteration saves a new record inside a transaction
// that is rolled back. CheckQvProcessDef's own time (from its first to its
// last trace line, less the database time of its statements) is reported
// beside that database time and the whole save.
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

namespace {

using namespace qv;

void Def(qv::sql::Connection& raw, int& id, int index, const std::string& type, const std::string& task,
         const std::string& group, const std::string& more = "", const std::string& values = "") {
  raw.Execute("insert into qvprocessdefv2 (qvprocessdefv2id, processname, taskname, tasktype, indexno, "
              "groupwithprior, transid, keyfield, active, assigntoflg, displaytitle" + more +
              ") values (" + std::to_string(++id) + ", 'Buy', '" + task + "', '" + type + "', " +
              std::to_string(index) + ", '" + group + "', 'pgo', 'docno', 't', '7', 'Order :docno of :amount'" +
              values + ")");
}

struct Bench {
  Bench() {
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    project->Load("../posting/posting");
    project->Load("../dbcall/dbcall");
    project->Load("../peg/peg");
    auto& raw = project->Raw();
    raw.Execute("insert into qvpdef_peg_processmaster (caption, ProcessTable, powner, pownerflg) values "
                "('Buy', 'pegolog', 'owner', '0')");
    int id = 0;
    Def(raw, id, 1, "make", "M", "f", ", taskparams", ", 'pgo.xamount,pgo.xregion'");
    // Levels 2 to 7, passed over by the jump: a parallel group and rule lines.
    for (const char* t : {"A1", "A2", "A3", "A4"}) Def(raw, id, 2, "approve", t, t[1] == '1' ? "f" : "t");
    for (int level = 3; level <= 7; ++level) {
      Def(raw, id, level, "if", "", "", ", applicability", ", 'iif(amount > 100, {t}, {f})'");
      Def(raw, id, level, "approve", "B" + std::to_string(level), "f");
      Def(raw, id, level, "else", "", "");
      Def(raw, id, level, "check", "C" + std::to_string(level), "f");
    }
    // Level 9, where the jump lands: a rule line before a parallel group of five.
    Def(raw, id, 9, "if", "", "", ", applicability", ", 'iif(amount > 100, {t}, {f})'");
    for (const char* t : {"P1", "P2", "P3", "P4", "P5"}) Def(raw, id, 9, "approve", t, t[1] == '1' ? "f" : "t");
    Def(raw, id, 9, "end", "", "");
    for (int level = 10; level <= 16; ++level) Def(raw, id, level, "approve", "Z" + std::to_string(level), "f");
    Def(raw, id, 17, "break", "", "");
    raw.Execute("analyze");
    m = project->Manager(true, false);
    m->gf.IsService = true;
    m->gf.DoDebug.isservice = true;
    m->gf.username = "clerk";
    m->gf.SessionId = "bench";
    p = std::make_unique<TQvProvider>(m.get());
    pugi::xml_document form;
    form.load_file((qv::testing::TestDataDir() + "/peg/pgo.xml").c_str());
    p->SetStructure("tstructs", "pgo", "pgo", form, false);
  }
  std::unique_ptr<qv::testing::ScratchProject> project;
  std::unique_ptr<TDBManager> m;
  std::unique_ptr<TQvProvider> p;
};

using qv::bench::Ms;

void BM_SaveStartsA40RowProcess(benchmark::State& state) {
  Bench* bench = qv::bench::PgFixture<Bench>(state);
  if (!bench) return;
  TGeneralFunctions& gf = bench->m->gf;
  double saveMs = 0;
  qv::bench::TWindow start{gf, "CheckQvProcessDef_PEGV2 starts...", "CheckQvProcessDef_PEGV2 ends."};
  const auto tracer = gf.DoDebug.Msg;
  // The start's window is read from its own trace lines.
  gf.DoDebug.Msg = [&](const std::string& line) { start.See(line); };
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TDbCall e;
    e.Dbm = bench->m.get();
    e.qvprovider = bench->p.get();
    e.SetTransid("pgo");
    e.SubmitValue("docno", "B-" + std::to_string(++n), "", 0, 0, 0);
    e.SubmitValue("amount", "250", "", 0, 0, 0);
    e.SubmitValue("region", "North", "", 0, 0, 0);
    e.SubmitValue("QvPeg_NextLevel", "9", "", 0, 0, 0);
    bench->m->StartTransaction("proj");
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    e.SaveData();
    saveMs += Ms(std::chrono::steady_clock::now() - start);
    state.PauseTiming();
    if (!e.ErrorStr.empty()) state.SkipWithError(e.ErrorStr.c_str());
    bench->m->RollBack("proj");
    state.ResumeTiming();
    if (state.error_occurred()) break;
  }
  gf.DoDebug.Msg = tracer;
  const double iterations = static_cast<double>(state.iterations());
  state.counters["save_ms"] = saveMs / iterations;
  state.counters["start_own_ms"] = (start.ms - start.dbMs) / iterations;
  state.counters["start_db_ms"] = start.dbMs / iterations;
}
BENCHMARK(BM_SaveStartsA40RowProcess)->Unit(benchmark::kMillisecond);

}  // namespace
