// GetHistoryData in process against the PostgreSQL test server: the change
// history of one record of the header form fsord that tracks its fields one
// by one, with 1,000 tracked field rows (100 saves of 10 fields), through the
// whole frame (project opened, session checked, form built, answer written,
// project closed). own_ms is the call's own time, db_ms the database time of
// its closing timing.
#include <benchmark/benchmark.h>

#include <regex>
#include <string>

#include "bench/FormServiceBench.h"
#include "bench/PgBench.h"
#include "services/form/uNexoTStructObj.h"
#include "testsupport/TestData.h"

namespace {

using namespace qv;

const std::string kSecret = "form history bench secret";

struct Bench : qv::bench::FormServiceProject {
  Bench() : FormServiceProject("qvhistbench", kSecret, {"../posting/posting", "../formdata/formdata", "../formsvc/formsvc"}) {
    dbm->gf.StartPath = folder;
    std::string xml = qv::testing::TestDataText("/formsvc/fsord.xml");
    const std::string at = "<a18>True</a18>";
    xml.replace(xml.find(at), at.size(), at + "<a6 track=\"t\" ausers=\"t\" aflds=\"t\" tchng=\"y\"/>");
    pugi::xml_document form;
    form.load_string(xml.c_str());
    provider->SetStructure("tstructs", "fsord", "fsord", form, false);
    project->Raw().Execute(
        "CREATE TABLE fsordhistory (recordid NUMERIC(16), modifieddate TIMESTAMP, username VARCHAR(30), "
        "fieldname VARCHAR(30), oldvalue VARCHAR(250), newvalue VARCHAR(250), rowno NUMERIC(38), delflag VARCHAR(1), "
        "modno NUMERIC(10), frameno NUMERIC(10), parentrow NUMERIC(10), tablerecid NUMERIC(16), idvalue NUMERIC(16), "
        "oldidvalue NUMERIC(16), transdeleted VARCHAR(5), newtrans VARCHAR(5), canceltrans VARCHAR(1), "
        "cancelremarks VARCHAR(250), ChangedValue TEXT, blobno NUMERIC(3))");
    // 100 saves of ten fields each, and as many rows of another record.
    project->Raw().Execute(
        "insert into fsordhistory (recordid, modifieddate, username, fieldname, oldvalue, newvalue, rowno, delflag, "
        "newtrans, canceltrans) select r, timestamp '2024-01-01' + (g / 10) * interval '1 hour', 'admin', "
        "(array['docno','customer','custcity','amount','docdate','status','remarks','docno','amount','status'])"
        "[1 + g % 10], 'Old value ' || g, 'New value ' || g, 0, 'f', 'f', 'f' "
        "from generate_series(0, 999) g, (values (101), (102)) v(r)");
  }
  std::string Request() const { return "<root " + Session() + " transid=\"fsord\" recordid=\"101\"/>"; }
};

void BM_GetHistoryData1000TrackedRows(benchmark::State& state) {
  Bench* bench = qv::bench::PgFixture<Bench>(state);
  if (!bench) return;
  static const std::regex fragment(R"re(\{"timetaken":\[\{"total":"(\d+)"\},\{"dbtime":"(\d+)"\}\]\})re");
  double total = 0, db = 0;
  size_t answerSize = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string request = bench->Request();
    state.ResumeTiming();
    TNexoTStructObj worker;
    const std::string answer = worker.GetHistoryData(request, "");
    std::smatch m;
    if (!std::regex_search(worker.LastTiming, m, fragment) || answer.starts_with("<error>") ||
        answer.find("<change100 ") == std::string::npos) {
      state.SkipWithError(answer.substr(0, 300).c_str());
      return;
    }
    total += std::stod(m[1]);
    db += std::stod(m[2]);
    answerSize = answer.size();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["db_ms"] = db / n;
  state.counters["own_ms"] = (total - db) / n;
  state.counters["answer_kb"] = static_cast<double>(answerSize) / 1024;
}
BENCHMARK(BM_GetHistoryData1000TrackedRows)->Unit(benchmark::kMillisecond);

}  // namespace

