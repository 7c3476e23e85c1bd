// Storing and loading one transaction of the large fixture form (70 header
// fields, three grids of 10 fields with 100 rows each) against the PostgreSQL
// test server, with the database time the manager counted beside the total.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/uCaseBlindHash.h"
#include "base/uStrUtils.h"
#include "bench/PgBench.h"
#include "database/uDBTestProject.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"
#include "structure/uNameIndex.h"
#include "structure/uStructDef.h"
#include "testsupport/TestData.h"
#include "testsupport/TestEnv.h"
#include "transaction/uRepeatedValues.h"
#include "transaction/uRowBounds.h"
#include "transaction/uRowColumns.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"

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
  static std::string ValueOf(const TFld& f) {
    return f.DataType == "d"   ? "15/06/2024"
           : f.DataType == "c" ? "text of " + f.FieldName
           : f.Dec             ? "12345.67"
                               : "42";
  }
  void Fill(TStoreData& s, int rows = kGridRows) {
    for (const auto& f : sdef->flds) {
      const std::string value = ValueOf(*f);
      for (int row = 1; row <= (f->AsGrid ? rows : 1); ++row) s.SubmitValue(f->FieldName, row, value, "", 0, 0, 0);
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

// A saved row's standard columns: the columns of the header row of the load
// script's order (its id, nine of its own, six standard ones) noted once,
// then the asks of its write, each standard column once. The anchor does
// what the store did before: the names copied lower-case, each ask a walk.
const std::vector<std::string>& HeaderColumns() {
  static const std::vector<std::string> names{
      "FDHDRID", "DOCNO",     "CUSTOMER", "CUSTCITY",  "AMOUNT",   "DOCDATE", "STATUS",   "REMARKS",
      "TOTAL",   "NOTES",     "CREATEDON", "CREATEDBY", "MODIFIEDON", "USERNAME", "SITENO", "CANCEL"};
  return names;
}

constexpr TRowColumn kAsked[] = {
    TRowColumn::approval, TRowColumn::mapname,         TRowColumn::cancel,   TRowColumn::createdby,
    TRowColumn::createdon, TRowColumn::username,       TRowColumn::modifiedon, TRowColumn::masterrecord,
    TRowColumn::secondaryrecord, TRowColumn::app_desc, TRowColumn::app_level, TRowColumn::parentrow,
    TRowColumn::siteno};
constexpr const char* kAskedNames[] = {"approval",   "mapname",      "cancel",          "createdby", "createdon",
                                       "username",   "modifiedon",   "masterrecord",    "secondaryrecord",
                                       "app_desc",   "app_level",    "parentrow",       "siteno"};

void BM_RowStandardColumns(benchmark::State& state) {
  const auto& names = HeaderColumns();
  TRowColumns row;
  for (auto _ : state) {
    row.Clear();
    for (const std::string& n : names) row.Note(n);
    int held = 0;
    for (TRowColumn c : kAsked) held += row.Has(c);
    benchmark::DoNotOptimize(held);
  }
}
BENCHMARK(BM_RowStandardColumns);

// The same noting, each column compared with every name of its length in
// turn, as it was before the names were kept by length.
void BM_RowStandardColumns_EachNameComparedAnchor(benchmark::State& state) {
  const auto& names = HeaderColumns();
  const std::vector<std::string_view> standard(std::begin(kAskedNames), std::end(kAskedNames));
  uint32_t held = 0;
  const auto note = [&](std::string_view column) {
    for (size_t i = 0; i < standard.size(); ++i) {
      const std::string_view name = standard[i];
      if (name.size() == column.size() && SameText(name, column)) {
        held |= 1u << i;
        return;
      }
    }
  };
  for (auto _ : state) {
    held = 0;
    for (const std::string& n : names) note(n);
    int asked = 0;
    for (size_t i = 0; i < std::size(kAsked); ++i) asked += (held >> i) & 1u;
    benchmark::DoNotOptimize(asked);
  }
}
BENCHMARK(BM_RowStandardColumns_EachNameComparedAnchor);

void BM_RowStandardColumns_NamesWalkedAnchor(benchmark::State& state) {
  const auto& names = HeaderColumns();
  std::vector<std::string> row;
  for (auto _ : state) {
    row.resize(names.size());
    for (size_t c = 0; c < row.size(); ++c) {
      row[c] = names[c];
      LowerInPlace(row[c]);
    }
    int held = 0;
    for (const char* asked : kAskedNames)
      held += std::any_of(row.begin(), row.end(), [asked](const std::string& n) { return SameText(n, asked); });
    benchmark::DoNotOptimize(held);
  }
}
BENCHMARK(BM_RowStandardColumns_NamesWalkedAnchor);

// A loaded record's header fields walked for the answer, each field's value
// records looked up through its value index, as the form's JSON writer
// does. The list is emptied and filled again for each field; the anchor
// makes a new list per field, as the writer did.
std::vector<TFieldRec*> RecordsInNewList(const TStoreData& s, const TFld& f) {
  std::vector<TFieldRec*> out;
  for (size_t i = 0; i < f.DataRows.Count(); ++i) {
    int at = -1;
    if (!TryTextToInt(f.DataRows[i], at) || at < 0 || static_cast<size_t>(at) >= s.FieldList.size()) continue;
    out.push_back(s.FieldList[static_cast<size_t>(at)].get());
  }
  return out;
}

std::unique_ptr<TStoreData> LoadedStore(LargeForm& form) {
  const double id = form.Save();
  auto s = form.NewStore();
  s->LoadTrans(id);
  return s;
}

void BM_HeaderFieldRecords(benchmark::State& state) {
  LargeForm* form = Fixture(state);
  if (!form) return;
  const auto s = LoadedStore(*form);
  std::vector<TFieldRec*> recs;
  for (auto _ : state) {
    size_t found = 0;
    for (const auto& f : form->sdef->flds) {
      if (f->AsGrid) continue;
      s->FieldRecords(*f, recs);
      found += recs.size();
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_HeaderFieldRecords);

void BM_HeaderFieldRecords_ListPerFieldAnchor(benchmark::State& state) {
  LargeForm* form = Fixture(state);
  if (!form) return;
  const auto s = LoadedStore(*form);
  for (auto _ : state) {
    size_t found = 0;
    for (const auto& f : form->sdef->flds) {
      if (f->AsGrid) continue;
      const std::vector<TFieldRec*> recs = RecordsInNewList(*s, *f);
      found += recs.size();
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_HeaderFieldRecords_ListPerFieldAnchor);

// Whether a submitted value is the currency decimals' field: five values of
// the kinds a record holds. The anchor asks as the store did before,
// trimming every value first.
template <class Check>
void CurrencyFieldChecks(benchmark::State& state, Check check) {
  const std::vector<std::string> values = {"text of customer_name", "12345.67", "42", "15/06/2024", ""};
  const std::vector<std::string> names = {"customer_name", "amount", "qty", "docdate", "qvpcurrencydec"};
  for (auto _ : state)
    for (size_t i = 0; i < names.size(); ++i) benchmark::DoNotOptimize(check(names[i], values[i]));
}

void BM_CurrencyFieldCheck(benchmark::State& state) {
  CurrencyFieldChecks(state, [](const std::string& name, const std::string& value) {
    return SameText(name, "qvpcurrencydec") && !TrimView(value).empty();
  });
}
BENCHMARK(BM_CurrencyFieldCheck);

void BM_CurrencyFieldCheck_EachValueTrimmedAnchor(benchmark::State& state) {
  CurrencyFieldChecks(state, [](const std::string& name, const std::string& value) {
    return !Trim(value).empty() && SameText(name, "qvpcurrencydec");
  });
}
BENCHMARK(BM_CurrencyFieldCheck_EachValueTrimmedAnchor);

// A call's new store of the form and its end, without its statements: the
// store makes a dataset of its form type where it first uses one. The anchor
// does what the store did before, making all ten of them with the store.
void BM_NewStore(benchmark::State& state) {
  LargeForm* form = Fixture(state);
  if (!form) return;
  for (auto _ : state) {
    TStoreData store(form->sdef.get(), form->sdef->Transid);
    benchmark::DoNotOptimize(&store);
  }
}
BENCHMARK(BM_NewStore);

void BM_NewStore_AllDatasetsMadeAnchor(benchmark::State& state) {
  LargeForm* form = Fixture(state);
  if (!form) return;
  for (auto _ : state) {
    TStoreData store(form->sdef.get(), form->sdef->Transid);
    std::vector<std::unique_ptr<TXDS>> datasets;
    for (int i = 0; i < 10; ++i) datasets.push_back(form->dbm->GetXDS());
    benchmark::DoNotOptimize(&store);
  }
}
BENCHMARK(BM_NewStore_AllDatasetsMadeAnchor);

// A call's new store set to its primary table, whose facts the schema facts
// know after the first: the standard columns found, no statement. The
// anchor adds what the store did before, making its work dataset and
// setting it the probe's statement that the known facts never run.
// The facts of the form's primary table noted, as a warm call finds them.
void NotePrimaryTableFacts(LargeForm& form) {
  const std::string table = UpperCase(form.sdef->PrimaryTable);
  TXDS probe("xdsstore", form.dbm->Connection, &form.dbm->gf);
  probe.SetSqlText("select * from " + table + " where " + form.sdef->PrimaryTable + "id=0");
  probe.open();
  std::vector<qv::sql::Column> columns;
  for (size_t c = 0; c < probe.Result()->ColumnCount(); ++c) columns.push_back(probe.Result()->ColumnAt(c));
  form.dbm->SchemaFacts.Note(table, std::move(columns), form.dbm->SchemaChanges());
}

void BM_NewStoreOfPrimaryTable(benchmark::State& state) {
  LargeForm* form = Fixture(state);
  if (!form) return;
  NotePrimaryTableFacts(*form);
  for (auto _ : state) benchmark::DoNotOptimize(form->NewStore());
}
BENCHMARK(BM_NewStoreOfPrimaryTable);

void BM_NewStoreOfPrimaryTable_WorkDatasetMadeAnchor(benchmark::State& state) {
  LargeForm* form = Fixture(state);
  if (!form) return;
  NotePrimaryTableFacts(*form);
  const std::string table = UpperCase(form->sdef->PrimaryTable);
  for (auto _ : state) {
    auto store = form->NewStore();
    TXDS work("xdsstore", form->dbm->Connection, &form->dbm->gf);
    work.close();
    work.SetSqlText("select * from " + table + " where " + form->sdef->PrimaryTable + "id=0");
    work.close();
    benchmark::DoNotOptimize(store);
  }
}
BENCHMARK(BM_NewStoreOfPrimaryTable_WorkDatasetMadeAnchor);

// A store's row bounds as a save notes them: one entry per name of a form
// of `names` fields, each raised by a record of every row (a header field's
// one, a grid field's three) and asked once per record, as its values are
// found; then emptied for the next call. The anchor's hash is the same
// function, declared noexcept, so that the table keeps no node's hash and
// hashes names again as it walks a bucket and rehashes.
struct NoexceptCaseBlindHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return CaseBlindHash(s); }
};

std::vector<std::string> BoundNames(size_t count) {
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i)
    names.push_back((i % 3 == 0 ? "Item" : i % 3 == 1 ? "qty" : "customer_") + std::to_string(i));
  return names;
}

// A table of bounds as the benchmarks fill it: one node per name in a map
// of hash Hash, as the store kept them before.
template <class Hash>
struct TMapBounds {
  std::unordered_map<std::string, int, Hash, CaseInsensitiveEqual> bounds;
  void Clear() { bounds.clear(); }
  void Raise(const std::string& name, int row, const void*) {
    int& bound = bounds.try_emplace(name, 0).first->second;
    bound = std::max(bound, row);
  }
  auto Of(const std::string& name) const { return bounds.find(std::string_view(name)); }
};

template <class Table>
void FillBounds(benchmark::State& state) {
  Table bounds;
  const std::vector<std::string> names = BoundNames(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    bounds.Clear();
    for (int row = 1; row <= 3; ++row)
      for (size_t i = 0; i < names.size(); ++i) {
        if (row > 1 && i % 2) continue;
        bounds.Raise(names[i], row, &names[i]);
        benchmark::DoNotOptimize(bounds.Of(names[i]));
      }
  }
}

template <class Hash>
void RowBounds(benchmark::State& state) { FillBounds<TMapBounds<Hash>>(state); }

void BM_RowBounds(benchmark::State& state) { RowBounds<CaseInsensitiveHash>(state); }
BENCHMARK(BM_RowBounds)->Arg(10)->Arg(100);

void BM_RowBounds_HashesNotKeptAnchor(benchmark::State& state) { RowBounds<NoexceptCaseBlindHash>(state); }
BENCHMARK(BM_RowBounds_HashesNotKeptAnchor)->Arg(10)->Arg(100);

// The same bounds as the store keeps them now, each record's definition the
// owner of its name; the anchor is the table of one node per name above,
// as the store kept them before.
void BM_StoreRowBounds(benchmark::State& state) { FillBounds<TRowBounds>(state); }
BENCHMARK(BM_StoreRowBounds)->Arg(10)->Arg(100);

void BM_StoreRowBounds_NodePerNameAnchor(benchmark::State& state) { RowBounds<CaseInsensitiveHash>(state); }
BENCHMARK(BM_StoreRowBounds_NodePerNameAnchor)->Arg(10)->Arg(100);

// Whether each frame of a filled store has rows, as a load marks its
// frames; the anchor counts each frame's rows, as the load asked before.
template <bool Counted>
void FramesHaveRows(benchmark::State& state) {
  LargeForm* form = Fixture(state);
  if (!form) return;
  auto s = form->NewStore();
  form->Fill(*s, static_cast<int>(state.range(0)));
  s->AfterSort();  // the definitions' value index this store's alone, as after a load
  for (auto _ : state)
    for (const auto& frame : form->sdef->frames)
      benchmark::DoNotOptimize(Counted ? s->RowCount(frame->FrameNo) > 0 : s->HasRows(frame->FrameNo));
}

void BM_FramesHaveRows(benchmark::State& state) { FramesHaveRows<false>(state); }
BENCHMARK(BM_FramesHaveRows)->Arg(1)->Arg(50);

void BM_FramesHaveRows_RowsCountedAnchor(benchmark::State& state) { FramesHaveRows<true>(state); }
BENCHMARK(BM_FramesHaveRows_RowsCountedAnchor)->Arg(1)->Arg(50);

// A sort's new value index and row bounds of a store of the large form
// filled with `rows` grid rows. The anchor notes the bounds as the store
// did before, each record's name looked up in the table.
void FillRows(LargeForm& form, TStoreData& s, int rows) { form.Fill(s, rows); }

void BM_SortBounds(benchmark::State& state) {
  LargeForm* form = Fixture(state);
  if (!form) return;
  auto s = form->NewStore();
  FillRows(*form, *s, static_cast<int>(state.range(0)));
  for (auto _ : state) s->AfterSort();
}
BENCHMARK(BM_SortBounds)->Arg(1)->Arg(100);

void BM_SortBounds_EachNameLookedUpAnchor(benchmark::State& state) {
  LargeForm* form = Fixture(state);
  if (!form) return;
  auto s = form->NewStore();
  FillRows(*form, *s, static_cast<int>(state.range(0)));
  std::unordered_map<std::string, int, CaseInsensitiveHash, CaseInsensitiveEqual> bounds;
  for (auto _ : state) {
    s->ClearFieldIndexes();
    for (auto& entry : bounds) entry.second = 0;
    for (size_t i = 0; i < s->FieldList.size(); ++i) {
      const TFieldRec& r = *s->FieldList[i];
      if (r.fld) r.fld->DataRows.Add(std::to_string(i));
      int& bound = bounds.try_emplace(r.FieldName, 0).first->second;
      bound = std::max(bound, r.RowNo);
    }
    benchmark::DoNotOptimize(bounds.size());
  }
}
BENCHMARK(BM_SortBounds_EachNameLookedUpAnchor)->Arg(1)->Arg(100);

// Each value of a filled store submitted again, as a save's validation
// does: the record found and updated in place. The anchor finds the
// field's value index by the field's name, as the store did before,
// rather than through the definition it is handed.
template <bool Known>
void SubmitAgain(benchmark::State& state) {
  LargeForm* form = Fixture(state);
  if (!form) return;
  auto s = form->NewStore();
  const int rows = static_cast<int>(state.range(0));
  FillRows(*form, *s, rows);
  for (auto _ : state)
    for (const auto& f : form->sdef->flds) {
      const std::string value = LargeForm::ValueOf(*f);
      for (int row = 1; row <= (f->AsGrid ? rows : 1); ++row) {
        if (Known)
          s->SubmitValue(f.get(), f->FieldName, row, value, "", 0, 0, 0);
        else
          s->SetFieldValue(f->FieldName, f->DataType, f->Tablename, value, "", f->AsGrid ? row : 1, 0, 0, f->FrameNo,
                           0, f->SourceKey);
      }
    }
}

void BM_SubmitAgain(benchmark::State& state) { SubmitAgain<true>(state); }
BENCHMARK(BM_SubmitAgain)->Arg(1)->Arg(10);

void BM_SubmitAgain_FieldFoundByNameAnchor(benchmark::State& state) { SubmitAgain<false>(state); }
BENCHMARK(BM_SubmitAgain_FieldFoundByNameAnchor)->Arg(1)->Arg(10);

// The standard columns a table's columns hold, asked as a store set to its
// primary table asks them (six of them), and as a row's write notes them
// from its dataset. The anchors look each one up by name in the result,
// and copy each column of the dataset out by place, as the store did.
qv::sql::Result HeaderShape() {
  std::vector<qv::sql::Column> columns;
  for (const std::string& name : HeaderColumns()) columns.push_back(qv::sql::Column{name});
  return qv::sql::Result(std::move(columns));
}

void BM_TableStandardColumns(benchmark::State& state) {
  const qv::sql::Result shape = HeaderShape();
  for (auto _ : state) {
    TRowColumns held;
    held.NoteAll(shape);
    benchmark::DoNotOptimize(held.Has(TRowColumn::createdon) + held.Has(TRowColumn::modifiedon) +
                             held.Has(TRowColumn::username) + held.Has(TRowColumn::siteno) +
                             held.Has(TRowColumn::transid) + held.Has(TRowColumn::mapname));
  }
}
BENCHMARK(BM_TableStandardColumns);

// The empty answer of a table's first new row in a store, made from the
// table's shape: a copy of the shape's answer, which shares its columns.
// The anchor copies the columns into a list of the store's own first, as
// the store did before.
void BM_NewRowAnswer(benchmark::State& state) {
  const qv::sql::Result shape = HeaderShape();
  for (auto _ : state) benchmark::DoNotOptimize(std::make_unique<qv::sql::Result>(shape));
}
BENCHMARK(BM_NewRowAnswer);

void BM_NewRowAnswer_ColumnsCopiedAnchor(benchmark::State& state) {
  const qv::sql::Result shape = HeaderShape();
  for (auto _ : state) {
    auto described = std::make_shared<std::vector<qv::sql::Column>>();
    described->reserve(shape.ColumnCount());
    for (size_t c = 0; c < shape.ColumnCount(); ++c) described->push_back(shape.ColumnAt(c));
    benchmark::DoNotOptimize(std::make_unique<qv::sql::Result>(described));
  }
}
BENCHMARK(BM_NewRowAnswer_ColumnsCopiedAnchor);

void BM_TableStandardColumns_EachLookedUpAnchor(benchmark::State& state) {
  const qv::sql::Result shape = HeaderShape();
  for (auto _ : state) {
    const auto has = [&](const char* column) { return shape.ColumnIndex(column) >= 0; };
    benchmark::DoNotOptimize(has("CreatedOn") + has("ModifiedOn") + has("UserName") + has("SiteNo") +
                             has("transid") + has("mapname"));
  }
}
BENCHMARK(BM_TableStandardColumns_EachLookedUpAnchor);

template <bool FieldByField>
void DatasetRowColumns(benchmark::State& state) {
  LargeForm* form = Fixture(state);
  if (!form) return;
  TXDS row("xtemp", form->dbm->Connection, &form->dbm->gf);
  row.SetData(std::make_unique<qv::sql::Result>(HeaderShape()));
  TRowColumns held;
  for (auto _ : state) {
    held.Clear();
    if (FieldByField)
      for (size_t c = 0; c < row.FieldCount(); ++c) held.Note(row.Fields(c).FieldName());
    else if (const qv::sql::Result* rows = row.Result())
      held.NoteAll(*rows);
    benchmark::DoNotOptimize(held.Has(TRowColumn::siteno));
  }
}

void BM_DatasetRowColumns(benchmark::State& state) { DatasetRowColumns<false>(state); }
BENCHMARK(BM_DatasetRowColumns);

void BM_DatasetRowColumns_FieldByFieldAnchor(benchmark::State& state) { DatasetRowColumns<true>(state); }
BENCHMARK(BM_DatasetRowColumns_FieldByFieldAnchor);

// The check that a save gives each field once per row, over a store of the
// large form with `rows` grid rows. The anchor checks as the store did
// before: each value's lower-cased name and row put in an ordered set.
template <bool InSet>
void RepeatedValues(benchmark::State& state) {
  LargeForm* form = Fixture(state);
  if (!form) return;
  auto s = form->NewStore();
  FillRows(*form, *s, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    size_t repeated = s->FieldList.size();
    if (InSet) {
      std::set<std::pair<std::string, int>> given;
      for (size_t at = 0; at < s->FieldList.size(); ++at) {
        const TFieldRec& r = *s->FieldList[at];
        if (r.TableName.empty() || r.RowNo < 1) continue;
        if (!given.insert({LowerCase(r.FieldName), r.RowNo}).second) {
          repeated = at;
          break;
        }
      }
    } else {
      repeated = FirstRepeatedValue(s->FieldList);
    }
    benchmark::DoNotOptimize(repeated);
  }
}

void BM_RepeatedValues(benchmark::State& state) { RepeatedValues<false>(state); }
BENCHMARK(BM_RepeatedValues)->Arg(1)->Arg(10);

void BM_RepeatedValues_OrderedSetAnchor(benchmark::State& state) { RepeatedValues<true>(state); }
BENCHMARK(BM_RepeatedValues_OrderedSetAnchor)->Arg(1)->Arg(10);

// A saved-id entry as a load makes one per row it reads and a save one
// per row it writes. The anchor joins the padded parts as the store did.
template <bool Joined>
void RecordIdEntries(benchmark::State& state) {
  LargeForm* form = Fixture(state);
  if (!form) return;
  auto s = form->NewStore();
  const std::string table = "LARGEITEMS";
  for (auto _ : state)
    for (int row = 1; row <= 10; ++row) {
      const double id = 1000000 + row;
      if (Joined)
        benchmark::DoNotOptimize(TGeneralFunctions::Pad(std::to_string(2), 3, ' ') +
                                 TGeneralFunctions::Pad(std::to_string(row), 5, ' ') +
                                 TGeneralFunctions::Pad(IdText(id), form->dbm->gf.MaxRecid, ' ') + table);
      else
        benchmark::DoNotOptimize(s->RecordIdEntry(2, row, id, table));
    }
}

void BM_RecordIdEntries(benchmark::State& state) { RecordIdEntries<false>(state); }
BENCHMARK(BM_RecordIdEntries);

void BM_RecordIdEntries_PaddedPartsJoinedAnchor(benchmark::State& state) { RecordIdEntries<true>(state); }
BENCHMARK(BM_RecordIdEntries_PaddedPartsJoinedAnchor);

}  // namespace
