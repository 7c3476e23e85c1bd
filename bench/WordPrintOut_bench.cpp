// A Word print form printed on the server: a print SQL of 120 rows on the
// PostgreSQL test server fills an auto-grow table (13 pages), the host's
// office converter lays the document out as a PDF and lp queues it to a CUPS
// test server. Beside the whole print (with its database time), each of its
// parts alone: the fill and save, one conversion by the kept converter, the
// lp of the PDF, and a converter started for the one document; the anchor is
// the same .docx converted by `soffice --headless --convert-to pdf` run from
// the shell.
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
#include "expression/uWordValues.h"
#include "metadata/uQvProvider.h"
#include "output/uMSWord.h"
#include "platform/print/CupsTestServer.h"
#include "platform/print/LpRunner.h"
#include "platform/print/PrintSettings.h"
#include "platform/word/WordConverter.h"
#include "platform/word/WordDocument.h"
#include "testsupport/TestData.h"

namespace {

using namespace qv;
namespace fs = std::filesystem;

constexpr int kRows = 120;

struct Setup {
  Setup() {
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    dbm = qv::bench::ServiceManager(*project);
    folder = fs::temp_directory_path() / ("wordprintbench_" + std::to_string(getpid()));
    fs::create_directories(folder);
    dbm->gf.StartPath = folder.string() + "/";
    provider = std::make_unique<TQvProvider>(dbm.get());
    engine = std::make_unique<TDunmereEVAL>(provider.get());
    std::ifstream in(qv::testing::TestDataDir() + "/word/autogrow.xml");
    std::stringstream xml;
    xml << in.rdbuf();
    word::Package p = word::Package::BlankDocument();
    p.SetPart("word/document.xml", xml.str());
    p.Save(Path("autogrow.docx"));
    grid.Resize(1, 1);
    cups = std::make_unique<print::testing::CupsTestServer>();
    setenv("CUPS_SERVER", cups->Server().c_str(), 1);
    print::SetPrintQueue(cups->Queue());
  }
  ~Setup() {
    cups.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  std::string Path(const std::string& name) const { return (folder / name).string(); }
  // Fills the template from the print SQL: printed, or saved as `saveFile`.
  std::string Fill(bool print, const std::string& saveFile = "") {
    TMSWord w;
    w.dbm = dbm.get();
    w.EngineValues = WordValuesOf(engine.get());
    w.SG = &grid;
    w.GridTables = "1";
    w.AutoGrow = true;
    w.DefaultDecimals = "0";
    w.SaveFile = saveFile;
    w.LoadPrintSQL("0", "select 'item ' || n as item, n as qty from generate_series(1, " + std::to_string(kRows) +
                            ") as n");
    w.FillDoc(Path("autogrow.docx"), print);
    return w.PrintJobException;
  }

  std::unique_ptr<qv::testing::ScratchProject> project;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
  std::unique_ptr<TDunmereEVAL> engine;
  TStringGrid grid;
  fs::path folder;
  std::unique_ptr<print::testing::CupsTestServer> cups;
};

Setup* Fixture(benchmark::State& state) {
  if (!print::testing::CupsInstalled() || access("/usr/bin/soffice", X_OK) != 0) {
    state.SkipWithError("cups or soffice is not installed (scripts/install installs them)");
    return nullptr;
  }
  return qv::bench::PgFixture<Setup>(state);
}

// The whole print: fill, conversion by the kept converter, lp.
void BM_WordPrintOf120Rows(benchmark::State& state) {
  Setup* s = Fixture(state);
  if (!s) return;
  if (std::string e = s->Fill(true); !e.empty()) return state.SkipWithError(e.c_str());  // the converter starts
  s->cups->NextJob();
  const int before = s->dbm->gf.dbtimetaken;
  for (auto _ : state) {
    if (std::string e = s->Fill(true); !e.empty()) return state.SkipWithError(e.c_str());
    state.PauseTiming();
    if (s->cups->NextJob().empty()) return state.SkipWithError("the job did not arrive");
    state.ResumeTiming();
  }
  state.counters["db_ms"] = benchmark::Counter(s->dbm->gf.dbtimetaken - before, benchmark::Counter::kAvgIterations);
}

// The same fill saved as a file: no converter, no lp.
void BM_FillAndSaveOnly(benchmark::State& state) {
  Setup* s = Fixture(state);
  if (!s) return;
  for (auto _ : state)
    if (std::string e = s->Fill(false, s->Path("filled.docx")); !e.empty()) return state.SkipWithError(e.c_str());
}

// One conversion of the filled document by the kept converter.
void BM_KeptConverterConversion(benchmark::State& state) {
  Setup* s = Fixture(state);
  if (!s) return;
  if (std::string e = s->Fill(false, s->Path("filled.docx")); !e.empty()) return state.SkipWithError(e.c_str());
  int pages = 0;
  for (auto _ : state) pages = word::Converter::Host().ToPdf(s->Path("filled.docx"), s->Path("filled.pdf"), "filled.docx");
  state.counters["pages"] = pages;
}

// A converter started for the one document and stopped after it.
void BM_ConverterStartedPerDocument(benchmark::State& state) {
  Setup* s = Fixture(state);
  if (!s) return;
  if (std::string e = s->Fill(false, s->Path("filled.docx")); !e.empty()) return state.SkipWithError(e.c_str());
  for (auto _ : state) {
    word::Converter own;
    own.ToPdf(s->Path("filled.docx"), s->Path("own.pdf"), "filled.docx");
  }
}

// lp queueing the PDF to the CUPS test server.
void BM_LpOfThePdf(benchmark::State& state) {
  Setup* s = Fixture(state);
  if (!s) return;
  if (std::string e = s->Fill(false, s->Path("filled.docx")); !e.empty()) return state.SkipWithError(e.c_str());
  word::Converter::Host().ToPdf(s->Path("filled.docx"), s->Path("filled.pdf"), "filled.docx");
  for (auto _ : state) {
    print::LpJob job;
    job.destination = s->cups->Queue();
    job.file = s->Path("filled.pdf");
    print::SpoolWithLp(job);
    state.PauseTiming();
    s->cups->NextJob();
    state.ResumeTiming();
  }
}

// The anchor: the filled document converted by soffice alone, from the shell.
void BM_Anchor_SofficeConvertFromTheShell(benchmark::State& state) {
  Setup* s = Fixture(state);
  if (!s) return;
  if (std::string e = s->Fill(false, s->Path("filled.docx")); !e.empty()) return state.SkipWithError(e.c_str());
  const std::string profile = "file://" + s->Path("anchor-profile");
  for (auto _ : state) {
    const print::ProgramResult r = print::RunProgram(
        {"/bin/sh", "-c", "soffice -env:UserInstallation=\"$1\" --headless --convert-to pdf --outdir \"$2\" \"$3\"",
         "sh", profile, s->Path("anchor"), s->Path("filled.docx")},
        120000);
    if (r.exitCode != 0) return state.SkipWithError(r.output.c_str());
  }
}

BENCHMARK(BM_WordPrintOf120Rows)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_FillAndSaveOnly)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_KeptConverterConversion)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_LpOfThePdf)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ConverterStartedPerDocument)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Anchor_SofficeConvertFromTheShell)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
