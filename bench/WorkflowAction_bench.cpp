// The form service's WorkFlowAction in process against the PostgreSQL test
// server, through the whole frame (project opened, session checked, form
// built, record loaded, action, map posting, commit, project closed): the
// approver of level 1 approves a purchase on the unchanged-record path, on a
// five-level workflow whose roles hold 1,000 active users each (the level-2
// approvers resolved and tasked). Between iterations the record's workflow
// columns, history and tasks are put back as the save left them. own_ms is
// the call's own time, db_ms the database time of its timing fragment.
#include <benchmark/benchmark.h>

#include <memory>
#include <regex>

#include "bench/FiveLevelWorkflow.h"
#include "bench/FormServiceBench.h"
#include "bench/PgBench.h"
#include "database/uDBManager.h"
#include "database/uDBTestProject.h"
#include "foundation/uDateTime.h"
#include "foundation/uKeyParts.h"
#include "metadata/uQvProvider.h"
#include "services/form/uNexoTStructObj.h"
#include "session/uNexoCommonObj.h"
#include "session/uKeyIdentity.h"
#include "session/uSessionKey.h"
#include "testsupport/TestData.h"
#include "testsupport/TestEnv.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreText.h"

namespace {

using namespace qv;

constexpr int kUsers = 1000;
const std::string kSecret = "workflow action bench secret";

struct Bench : qv::bench::FormServiceProject {
  Bench() : FormServiceProject("qvwfbench", kSecret, {"../posting/posting", "../formdata/formdata", "../formsvc/formsvc"}) {
    auto& raw = project->Raw();
    // The workflow project's task table has the columns the runtime writes.
    raw.Execute("drop table qvtasks");
    project->Load("../workflow/workflow");
    qv::bench::AddFiveLevelWorkflow(raw, kUsers);
    raw.Execute("insert into qvmconnections (sessionid, username, usergroup, groupno, userroles, pageaccess, "
                "project) values ('wb1', 'u1_1', 'r1', '9', 'default', '', 'proj')");
    raw.Execute("analyze");
    pugi::xml_document form;
    form.load_file((qv::testing::TestDataDir() + "/workflow/pur.xml").c_str());
    provider->SetStructure("tstructs", "pur", "pur", form, false);

    // The purchase saved into its workflow by its clerk, as the form service saves.
    auto clerk = project->Manager(true, false);
    clerk->gf.IsService = true;
    clerk->gf.username = "clerk";
    clerk->gf.usergroup = "staff";
    TQvProvider clerkProvider(clerk.get());
    TDbCall e;
    e.Dbm = clerk.get();
    e.qvprovider = &clerkProvider;
    e.SetTransid("pur");
    e.SubmitValue("docno", "B-1", "", 0, 0, 0);
    e.SubmitValue("dept", "D1", "", 0, 0, 0);
    e.SubmitValue("amount", "10", "", 0, 0, 0);
    clerk->StartTransaction("proj");
    e.SaveData();
    clerk->Commit("proj");
    id = IdText(e.LastSavedId);
    raw.Execute("create table snap_tasks as select * from qvtasks where recordid = " + id);
    raw.Execute("create table snap_history as select * from purworkflow where recordid = " + id);
  }

  // The record back where its save left it.
  void Reset() {
    auto& raw = project->Raw();
    raw.Execute("update purhdr set app_level = 0, app_desc = 0, wfroles = '' where purhdrid = " + id);
    raw.Execute("delete from qvtasks where recordid = " + id);
    raw.Execute("insert into qvtasks select * from snap_tasks");
    raw.Execute("delete from purworkflow where recordid = " + id);
    raw.Execute("insert into purworkflow select * from snap_history");
  }
  std::string Request() const {
    const std::string key = MakeSessionKey(kSecret, "wb1", "u1_1", project->Entry()->document_element(), KeyTimeId(Now()));
    return "<root sessionid=\"wb1\" username=\"u1_1\" appsessionkey=\"" + key +
           "\" qvpapp=\"proj\" transid=\"pur\" recordid=\"" + id + "\" actname=\"approve\" lno=\"0\" elno=\"1\"/>";
  }

  std::string id;
};

void BM_WorkFlowActionApproveFiveLevels1000UsersPerRole(benchmark::State& state) {
  Bench* bench = qv::bench::PgFixture<Bench>(state);
  if (!bench) return;
  static const std::regex timing(R"re(\{"timetaken":\[\{"total":"(\d+)"\},\{"dbtime":"(\d+)"\}\]\})re");
  double total = 0, db = 0;
  for (auto _ : state) {
    state.PauseTiming();
    bench->Reset();
    const std::string request = bench->Request();
    state.ResumeTiming();
    TNexoTStructObj worker;
    const std::string answer = worker.WorkFlowAction(request);
    std::smatch m;
    if (answer != "done" || !std::regex_search(worker.LastTiming, m, timing)) {
      state.SkipWithError(answer.substr(0, 300).c_str());
      return;
    }
    total += std::stod(m[1]);
    db += std::stod(m[2]);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["db_ms"] = db / n;
  state.counters["own_ms"] = (total - db) / n;
}
BENCHMARK(BM_WorkFlowActionApproveFiveLevels1000UsersPerRole)->Unit(benchmark::kMillisecond);

}  // namespace
