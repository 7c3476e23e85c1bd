// Rendering a PDF layout whose grid is bound to a data source of 5,000 rows
// with wrapping cells, against the PostgreSQL test server: pages per second,
// the data sources' SQL time the manager counted, and the render's own time
// (the rest) per document.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "bench/PgBench.h"
#include "database/uDBTestProject.h"
#include "metadata/uQvProvider.h"
#include "output/uPDFPrint.h"
#include "structure/uStructDef.h"
#include "testsupport/TestData.h"
#include "testsupport/TestEnv.h"
#include "transaction/uStoreData.h"

namespace {

using namespace qv;
namespace fs = std::filesystem;

constexpr int kRows = 5000;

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

struct BigLayout {
  BigLayout() {
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    project->Load("../pdfprint/pinv");
    project->Raw().Execute("insert into pinvhdr (pinvhdrid, docno, custname, amount) values (201, 'BIG', 'Bench', 1)");
    project->Raw().Execute(
        "insert into plines (seqno, docno, item, descr, amount) select n, 'BIG', 'item ' || n, "
        "'A description long enough to wrap over two or three lines of its column, number ' || n, n * 1.5 "
        "from generate_series(1, " + std::to_string(kRows) + ") as n");
    dbm = project->Manager(true, false);
    dbm->gf.IsService = true;
    dbm->gf.DoDebug.isservice = true;
    folder = fs::temp_directory_path() / ("pdfbench_" + std::to_string(getpid()));
    fs::create_directories(folder);
    dbm->gf.StartPath = dbm->gf.exepath = folder.string();
    provider = std::make_unique<TQvProvider>(dbm.get());
    std::ifstream in(qv::testing::TestDataDir() + "/pdfprint/pinv.xml");
    std::stringstream text;
    text << in.rdbuf();
    auto doc = std::make_shared<pugi::xml_document>();
    doc->load_string(text.str().c_str());
    sdef = std::make_unique<TStructDef>(provider.get(), "", "", "", doc);
    store = std::make_unique<TStoreData>(sdef.get(), sdef->Transid);
    store->SetPrimaryTableName(sdef->PrimaryTable);
    store->LoadTrans(201);
  }
  ~BigLayout() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  std::unique_ptr<qv::testing::ScratchProject> project;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
  std::unique_ptr<TStructDef> sdef;
  std::unique_ptr<TStoreData> store;
  fs::path folder;
};

void BM_PdfGridOf5000WrappedRows(benchmark::State& state) {
  auto* fixture = qv::bench::PgFixture<BigLayout>(state);
  if (!fixture) return;
  BigLayout& big = *fixture;
  const int before = big.dbm->gf.dbtimetaken;
  double pages = 0, totalMs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pugi::xml_document layout;
    layout.load_string(kLayout);
    TPDFPrint printer(big.dbm.get());
    printer.PDFXML = &layout;
    printer.PDFFileName = (big.folder / "big.pdf").string();
    printer.storedata = big.store.get();
    printer.CreatePDF();
    totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();  // the document's pages, counted in the file
    std::ifstream pdf(printer.PDFFileName, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(pdf)), std::istreambuf_iterator<char>());
    for (size_t at = bytes.find("/Type /Page"); at != std::string::npos; at = bytes.find("/Type /Page", at + 1))
      pages += bytes.compare(at, 12, "/Type /Pages") != 0;
    state.ResumeTiming();
  }
  const double dbMs = big.dbm->gf.dbtimetaken - before;
  state.counters["pages"] = benchmark::Counter(pages, benchmark::Counter::kAvgIterations);
  state.counters["pages_per_s"] = benchmark::Counter(pages, benchmark::Counter::kIsRate);
  state.counters["sql_ms"] = benchmark::Counter(dbMs, benchmark::Counter::kAvgIterations);
  state.counters["render_ms"] = benchmark::Counter(totalMs - dbMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PdfGridOf5000WrappedRows)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
