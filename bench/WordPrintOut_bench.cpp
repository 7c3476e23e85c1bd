// A Word print form printed on the server: a print SQL of 120 rows on the
// PostgreSQL test server fills an auto-grow table (13 pages), the host's
// office converter lays the document out as a PDF and lp queues it to a CUPS
// test server. Beside the whole print (with its database time), each of its
// parts alone: the fill and save, one conversion by the kept converter, the
// lp of the PDF, and a converter started for the one document; the anchor is
// the same .docx converted by `soffice --headless --convert-to pdf` run from
// the shell. Then eight such prints at once, each from a call of its own
// (its own database manager), beside eight of those soffice runs at once.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <vector>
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
  // What one call of its own holds.
  struct Call {
    std::unique_ptr<TDBManager> dbm;
    std::unique_ptr<TQvProvider> provider;
    std::unique_ptr<TDunmereEVAL> engine;
  };
  // The calls of the prints made at once, made on first use.
  std::vector<Call>& Calls(size_t count) {
    while (calls.size() < count) {
      Call c;
      c.dbm = qv::bench::ServiceManager(*project);
      c.dbm->gf.StartPath = dbm->gf.StartPath;
      c.provider = std::make_unique<TQvProvider>(c.dbm.get());
      c.engine = std::make_unique<TDunmereEVAL>(c.provider.get());
      calls.push_back(std::move(c));
    }
    return calls;
  }
  // Fills the template from the print SQL: printed, or saved as `saveFile`.
  std::string Fill(bool print, const std::string& saveFile = "") { return FillIn(dbm.get(), engine.get(), print, saveFile); }
  std::string FillIn(TDBManager* manager, TDunmereEVAL* parser, bool print, const std::string& saveFile = "") {
    TMSWord w;
    w.dbm = manager;
    w.EngineValues = WordValuesOf(parser);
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
  std::vector<Call> calls;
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

constexpr int kAtOnce = 8;

// Eight prints at once, each on a call of its own: fill, conversion, lp;
// timed until the eighth job has arrived.
void BM_EightPrintsAtOnce(benchmark::State& state) {
  Setup* s = Fixture(state);
  if (!s) return;
  std::vector<Setup::Call>& calls = s->Calls(kAtOnce);
  auto round = [&] {
    std::vector<std::future<std::string>> prints;
    for (Setup::Call& c : calls)
      prints.push_back(std::async(std::launch::async, [&] { return s->FillIn(c.dbm.get(), c.engine.get(), true); }));
    std::string failure;
    for (auto& p : prints)
      if (std::string e = p.get(); !e.empty()) failure = e;
    for (int i = 0; i < kAtOnce && failure.empty(); ++i)
      if (s->cups->NextJob().empty()) failure = "a job did not arrive";
    return failure;
  };
  if (std::string e = round(); !e.empty()) return state.SkipWithError(e.c_str());  // the converters start
  for (auto _ : state)
    if (std::string e = round(); !e.empty()) return state.SkipWithError(e.c_str());
  state.counters["prints"] = kAtOnce;
}

// The anchor: eight soffice runs from the shell at once, each converting the
// filled document with a profile of its own.
void BM_Anchor_EightSofficeConvertsAtOnce(benchmark::State& state) {
  Setup* s = Fixture(state);
  if (!s) return;
  if (std::string e = s->Fill(false, s->Path("filled.docx")); !e.empty()) return state.SkipWithError(e.c_str());
  for (auto _ : state) {
    std::vector<std::future<print::ProgramResult>> runs;
    for (int i = 0; i < kAtOnce; ++i)
      runs.push_back(std::async(std::launch::async, [s, i] {
        const std::string n = std::to_string(i);
        return print::RunProgram({"/bin/sh", "-c",
                                  "soffice -env:UserInstallation=\"$1\" --headless --convert-to pdf --outdir \"$2\" \"$3\"",
                                  "sh", "file://" + s->Path("anchor-profile" + n), s->Path("anchor" + n),
                                  s->Path("filled.docx")},
                                 300000);
      }));
    for (auto& r : runs)
      if (print::ProgramResult result = r.get(); result.exitCode != 0) return state.SkipWithError(result.output.c_str());
  }
}

BENCHMARK(BM_WordPrintOf120Rows)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_FillAndSaveOnly)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_KeptConverterConversion)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_LpOfThePdf)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ConverterStartedPerDocument)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Anchor_SofficeConvertFromTheShell)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EightPrintsAtOnce)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Anchor_EightSofficeConvertsAtOnce)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
