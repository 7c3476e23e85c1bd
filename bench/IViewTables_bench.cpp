// The report mirror of a report with 200 columns, 30 parameters and 20
// hyperlinks of 3 values each, against the PostgreSQL test server, nodes
// filled with the property template's defaults as the builders make them.
// Each row is a lookup and a write; the mirror's own time is reported beside
// the database time of its statements.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "PgBench.h"
#include "definitions/uIViewTables.h"
#include "definitions/uiViewXML.h"
#include "metadata/uQvProvider.h"

namespace {

using namespace qv;

// Copies only the name and text of each default under the template's `cat` node, so attributes or
// nested elements of a default are not carried over. A category the template lacks yields an empty
// handle with no children, and the new node then holds just its `cat` attribute.
pugi::xml_node AddNode(pugi::xml_node root, pugi::xml_node kinds, const std::string& name,
                       const char* cat) {
  pugi::xml_node node = root.append_child(name.c_str());
  node.append_attribute("cat").set_value(cat);
  for (pugi::xml_node p : kinds.child(cat).children())
    node.append_child(p.name()).text().set(p.text().get());
  return node;
}

void LargeReport(pugi::xml_document& doc) {
  // `kinds` is only a handle into the document that `templ` holds, so `templ` has to stay alive
  // until the last AddNode call.
  const auto templ = TiViewXML().ConstructXML();
  pugi::xml_node kinds = templ->document_element();
  doc.load_string("<root name=\"big\" caption=\"Big report\"></root>");
  pugi::xml_node root = doc.document_element();
  AddNode(root, kinds, "iview", "iview");
  pugi::xml_node sql = AddNode(root, kinds, "row1", "sql");
  sql.child("a2").append_child("l0").text().set("select * from sales");
  pugi::xml_node comps = root.append_child("comps");
  comps.append_attribute("cat").set_value("comps");
  comps.append_attribute("LocalNum").set_value("9");
  for (int i = 1; i <= 200; ++i) {
    const std::string name = "col" + std::to_string(i);
    pugi::xml_node col = AddNode(root, kinds, name, "querycol");
    // Overwrites the default that AddNode has just copied. Setting text on a child that doesn't
    // exist does nothing, so the name lands only if the template's querycol has an `a2`.
    col.child("a2").text().set(name.c_str());
    col.child("a1").text().set("Task1");
  }
  for (int i = 1; i <= 30; ++i) {
    const std::string name = "p" + std::to_string(i);
    pugi::xml_node p = AddNode(root, kinds, name, "params");
    p.append_attribute("ord").set_value(i);
    p.child("a0").text().set(name.c_str());
  }
  pugi::xml_node links = root.append_child("hyperlinks");
  links.append_attribute("cat").set_value("hyperlinks");
  for (int i = 1; i <= 20; ++i) {
    pugi::xml_node h = links.append_child(("h" + std::to_string(i)).c_str());
    h.append_attribute("sname").set_value("form1");
    for (int v = 1; v <= 3; ++v) {
      pugi::xml_node p = h.append_child(("p" + std::to_string(v)).c_str());
      p.append_attribute("n").set_value(("f" + std::to_string(v)).c_str());
      // Every value points at the same column: h1 gets p1 to p3 with `n` f1 to f3, each with `v`
      // ":col1", and so do h2 to h20.
      p.append_attribute("v").set_value(":col1");
    }
  }
}

struct Fixture {
  Fixture() {
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    project->Load("../metadata/provider");
    dbm = qv::bench::ServiceManager(*project);
    provider = std::make_unique<TQvProvider>(dbm.get());
    LargeReport(report);
  }
  // Members are destroyed in reverse order, so the provider goes before the manager whose raw
  // pointer it was given, and the manager before the project it was made from.
  std::unique_ptr<qv::testing::ScratchProject> project;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
  pugi::xml_document report;
};

void BM_InsertIntoIViewTables(benchmark::State& state) {
  Fixture* f = qv::bench::PgFixture<Fixture>(state);
  if (!f) return;
  double totalMs = 0, dbMs = 0;
  for (auto _ : state) {
    // The manager's counter keeps running across calls, so each iteration takes the difference
    // from its own starting value.
    const int dbBefore = f->dbm->gf.dbtimetaken;
    const auto begun = std::chrono::steady_clock::now();
    TIViewTables tables(f->provider.get());
    tables.enode = f->report.document_element();
    tables.InsertIntoIViewTables();
    totalMs += qv::bench::Ms(std::chrono::steady_clock::now() - begun);
    dbMs += f->dbm->gf.dbtimetaken - dbBefore;
    if (!tables.ErrorMsg.empty()) state.SkipWithError(tables.ErrorMsg.c_str());
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["db_ms"] = dbMs / runs;
  // The subtraction treats the counter as milliseconds. With totalMs 900 and dbMs 600 over 10
  // runs, db_ms is 60 and mirror_ms 30.
  state.counters["mirror_ms"] = (totalMs - dbMs) / runs;
}
BENCHMARK(BM_InsertIntoIViewTables)->Unit(benchmark::kMillisecond);

}  // namespace
