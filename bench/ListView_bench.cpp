// A shared list-view save of a form that 200 users hold own views of, against
// the PostgreSQL test server: half of the views hold a column the form no
// longer has (restored before every run, outside the timing) and are
// rewritten, the other half stay untouched. Reports the save's own time
// beside the database time the manager counted.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "bench/PgBench.h"
#include "definitions/uListView.h"
#include "metadata/uQvProvider.h"

namespace {

using namespace qv;

constexpr int kUsers = 200;

std::string OwnView(bool stale) {
  std::string view = "<root>";
  for (int c = 1; c <= 10; ++c) {
    const std::string name = "f" + std::to_string(c);
    view += "<" + name + " cat=\"querycol\"><a2>" + name + "</a2></" + name + ">";
  }
  if (stale) view += "<oldcol cat=\"querycol\"><a2>oldcol</a2></oldcol>";
  view += "<recordid cat=\"querycol\"/><row1 cat=\"sql\"><a2>select a1.sorderid recordid";
  for (int c = 1; c <= 10; ++c) view += ",a1.f" + std::to_string(c);
  if (stale) view += ",a1.oldcol";
  return view + " from sorder a1</a2></row1></root>";
}

struct Fixture {
  Fixture() {
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    project->Load("../metadata/provider");
    dbm = qv::bench::ServiceManager(*project);
    provider = std::make_unique<TQvProvider>(dbm.get());
    std::string formXml = "<root><sorder cat=\"tstruct\"/>";
    for (int c = 1; c <= 10; ++c) formXml += "<f" + std::to_string(c) + " cat=\"field\"/>";
    form.load_string((formXml + "</root>").c_str());
    for (int u = 0; u < kUsers; ++u) {
      pugi::xml_document doc;
      doc.load_string(OwnView(u % 2 == 0).c_str());
      provider->SetStructure("lviews", "sorder", "Sales order", (u % 2 == 0 ? "stale" : "fresh") + std::to_string(u),
                             doc, false);
    }
    // The fresh views as a spread leaves them, so that they stay untouched.
    Save();
    Restore();
  }
  void Save() {
    pugi::xml_document shared;
    shared.load_string("<root/>");
    TListView view;
    view.Qvp = provider.get();
    view.xml = &shared;
    view.orgNode = form.document_element();
    view.name = "sorder";
    view.uname = "all";
    view.ptable = "sorder";
    view.source = "f1";
    view.Init();
    view.ViewDefaultProperties("sorder");
    view.RecordidCol();
    view.Save();
  }
  void Restore() {
    pugi::xml_document doc;
    doc.load_string(OwnView(true).c_str());
    for (int u = 0; u < kUsers; u += 2)
      provider->SetStructure("lviews", "sorder", "Sales order", "stale" + std::to_string(u), doc, false);
  }
  std::unique_ptr<qv::testing::ScratchProject> project;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
  pugi::xml_document form;
};

void BM_SharedListViewSaveOver200OwnViews(benchmark::State& state) {
  Fixture* f = qv::bench::PgFixture<Fixture>(state);
  if (!f) return;
  double totalMs = 0, dbMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f->Restore();
    state.ResumeTiming();
    const int dbBefore = f->dbm->gf.dbtimetaken;
    const auto start = std::chrono::steady_clock::now();
    try {
      f->Save();
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      break;
    }
    totalMs += qv::bench::Ms(std::chrono::steady_clock::now() - start);
    dbMs += f->dbm->gf.dbtimetaken - dbBefore;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["db_ms"] = dbMs / n;
  state.counters["own_ms"] = (totalMs - dbMs) / n;
}
BENCHMARK(BM_SharedListViewSaveOver200OwnViews)->Unit(benchmark::kMillisecond);

}  // namespace
