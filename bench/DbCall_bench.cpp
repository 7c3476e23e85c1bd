// The transaction engine on the large fixture form (70 header fields, three
// grids of 10 fields with 100 rows each) against the PostgreSQL test server:
// a save in the form service's order (validate, open the transaction, save,
// commit) and a load, each reporting the engine's own time beside the
// database time the manager counted for its statements. And the set-up every
// form call makes before its own work: the engine built for the form (its
// definition read, the structure, evaluator, validator and prepared
// expressions) and the form evaluator alone; and the event actions a call
// takes from a kept form.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>

#include "base/uStrUtils.h"
#include "bench/PgBench.h"
#include "database/uDBManager.h"
#include "expression/uDunmereEval.h"
#include "foundation/uGeneralFunctions.h"
#include "database/uDBTestProject.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "testsupport/TestData.h"
#include "testsupport/TestEnv.h"
#include "transactionengine/uDbCall.h"
#include "transactionengine/uEventActions.h"
#include "transactionengine/uKeptForms.h"
#include "transaction/uStoreData.h"

namespace {

using namespace qv;

constexpr int kGridRows = 100;

struct LargeForm {
  LargeForm() {
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    project->Load("../metadata/provider");
    project->Load("../transaction/large");
    dbm = qv::bench::ServiceManager(*project);
    provider = std::make_unique<TQvProvider>(dbm.get());
    std::ifstream in(qv::testing::TestDataDir() + "/transaction/large.xml");
    std::stringstream text;
    text << in.rdbuf();
    pugi::xml_document doc;
    doc.load_string(text.str().c_str());
    provider->SetStructure("tstructs", "large", "Large form", doc, false);
    engine = std::make_unique<TDbCall>();
    engine->Dbm = dbm.get();
    engine->qvprovider = provider.get();
    engine->SetTransid("large");
  }
  // The values of a new record, as a client sends them: each grid field once
  // per row (into an emptied engine, as a new call's engine is).
  void Submit() {
    engine->Clear();
    for (int row = 1; row <= kGridRows; ++row)
      for (const auto& f : engine->Struct->flds) {
        if (!f->AsGrid && row > 1) continue;
        const std::string value = f->DataType == "d"   ? "15/06/2024"
                                  : f->DataType == "c" ? "text of " + f->FieldName
                                  : f->Dec             ? "12345.67"
                                                       : "42";
        engine->SubmitValue(f->FieldName, value, "", 0, 0, 0);
      }
  }
  // The form service's save; raises on a validation message or a failure.
  void Save() {
    const std::string invalid = engine->ValidateData();
    if (!invalid.empty()) throw std::runtime_error(invalid);
    dbm->StartTransaction("proj");
    try {
      engine->SaveData();
      dbm->Commit("proj");
    } catch (...) {
      dbm->RollBack("proj");
      throw;
    }
  }

  std::unique_ptr<qv::testing::ScratchProject> project;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
  std::unique_ptr<TDbCall> engine;
};

LargeForm* Fixture(benchmark::State& state) { return qv::bench::PgFixture<LargeForm>(state); }

using qv::bench::Ms;

// Times `work` per iteration (after `prepare`, untimed) and reports the
// engine's own and the database's milliseconds per iteration.
template <class Prepare, class Work>
void Measure(benchmark::State& state, LargeForm& form, Prepare prepare, Work work) {
  double totalMs = 0, dbMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    prepare();
    const int dbBefore = form.dbm->gf.dbtimetaken;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    try {
      work();
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      break;
    }
    totalMs += Ms(std::chrono::steady_clock::now() - start);
    dbMs += form.dbm->gf.dbtimetaken - dbBefore;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["db_ms"] = dbMs / n;
  state.counters["own_ms"] = (totalMs - dbMs) / n;
}

void BM_DbCallSaveLargeForm(benchmark::State& state) {
  LargeForm* form = Fixture(state);
  if (!form) return;
  Measure(state, *form, [&] { form->Submit(); }, [&] { form->Save(); });
}
BENCHMARK(BM_DbCallSaveLargeForm)->Unit(benchmark::kMillisecond);

void BM_DbCallLoadLargeForm(benchmark::State& state) {
  LargeForm* form = Fixture(state);
  if (!form) return;
  form->Submit();
  form->Save();
  const double id = form->engine->LastSavedId;
  Measure(state, *form, [&] { form->engine->Clear(); }, [&] {
    form->engine->LoadData(id);
    benchmark::DoNotOptimize(form->engine->StoreData->FieldList.size());
  });
}
BENCHMARK(BM_DbCallLoadLargeForm)->Unit(benchmark::kMillisecond);

// What a form call builds before its own work, on a fresh engine as each
// call has. The CPU time column is the process's own share; db_ms the
// statements' time, which reading the definition row takes.
void BM_FormEngineSetUpLargeForm(benchmark::State& state) {
  LargeForm* form = Fixture(state);
  if (!form) return;
  double dbMs = 0;
  size_t fields = 0;
  for (auto _ : state) {
    const int dbBefore = form->dbm->gf.dbtimetaken;
    try {
      TDbCall engine;
      engine.Dbm = form->dbm.get();
      engine.qvprovider = form->provider.get();
      engine.SetTransid("large");
      fields = engine.Struct->flds.size();
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      break;
    }
    dbMs += form->dbm->gf.dbtimetaken - dbBefore;
  }
  state.counters["db_ms"] = dbMs / static_cast<double>(state.iterations());
  state.counters["fields"] = static_cast<double>(fields);
}
BENCHMARK(BM_FormEngineSetUpLargeForm)->Unit(benchmark::kMillisecond);

// The form evaluator alone: its variables and the shared function records.
void BM_FormEvaluatorConstruct(benchmark::State& state) {
  LargeForm* form = Fixture(state);
  if (!form) return;
  for (auto _ : state) {
    TDunmereEVAL ev(form->provider.get());
    benchmark::DoNotOptimize(ev.FunctionCount());
  }
}
BENCHMARK(BM_FormEvaluatorConstruct)->Unit(benchmark::kMicrosecond);

// The key a call's kept build is found by, on the large form's service-mode
// call. The anchor makes it as the engine did, growing the text piece by
// piece with a temporary for the settings.
void BM_KeptFormKey(benchmark::State& state) {
  LargeForm* form = Fixture(state);
  if (!form) return;
  const TGeneralFunctions& g = form->dbm->gf;
  for (auto _ : state) benchmark::DoNotOptimize(TDbCall::KeptFormKeyOf("large", g, form->dbm->Connection));
}
BENCHMARK(BM_KeptFormKey);

void BM_KeptFormKey_GrownAnchor(benchmark::State& state) {
  LargeForm* form = Fixture(state);
  if (!form) return;
  const TGeneralFunctions& g = form->dbm->gf;
  for (auto _ : state) {
    std::string key = LowerCase("large");
    for (const std::string* part : {&g.dbase, &g.nullcds, &g.StartPath, &g.AppName})
      key.append(1, '\n').append(*part);
    key += '\n' + std::to_string(g.qvdecimal) + (g.IsService ? "s" : "-") + (g.FastDataFlag ? "f" : "-");
    if (const TConnection* c = form->dbm->Connection) key += '\n' + c->DbType + '\n' + c->Driver;
    key += '\n';
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_KeptFormKey_GrownAnchor);

// A call's event actions of a kept form (the order header form, whose
// actions and scripts name events): copied from what was read when the form
// was kept. The anchor reads them from the definition's document each time,
// as the engine did.
struct KeptOrderForm {
  KeptOrderForm() {
    auto parsed = std::make_shared<pugi::xml_document>();
    parsed->load_file((qv::testing::TestDataDir() + "/formsvc/fsord.xml").c_str());
    doc = parsed;
    form = kept_forms::Keep("bench", "fsord", "", std::make_shared<const TStructDef>(nullptr, "fsord", parsed), {});
  }
  TXmlDocPtr doc;
  std::shared_ptr<kept_forms::TKeptForm> form;
};

void BM_KeptFormEventActions(benchmark::State& state) {
  static KeptOrderForm kept;
  std::vector<TEventRec> list;
  pugi::xml_node actions, scripts;
  for (auto _ : state) {
    const kept_forms::TKeptEvents* events = kept_forms::EventsOf(*kept.form, kept.doc.get());
    list = events->list;
    actions = events->actions;
    scripts = events->scripts;
    benchmark::DoNotOptimize(list.data());
  }
  state.counters["events"] = static_cast<double>(list.size());
}
BENCHMARK(BM_KeptFormEventActions);

void BM_KeptFormEventActions_ReadEachCallAnchor(benchmark::State& state) {
  static KeptOrderForm kept;
  std::vector<TEventRec> list;
  pugi::xml_node actions, scripts;
  for (auto _ : state) {
    ReadEventActions(kept.doc->document_element(), list, actions, scripts);
    benchmark::DoNotOptimize(list.data());
  }
  state.counters["events"] = static_cast<double>(list.size());
}
BENCHMARK(BM_KeptFormEventActions_ReadEachCallAnchor);

}  // namespace
