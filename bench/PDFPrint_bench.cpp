// Rendering a PDF layout whose grid is bound to a data source of 5,000 rows
// with wrapping cells, against the PostgreSQL test server: pages per second,
// the data sources' SQL time the manager counted, and the render's own time
// (the rest) per document. Beside it, a layout of 100 pages in a Latin script
// and the same in Arabic and Devanagari, whose texts are shaped.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "bench/PgBench.h"
#include "bench/ServiceRecordFixture.h"
#include "database/uDBTestProject.h"
#include "metadata/uQvProvider.h"
#include "pdfprint/uPDFPrint.h"
#include "structure/uStructDef.h"
#include "testsupport/TestData.h"
#include "testsupport/TestEnv.h"
#include "transaction/uStoreData.h"

namespace {

using namespace qv;
namespace fs = std::filesystem;

constexpr int kRows = 5000;

// The row count of both the Latin and the shaped document. The page count follows from how the
// cells wrap, so check the "pages" counter after changing the layout or the texts.
constexpr int kRows100Pages = 2540;

// RenderGrid replaces {docno} in the data source before parsing; {pageno} and {pages} stay in the
// text for the printer. The grid's lists for names, widths, types and headings run in parallel,
// four entries each with a closing comma, so a new column needs an entry in all of them and a new
// cols value.
const char kLayout[] = R"(<root name="Big" ptype="A4">
  <reportheader height="30"><t name="t" type="textbox" top="0" left="0" width="300" height="20" bold="true" italic="false" field="custname"/></reportheader>
  <reportfooter height="20"><s name="s" type="textbox" top="0" left="0" width="300" height="14" bold="false" italic="false" constant="End of the list"/></reportfooter>
  <page>
    <pageheader height="20"><h name="h" type="textbox" top="0" left="0" width="300" height="14" bold="false" italic="false" constant="Page {pageno} of {pages}"/></pageheader>
    <pagefooter height="20"/>
    <controls height="680"><p1>
      <g name="g" type="grid" datasource="big" top="0" left="0" height="40" cols="4" colnames="seqno,item,descr,amount," colwidths="40,70,200,70," coltypes="n,c,c,n," rowheight="12" fontsize="8" startrow="0" heading="No,Item,Description of the item,Amount," showg="true"/>
    </p1></controls>
  </page>
  <datasource><sqls><b name="big">select seqno, item, descr, amount from plines where docno = '{docno}' order by seqno</b></sqls></datasource>
</root>)";

// The base supplies the project, manager, store and folder used here. All three documents are
// rendered with the same open record; only the lines differ.
struct BigLayout : qv::bench::ServiceRecordFixture {
  BigLayout() {
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    project->Load("../pdfprint/pinv");
    // The only header row. LATIN and SHAPED have lines but no header, as the grid finds its lines
    // by the docno in the layout's query and not by the open record.
    project->Raw().Execute("insert into pinvhdr (pinvhdrid, docno, custname, amount) values (201, 'BIG', 'Bench', 1)");
    project->Raw().Execute(
        "insert into plines (seqno, docno, item, descr, amount) select n, 'BIG', 'item ' || n, "
        "'A description long enough to wrap over two or three lines of its column, number ' || n, n * 1.5 "
        "from generate_series(1, " + std::to_string(kRows) + ") as n");
    // The same grid of 100 pages in a Latin script, and in Arabic and
    // Devanagari (one of each a row).
    project->Raw().Execute(
        "insert into plines (seqno, docno, item, descr, amount) select n, 'LATIN', 'item ' || n, "
        "'A description long enough to wrap over two or three lines of its column, number ' || n, n * 1.5 "
        "from generate_series(1, " + std::to_string(kRows100Pages) + ") as n");
    // Even rows are Arabic and odd rows Devanagari, 1,270 of each. The number is appended after
    // the case expression, so both kinds get it: row 2 is an Arabic text ending in 2.
    project->Raw().Execute(
        "insert into plines (seqno, docno, item, descr, amount) select n, 'SHAPED', "
        "case when n % 2 = 0 then 'صنف ' else 'वस्तु ' end || n, "
        "case when n % 2 = 0 then 'هذا وصف طويل يمتد على سطرين أو ثلاثة من العمود رقم ' "
        "else 'यह विवरण इतना लंबा है कि स्तंभ की दो या तीन पंक्तियों में फैले क्रमांक ' end || n, n * 1.5 "
        "from generate_series(1, " + std::to_string(kRows100Pages) + ") as n");
    // Comes last, as it opens record 201, which must already be in the project's tables.
    OpenRecord("pdfbench", "pdfprint/pinv.xml", 201, true);
  }
};

// Renders kLayout with its grid reading the lines of `docno`.
void RenderGrid(benchmark::State& state, const std::string& docno) {
  auto* fixture = qv::bench::PgFixture<BigLayout>(state);
  if (!fixture) return;
  BigLayout& big = *fixture;
  std::string layoutXml = kLayout;
  // 7 is the length of "{docno}". The quotes around it stay, giving docno = 'LATIN'. If the
  // placeholder were missing from the layout, replace() would throw out_of_range.
  layoutXml.replace(layoutXml.find("{docno}"), 7, docno);
  // Taken once before the loop, so the difference below covers the SQL time of all iterations
  // together.
  const int before = big.dbm->gf.dbtimetaken;
  double pages = 0, totalMs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // Parsed again for every render, inside the time, so that nothing a render may change in the
    // document reaches the next one.
    pugi::xml_document layout;
    layout.load_string(layoutXml.c_str());
    TPDFPrint printer(big.dbm.get());
    printer.PDFXML = &layout;
    printer.PDFFileName = (big.folder / "big.pdf").string();
    printer.storedata = big.store.get();
    printer.CreatePDF();
    // Stopped before the file is read back, so that counting pages is in neither this total nor
    // the library's time.
    totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();  // the document's pages, counted in the file
    std::ifstream pdf(printer.PDFFileName, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(pdf)), std::istreambuf_iterator<char>());
    // The search text also matches the page tree's "/Type /Pages", which the 12-character
    // comparison leaves out: 100 pages and one tree node give 101 hits and count 100. This relies
    // on the page objects standing uncompressed in the file with exactly this spacing.
    for (size_t at = bytes.find("/Type /Page"); at != std::string::npos; at = bytes.find("/Type /Page", at + 1))
      pages += bytes.compare(at, 12, "/Type /Pages") != 0;
    state.ResumeTiming();
  }
  const double dbMs = big.dbm->gf.dbtimetaken - before;
  // kAvgIterations divides by the number of renders, kIsRate by the timed seconds, so the sums
  // over all iterations are passed undivided.
  state.counters["pages"] = benchmark::Counter(pages, benchmark::Counter::kAvgIterations);
  state.counters["pages_per_s"] = benchmark::Counter(pages, benchmark::Counter::kIsRate);
  state.counters["sql_ms"] = benchmark::Counter(dbMs, benchmark::Counter::kAvgIterations);
  // Three renders of 3,000 ms in all with 600 ms of SQL show 800 ms here.
  state.counters["render_ms"] = benchmark::Counter(totalMs - dbMs, benchmark::Counter::kAvgIterations);
}

void BM_PdfGridOf5000WrappedRows(benchmark::State& state) { RenderGrid(state, "BIG"); }
// The iteration count is fixed, so the library does not choose one itself and the counters are
// averages over three documents.
BENCHMARK(BM_PdfGridOf5000WrappedRows)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PdfLayoutOf100PagesLatin(benchmark::State& state) { RenderGrid(state, "LATIN"); }
BENCHMARK(BM_PdfLayoutOf100PagesLatin)->Unit(benchmark::kMillisecond)->Iterations(5);

// Has as many rows as the Latin document, so the two render_ms values can be set side by side;
// compare their pages too, as the texts wrap differently.
void BM_PdfLayoutOf100PagesArabicAndDevanagari(benchmark::State& state) { RenderGrid(state, "SHAPED"); }
BENCHMARK(BM_PdfLayoutOf100PagesArabicAndDevanagari)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
