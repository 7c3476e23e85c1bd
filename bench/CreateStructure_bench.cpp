// Publishing a form of 20 frames, 400 fields, 10 fill grids, 10 generation
// maps, 50 scripts and a 30-button toolbar with popups from its designer
// views, against the PostgreSQL test server: the build of its structure XML
// alone (its own time beside the time of its designer-view queries, and the
// toolbar and script builders' shares of both), the fill-grid and
// generation-map builders' share (each beside its queries), a whole
// publication through the structure import (beside the importer's time),
// WriteDefinition of its definition (beside its database and importer
// time), and a read of its definition with the rewrite of its struct-table
// rows (beside its queries and statements).
#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "PgBench.h"
#include "base/uQvException.h"
#include "formpublishing/uCreateStructure.h"
#include "formpublishing/uPublishingTestFixture.h"
#include "metadata/uQvProvider.h"
#include "metadata/uXmlText.h"

namespace {

using namespace qv;

constexpr int kFrames = 20;
constexpr int kFieldsPerFrame = 20;
constexpr int kMaps = 10;  // fill grids and generation maps, one per frame
constexpr int kMapItems = 5;

constexpr int kScripts = 50;

std::string FieldName(int frame, int i) { return "f" + std::to_string(frame) + "_" + std::to_string(i); }

// kScripts scripts of five lines for form `transid`.
void AddScripts(qv::testing::DesignRows& rows, const std::string& transid) {
  for (int i = 1; i <= kScripts; ++i) {
    const std::string n = std::to_string(i);
    rows.Script(transid, "script" + n,
                {{"caption", "Script " + n}, {"event", i % 2 ? "After save transaction" : "On Form Load"},
                 {"control_type", i % 3 ? "F" : "T"},
                 {"exp_editor_script", "a := " + n + "\r\nb := {a} * 2\r\nc := firesql(q1, {select 1})\r\n"
                                       "d := {b} + 1\r\ne := {d}"}});
  }
}

// 4 default buttons and 6 of the user's, each with 3 popups, the first
// popup of two of them with one of its own: 30 buttons.
void AddToolbarRows(qv::testing::DesignRows& rows) {
  int order = 0;
  for (const char* task : {"save", "new", "search", "gonext"}) rows.Button("big", task, ++order, {{"task", task}});
  for (int u = 1; u <= 6; ++u) {
    const std::string key = "u" + std::to_string(u);
    rows.Button("big", key, ++order, {{"haschildren", "T"}, {"icon", "more|material-icons"}});
    for (int p = 1; p <= 3; ++p) {
      const std::string pop = key + "_" + std::to_string(p);
      const bool nested = p == 1 && u <= 2;
      rows.Button("big", pop, p, {{"parent", key}, {"action", "act" + pop}, {"haschildren", nested ? "T" : "F"}});
      if (nested) rows.Button("big", pop + "_1", 1, {{"parent", pop}, {"script", "s" + pop}});
    }
  }
}

struct Fixture {
  Fixture() {
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    project->Load("../metadata/provider");
    dbm = qv::bench::ServiceManager(*project);
    qv::testing::PreparePublication(*project, *dbm);
    provider = std::make_unique<TQvProvider>(dbm.get());
    qv::testing::DesignRows rows(*project);
    rows.Form("big", {{"caption", "Big form"}});
    for (int f = 1; f <= kFrames; ++f) {
      const std::string dc = "dc" + std::to_string(f);
      rows.Frame("big", dc, {{"tablename", "big" + dc}, {"asgrid", f > 1 ? "true" : "false"}});
      for (int i = 1; i <= kFieldsPerFrame; ++i)
        rows.Field("big", dc, FieldName(f, i), i,
                   {{"hideinsearch", i % 2 ? "F" : "T"}, {"purpose", " field purpose "}});
    }
    // Fill grids on the grid frames 2 to 11; gen maps on frames 1 to 10,
    // each posting into the form itself.
    for (int m = 1; m <= kMaps; ++m) {
      const std::string n = std::to_string(m);
      std::string fill, gen;
      for (int i = 1; i <= kMapItems; ++i) {
        fill += "c" + std::to_string(i) + ",Column " + std::to_string(i) + "," + FieldName(m + 1, i) + "$";
        gen += (i % 2 ? "field,," + FieldName(m, i) + "," : std::string("value,1,,t")) + "," + FieldName(m + 1, i) + ",1$";
      }
      rows.FillGrid({{"stransid", "big"}, {"dcname", "dc" + std::to_string(m + 1)}, {"name", "fg" + n},
                                 {"sql_editor_sql", "select * from items"}, {"targetdc", "dc" + std::to_string(m + 1)},
                                 {"mappingdetails", fill}, {"columnproperty", "C1~ReadOnly"}});
      rows.GenMap({{"stransid", "big"}, {"dcname", "dc" + n}, {"name", "gm" + n}, {"targettrasid", "big"},
                               {"basedondc", "dc" + std::to_string(m + 1)}, {"mapping", gen},
                               {"rowcontrol", "1," + FieldName(m + 1, 1)}, {"active", "true"}});
    }
    AddToolbarRows(rows);
    AddScripts(rows, "big");
  }
  std::unique_ptr<qv::testing::ScratchProject> project;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
};

// The time of windows of a call's work, each between two trace lines,
// while the object lives (tracing on, to no file).
struct TraceWindows {
  TraceWindows(TGeneralFunctions& gf, const std::vector<std::pair<std::string, std::string>>& marks)
      : debug(gf.DoDebug), keep(debug.Msg) {
    for (const auto& [from, to] : marks) windows.emplace_back(gf, from, to);
    debug.SetActive(true);
    debug.bWriteFlag = false;
    debug.Msg = [this](const std::string& line) {
      for (qv::bench::TWindow& w : windows) w.See(line);
    };
  }
  ~TraceWindows() {
    debug.Msg = keep;
    debug.SetActive(false);
  }
  TDoDebug& debug;
  std::function<void(const std::string&)> keep;
  std::deque<qv::bench::TWindow> windows;
};

// The importer's window inside a publication.
const std::vector<std::pair<std::string, std::string>> kImporter = {{"2", "5"}};

void BM_CreateStructure_Build(benchmark::State& state) {
  Fixture* f = qv::bench::PgFixture<Fixture>(state);
  if (!f) return;
  // The scripts are built between their start line and the config node's.
  TraceWindows builders(f->dbm->gf, {{"AddToolbar starts", "AddToolbar ends"},
                                     {"Script Node append started...", "QvpConfig Node append started..."}});
  const qv::bench::TWindow& toolbar = builders.windows[0];
  const qv::bench::TWindow& scripts = builders.windows[1];
  double ms = 0, dbMs = 0;
  for (auto _ : state) {
    const int dbBefore = f->dbm->gf.dbtimetaken;
    const auto begun = std::chrono::steady_clock::now();
    TCreateStructure builder(f->provider.get());
    builder.bSkipSaveStructureToDB = true;
    builder.SaveStructure("big");
    ms += qv::bench::Ms(std::chrono::steady_clock::now() - begun);
    dbMs += f->dbm->gf.dbtimetaken - dbBefore;
    benchmark::DoNotOptimize(builder.fxml);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["queries_ms"] = dbMs / runs;
  state.counters["build_ms"] = (ms - dbMs) / runs;
  state.counters["toolbar_queries_ms"] = toolbar.dbMs / runs;
  state.counters["toolbar_build_ms"] = (toolbar.ms - toolbar.dbMs) / runs;
  state.counters["scripts_queries_ms"] = scripts.dbMs / runs;
  state.counters["scripts_build_ms"] = (scripts.ms - scripts.dbMs) / runs;
}
BENCHMARK(BM_CreateStructure_Build)->Unit(benchmark::kMillisecond);

// The fill-grid and generation-map builders over the document of the whole
// form, each run on a fresh copy of the frames and fields.
void BM_CreateStructure_FillGridsAndGenMaps(benchmark::State& state) {
  Fixture* f = qv::bench::PgFixture<Fixture>(state);
  if (!f) return;
  TCreateStructure builder(f->provider.get());
  builder.bSkipSaveStructureToDB = true;
  builder.SaveStructure("big");
  pugi::xml_node root = builder.fxml->document_element();
  auto dropMaps = [&] {
    for (pugi::xml_node c = root.first_child(); c;) {
      const pugi::xml_node next = c.next_sibling();
      const std::string cat = c.attribute("cat").value();
      if (cat == "fillgrid" || cat == "genmap") root.remove_child(c);
      c = next;
    }
  };
  double fillMs = 0, fillDbMs = 0, genMs = 0, genDbMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    dropMaps();
    state.ResumeTiming();
    for (const bool gen : {false, true}) {
      const int dbBefore = f->dbm->gf.dbtimetaken;
      const auto begun = std::chrono::steady_clock::now();
      for (int frame = 1; frame <= kFrames; ++frame) {
        const std::string dc = "dc" + std::to_string(frame);
        if (gen)
          builder.AddGenMapNodes(dc);
        else
          builder.AddFillGridNodes(dc);
      }
      const double ms = qv::bench::Ms(std::chrono::steady_clock::now() - begun);
      const int dbMs = f->dbm->gf.dbtimetaken - dbBefore;
      (gen ? genMs : fillMs) += ms - dbMs;
      (gen ? genDbMs : fillDbMs) += dbMs;
    }
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["fillgrid_build_ms"] = fillMs / runs;
  state.counters["fillgrid_queries_ms"] = fillDbMs / runs;
  state.counters["genmap_build_ms"] = genMs / runs;
  state.counters["genmap_queries_ms"] = genDbMs / runs;
}
BENCHMARK(BM_CreateStructure_FillGridsAndGenMaps)->Unit(benchmark::kMillisecond);

// A republication: the tables exist after the first run, so each run
// compares, alters nothing and stores the definition again.
void BM_CreateStructure_Publish(benchmark::State& state) {
  Fixture* f = qv::bench::PgFixture<Fixture>(state);
  if (!f) return;
  TraceWindows importer(f->dbm->gf, kImporter);
  double ms = 0;
  for (auto _ : state) {
    const auto begun = std::chrono::steady_clock::now();
    TCreateStructure builder(f->provider.get());
    builder.servicename = "CreateStruct";
    builder.FName = "big";
    // The importer's publishing path (the file import's own entry comes
    // with the structure import's later work).
    builder.bImportOnlyXMLandCreateTransactionTables = true;
    try {
      builder.SaveStructure("big");
    } catch (const QvException& e) {
      state.SkipWithError(e.what());
      break;
    }
    ms += qv::bench::Ms(std::chrono::steady_clock::now() - begun);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["publish_ms"] = ms / runs;
  state.counters["importer_ms"] = importer.windows[0].ms / runs;
}
BENCHMARK(BM_CreateStructure_Publish)->Unit(benchmark::kMillisecond);

// WriteDefinition of the big form: its definition written back as the
// designer sends it (with its temp settings) over the published form, each
// run importing it again. The write's own time beside its database time,
// and the importer's share.
void BM_CreateStructure_WriteDefinition(benchmark::State& state) {
  Fixture* f = qv::bench::PgFixture<Fixture>(state);
  if (!f) return;
  std::string definition;
  try {
    TCreateStructure publisher(f->provider.get());
    publisher.servicename = "CreateStruct";
    publisher.FName = "big";
    publisher.bImportOnlyXMLandCreateTransactionTables = true;
    publisher.SaveStructure("big");
    pugi::xml_node temp = publisher.fxml->document_element().append_child("temp");
    temp.append_child("defpage").text() = "True";
    temp.append_child("fcaption").text() = "Big form";
    definition = XmlText(*publisher.fxml);
  } catch (const QvException& e) {
    state.SkipWithError(e.what());
    return;
  }
  TraceWindows importer(f->dbm->gf, kImporter);
  double ms = 0, dbMs = 0;
  for (auto _ : state) {
    const int dbBefore = f->dbm->gf.dbtimetaken;
    const auto begun = std::chrono::steady_clock::now();
    TCreateStructure writer(f->provider.get());
    writer.FName = "big";
    try {
      writer.WriteTStructDef("big", definition);
    } catch (const QvException& e) {
      state.SkipWithError(e.what());
      break;
    }
    ms += qv::bench::Ms(std::chrono::steady_clock::now() - begun);
    dbMs += f->dbm->gf.dbtimetaken - dbBefore;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["write_ms"] = ms / runs;
  state.counters["queries_ms"] = dbMs / runs;
  state.counters["own_ms"] = (ms - dbMs) / runs;
  state.counters["importer_ms"] = importer.windows[0].ms / runs;
}
BENCHMARK(BM_CreateStructure_WriteDefinition)->Unit(benchmark::kMillisecond);

// A read: the document built as for publishing, with its temp settings,
// and the form's struct-table rows deleted and written anew.
void BM_CreateStructure_Read(benchmark::State& state) {
  Fixture* f = qv::bench::PgFixture<Fixture>(state);
  if (!f) return;
  double ms = 0, dbMs = 0;
  for (auto _ : state) {
    const int dbBefore = f->dbm->gf.dbtimetaken;
    const auto begun = std::chrono::steady_clock::now();
    TCreateStructure builder(f->provider.get());
    builder.servicename = "ReadTStructDef";
    builder.FName = "big";
    try {
      builder.ReadTStructDef("big");
    } catch (const QvException& e) {
      state.SkipWithError(e.what());
      break;
    }
    ms += qv::bench::Ms(std::chrono::steady_clock::now() - begun);
    dbMs += f->dbm->gf.dbtimetaken - dbBefore;
    benchmark::DoNotOptimize(builder.fxml);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["read_ms"] = ms / runs;
  state.counters["queries_ms"] = dbMs / runs;
}
BENCHMARK(BM_CreateStructure_Read)->Unit(benchmark::kMillisecond);

}  // namespace
