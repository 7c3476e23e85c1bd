// Publishing the large fixture form (100 fields: a header and three grids)
// with the schema-change handlers bound, against the PostgreSQL test server:
// as a new form (its four DC tables and 100 columns made), and then changed
// in ten places that alter the schema (three columns widened, six fields
// renamed, each a column dropped by a script line and one made, a grid
// made a plain DC). Beside each,
// the database time of its statements.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/PgBench.h"
#include "structureimport/uImportDiff.h"
#include "structureimport/uImportStructDef.h"
#include "metadata/uQvProvider.h"
#include "metadata/uXmlText.h"
#include "testsupport/TestData.h"

namespace {

using namespace qv;

std::string FormText() {
  std::ifstream in(qv::testing::TestDataDir() + "/transaction/large.xml");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Ten edits that each reach the schema.
std::string SchemaChanges(std::string text) {
  const std::vector<std::pair<std::string, std::string>> edits = {
      {"<a1>h05</a1><a2>h05</a2><a3>Numeric</a3><a4>20</a4>", "<a1>h05</a1><a2>h05</a2><a3>Numeric</a3><a4>24</a4>"},
      {"<a1>h07</a1><a2>h07</a2><a3>Numeric</a3><a4>20</a4>", "<a1>h07</a1><a2>h07</a2><a3>Numeric</a3><a4>24</a4>"},
      {"<a1>h09</a1><a2>h09</a2><a3>Numeric</a3><a4>20</a4>", "<a1>h09</a1><a2>h09</a2><a3>Numeric</a3><a4>24</a4>"},
      {"<h10 cat=\"field\"><a1>h10</a1>", "<h10x cat=\"field\"><a1>h10x</a1>"},
      {"</h10>", "</h10x>"},
      {"<h11 cat=\"field\"><a1>h11</a1>", "<h11x cat=\"field\"><a1>h11x</a1>"},
      {"</h11>", "</h11x>"},
      {"<h12 cat=\"field\"><a1>h12</a1>", "<h12x cat=\"field\"><a1>h12x</a1>"},
      {"</h12>", "</h12x>"},
      {"<h13 cat=\"field\"><a1>h13</a1>", "<n1 cat=\"field\"><a1>n1</a1>"},
      {"</h13>", "</n1>"},
      {"<h14 cat=\"field\"><a1>h14</a1>", "<n2 cat=\"field\"><a1>n2</a1>"},
      {"</h14>", "</n2>"},
      {"<h15 cat=\"field\"><a1>h15</a1>", "<n3 cat=\"field\"><a1>n3</a1>"},
      {"</h15>", "</n3>"},
      {"<a5>largeg3</a5><a6>True</a6>", "<a5>largeg3</a5><a6>False</a6>"},
  };
  for (const auto& [from, to] : edits) {
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
  }
  return text;
}

struct Fixture {
  Fixture() : original(FormText()), changed(SchemaChanges(original)) {
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    project->Load("../metadata/provider");
    project->Raw().Execute("drop table if exists qvschema");
    project->Raw().Execute("create table qvschema (transid varchar(30), tablename varchar(50), schemaname varchar(30))");
    project->Raw().Execute("drop table if exists qvrelations");
    project->Raw().Execute("create table qvrelations (mstruct varchar(30), dstruct varchar(30), mfield varchar(50), "
                           "dfield varchar(50), rtype varchar(5))");
    dbm = qv::bench::ServiceManager(*project);
    dbm->gf.CallService = "NexoAction";
    provider = std::make_unique<TQvProvider>(dbm.get());
  }
  // The form as never published: no tables, no stored definition.
  void Forget() {
    for (const char* t : {"largehdr", "largeg1", "largeg2", "largeg3", "largeattach", "largehistory", "largeworkflow",
                          "largetrace"})
      project->Raw().Execute(std::string("drop table if exists ") + t);
    project->Raw().Execute("delete from tstructs where name = 'large'");
  }
  // Publishes text with the handlers bound, through the form's file path
  // (its script lines run) or the XML path; answers the milliseconds.
  double Publish(const std::string& text, bool filePath = false) {
    auto doc = std::shared_ptr<pugi::xml_document>(ParseXmlText(text));
    const auto start = std::chrono::steady_clock::now();
    TImportDiff d(provider.get(), true);
    TImportStructDef h(provider.get());
    h.BindTo(d);
    h.CreateLog = true;
    d.WriteLog = [](const std::string&) {};
    if (filePath) d.ImportStructure("large", doc, "trn");
    else d.ImportStructXMLandCreateTransactionTables("large", doc);
    return qv::bench::Ms(std::chrono::steady_clock::now() - start);
  }
  std::string original, changed;
  std::unique_ptr<qv::testing::ScratchProject> project;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
};

// Times the publishing of `changed` (else of the original as a new form)
// over a form never published, or published in its original form first.
void Run(benchmark::State& state, bool changed, bool filePath = false) {
  Fixture* f = qv::bench::PgFixture<Fixture>(state);
  if (!f) return;
  double totalMs = 0, dbMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f->Forget();
    if (changed) f->Publish(f->original);
    state.ResumeTiming();
    const int dbBefore = f->dbm->gf.dbtimetaken;
    totalMs += f->Publish(changed ? f->changed : f->original, filePath);
    dbMs += f->dbm->gf.dbtimetaken - dbBefore;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["import_ms"] = (totalMs - dbMs) / n;
  state.counters["db_ms"] = dbMs / n;
}

void BM_PublishLargeFormNew(benchmark::State& state) { Run(state, false); }
BENCHMARK(BM_PublishLargeFormNew)->Unit(benchmark::kMillisecond);

void BM_PublishLargeFormWithTenSchemaChanges(benchmark::State& state) { Run(state, true); }
BENCHMARK(BM_PublishLargeFormWithTenSchemaChanges)->Unit(benchmark::kMillisecond);

void BM_ImportStructureLargeFormNew(benchmark::State& state) { Run(state, false, true); }
BENCHMARK(BM_ImportStructureLargeFormNew)->Unit(benchmark::kMillisecond);

void BM_ImportStructureLargeFormWithTenSchemaChanges(benchmark::State& state) { Run(state, true, true); }
BENCHMARK(BM_ImportStructureLargeFormWithTenSchemaChanges)->Unit(benchmark::kMillisecond);

}  // namespace
