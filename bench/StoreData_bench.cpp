// Storing and loading one transaction of the large fixture form (70 header
// fields, three grids of 10 fields with 100 rows each) against the PostgreSQL
// test server, with the database time the manager counted beside the total.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "bench/PgBench.h"
#include "database/uDBTestProject.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "testsupport/TestData.h"
#include "testsupport/TestEnv.h"
#include "transaction/uStoreData.h"

namespace {

using namespace qv;

constexpr int kGridRows = 100;

// One scratch project with the large form's tables, shared by the benchmarks.
struct LargeForm {
  LargeForm() {
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    project->Load("../transaction/large");
    dbm = project->Manager(true, false);
    dbm->gf.IsService = true;
    dbm->gf.DoDebug.isservice = true;
    provider = std::make_unique<TQvProvider>(dbm.get());
    const auto file = std::filesystem::path(qv::testing::TestDataDir()) / "transaction/large.xml";
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    auto doc = std::make_shared<pugi::xml_document>();
    doc->load_string(text.str().c_str());
    sdef = std::make_unique<TStructDef>(provider.get(), "", "", "", doc);
  }
  std::unique_ptr<TStoreData> NewStore() {
    auto s = std::make_unique<TStoreData>(sdef.get(), sdef->Transid);
    s->UserName = "admin";
    s->SetPrimaryTableName(sdef->PrimaryTable);
    return s;
  }
  void Fill(TStoreData& s) {
    for (const auto& f : sdef->flds) {
      const std::string value = f->DataType == "d"   ? "15/06/2024"
                                : f->DataType == "c" ? "text of " + f->FieldName
                                : f->Dec             ? "12345.67"
                                                     : "42";
      for (int row = 1; row <= (f->AsGrid ? kGridRows : 1); ++row)
        s.SubmitValue(f->FieldName, row, value, "", 0, 0, 0);
    }
  }
  double Save() {
    auto s = NewStore();
    Fill(*s);
    dbm->StartTransaction("proj");
    s->StoreTrans();
    dbm->Commit("proj");
    return s->LastSavedRecordId;
  }

  std::unique_ptr<qv::testing::ScratchProject> project;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
  std::unique_ptr<TStructDef> sdef;
};

LargeForm* Fixture(benchmark::State& state) { return qv::bench::PgFixture<LargeForm>(state); }

void ReportDbTime(benchmark::State& state, const LargeForm& form, int before) {
  state.counters["db_ms"] = benchmark::Counter(form.dbm->gf.dbtimetaken - before,
                                               benchmark::Counter::kAvgIterations);
}

void BM_StoreLargeForm(benchmark::State& state) {
  LargeForm* form = Fixture(state);
  if (!form) return;
  const int before = form->dbm->gf.dbtimetaken;
  for (auto _ : state) benchmark::DoNotOptimize(form->Save());
  ReportDbTime(state, *form, before);
}
BENCHMARK(BM_StoreLargeForm)->Unit(benchmark::kMillisecond);

void BM_LoadLargeForm(benchmark::State& state) {
  LargeForm* form = Fixture(state);
  if (!form) return;
  const double id = form->Save();
  auto s = form->NewStore();
  const int before = form->dbm->gf.dbtimetaken;
  for (auto _ : state) {
    s->LoadTrans(id);
    benchmark::DoNotOptimize(s->FieldList.size());
  }
  ReportDbTime(state, *form, before);
}
BENCHMARK(BM_LoadLargeForm)->Unit(benchmark::kMillisecond);

// A load's noting of its grid rows among the inserted ones: three grids of
// 100 rows, each row asked once per value of its 10 fields. The anchor does
// what the note did before, making the frame's and the row's texts each time.
template <typename Note>
void NoteGridRows(Note note) {
  for (int frame = 2; frame <= 4; ++frame)
    for (int row = 1; row <= kGridRows; ++row)
      for (int value = 0; value < 10; ++value) note(frame, row);
}

void BM_NoteInsertedRows(benchmark::State& state) {
  LargeForm* form = Fixture(state);
  if (!form) return;
  auto s = form->NewStore();
  for (auto _ : state) {
    s->ins_del_rows.Clear();
    NoteGridRows([&](int frame, int row) { s->NoteInsertedRow(frame, row); });
    benchmark::DoNotOptimize(s->ins_del_rows.Count());
  }
}
BENCHMARK(BM_NoteInsertedRows)->Unit(benchmark::kMicrosecond);

void BM_NoteInsertedRows_TextsEachTimeAnchor(benchmark::State& state) {
  TStringList list;
  const auto note = [&](int FrameNo, int RowNo) {
    const std::string name = "DC" + std::to_string(FrameNo);
    const std::string item = "i" + std::to_string(RowNo) + ",";
    const int at = list.IndexOfName(name);
    if (at < 0) {
      list.Add(name + "=" + item);
      return;
    }
    const std::string& entry = list[at];
    if (entry.size() >= item.size() && entry.compare(entry.size() - item.size(), item.size(), item) == 0 &&
        (entry.size() == item.size() || entry[entry.size() - item.size() - 1] == ',' ||
         entry[entry.size() - item.size() - 1] == '='))
      return;
    const std::string value = list.ValueFromIndex(at);
    if (("," + value).find("," + item) == std::string::npos) list[at] += item;
  };
  for (auto _ : state) {
    list.Clear();
    NoteGridRows(note);
    benchmark::DoNotOptimize(list.Count());
  }
}
BENCHMARK(BM_NoteInsertedRows_TextsEachTimeAnchor)->Unit(benchmark::kMicrosecond);

}  // namespace
