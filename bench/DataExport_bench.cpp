// ExportData in process against the PostgreSQL test server: 100,000 records
// of the header form fsord (five mapped fields, a quoted value among them)
// written to a CSV file and to an open XML workbook of the session's folder,
// each call through the whole frame (project opened, session checked, form
// built, list query read, file written, project closed). db_ms is the
// database time of the call's closing timing, own_ms the rest of the call;
// query_ms is the same list query run alone through a buffered dataset, the
// anchor of what reading the rows costs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <regex>
#include <string>

#include "bench/FormServiceBench.h"
#include "bench/PgBench.h"
#include "database/uXDS.h"
#include "services/form/uNexoTStructObj.h"
#include "testsupport/TestData.h"

namespace {

using namespace qv;

constexpr int kRows = 100000;
const std::string kSecret = "data export bench secret";
const std::string kMap = "Order no (docno),Amount (amount),Date (docdate),Status (status),Remarks (remarks)";

struct Bench : qv::bench::FormServiceProject {
  Bench() : FormServiceProject("qvexportbench", kSecret, {"../posting/posting", "../formdata/formdata", "../formsvc/formsvc"}) {
    pugi::xml_document form;
    form.load_string(qv::testing::TestDataText("/formsvc/fsord.xml").c_str());
    provider->SetStructure("tstructs", "fsord", "fsord", form, false);
    project->Raw().Execute("ALTER TABLE fdhdr ADD COLUMN wkid VARCHAR(15), ADD COLUMN app_desc NUMERIC(1)");
    project->Raw().Execute(
        "insert into fdhdr (fdhdrid, docno, amount, docdate, status, remarks, modifiedon) "
        "select 1000 + g, 'D-' || g, g * 1.25, date '2024-01-01' + (g % 365), "
        "case when g % 3 = 0 then 'Open' else 'Closed' end, 'row \"' || g || '\", checked', "
        "timestamp '2024-01-01 00:00:00' + g * interval '1 second' from generate_series(1, " +
        std::to_string(kRows) + ") g");
  }
  std::string Request(const std::string& attributes) const {
    return "<root " + Session() + " transid=\"fsord\" " + attributes + "><map>" + kMap + "</map></root>";
  }
  // The list query the export reads, run alone; milliseconds.
  double QueryAlone(const std::string& sql) {
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<TXDS> q = dbm->GetXDS();
    q->SetBuffered(true);
    q->SetSqlText(sql);
    q->open();
    const size_t rows = q->RecordCount();
    q->close();
    return rows > 0 ? qv::bench::Ms(std::chrono::steady_clock::now() - start) : 0;
  }
};

void RunExport(benchmark::State& state, const std::string& attributes) {
  Bench* bench = qv::bench::PgFixture<Bench>(state);
  if (!bench) return;
  static const std::regex timing(R"re(\{"timetaken":\[\{"total":"(\d+)"\},\{"dbtime":"(\d+)"\}\]\})re");
  // The statement the export builds for this map (no conditions).
  const std::string sql =
      "select a1.fdhdrid recordid,a1.wkid,a1.app_desc,a1.cancel ,a1.cancelremarks , a1.docno, a1.amount, "
      "a1.docdate, a1.status, a1.remarks from fdhdr a1 order by a1.modifiedon  desc";
  double total = 0, db = 0, query = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string request = bench->Request(attributes);
    TNexoTStructObj worker;
    state.ResumeTiming();
    const std::string answer = worker.ExportData(request);
    std::smatch m;
    if (!std::regex_search(worker.LastTiming, m, timing) ||
        answer.find("<expcount>" + std::to_string(kRows + 2) + "</expcount>") == std::string::npos) {
      state.SkipWithError(answer.substr(0, 300).c_str());
      return;
    }
    total += std::stod(m[1]);
    db += std::stod(m[2]);
    state.PauseTiming();
    query += bench->QueryAlone(sql);
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["db_ms"] = db / n;
  state.counters["own_ms"] = (total - db) / n;
  state.counters["query_ms"] = query / n;
  state.counters["rows"] = kRows + 2;
}

void BM_ExportData100kRowsToCsv(benchmark::State& state) {
  RunExport(state, "type=\"csv\" filename=\"big.csv\" qcsv=\"yes\" withheader=\"true\"");
}
BENCHMARK(BM_ExportData100kRowsToCsv)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExportData100kRowsToXlsx(benchmark::State& state) {
  RunExport(state, "type=\".xlsx\" filename=\"big.xlsx\" withheader=\"true\"");
}
BENCHMARK(BM_ExportData100kRowsToXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
