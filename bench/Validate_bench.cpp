// The validator against the PostgreSQL test server: FillAndValidate of the
// store's large fixture form (70 header fields, three grids of 10 fields with
// 100 rows each) with select fields whose queries run (a header select, a grid
// select over one query, a grid select whose query follows a value of each row) and a
// calculated grid field; and pages 1 (with its count) and 50 of a select
// field over 100,000 rows. Each beside the database time the manager counted.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "database/uDBTestProject.h"
#include "expression/uDunmereEval.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "testsupport/TestEnv.h"
#include "transaction/uStoreData.h"
#include "transaction/uValidate.h"

namespace {

using namespace qv;

constexpr int kGridRows = 100;
constexpr int kLookupRows = 40;
constexpr int kPickRows = 100000;

std::string Replace(std::string text, const std::string& what, const std::string& with) {
  const size_t at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

// The large form with four of its fields turned into selects and a calculation.
std::string BenchForm() {
  const auto file = std::filesystem::path(__FILE__).parent_path() / "../testdata/transaction/large.xml";
  std::ifstream in(file);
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
    project->Raw().Execute("analyze");
    dbm = project->Manager(true, false);
    dbm->gf.IsService = true;
    dbm->gf.DoDebug.isservice = true;
    provider = std::make_unique<TQvProvider>(dbm.get());
    auto doc = std::make_shared<pugi::xml_document>();
    doc->load_string(BenchForm().c_str());
    sdef = std::make_unique<TStructDef>(provider.get(), "", "", "", doc);
  }

  // A filled store with its engine and validator, wired as the transaction engine wires them.
  struct Transaction {
    std::unique_ptr<TStoreData> store;
    std::unique_ptr<TDunmereEVAL> engine;
    std::unique_ptr<TValidate> validate;
  };
  Transaction NewTransaction() {
    Transaction t;
    t.store = std::make_unique<TStoreData>(sdef.get(), sdef->Transid);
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

  std::unique_ptr<qv::testing::ScratchProject> project;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
  std::unique_ptr<TStructDef> sdef;
};

Bench* Fixture(benchmark::State& state) {
  if (!qv::testing::PgServer()) {
    state.SkipWithError("PostgreSQL test server is not running; start it with scripts/test-servers");
    return nullptr;
  }
  static Bench bench;
  return &bench;
}

// db_ms: the statements' time the manager counted, per iteration; own_ms the rest.
void ReportTimes(benchmark::State& state, const Bench& bench, int dbBefore, double totalMs) {
  const double db = bench.dbm->gf.dbtimetaken - dbBefore;
  const double iterations = static_cast<double>(state.iterations());
  state.counters["db_ms"] = db / iterations;
  state.counters["own_ms"] = (totalMs - db) / iterations;
}

double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

void BM_FillAndValidateLargeForm(benchmark::State& state) {
  Bench* bench = Fixture(state);
  if (!bench) return;
  const int before = bench->dbm->gf.dbtimetaken;
  double totalMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Bench::Transaction t = bench->NewTransaction();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = t.validate->FillAndValidate(true);
    totalMs += Ms(std::chrono::steady_clock::now() - start);
    if (!ok) {
      state.SkipWithError((t.validate->ErrorStr + " at " + t.validate->error_fieldname).c_str());
      break;
    }
    state.PauseTiming();
    t = Bench::Transaction();
    state.ResumeTiming();
  }
  ReportTimes(state, *bench, before, totalMs);
}
BENCHMARK(BM_FillAndValidateLargeForm)->Unit(benchmark::kMillisecond);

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
  const int before = gf.dbtimetaken;
  double totalMs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    q->close();
    q->SetSqlText("select name from bigpick order by id");
    t.validate->QueryOpen(*q, 1, "", "");
    totalMs += Ms(std::chrono::steady_clock::now() - start);
    benchmark::DoNotOptimize(q->RecordCount());
  }
  state.counters["total_rows"] = gf.pagination_totalrows;
  ReportTimes(state, *bench, before, totalMs);
}
BENCHMARK(BM_SelectFieldPage)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace
