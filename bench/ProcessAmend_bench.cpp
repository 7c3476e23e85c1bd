// Amendments of the large fixture form (70 header fields, three grids of 10
// fields with 100 rows each) against the PostgreSQL test server: the re-save
// that stores the record's snapshot instead of writing the tables, and the
// accept that restores the latest snapshot into a loaded record and saves
// it. Each iteration runs inside a transaction that is rolled back; each
// reports its own time beside the database time of its statements.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <sstream>

#include "bench/PgBench.h"
#include "database/uDBTestProject.h"
#include "expression/uDunmereEval.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "testsupport/TestData.h"
#include "testsupport/TestEnv.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "workflow/uQvAmend.h"
#include "workflow/uQvPEG.h"

namespace {

using namespace qv;

constexpr int kGridRows = 100;

// Both benchmarks share one instance: a committed record, one committed snapshot of it, and a
// single engine slot that is refilled for each use.
struct AmendForm {
  AmendForm() {
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    project->Load("../metadata/provider");
    project->Load("../transaction/large");
    // The process tables as the process engine's tests have them.
    for (const char* t : {"qvprocessdefv2", "qvpdef_peg_processmaster", "QvActiveTasks", "QvActiveTaskStatus"})
      project->Raw().Execute(std::string("DROP TABLE IF EXISTS ") + t);
    std::istringstream peg(qv::testing::TestDataText("/peg/peg_postgres.sql"));
    // Each line is tested and executed by itself, so a CREATE TABLE statement is picked up only
    // when it stands whole on one line. The " (" after each name keeps a longer table name with
    // the same beginning from matching.
    for (std::string line; std::getline(peg, line);)
      for (const char* t : {"qvprocessdefv2 (", "qvpdef_peg_processmaster (", "QvActiveTasks (", "QvActiveTaskStatus ("})
        if (line.starts_with(std::string("CREATE TABLE ") + t)) project->Raw().Execute(line);
    project->Raw().Execute("drop table if exists QvAmend");
    project->Raw().Execute("CREATE TABLE QvAmend (transid VARCHAR(10), usersession VARCHAR(50), PrimaryRecordid "
                           "NUMERIC(16), AmendNo VARCHAR(30), AmendedBy VARCHAR(50), AmendedOn TIMESTAMP, fieldlist "
                           "TEXT, parselist TEXT, recidlist TEXT)");
    dbm = qv::bench::ServiceManager(*project);
    dbm->gf.username = "clerk";
    provider = std::make_unique<TQvProvider>(dbm.get());
    std::string text = qv::testing::TestDataText("/transaction/large.xml");
    // The 13 is the length of the searched text, which must be in the form exactly as written,
    // since replace throws when find returns npos. The attribute has to be in before the provider
    // gets the structure, because it makes a later re-save store a snapshot.
    text.replace(text.find("<root tree=\"\""), 13, "<root tree=\"\" amendment=\"true\"");
    pugi::xml_document doc;
    doc.load_string(text.c_str());
    provider->SetStructure("tstructs", "large", "Large form", doc, false);
    InstallQvPEG();
    // The record, and one snapshot of it that the accept restores.
    TDbCall& made = Engine();
    Submit(made, "first");
    Save(made, true);
    // The id is read before Loaded() is called, which replaces the engine that `made` refers to
    // and leaves that reference dangling.
    id = made.LastSavedId;
    TDbCall& amended = Loaded();
    Submit(amended, "second");
    // This second save, of a record that already exists, is committed so that the snapshot
    // outlasts the rollback of each iteration.
    Save(amended, true);
  }
  // Each call destroys the engine made before it, so a reference from an earlier call must not be
  // used afterwards.
  TDbCall& Engine() {
    engine = std::make_unique<TDbCall>();
    engine->Dbm = dbm.get();
    engine->qvprovider = provider.get();
    engine->SetTransid("large");
    return *engine;
  }
  TDbCall& Loaded() {
    TDbCall& e = Engine();
    e.LoadData(id);
    return e;
  }
  static void Submit(TDbCall& e, const std::string& text) {
    for (int row = 1; row <= kGridRows; ++row)
      for (const auto& f : e.Struct->flds) {
        // Header fields are given in row 1 only and grid fields in rows 1 to 100: 70 + 30 * 100 =
        // 3,070 values a call.
        if (!f->AsGrid && row > 1) continue;
        // Only the "c" fields depend on `text`, so "first" and "second" differ in those alone;
        // dates and decimals are constant, and the remaining fields take their row number.
        const std::string value = f->DataType == "d"   ? "15/06/2024"
                                  : f->DataType == "c" ? text + " " + f->FieldName
                                  : f->Dec             ? "12345.67"
                                                       : std::to_string(row);
        e.SubmitValue(f->FieldName, value, "", 0, 0, 0);
      }
  }
  void Save(TDbCall& e, bool commit) {
    const std::string invalid = e.ValidateData();
    if (!invalid.empty()) throw std::runtime_error(invalid);
    dbm->StartTransaction("proj");
    try {
      e.SaveData();
      // SaveData can also report a failure in ErrorStr without throwing; raising it here sends
      // both kinds through the same rollback.
      if (!e.ErrorStr.empty()) throw std::runtime_error(e.ErrorStr);
      if (commit) dbm->Commit("proj");
      else dbm->RollBack("proj");
    } catch (...) {
      dbm->RollBack("proj");
      throw;
    }
  }

  std::unique_ptr<qv::testing::ScratchProject> project;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
  // Declared last and so destroyed first, as it holds plain pointers to the manager and the
  // provider above.
  std::unique_ptr<TDbCall> engine;
  double id = 0;
};

using qv::bench::Ms;

// Times `work` per iteration (after `prepare`, untimed) and reports its own
// and the database's milliseconds per iteration.
template <class Prepare, class Work>
void Measure(benchmark::State& state, AmendForm& form, Prepare prepare, Work work) {
  double totalMs = 0, dbMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    prepare();
    form.dbm->StartTransaction("proj");
    // Taken after the preparation and the transaction's start, so that neither counts as database
    // time of the work.
    const int dbBefore = form.dbm->gf.dbtimetaken;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    try {
      work();
    } catch (const std::exception& e) {
      // The fixture outlives this benchmark, so the transaction is closed before leaving the loop.
      form.dbm->RollBack("proj");
      state.SkipWithError(e.what());
      break;
    }
    totalMs += Ms(std::chrono::steady_clock::now() - start);
    dbMs += form.dbm->gf.dbtimetaken - dbBefore;
    state.PauseTiming();
    // Undoing the work gives the next iteration the same record and the same latest snapshot to
    // start from.
    form.dbm->RollBack("proj");
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["db_ms"] = dbMs / n;
  // For example, 10 iterations taking 400 ms with 250 ms in the database give db_ms 25 and own_ms
  // 15.
  state.counters["own_ms"] = (totalMs - dbMs) / n;
}

void BM_AmendmentSnapshotOfTheLargeForm(benchmark::State& state) {
  AmendForm* form = qv::bench::PgFixture<AmendForm>(state);
  if (!form) return;
  // Set anew by each preparation, since Loaded() replaces the engine; the work reads it through
  // the captured reference.
  TDbCall* e = nullptr;
  Measure(
      state, *form,
      [&] {
        e = &form->Loaded();
        AmendForm::Submit(*e, "third");
        if (!e->ValidateData().empty()) throw std::runtime_error("invalid");
      },
      [&] {
        e->SaveData();
        // Without this check a save that wrote the tables instead would be timed as a snapshot.
        if (!e->StoreData->QvDataAmended) throw std::runtime_error("no snapshot was stored");
      });
}
BENCHMARK(BM_AmendmentSnapshotOfTheLargeForm)->Unit(benchmark::kMillisecond);

void BM_AmendmentAcceptOfTheLargeForm(benchmark::State& state) {
  AmendForm* form = qv::bench::PgFixture<AmendForm>(state);
  if (!form) return;
  TDbCall* e = nullptr;
  Measure(state, *form, [&] { e = &form->Loaded(); }, [&] {
    TQvAmend amend(e->StoreData->structdef);
    amend.StoreData = e->StoreData.get();
    amend.Parser = e->Parser.get();
    amend.NewMaxRows = &e->NewMaxRows;
    // The accept hands its save back through this callback. Failures leave as exceptions, so the
    // returned text is always empty.
    amend.CallValidateAndSave = [&](bool) {
      // Raised for this save alone; SaveData with the flag down is what the snapshot benchmark
      // times.
      e->StoreData->bDoNotInitAmendment = true;
      e->SaveData();
      e->StoreData->bDoNotInitAmendment = false;
      if (!e->ErrorStr.empty()) throw std::runtime_error(e->ErrorStr);
      return std::string();
    };
    amend.AcceptAmend();
  });
}
BENCHMARK(BM_AmendmentAcceptOfTheLargeForm)->Unit(benchmark::kMillisecond);

}  // namespace
