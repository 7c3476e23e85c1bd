// The structure import driver on the large fixture form (100 fields: a header
// and three grids) against the PostgreSQL test server: the publishing of a
// copy changed in ten places (four captions, three widths, a field renamed, a
// mode of entry, a frame caption) with handlers that do nothing, its
// comparison (loading both models included) beside the rest, and building
// the two form models alone.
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
#include "metadata/uQvProvider.h"
#include "metadata/uXmlText.h"
#include "testsupport/TestData.h"
#include "transactionengine/uDbCall.h"

namespace {

using namespace qv;

// A file that can't be opened gives an empty string here, not an error.
std::string LargeForm() {
  std::ifstream in(qv::testing::TestDataDir() + "/transaction/large.xml");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Works on its own copy, so the caller's original stays as it was. The edits are plain text
// replacements applied in order, each to the result of the one before. There are eleven pairs for
// ten changes, because renaming h08 takes two: one for the opening tag with its `a1`, one for the
// closing tag. Without the second the XML would no longer be well formed.
std::string ChangedInTenPlaces(std::string text) {
  const std::vector<std::pair<std::string, std::string>> edits = {
      {"<a2>h01</a2>", "<a2>First</a2>"},
      {"<a2>h02</a2>", "<a2>Second</a2>"},
      {"<a2>h03</a2>", "<a2>Third</a2>"},
      {"<a2>h04</a2>", "<a2>Fourth</a2>"},
      {"<a1>h05</a1><a2>h05</a2><a3>Numeric</a3><a4>20</a4>", "<a1>h05</a1><a2>h05</a2><a3>Numeric</a3><a4>25</a4>"},
      {"<a1>h06</a1><a2>h06</a2><a3>Date/Time</a3><a4>20</a4>",
       "<a1>h06</a1><a2>h06</a2><a3>Date/Time</a3><a4>25</a4>"},
      {"<a1>h07</a1><a2>h07</a2><a3>Numeric</a3><a4>20</a4>", "<a1>h07</a1><a2>h07</a2><a3>Numeric</a3><a4>25</a4>"},
      {"<h08 cat=\"field\"><a1>h08</a1>", "<h08x cat=\"field\"><a1>h08x</a1>"},
      {"</h08>", "</h08x>"},
      {"<a1>h09</a1><a2>h09</a2><a3>Numeric</a3><a4>20</a4><a5>2</a5><a6>accept</a6>",
       "<a1>h09</a1><a2>h09</a2><a3>Numeric</a3><a4>20</a4><a5>2</a5><a6>calculate</a6>"},
      {"<a1>dc2</a1><a2>", "<a1>dc2</a1><a2>Lines "},
  };
  for (const auto& [from, to] : edits) {
    // Only the first match is replaced, and a pattern that isn't found is skipped silently. The
    // patterns span neighbouring elements, so reordering a field's properties in the fixture file
    // would reduce the number of changes; the modified_rows counter is the place to notice it.
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
  }
  return text;
}

struct Fixture {
  // `changed` is built from `original`, which works because `original` is declared first and so
  // initialised first.
  Fixture() : original(LargeForm()), changed(ChangedInTenPlaces(original)) {
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    project->Load("../metadata/provider");
    project->Load("../transaction/large");
    dbm = qv::bench::ServiceManager(*project);
    dbm->gf.CallService = "NexoAction";
    provider = std::make_unique<TQvProvider>(dbm.get());
    StoreOriginal();
  }
  void StoreOriginal() { provider->SetStructure("tstructs", "large", "Large form", *ParseXmlText(original), false); }
  std::string original, changed;
  std::unique_ptr<qv::testing::ScratchProject> project;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
};

// Gives the import handlers that answer at once, with an empty string, true or nothing, so no
// schema work by a handler enters the timing. It has to run before the import starts.
void Quiet(TImportDiff& d) {
  auto field = [](TFld*, const std::string&, const std::string&, TStringList*) { return std::string(); };
  auto frame = [](TFrm*, const std::string&, const std::string&, const std::string&, TStringList*) {
    return std::string();
  };
  auto side = [](bool, const std::string&, const std::string&, TStringList*) { return true; };
  d.OnCreateField = d.OnDeleteField = d.OnSourceKeyChange = d.OnFieldBasicPropertiesChange = field;
  d.OnSaveValueChange = d.OnTableNameChange = field;
  d.OnFieldNameChange = [](TFld*, TFld*) { return std::string(); };
  d.OnSchemaNameChange = [](TStructDef*, TStructDef*, TStringList*) { return std::string(); };
  d.OnCreateTStruct = [](TStructDef*, TStringList*) { return std::string(); };
  d.OnCreateDC = d.OnDeleteDC = d.OnAsGridChange = frame;
  d.OnModeOfEntryChange = [](TFld*, TFld*, const std::string&, const std::string&, const std::string&,
                             const std::string&, TStringList*) { return std::string(); };
  d.OnDeleteDetailRelations = [](const std::string&, TStringList*) { return true; };
  d.OnCreateorDeleteAttachTable = d.OnCreateorDeleteHistoryTable = d.OnCreateorDeleteWorkflowTable = side;
  d.OnCreateSeqInfo = [](const std::string&, const std::string&, pugi::xml_document*) {};
  d.WriteLog = [](const std::string&) {};
}

void BM_PublishLargeFormChangedInTenPlaces(benchmark::State& state) {
  Fixture* f = qv::bench::PgFixture<Fixture>(state);
  if (!f) return;
  TGeneralFunctions& g = f->dbm->gf;
  qv::bench::TWindow compare(g, "Comparing structdiff...", "StructDiff ErrorMessage");
  // The lambda refers to a local of this function, while `g` belongs to the fixture, which is not
  // owned here. The handler is therefore replaced after the loop, before `compare` goes out of
  // scope.
  g.DoDebug.Msg = [&compare](const std::string& line) { compare.See(line); };
  double totalMs = 0, dbMs = 0;
  size_t modified = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The import publishes the changed form, so the original is put back each time; otherwise
    // later iterations would compare the changed form with itself. The document is parsed anew as
    // well, since the import receives a pointer through which it could alter it.
    f->StoreOriginal();
    auto doc = std::shared_ptr<pugi::xml_document>(ParseXmlText(f->changed));
    state.ResumeTiming();
    // Read after the original is stored, so the statements of that untimed step stay out of dbMs.
    const int dbBefore = g.dbtimetaken;
    const auto start = std::chrono::steady_clock::now();
    TImportDiff d(f->provider.get(), true);
    Quiet(d);
    d.ImportStructXMLandCreateTransactionTables("large", doc);
    totalMs += qv::bench::Ms(std::chrono::steady_clock::now() - start);
    dbMs += g.dbtimetaken - dbBefore;
    // Overwritten in each iteration, so the counter reports the last run's number and is not
    // averaged.
    modified = d.GetStructDiffList()[0]->ModifiedDetailList.size();
  }
  g.DoDebug.Msg = [](const std::string&) {};
  const double n = static_cast<double>(state.iterations());
  state.counters["compare_ms"] = compare.ms / n;
  state.counters["compare_db_ms"] = compare.dbMs / n;
  // What remains after the comparison, database time included. With totalMs 500 and compare.ms 200
  // over 5 iterations, store_ms is 60. db_ms spans both parts, so it can't be subtracted from
  // store_ms alone.
  state.counters["store_ms"] = (totalMs - compare.ms) / n;
  state.counters["db_ms"] = dbMs / n;
  state.counters["modified_rows"] = static_cast<double>(modified);
}
BENCHMARK(BM_PublishLargeFormChangedInTenPlaces)->Unit(benchmark::kMillisecond);

void BM_BuildTwoLargeFormModels(benchmark::State& state) {
  Fixture* f = qv::bench::PgFixture<Fixture>(state);
  if (!f) return;
  // Once is enough here: the loop only builds models and publishes nothing, and one parsed
  // document serves every iteration.
  f->StoreOriginal();
  auto doc = std::shared_ptr<pugi::xml_document>(ParseXmlText(f->changed));
  double dbMs = 0;
  for (auto _ : state) {
    const int dbBefore = f->dbm->gf.dbtimetaken;
    TDbCall stored, fresh;
    for (TDbCall* e : {&stored, &fresh}) {
      e->qvprovider = f->provider.get();
      e->Dbm = f->dbm.get();
    }
    // Only `fresh` is handed a document and the flag, both before its transid is set. `stored`
    // gets just the name, leaving the form saved above as its source.
    fresh.sxml = doc;
    fresh.BuildGivenDefinition = true;
    stored.SetTransid("large");
    stored.CreateMapObjects();
    fresh.SetTransid("large");
    fresh.CreateMapObjects();
    dbMs += f->dbm->gf.dbtimetaken - dbBefore;
  }
  state.counters["db_ms"] = dbMs / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BuildTwoLargeFormModels)->Unit(benchmark::kMillisecond);

}  // namespace
