// The pick-list searches in process against the PostgreSQL test server, over
// a select field whose list has 100,000 rows: FastGetSearchResult page 1
// (the count of every match, then the page) and page 50, and the SQL-based
// AutoGetSearchResultNew on the same pages (no count), each call through the
// whole frame (project opened, session checked, answer written, project
// closed). own_ms is the call's own time, db_ms the database time of its
// timing fragment (the answers leave it out; the worker keeps it). The
// statements of page 1 alone, run on a direct connection, show what the
// database needs of it.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <regex>

#include "bench/FormServiceBench.h"
#include "bench/PgBench.h"
#include "metadata/uQvProvider.h"
#include "services/form/uNexoTStructObj.h"

namespace {

using namespace qv;

constexpr int kRows = 100000;
const std::string kSecret = "pick-list bench secret";
const std::string kPickSql =
    "select fxpickid, itemname, city from fxpick {dynamicfilter itemname~Name} order by itemname";

struct Bench : qv::bench::FormServiceProject {
  Bench()
      : FormServiceProject("qvpickbench", kSecret, {"../posting/posting", "../formdata/formdata", "../formsvc/formsvc"}) {
    pugi::xml_document form;
    form.load_string(Form().c_str());
    provider->SetStructure("tstructs", "fxpk", "fxpk", form, false);
    project->Raw().Execute(
        "create table fxpick (fxpickid numeric(15) primary key, itemname varchar(60), city varchar(40))");
    project->Raw().Execute("insert into fxpick select g, 'Item ' || lpad(g::text, 6, '0'), 'City ' || (g % 50) "
                           "from generate_series(1, " + std::to_string(kRows) + ") g");
    project->Raw().Execute("analyze fxpick");
  }

  // The form: the keyed select field over the list, with a fill field.
  static std::string Form() {
    return "<root tree=\"\" primaryfield=\"docno\"><fxpk cat=\"tstruct\"><a1>fxpk</a1><a2>Order</a2></fxpk>"
           "<dc1 cat=\"dc\"><a1>dc1</a1><a2>Order</a2><a3>1</a3><a5>fdhdr</a5><a6>False</a6></dc1>"
           "<item cat=\"field\"><a1>item</a1><a2>Item</a2><a3>Character</a3><a4>60</a4><a5>0</a5><a6>select</a6>"
           "<a7><a22 txt=\"t\">" + kPickSql + "</a22></a7><a9>True</a9><a12>True</a12><a15>True</a15>"
           "<a17>True</a17><a58>fitemcity</a58></item>"
           "<itemcity cat=\"field\"><a1>itemcity</a1><a2>City</a2><a3>Character</a3><a4>40</a4><a5>0</a5>"
           "<a6>fill</a6><a7><a27>item</a27><a28>city</a28></a7><a9>True</a9><a12>True</a12><a15>True</a15>"
           "</itemcity></root>";
  }
  // A search request of session fs1 (a fresh key) for page `page` of 20.
  std::string Request(int page) const {
    return "<root " + Session() + " transid=\"fxpk\" field=\"item\" sqlfield=\"\" value=\"item\" pageno=\"" +
           std::to_string(page) + "\" pagesize=\"20\"><sqltext>" + kPickSql + "</sqltext></root>";
  }
};

Bench* Fixture(benchmark::State& state) { return qv::bench::PgFixture<Bench>(state); }

// One call per iteration; own_ms and db_ms from the worker's timing
// fragment. The answer must hold the count `rcount` and the page's last key.
void RunSearch(benchmark::State& state, int page, const std::string& rcount,
               const std::function<std::string(TNexoTStructObj&, const std::string&)>& call) {
  Bench* bench = Fixture(state);
  if (!bench) return;
  static const std::regex timing(R"re(\{"timetaken":\[\{"total":"(\d+)"\},\{"dbtime":"(\d+)"\}\]\})re");
  double total = 0, db = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string request = bench->Request(page);
    state.ResumeTiming();
    TNexoTStructObj worker;
    const std::string answer = call(worker, request);
    std::smatch m;
    const std::string last = "\"v\":\"" + std::to_string(page * 20) + "\"";
    if (!std::regex_search(worker.LastTiming, m, timing) ||
        answer.find("{\"rcount\":\"" + rcount + "\"}") == std::string::npos || answer.find(last) == std::string::npos) {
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

std::string Fast(TNexoTStructObj& w, const std::string& r) { return w.FastGetSearchResult(r, ""); }
std::string SqlBased(TNexoTStructObj& w, const std::string& r) {
  return w.AutoGetSearchResultNew(r, Bench::Form());
}

void BM_FastGetSearchResultPage1(benchmark::State& state) { RunSearch(state, 1, std::to_string(kRows), Fast); }
void BM_FastGetSearchResultPage50(benchmark::State& state) { RunSearch(state, 50, "20", Fast); }
void BM_AutoGetSearchResultNewPage1(benchmark::State& state) { RunSearch(state, 1, "20", SqlBased); }
void BM_AutoGetSearchResultNewPage50(benchmark::State& state) { RunSearch(state, 50, "20", SqlBased); }
BENCHMARK(BM_FastGetSearchResultPage1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FastGetSearchResultPage50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutoGetSearchResultNewPage1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutoGetSearchResultNewPage50)->Unit(benchmark::kMillisecond);

// The count and the page statement of page 1, as the database gets them.
void BM_SearchPage1Statements(benchmark::State& state) {
  Bench* bench = Fixture(state);
  if (!bench) return;
  const std::string from = " from fxpick where lower(itemname) like lower('%item%')";
  for (auto _ : state) {
    bench->project->Raw().Query("select count(*) as recno" + from);
    bench->project->Raw().Query("select fxpickid, itemname, city" + from + " order by itemname limit 20 offset 0");
  }
}
BENCHMARK(BM_SearchPage1Statements)->Unit(benchmark::kMillisecond);

}  // namespace
