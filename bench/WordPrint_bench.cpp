// Word print forms filled from a print SQL of 1,000 rows on the PostgreSQL
// test server: an auto-grow table (one inserted row per value, carried-
// forward rows at the page ends) and a fixed-height table of 10 rows whose
// template page repeats 100 times. Each reports the fill's own time per row
// beside the query's database time and the time our layout estimate takes
// on the filled document (a full page layout and every row's lines).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <unistd.h>

#include "bench/PgBench.h"
#include "database/uDBTestProject.h"
#include "expression/uDunmereEval.h"
#include "metadata/uQvProvider.h"
#include "expression/uWordValues.h"
#include "output/uMSWord.h"
#include "platform/word/WordDocument.h"
#include "platform/word/WordLayout.h"
#include "testsupport/TestData.h"
#include "testsupport/TestEnv.h"

namespace {

using namespace qv;
namespace fs = std::filesystem;

// This is both the size of the print SQL's generate_series and the divisor of the per-row
// counters. Over the ten value rows of the fixed template it gives 1000 / 10 = 100 pages.
constexpr int kRows = 1000;

// Builds the main document part by hand: a page number paragraph, then a two-column table of a
// heading row, the value rows and a total row. The ~item and ~qty marks carry the column aliases
// of the SQL in Fill, so the two have to be renamed together.
std::string FixedTemplate() {
  std::string rows;
  // The number of value rows here decides how often the page repeats. With 20 rows the same SQL
  // would need 50 pages instead of 100, and the benchmark's name would no longer fit.
  for (int i = 0; i < 10; ++i)
    rows += "<w:tr><w:tc><w:p><w:r><w:t>~item</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>~qty</w:t></w:r></w:p>"
            "</w:tc></w:tr>";
  return "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
         "<w:p><w:r><w:t>Page ~pageno</w:t></w:r></w:p><w:tbl><w:tblGrid><w:gridCol w:w=\"3000\"/>"
         "<w:gridCol w:w=\"2000\"/></w:tblGrid><w:tr><w:tc><w:p><w:r><w:t>Item</w:t></w:r></w:p></w:tc><w:tc><w:p>"
         "<w:r><w:t>Qty</w:t></w:r></w:p></w:tc></w:tr>" +
         rows +
         "<w:tr><w:tc><w:p><w:r><w:t>Total</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>~#qty</w:t></w:r></w:p>"
         "</w:tc></w:tr></w:tbl><w:sectPr/></w:body></w:document>";
}

// Holds what both benchmarks share: one scratch project with its manager, provider and engine, and
// a temporary folder with the two templates and the filled output.
struct Setup {
  Setup() {
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    dbm = project->Manager(true, false);
    dbm->gf.IsService = true;
    dbm->gf.DoDebug.isservice = true;
    // The process id keeps the folders of two runs at the same time apart.
    folder = fs::temp_directory_path() / ("wordbench_" + std::to_string(getpid()));
    fs::create_directories(folder);
    dbm->gf.StartPath = folder.string();
    provider = std::make_unique<TQvProvider>(dbm.get());
    engine = std::make_unique<TDunmereEVAL>(provider.get());
    // These captions are set once on the engine and reach every fill through WordValuesOf.
    engine->RegisterVar("cfcaption", 'c', "C/F");
    engine->RegisterVar("TotalCaptionColumn", 'c', "1");
    std::ifstream in(qv::testing::TestDataDir() + "/word/autogrow.xml");
    std::stringstream xml;
    xml << in.rdbuf();
    Write("autogrow.docx", xml.str());
    Write("fixed.docx", FixedTemplate());
    grid.Resize(1, 1);
  }
  // The error_code overload reports a failed removal without throwing, because an exception
  // leaving a destructor would end the process.
  ~Setup() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  // Starts from a blank package and replaces only the main document part, so the other parts are
  // those BlankDocument supplies.
  void Write(const std::string& name, const std::string& xml) {
    word::Package p = word::Package::BlankDocument();
    p.SetPart("word/document.xml", xml);
    p.Save((folder / name).string());
  }

  // The order of these members matters: the provider is built on a raw pointer to the manager and
  // the engine on one to the provider. Destruction runs in reverse, so each goes before what it
  // points to.
  std::unique_ptr<qv::testing::ScratchProject> project;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
  std::unique_ptr<TDunmereEVAL> engine;
  TStringGrid grid;  // the values come from the print SQL alone
  fs::path folder;
};

// Runs the fill and the layout estimate in each iteration, with a clock for each. The benchmark's
// own time is never paused, so it covers both and also the opening of the saved document, which
// neither clock counts.
void Fill(benchmark::State& state, const char* templateName, bool autoGrow) {
  auto* fixture = qv::bench::PgFixture<Setup>(state);
  if (!fixture) return;
  Setup& setup = *fixture;
  // The manager's database time is a running total, so only its growth from here belongs to this
  // benchmark.
  const int before = setup.dbm->gf.dbtimetaken;
  double totalMs = 0, layoutMs = 0;
  const std::string out = (setup.folder / "out.docx").string();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // A new object for each iteration, so setting it up and loading the SQL count as part of the
    // fill.
    TMSWord word;
    word.dbm = setup.dbm.get();
    word.EngineValues = WordValuesOf(setup.engine.get());
    word.SG = &setup.grid;
    word.GridTables = "1";
    word.AutoGrow = autoGrow;
    word.DefaultDecimals = "0";
    word.SaveFile = out;
    word.LoadPrintSQL("0", "select 'item ' || n as item, n as qty from generate_series(1, " +
                               std::to_string(kRows) + ") as n");
    word.FillDoc((setup.folder / templateName).string(), false);
    // The clock is read before the error check, and the SQL's time is still inside the sum; it is
    // taken off below.
    totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!word.PrintJobException.empty()) {
      state.SkipWithError(word.PrintJobException.c_str());
      return;
    }
    // The layout works on the file as saved, read back from disk, and not on the state of the
    // filling object.
    auto doc = word::Document::Open(out, "out.docx");
    const auto layoutStart = std::chrono::steady_clock::now();
    word::Metrics metrics;
    word::Layout layout(*doc, metrics);
    // The results of the row measuring are not used, so DoNotOptimize keeps the compiler from
    // dropping the work. The same metrics object serves the layout and the rows.
    for (pugi::xml_node table : doc->Tables())
      for (pugi::xml_node row = table.child("w:tr"); row; row = row.next_sibling("w:tr"))
        benchmark::DoNotOptimize(metrics.LinesOfRow(table, row));
    benchmark::DoNotOptimize(layout.PageCount());
    layoutMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - layoutStart).count();
  }
  const double dbMs = setup.dbm->gf.dbtimetaken - before;
  // Rows over all iterations: five iterations of 1,000 rows give 5,000.
  const double rows = kRows * static_cast<double>(state.iterations());
  state.counters["sql_ms"] = benchmark::Counter(dbMs, benchmark::Counter::kAvgIterations);
  // Milliseconds become microseconds before the division. With 600 ms in total and 100 ms in the
  // database, 500 * 1000 / 5000 gives 100 us per row. The iterations are already in the divisor,
  // so unlike sql_ms this counter takes no averaging flag.
  state.counters["own_us_per_row"] = benchmark::Counter((totalMs - dbMs) * 1000 / rows);
  state.counters["layout_us_per_row"] = benchmark::Counter(layoutMs * 1000 / rows);
}

void BM_AutoGrowFillOf1000Rows(benchmark::State& state) { Fill(state, "autogrow.docx", true); }
// With auto-grow off, the 1,000 values have to spread over repeated template pages instead of
// inserted rows.
void BM_FixedHeightFillOf1000ValuesOver10RowPages(benchmark::State& state) { Fill(state, "fixed.docx", false); }
BENCHMARK(BM_AutoGrowFillOf1000Rows)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FixedHeightFillOf1000ValuesOver10RowPages)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
