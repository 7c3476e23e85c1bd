// Printing a designed report template whose detail query returns 10,000
// rows, against the PostgreSQL test server: the template is designed once
// from a row of qv_configure_fast_prints, then each run prepares it for the
// record and exports it to PDF or to XLSX. Counters: the run's SQL time that
// the manager counted (sql_ms) beside the run's own time (own_ms), and pages.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "bench/PgBench.h"
#include "bench/ServiceRecordFixture.h"
#include "database/uDBTestProject.h"
#include "foundation/uCompress.h"
#include "metadata/uQvProvider.h"
#include "reportrunner/uDireroRun.h"
#include "structure/uStructDef.h"
#include "testsupport/TestData.h"
#include "testsupport/TestEnv.h"
#include "transaction/uStoreData.h"

namespace {

using namespace qv;
namespace fs = std::filesystem;
using qv::sql::ParamType;

constexpr int kRows = 10000;

// Everything here is set up outside the timed loop. The order matters: the rows and the stored
// design source go in first, then the print definition that names them, then record 201 is opened
// and the template designed from that definition.
struct DesignedTemplate : qv::bench::ServiceRecordFixture {
  DesignedTemplate() {
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    project->Load("../pdfprint/pinv");
    project->Load("../output/direro");
    project->Raw().Execute("insert into pinvhdr (pinvhdrid, docno, custname, amount) values (201, 'BIG', 'Bench', 1)");
    // Each detail row carries docno 'BIG', the value the definition's detail query filters on, so
    // one header gets all kRows lines. With n * 1.5 the amounts run from 1.5 to 15000.
    project->Raw().Execute(
        "insert into plines (seqno, docno, item, descr, amount) select n, 'BIG', 'item ' || n, "
        "'Description of item ' || n, n * 1.5 from generate_series(1, " + std::to_string(kRows) + ") as n");
    // Read in binary so the bytes reach the compressor unchanged; the result is bound as a blob
    // parameter instead of being spliced into the SQL text.
    std::ifstream in(qv::testing::TestDataDir() + "/output/templates/designsource.fr3", std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    project->Raw().Execute("insert into zoririzavade (caption, design, blobno) values ('designsource', :d, 1)",
                           {{"d", ParamType::Blob, TCompress::CompressStream(text)}});
    // The doubled quotes around BIG leave single ones in the stored detail query. The detail band
    // text has four parts split by ~, one for each column that query selects.
    project->Raw().Execute(
        "insert into qv_configure_fast_prints (form_name, form_template, template_name, sql_text, "
        "report_outputformat, detail_datasource_sql_text, tbl_detail_band, detail_data_frame_type, report_title, "
        "page_header, fr_body, report_summary, page_footer, print_app_title, print_app_subtitle, print_app_logo, "
        "paper_size, paper_width, paper_height) values ('pinv', 'designsource', 'bigdesign', "
        "'select docno, custname from pinvhdr where pinvhdrid = :recordid', 'pdf', "
        "'select seqno, item, descr, amount from plines where docno = ''BIG'' order by seqno', "
        "'1|No||60~2|Item~3|Description||200~4|Amount||80|right|||||%2.2n', 'all frame lines', "
        "'<h1>Invoice list</h1>', '<b>Bench</b>', '<p>Invoice {No [docno]} for {C [custname]}</p>', "
        "'<p>End</p>', '<i>foot</i>', 'F', 'F', 'F', 'A4', '210', '297')");
    OpenRecord("direrobench", "pdfprint/pinv.xml", 201, true);
    TDireroRun design(provider.get());
    // These three names repeat form_name, form_template and template_name of the row above; the
    // runs later ask for 'pinv' and 'bigdesign', so a rename has to be made in all these places.
    design.DesignFastReport("pinv", "designsource", "bigdesign");
  }
};

void BM_DesignedTemplateOf10000DetailRows(benchmark::State& state, const char* format) {
  auto* fixture = qv::bench::PgFixture<DesignedTemplate>(state);
  if (!fixture) return;
  DesignedTemplate& t = *fixture;
  // The manager's count is cumulative and already holds the set-up's statements, so only the
  // growth from here on belongs to the runs.
  const int before = t.dbm->gf.dbtimetaken;
  double totalMs = 0, pages = 0;
  for (auto _ : state) {
    // Started before the runner is constructed, so building a new one for each run counts as part
    // of its time.
    const auto start = std::chrono::steady_clock::now();
    TDireroRun run(t.provider.get());
    run.storedata = t.store.get();
    run.Structname = "pinv";
    run.Reportname = "bigdesign";
    run.fastpath = t.folder.string() + "/";
    run.outfile = "big";
    run.Output_Format = format;
    run.PrintQvreport();
    // This sum stops before the page count and the file check, while the library's own timer
    // covers them too.
    totalMs += qv::bench::Ms(std::chrono::steady_clock::now() - start);
    pages += static_cast<double>(run.prepared.pages.size());
    if (!fs::exists(fs::path(run.fastpath) / run.outfile)) state.SkipWithError("no output was written");
  }
  const double dbMs = t.dbm->gf.dbtimetaken - before;
  // kAvgIterations divides a sum by the iteration count: over 3 runs, 900 ms in total with 300 ms
  // of SQL gives sql_ms 100 and own_ms 200.
  state.counters["pages"] = benchmark::Counter(pages, benchmark::Counter::kAvgIterations);
  state.counters["sql_ms"] = benchmark::Counter(dbMs, benchmark::Counter::kAvgIterations);
  state.counters["own_ms"] = benchmark::Counter(totalMs - dbMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK_CAPTURE(BM_DesignedTemplateOf10000DetailRows, pdf, "pdf")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_DesignedTemplateOf10000DetailRows, xlsx, "xlsx")->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
