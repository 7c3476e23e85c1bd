// The form service's DoFormLoad in process against the PostgreSQL test
// server, on the large fixture form (100 fields: 70 in the header, three
// grids of 10 with 100 saved rows each) and on its header alone: a new record
// and a saved one, each call through the whole frame (project opened, session
// checked, form built, answer written, project closed). own_ms is the call's
// own time, db_ms the database time its timing fragment reports and ratio
// the call's time to its database time (the anchor); the quick
// form load of the same form beside it (the client's copy naming every
// field, the record found by its key). And the
// grid operations: DoFillGridValues filling a 100-row grid from its query,
// AddGridRowValues adding a row to a grid of the large form that holds 100;
// SaveData of a new large record (3 grids of 100 rows), and GetFieldChoices
// page 1 (its count and its page query) of a select field over 2,000
// customers.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include "bench/FormServiceBench.h"
#include "bench/LargeFormRequest.h"
#include "bench/PgBench.h"
#include "database/uDBManager.h"
#include "database/uDBTestProject.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uDateTime.h"
#include "foundation/uKeyParts.h"
#include "metadata/uQvProvider.h"
#include "services/form/uNexoTStructObj.h"
#include "structure/uStructDef.h"
#include "session/uNexoCommonObj.h"
#include "session/uSessionKey.h"
#include "services/form/QuickFormFixture.h"
#include "testsupport/TestData.h"
#include "testsupport/TestEnv.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"

namespace {

using namespace qv;

constexpr int kGridRows = 100;
const std::string kSecret = "form service bench secret";

struct Bench : qv::bench::FormServiceProject {
  Bench()
      : FormServiceProject("qvformbench", kSecret,
                           {"../posting/posting", "../formdata/formdata", "../formsvc/formsvc", "../transaction/large"}) {
    std::string large = qv::testing::TestDataText("/transaction/large.xml");
    // Each field names its DC, as the quick path reads it; the normal path
    // does not look.
    qv::testing::WithDcNumbers(large);
    Store("large", large);
    quickCopy = QuickCopy(large);
    // The header alone: the same record's first DC.
    Store("largehdr", large.substr(0, large.find("  <dc2 ")) + "</root>\n");
    savedId = SaveOnce();
    Store("fsch", "<root tree=\"\" primaryfield=\"docno\"><fsch cat=\"tstruct\"><a1>fsch</a1><a2>Order</a2></fsch>"
                  "<dc1 cat=\"dc\"><a1>dc1</a1><a2>Order</a2><a3>1</a3><a5>fdhdr</a5><a6>False</a6></dc1>"
                  "<customer cat=\"field\"><a1>customer</a1><a2>Customer</a2><a3>Character</a3><a4>60</a4>"
                  "<a5>0</a5><a6>select</a6><a7><a26 table=\"fdcust\">custname</a26>"
                  "<a22>select fdcustid, custname, city from fdcust order by custname</a22></a7><a9>True</a9>"
                  "<a12>True</a12><a15>True</a15><a17>True</a17></customer></root>");
    project->Raw().Execute(
        "insert into fdcust (fdcustid, custname, city) select 1000 + g, 'Customer ' || g, 'City ' || (g % 50) "
        "from generate_series(1, 2000) g");
  }
  void Store(const std::string& name, const std::string& xml) {
    pugi::xml_document form;
    form.load_string(xml.c_str());
    provider->SetStructure("tstructs", name, name, form, false);
  }

  // A record of the large form: every header field and 100 rows of each grid.
  double SaveOnce() {
    TNexoDataObj d;
    d.dbm = dbm.get();
    d.QvProvider = provider.get();
    d.CreateAndSetDbCall("large", "", nullptr);
    TDbCall& e = *d.DbCall;
    pugi::xml_document request;
    request.load_string(qv::bench::LargeFormRequest(*e.Struct, kGridRows).c_str());
    d.XMLDoc = &request;
    d.SubmitClientValuesToSD();
    const std::string invalid = e.ValidateData();
    if (!invalid.empty()) throw std::runtime_error(invalid);
    dbm->StartTransaction("proj");
    e.SaveData();
    dbm->Commit("proj");
    return e.LastSavedId;
  }

  // A DoFormLoad request of form `transid` for session fs1, with `keys`.
  std::string Request(const std::string& transid, const std::string& keys) const {
    return "<root " + Session() + " transid=\"" + transid + "\" recordid=\"\">" + keys + "</root>";
  }
  // A SaveData request of a new large record.
  std::string SaveRequest() {
    if (saveBody.empty()) {
      TNexoDataObj d;
      d.dbm = dbm.get();
      d.QvProvider = provider.get();
      d.CreateAndSetDbCall("large", "", nullptr);
      saveBody = qv::bench::LargeFormRequest(*d.DbCall->Struct, kGridRows);
      saveBody = saveBody.substr(saveBody.find("<data>") + 6);
    }
    return "<root " + Session() + " frameno=\"2\" activerow=\"1\"><data transid=\"large\">" + saveBody;
  }
  std::string saveBody;

  // The client's copy of the large form for the quick path: every field listed.
  static std::string QuickCopy(std::string xml) {
    std::string fields;
    for (size_t at = 0; (at = xml.find(" cat=\"field\"", at)) != std::string::npos; ++at) {
      const size_t open = xml.rfind('<', at) + 1;
      fields += (fields.empty() ? "" : ",") + xml.substr(open, xml.find(' ', open) - open);
    }
    xml.replace(xml.find("<large cat"), 6, "<large wsflds=\"true~" + fields + "~~\"");
    return xml;
  }
  std::string quickCopy;

  double savedId = 0;
};

// own_ms and db_ms per call, and the call's time to its database time.
void Report(benchmark::State& state, double total, double db) {
  const double n = static_cast<double>(state.iterations());
  state.counters["db_ms"] = db / n;
  state.counters["own_ms"] = (total - db) / n;
  state.counters["ratio"] = db > 0 ? total / db : 0;
}

Bench* Fixture(benchmark::State& state) { return qv::bench::PgFixture<Bench>(state); }

// One DoFormLoad per iteration; own_ms and db_ms from its timing fragment.
void RunFormLoad(benchmark::State& state, const std::string& transid, bool saved, bool quick = false) {
  Bench* bench = Fixture(state);
  if (!bench) return;
  static const std::regex timing(R"re(\{"timetaken":\[\{"total":"(\d+)"\},\{"dbtime":"(\d+)"\}\]\})re");
  const std::string keys = saved ? "<largehdrid>" + std::to_string(static_cast<long long>(bench->savedId)) + "</largehdrid>" : "";
  double total = 0, db = 0;
  size_t answerSize = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string request = bench->Request(transid, keys);
    // The quick path reads a record only when asked to.
    if (quick && saved) request.insert(5, " loadformdata=\"true\"");
    const std::string& sxml = quick ? bench->quickCopy : std::string();
    state.ResumeTiming();
    const std::string answer = TNexoTStructObj().DoFormLoad(request, sxml);
    std::smatch m;
    if (!std::regex_search(answer, m, timing) || answer.find("{\"error\"") != std::string::npos) {
      state.SkipWithError(answer.substr(0, 300).c_str());
      return;
    }
    total += std::stod(m[1]);
    db += std::stod(m[2]);
    answerSize = answer.size();
  }
  Report(state, total, db);
  state.counters["answer_kb"] = static_cast<double>(answerSize) / 1024;
}

void BM_DoFormLoadLargeNew(benchmark::State& state) { RunFormLoad(state, "large", false); }
void BM_DoFormLoadLargeSaved(benchmark::State& state) { RunFormLoad(state, "large", true); }
void BM_DoFormLoadHeaderNew(benchmark::State& state) { RunFormLoad(state, "largehdr", false); }
void BM_DoFormLoadHeaderSaved(benchmark::State& state) { RunFormLoad(state, "largehdr", true); }
void BM_QuickDoFormLoadLargeNew(benchmark::State& state) { RunFormLoad(state, "large", false, true); }
void BM_QuickDoFormLoadLargeSaved(benchmark::State& state) { RunFormLoad(state, "large", true, true); }
BENCHMARK(BM_DoFormLoadLargeNew)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickDoFormLoadLargeNew)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DoFormLoadLargeSaved)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickDoFormLoadLargeSaved)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DoFormLoadHeaderNew)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DoFormLoadHeaderSaved)->Unit(benchmark::kMillisecond);

// own_ms and db_ms of a timing fragment, summed into total and db; false
// (the benchmark skipped) for an error answer.
bool AddTiming(benchmark::State& state, const std::string& timing, const std::string& answer, double& total,
               double& db) {
  static const std::regex fragment(R"re(\{"timetaken":\[\{"total":"(\d+)"\},\{"dbtime":"(\d+)"\}\]\})re");
  std::smatch m;
  if (!std::regex_search(timing, m, fragment) || answer.find("{\"error\"") != std::string::npos) {
    state.SkipWithError(answer.substr(0, 300).c_str());
    return false;
  }
  total += std::stod(m[1]);
  db += std::stod(m[2]);
  return true;
}

// One operation per iteration; own_ms and db_ms from its timing fragment,
// or, for an answer without one (GetFieldChoices), the call's wall time.
void RunTimed(benchmark::State& state, const std::function<std::string(Bench&)>& request,
              const std::function<std::string(const std::string&)>& call, const std::string& success) {
  Bench* bench = Fixture(state);
  if (!bench) return;
  static const std::regex timing(R"re(\{"timetaken":\[\{"total":"(\d+)"\},\{"dbtime":"(\d+)"\}\]\})re");
  double total = 0, db = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string text = request(*bench);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const std::string answer = call(text);
    const double wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (answer.find(success) == std::string::npos) {
      state.SkipWithError(answer.substr(0, 300).c_str());
      return;
    }
    std::smatch m;
    if (std::regex_search(answer, m, timing)) {
      total += std::stod(m[1]);
      db += std::stod(m[2]);
    } else {
      total += wall;
    }
  }
  Report(state, total, db);
}

void BM_SaveDataLarge(benchmark::State& state) {
  RunTimed(
      state, [](Bench& b) { return b.SaveRequest(); },
      [](const std::string& r) { return TNexoTStructObj().SaveData(r, ""); }, "{\"save\": \"success\"}");
}
BENCHMARK(BM_SaveDataLarge)->Unit(benchmark::kMillisecond);

// Page 1 of the choices: the count and the page query. The database time is
// taken apart in process by timing the two statements on their own.
void BM_GetFieldChoicesPage1(benchmark::State& state) {
  RunTimed(
      state,
      [](Bench& b) {
        return "<root " + b.Session() +
               " transid=\"fsch\" field=\"customer\" sqlfield=\"\" value=\"customer 1\" pageno=\"1\" "
               "pagesize=\"20\"/>";
      },
      [](const std::string& r) { return TNexoTStructObj().GetFieldChoices(r, ""); }, "<row>");
}
BENCHMARK(BM_GetFieldChoicesPage1)->Unit(benchmark::kMillisecond);

// The two statements of BM_GetFieldChoicesPage1 alone, on the bench's manager.
void BM_GetFieldChoicesPage1Queries(benchmark::State& state) {
  Bench* bench = Fixture(state);
  if (!bench) return;
  const std::string where =
      " from fdcust where lower(fdcust.custname) like '%customer 1%'";
  for (auto _ : state) {
    bench->project->Raw().Query("select count(*) as recno" + where);
    bench->project->Raw().Query("select fdcustid, custname, city" + where + " order by custname limit 20 offset 0");
  }
}
BENCHMARK(BM_GetFieldChoicesPage1Queries)->Unit(benchmark::kMillisecond);

// The large form with a fill grid of its first grid: 100 query rows.
void BM_DoFillGridValues100Rows(benchmark::State& state) {
  Bench* bench = Fixture(state);
  if (!bench) return;
  static const bool stored = [&] {
    std::string xml = qv::testing::TestDataText("/transaction/large.xml");
    xml.insert(xml.rfind("</root>"),
               "<fgb cat=\"fillgrid\"><a4>Rows</a4><a5>select n as c1, 'row ' || n as c4 from generate_series(1, 100) n"
               "</a5><a6>dc2</a6><a7><g1f01>c1</g1f01><g1f04>c4</g1f04></a7></fgb>");
    bench->Store("largefg", xml);
    return true;
  }();
  (void)stored;
  double total = 0, db = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string request = bench->Request("largefg", "");
    request.replace(request.find("recordid=\"\""), 11, "recordid=\"\" frameno=\"2\" fgname=\"fgb\"");
    state.ResumeTiming();
    const std::string answer = TNexoTStructObj().DoFillGridValues(request, "");
    if (!AddTiming(state, answer, answer, total, db)) return;
    if (answer.find("\"v\":\"row 100\"") == std::string::npos) {
      state.SkipWithError("the grid was not filled");
      return;
    }
  }
  Report(state, total, db);
}

// A row added after the 100 rows of each grid of the large form.
void BM_AddGridRowValuesLarge(benchmark::State& state) {
  Bench* bench = Fixture(state);
  if (!bench) return;
  static const std::string rows = [&] {
    TNexoDataObj d;
    d.dbm = bench->dbm.get();
    d.QvProvider = bench->provider.get();
    d.CreateAndSetDbCall("large", "", nullptr);
    const std::string xml = qv::bench::LargeFormRequest(*d.DbCall->Struct, kGridRows);
    const size_t from = xml.find("<data>");
    return xml.substr(from, xml.rfind("</data>") + 7 - from);
  }();
  double total = 0, db = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string request = bench->Request("large", rows);
    request.replace(request.find("recordid=\"\""), 11, "recordid=\"0\" dcname=\"2\" rowno=\"101\"");
    state.ResumeTiming();
    TNexoTStructObj worker;
    const std::string answer = worker.AddGridRowValues(request, "");
    if (!AddTiming(state, worker.LastTiming, answer, total, db)) return;
  }
  Report(state, total, db);
}
BENCHMARK(BM_DoFillGridValues100Rows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddGridRowValuesLarge)->Unit(benchmark::kMillisecond);

}  // namespace
