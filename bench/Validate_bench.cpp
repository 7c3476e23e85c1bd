// The validator against the PostgreSQL test server: FillAndValidate of the
// store's large fixture form (70 header fields, three grids of 10 fields with
// 100 rows each) with select fields whose queries run (a header select, a grid
// select over one query, a grid select whose query follows a value of each row) and a
// calculated grid field; pages 1 (with its count) and 50 of a select
// field over 100,000 rows; the web client's form load of the same form
// through PrepareField, LoadDropDown and EvalExpression with FastDataFlag off
// and on; and a keyed SQL fill of 1,000 result rows into a grid of 1,000
// rows. Each beside the database time the manager counted.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "bench/PgBench.h"
#include "database/uDBTestProject.h"
#include "expression/uDunmereEval.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "testsupport/TestData.h"
#include "testsupport/TestEnv.h"
#include "transactionengine/uFillStruct.h"
#include "transaction/uStoreData.h"
#include "transactionengine/uValidate.h"

namespace {

using namespace qv;

constexpr int kGridRows = 100;
constexpr int kLookupRows = 40;
constexpr int kPickRows = 100000;
constexpr int kFillRows = 1000;

std::string Replace(std::string text, const std::string& what, const std::string& with) {
  const size_t at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

// The large form with four of its fields turned into selects and a calculation.
std::string BenchForm() {
  std::ifstream in(qv::testing::TestDataDir() + "/transaction/large.xml");
  std::stringstream text;
  text << in.rdbuf();
  std::string xml = text.str();
  const std::string accept = "<a6>accept</a6><a7/>";
  auto select = [](const std::string& sql) {
    return "<a6>select</a6><a7><a26 scol=\"0\">name</a26><a22>" + sql + "</a22></a7>";
  };
  const std::string lookup = "select name from benchlookup order by name";
  xml = Replace(xml, "<a1>h04</a1><a2>h04</a2><a3>Character</a3><a4>20</a4><a5>0</a5>" + accept,
                "<a1>h04</a1><a2>h04</a2><a3>Character</a3><a4>20</a4><a5>0</a5>" + select(lookup));
  xml = Replace(xml, "<a1>g1f04</a1><a2>g1f04</a2><a3>Character</a3><a4>20</a4><a5>0</a5>" + accept,
                "<a1>g1f04</a1><a2>g1f04</a2><a3>Character</a3><a4>20</a4><a5>0</a5>" + select(lookup));
  xml = Replace(xml, "<a1>g2f04</a1><a2>g2f04</a2><a3>Character</a3><a4>20</a4><a5>0</a5>" + accept,
                "<a1>g2f04</a1><a2>g2f04</a2><a3>Character</a3><a4>20</a4><a5>0</a5>" +
                    select("select name from benchlookup where code = 'c{g2f03}' order by name"));
  xml = Replace(xml, "<a1>g3f05</a1><a2>g3f05</a2><a3>Numeric</a3><a4>20</a4><a5>2</a5>" + accept,
                "<a1>g3f05</a1><a2>g3f05</a2><a3>Numeric</a3><a4>20</a4><a5>2</a5><a6>calculate</a6><a7/>"
                "<a13>g3f01 * 2</a13>");
  return xml;
}

struct Bench {
  Bench() {
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    project->Load("../transaction/large");
    project->Raw().Execute("create table benchlookup (code varchar(20), name varchar(20))");
    project->Raw().Execute(
        "insert into benchlookup select 'c' || i, 'name ' || i from generate_series(1, " +
        std::to_string(kLookupRows) + ") i");
    project->Raw().Execute("create table bigpick (id numeric(10) primary key, name varchar(30))");
    project->Raw().Execute("insert into bigpick select i, 'pick ' || i from generate_series(1, " +
                           std::to_string(kPickRows) + ") i");
    project->Raw().Execute("create table benchfill (g1f08 varchar(40), g1f01 numeric(14,2), g1f03 numeric(10))");
    project->Raw().Execute("insert into benchfill select 'k' || i, i * 1.5, i from generate_series(1, " +
                           std::to_string(kFillRows) + ") i");
    project->Raw().Execute("analyze");
    dbm = project->Manager(true, false);
    dbm->gf.IsService = true;
    dbm->gf.DoDebug.isservice = true;
    provider = std::make_unique<TQvProvider>(dbm.get());
    auto doc = std::make_shared<pugi::xml_document>();
    doc->load_string(BenchForm().c_str());
    sdef = std::make_unique<TStructDef>(provider.get(), "", "", "", doc);
    // g2f04's list follows g2f03 of its own row: it is computed row by row.
    sdef->GetField("g2f04")->HasGridParents = true;
  }

  // A filled store with its engine and validator, wired as the transaction engine wires them.
  struct Transaction {
    std::unique_ptr<TStoreData> store;
    std::unique_ptr<TDunmereEVAL> engine;
    std::unique_ptr<TValidate> validate;
  };
  Transaction Wired() {
    Transaction t;
    t.store = std::make_unique<TStoreData>(sdef.get(), sdef->Transid);
    // The definition is shared between iterations: its value index starts
    // empty, as a new call's does.
    t.store->ClearFieldIndexes();
    t.store->UserName = "admin";
    t.store->SetPrimaryTableName(sdef->PrimaryTable);
    t.engine = std::make_unique<TDunmereEVAL>(provider.get());
    t.engine->SetStoreData(t.store.get());
    for (const auto& f : sdef->flds) {
      if (f->DataType == "n") t.engine->RegisterVar(f->FieldName, 'n', "0");
      if (!f->cexp.empty() && f->Exprn == -1) f->Exprn = t.engine->Prepare(f->cexp);
    }
    t.validate = std::make_unique<TValidate>(provider.get());
    t.validate->BorrowParser(t.engine.get());
    t.validate->SetStoreData(t.store.get());
    t.validate->sdef = sdef.get();
    return t;
  }
  Transaction NewTransaction() {
    Transaction t = Wired();
    for (const auto& f : sdef->flds) {
      for (int row = 1; row <= (f->AsGrid ? kGridRows : 1); ++row) {
        std::string value = f->DataType == "d" ? "15/06/2024"
                            : f->DataType == "c" ? "text of " + f->FieldName
                            : f->Dec             ? "12345.67"
                                                 : "42";
        if (f->FieldName == "h04" || f->FieldName == "g1f04" || f->FieldName == "g2f04")
          value = "name " + std::to_string(1 + row % kLookupRows);
        if (f->FieldName == "g2f03") value = std::to_string(1 + row % kLookupRows);
        t.store->SubmitValue(f->FieldName, row, value, "", 0, 0, 0);
      }
    }
    return t;
  }
  // An existing record whose first grid holds kFillRows rows keyed k1, k2, ...
  Transaction FillTransaction() {
    Transaction t = Wired();
    for (const auto& f : sdef->flds) {
      if (f->FrameNo != 2) continue;
      for (int row = 1; row <= kFillRows; ++row) {
        const std::string value = f->FieldName == "g1f08" ? "k" + std::to_string(row)
                                  : f->DataType == "d"     ? "15/06/2024"
                                  : f->DataType == "n"     ? "1"
                                                           : "name 1";
        t.store->SubmitValue(f->FieldName, row, value, "", 0, 0, 0);
      }
    }
    return t;
  }
  // Every drop-down closed, as a new call finds them.
  void CloseLists() {
    for (const auto& f : sdef->flds)
      if (f->QSelect) f->QSelect->close();
  }

  std::unique_ptr<qv::testing::ScratchProject> project;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
  std::unique_ptr<TStructDef> sdef;
};

Bench* Fixture(benchmark::State& state) { return qv::bench::PgFixture<Bench>(state); }

using qv::bench::Ms;

// The wall time and the statements' time the manager counted, both summed
// over the timed parts only (a transaction built while the timer is paused
// runs statements too).
struct Timing {
  explicit Timing(const Bench& b) : bench(b) {}
  void Start() {
    db = bench.dbm->gf.dbtimetaken;
    start = std::chrono::steady_clock::now();
  }
  void Stop() {
    totalMs += Ms(std::chrono::steady_clock::now() - start);
    dbMs += bench.dbm->gf.dbtimetaken - db;
  }
  // db_ms: the statements' time per iteration; own_ms the rest.
  void Report(benchmark::State& state) const {
    const double iterations = static_cast<double>(state.iterations());
    state.counters["db_ms"] = dbMs / iterations;
    state.counters["own_ms"] = (totalMs - dbMs) / iterations;
  }
  const Bench& bench;
  std::chrono::steady_clock::time_point start;
  int db = 0;
  double totalMs = 0, dbMs = 0;
};

// Arg 1, the anchor: every value stored once more after the walk, as the
// exit of each field stored it again before.
void BM_FillAndValidateLargeForm(benchmark::State& state) {
  Bench* bench = Fixture(state);
  if (!bench) return;
  const bool storedAgain = state.range(0) == 1;
  Timing timing(*bench);
  for (auto _ : state) {
    state.PauseTiming();
    Bench::Transaction t = bench->NewTransaction();
    state.ResumeTiming();
    timing.Start();
    const bool ok = t.validate->FillAndValidate(true);
    if (storedAgain)
      for (size_t i = 0; i < t.store->FieldList.size(); ++i) {
        const TFieldRec& r = *t.store->FieldList[i];
        t.store->SubmitValue(r.fld, r.FieldName, r.RowNo, r.Value, "", r.IdValue, 0, 0);
      }
    timing.Stop();
    if (!ok) {
      state.SkipWithError((t.validate->ErrorStr + " at " + t.validate->error_fieldname).c_str());
      break;
    }
    state.PauseTiming();
    t = Bench::Transaction();
    state.ResumeTiming();
  }
  timing.Report(state);
}
BENCHMARK(BM_FillAndValidateLargeForm)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One page of a select field's query, paged and counted in the database.
void BM_SelectFieldPage(benchmark::State& state) {
  Bench* bench = Fixture(state);
  if (!bench) return;
  TGeneralFunctions& gf = bench->dbm->gf;
  Bench::Transaction t = bench->NewTransaction();
  gf.pagination_pagesize = 50;
  gf.pagination_pageno = static_cast<int32_t>(state.range(0));
  gf.DisplayTotRows = true;
  std::unique_ptr<TXDS> q = bench->dbm->GetXDS();
  Timing timing(*bench);
  for (auto _ : state) {
    timing.Start();
    q->close();
    q->SetSqlText("select name from bigpick order by id");
    t.validate->QueryOpen(*q, 1, "", "");
    timing.Stop();
    benchmark::DoNotOptimize(q->RecordCount());
  }
  state.counters["total_rows"] = gf.pagination_totalrows;
  timing.Report(state);
}
BENCHMARK(BM_SelectFieldPage)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond);

// The web client's form load: every header field prepared for row 1, the
// grids' drop-downs loaded and their expressions evaluated row by row
// (g1f04's list once, g2f04's, which follows g2f03, in every row). Arg:
// FastDataFlag.
void BM_FormLoadPrepareFields(benchmark::State& state) {
  Bench* bench = Fixture(state);
  if (!bench) return;
  TGeneralFunctions& gf = bench->dbm->gf;
  gf.pagination_pageno = 0;
  gf.pagination_pagesize = 0;
  gf.DisplayTotRows = false;
  Timing timing(*bench);
  for (auto _ : state) {
    state.PauseTiming();
    bench->CloseLists();
    Bench::Transaction t = bench->NewTransaction();
    TValidate& v = *t.validate;
    v.FastDataFlag = state.range(0) != 0;
    state.ResumeTiming();
    timing.Start();
    for (const auto& frame : bench->sdef->frames) {
      std::vector<pFld> fields;
      for (const auto& fp : bench->sdef->flds)
        if (fp->FrameNo == frame->FrameNo) fields.push_back(fp.get());
      if (!frame->AsGrid) {
        for (const pFld f : fields) benchmark::DoNotOptimize(v.PrepareField(f, 1));
        continue;
      }
      // Row by row, each row's values registered first, as a frame writer does.
      for (int row = 1; row <= kGridRows; ++row) {
        v.RegRow(frame->FrameNo, row);
        for (const pFld f : fields) {
          const bool dropDown = f->ModeofEntry == "select" && !f->FromList && !f->txtSelection;
          if (!dropDown && f->Exprn == -1) continue;
          TFieldRec* rec = t.store->GetFieldRec(f, row);
          benchmark::DoNotOptimize(dropDown ? v.LoadDropDown(f, rec) : v.EvalExpression(f, rec));
        }
      }
    }
    timing.Stop();
    state.PauseTiming();
    t = Bench::Transaction();
    state.ResumeTiming();
  }
  timing.Report(state);
}
BENCHMARK(BM_FormLoadPrepareFields)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A keyed SQL fill of kFillRows result rows into a grid of as many rows: every
// row found by its key, three columns assigned, the other fields refreshed.
void BM_KeyedSqlFill(benchmark::State& state) {
  Bench* bench = Fixture(state);
  if (!bench) return;
  TGeneralFunctions& gf = bench->dbm->gf;
  gf.pagination_pageno = 0;
  gf.pagination_pagesize = 0;
  Bench::Transaction t = bench->FillTransaction();
  const std::string fragment =
      "<fill><d><sql>select g1f08, g1f01, g1f03 from benchfill order by g1f08</sql><key>g1f08</key></d></fill>";
  Timing timing(*bench);
  for (auto _ : state) {
    timing.Start();
    const std::string frames =
        RunFillFragment(bench->provider.get(), t.validate.get(), t.store.get(), false, fragment);
    timing.Stop();
    if (frames != "dc2" || t.store->GetRowCount(2) != kFillRows) {
      state.SkipWithError("the fill did not keep its rows");
      break;
    }
  }
  timing.Report(state);
}
BENCHMARK(BM_KeyedSqlFill)->Unit(benchmark::kMillisecond);

}  // namespace
