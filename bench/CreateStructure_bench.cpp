// Publishing a form of 20 frames, 400 fields, 10 fill grids, 10 generation
// maps and a 30-button toolbar with popups from its designer views, against
// the PostgreSQL test server: the build of its structure XML alone (its own
// time beside the time of its designer-view queries, and the toolbar
// builder's share of both), the fill-grid and generation-map builders' share
// (each beside its queries), and a whole publication through the structure
// import (beside the importer's time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "PgBench.h"
#include "base/uQvException.h"
#include "definitions/uCreateStructure.h"
#include "definitions/uPublishingTestFixture.h"
#include "metadata/uQvProvider.h"

namespace {

using namespace qv;

constexpr int kFrames = 20;
constexpr int kFieldsPerFrame = 20;
constexpr int kMaps = 10;  // fill grids and generation maps, one per frame
constexpr int kMapItems = 5;

std::string FieldName(int frame, int i) { return "f" + std::to_string(frame) + "_" + std::to_string(i); }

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
    for (const char* schema : {"../metadata/provider", "../definitions/publishing"}) project->Load(schema);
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
      rows.Insert("v_fillgrid", {{"stransid", "big"}, {"dcname", "dc" + std::to_string(m + 1)}, {"name", "fg" + n},
                                 {"sql_editor_sql", "select * from items"}, {"targetdc", "dc" + std::to_string(m + 1)},
                                 {"mappingdetails", fill}, {"columnproperty", "C1~ReadOnly"}});
      rows.Insert("v_genmap", {{"stransid", "big"}, {"dcname", "dc" + n}, {"name", "gm" + n}, {"targettrasid", "big"},
                               {"basedondc", "dc" + std::to_string(m + 1)}, {"mapping", gen},
                               {"rowcontrol", "1," + FieldName(m + 1, 1)}, {"active", "true"}});
    }
    AddToolbarRows(rows);
  }
  std::unique_ptr<qv::testing::ScratchProject> project;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
};

void BM_CreateStructure_Build(benchmark::State& state) {
  Fixture* f = qv::bench::PgFixture<Fixture>(state);
  if (!f) return;
  TDoDebug& debug = f->dbm->gf.DoDebug;
  qv::bench::TWindow toolbar(f->dbm->gf, "AddToolbar starts", "AddToolbar ends");
  debug.SetActive(true);
  debug.bWriteFlag = false;
  auto keep = debug.Msg;
  debug.Msg = [&](const std::string& line) { toolbar.See(line); };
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
  debug.Msg = keep;
  debug.SetActive(false);
  const double runs = static_cast<double>(state.iterations());
  state.counters["queries_ms"] = dbMs / runs;
  state.counters["build_ms"] = (ms - dbMs) / runs;
  state.counters["toolbar_queries_ms"] = toolbar.dbMs / runs;
  state.counters["toolbar_build_ms"] = (toolbar.ms - toolbar.dbMs) / runs;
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
  TDoDebug& debug = f->dbm->gf.DoDebug;
  qv::bench::TWindow importer(f->dbm->gf, "2", "5");
  debug.SetActive(true);
  debug.bWriteFlag = false;
  auto keep = debug.Msg;
  debug.Msg = [&](const std::string& line) { importer.See(line); };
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
  debug.Msg = keep;
  debug.SetActive(false);
  const double runs = static_cast<double>(state.iterations());
  state.counters["publish_ms"] = ms / runs;
  state.counters["importer_ms"] = importer.ms / runs;
}
BENCHMARK(BM_CreateStructure_Publish)->Unit(benchmark::kMillisecond);

}  // namespace
