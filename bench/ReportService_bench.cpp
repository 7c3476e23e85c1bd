// Calls of the report service's REST class in this process against a scratch
// project on PostgreSQL (scripts/test-servers): GetIView (one page) and
// GetParams of the sample report, next to the database's share of such a
// call: connecting a manager and running the report's statement. The
// difference is the service's own overhead per call (request conversion,
// session, definition, engine, answer).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "foundation/uJson.h"
#include <pugixml.hpp>

#include "database/uDBManager.h"
#include "database/uDBTestProject.h"
#include "expression/uStructExprLinks.h"
#include "metadata/uQvProvider.h"
#include "services/report/uNexoIRest.h"
#include "session/uNexoCommonObj.h"
#include "testsupport/TestEnv.h"

namespace fs = std::filesystem;

namespace qv {
namespace {

struct ServiceProject {
  std::unique_ptr<testing::ScratchProject> scratch;
  std::string folder;
  ~ServiceProject() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

ServiceProject* TheProject(benchmark::State& state) {
  static std::unique_ptr<ServiceProject> project;
  if (!project) {
    if (!testing::TestServerAvailable("postgre")) {
      state.SkipWithError("postgre test server is not running");
      return nullptr;
    }
    project = std::make_unique<ServiceProject>();
    project->scratch = std::make_unique<testing::ScratchProject>("postgre");
    project->scratch->Load("../reportsvc/reportsvc");
    project->folder = (fs::temp_directory_path() / testing::UniqueName("qvreportbench")).string();
    fs::create_directories(project->folder + "/MobileLog");
    auto dbm = project->scratch->Manager();
    dbm->gf.StartPath = project->folder;
    TQvProvider provider(dbm.get());
    pugi::xml_document doc;
    doc.load_file(QV_TESTDATA_DIR "/reportsvc/salesreport.xml");
    provider.SetStructure("iviews", "salesreport", "salesreport", doc, false);
    std::ofstream(project->folder + "/qvapps.xml")
        << "<connections>" << project->scratch->EntryXml("proj") << "</connections>";
    std::ofstream(project->folder + "/qvprops.xml") << "<root/>";
    SetServicesFolder(project->folder);
    FillStructDefExpressionLinks();
  }
  return project.get();
}

void CallOperation(benchmark::State& state, Json (TNexoIViewREST::*operation)(const Json&),
                   const char* body) {
  if (!TheProject(state)) return;
  const Json request = Json::parse(body);
  for (auto _ : state) {
    TNexoIViewREST rest;
    const Json answer = (rest.*operation)(request);
    if (answer.contains("error")) {
      state.SkipWithError(answer.dump().c_str());
      break;
    }
    benchmark::DoNotOptimize(answer);
  }
}

void BM_GetIViewPage(benchmark::State& state) {
  CallOperation(state, &TNexoIViewREST::updateGetIView,
                R"({"getiview":{"s":"sess1","qvpapp":"proj","name":"salesreport","sqlpagination":"true",)"
                R"("pageno":"1","pagesize":"10","params":{"reg":"%"}}})");
}
BENCHMARK(BM_GetIViewPage)->Unit(benchmark::kMillisecond);

void BM_GetParams(benchmark::State& state) {
  CallOperation(state, &TNexoIViewREST::updateGetParams,
                R"({"getparams":{"s":"sess1","qvpapp":"proj","name":"salesreport"}})");
}
BENCHMARK(BM_GetParams)->Unit(benchmark::kMillisecond);

// The database's share: a manager connected as a call connects, the
// report's statement run and read.
void BM_DatabaseShare(benchmark::State& state) {
  ServiceProject* p = TheProject(state);
  if (!p) return;
  for (auto _ : state) {
    std::unique_ptr<TDBManager> dbm = p->scratch->Manager();
    std::unique_ptr<TXDS> q = dbm->GetXDS();
    q->SetSqlText("select id, region, amount from sales where region like :reg order by id");
    q->parambyname("reg").SetAsString("%");
    q->open();
    benchmark::DoNotOptimize(q->RecordCount());
  }
}
BENCHMARK(BM_DatabaseShare)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qv
