// The save-as of a form of 20 frames and 400 fields, each with its
// source-detail row, against the PostgreSQL test server: the whole copy
// beside the time of its statements.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "PgBench.h"
#include "formpublishing/uCreateStructure.h"
#include "formpublishing/uPublishingTestFixture.h"
#include "metadata/uQvProvider.h"

namespace {

using namespace qv;

// The counts bound the ids made below: a field's id is 100000 + frame * 100 + its number, so frame
// 20's last field gets 102020, and more than 100 fields a frame would run into the next frame's
// ids.
constexpr int kFrames = 20;
constexpr int kFieldsPerFrame = 20;

struct Fixture {
  Fixture() {
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    project->Load("../metadata/provider");
    dbm = qv::bench::ServiceManager(*project);
    dbm->gf.CallService = "NexoAction";
    provider = std::make_unique<TQvProvider>(dbm.get());
    qv::testing::DesignRows rows(*project);
    rows.Insert("qvpdef_tstruct", {{"qvpdef_tstructid", "1"}, {"ntransid", "big"}, {"caption", "Big form"}});
    int id = 100;
    // Numbers its rows through the captured id, so the form, its 20 frames and 400 fields take 101
    // to 521 in one unbroken run.
    auto detail = [&](int item, const char* type, const std::string& name) {
      rows.Insert("tstruct_mst_details", {{"tstruct_mst_detailsid", std::to_string(++id)},
                                          {"sourceid", std::to_string(item)}, {"mastertransid", "big"},
                                          {"sourcetype", type}, {"sourcename", name}});
    };
    detail(1, "Tstruct", "big");
    for (int f = 1; f <= kFrames; ++f) {
      const std::string dc = "dc" + std::to_string(f);
      const int frameId = 10000 + f;
      // Only the first frame is stored with asgrid F; the other 19 are grids.
      rows.Insert("qvpdef_dc", {{"qvpdef_dcid", std::to_string(frameId)}, {"stransid", "big"}, {"name", dc},
                                {"ctdc", std::to_string(f)}, {"asgrid", f > 1 ? "T" : "F"}});
      detail(frameId, "DC", dc);
      for (int i = 1; i <= kFieldsPerFrame; ++i) {
        const int fieldId = 100000 + f * 100 + i;
        const std::string name = "f" + std::to_string(f) + "_" + std::to_string(i);
        rows.Insert("coretstructhdr", {{"coretstructhdrid", std::to_string(fieldId)}, {"stransid", "big"},
                                       {"dcname", dc}, {"dcid", std::to_string(frameId)}, {"name", name},
                                       {"caption", name}, {"datawidth", "20"}, {"purpose", " field purpose "}});
        detail(fieldId, "Inputfield", name);
      }
    }
  }
  // Members are destroyed in reverse order, so the provider goes before the manager it was given a
  // bare pointer to, and the project goes last.
  std::unique_ptr<qv::testing::ScratchProject> project;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
};

void BM_SaveAsTstruct(benchmark::State& state) {
  Fixture* f = qv::bench::PgFixture<Fixture>(state);
  if (!f) return;
  double ms = 0, dbMs = 0;
  int copy = 0;
  for (auto _ : state) {
    // Counts up within the loop, so each pass saves under its own id: cp1, then cp2.
    const std::string newId = "cp" + std::to_string(++copy);
    // The manager's figure is a running total, so the save's share is the difference taken around
    // it.
    const int dbBefore = f->dbm->gf.dbtimetaken;
    const auto begun = std::chrono::steady_clock::now();
    // Made inside the timed span, so its construction counts towards saveas_ms.
    TCreateStructure builder(f->provider.get());
    const std::string failure = builder.SaveAsTstruct("big", newId, "Copy " + newId);
    ms += qv::bench::Ms(std::chrono::steady_clock::now() - begun);
    dbMs += f->dbm->gf.dbtimetaken - dbBefore;
    // An empty string means success. After SkipWithError the loop must be left by hand, as the
    // library doesn't end it.
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      break;
    }
  }
  const double runs = static_cast<double>(state.iterations());
  // Both counters are means per pass; their difference is the time spent outside the statements.
  state.counters["saveas_ms"] = ms / runs;
  state.counters["statements_ms"] = dbMs / runs;
}
BENCHMARK(BM_SaveAsTstruct)->Unit(benchmark::kMillisecond);

}  // namespace
