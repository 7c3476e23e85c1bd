// A sectioned text document whose growing table is filled from an SQL
// source of 5,000 rows on the PostgreSQL test server, with a running total
// carried over its pages: PrepareDoc's own time (fill, pages, totals,
// writing) beside the query's database time the manager counted.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "database/uDBTestProject.h"
#include "expression/uDunmereEval.h"
#include "foundation/uFileUtils.h"
#include "metadata/uQvProvider.h"
#include "output/uDosObject.h"
#include "structure/uStructDef.h"
#include "testsupport/TestData.h"
#include "testsupport/TestEnv.h"
#include "transaction/uStoreData.h"
#include "transaction/uValidate.h"

namespace {

using namespace qv;
namespace fs = std::filesystem;

constexpr int kRows = 5000;

const char kTemplate[] =
    "<commands>\n<ps>\n#27 #64\n</ps>\n</commands>\n"
    "<ph>\nLEDGER {docno     }  {custname          }\nNo    Description            Price      Amount\n</ph>\n"
    "<table name=lines source=sql1>\n<th>\n------------------------------------------------\n</th>\n<td>\n"
    "{seqno} {descr               } {price   } {amount    }\n</td>\n"
    "<tf>\nCarried forward                   {#amount      }\n</tf>\n</table>\n"
    "<pf>\nPage footer\n</pf>\n";

struct Ledger {
  Ledger() {
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    project->Load("../textprint/tinv");
    project->Raw().Execute(
        "insert into tlines (seqno, docno, descr, price, amount) select n, 'T-1', 'line ' || n, n * 0.25, "
        "n * 1.5 from generate_series(10, " + std::to_string(kRows + 9) + ") as n");
    dbm = project->Manager(true, false);
    dbm->gf.IsService = true;
    dbm->gf.DoDebug.isservice = true;
    folder = fs::temp_directory_path() / ("textbench_" + std::to_string(getpid()));
    fs::create_directories(folder);
    dbm->gf.StartPath = folder.string();
    provider = std::make_unique<TQvProvider>(dbm.get());
    std::string xml;
    ReadFileText(qv::testing::TestDataDir() + "/textprint/tinv.xml", xml);
    auto doc = std::make_shared<pugi::xml_document>();
    doc->load_string(xml.c_str());
    sdef = std::make_unique<TStructDef>(provider.get(), "", "", "", doc);
    store = std::make_unique<TStoreData>(sdef.get(), sdef->Transid);
    store->SetPrimaryTableName(sdef->PrimaryTable);
    store->LoadTrans(301);
    engine = std::make_unique<TDunmereEVAL>(provider.get());
    engine->SetStoreData(store.get());
    engine->RegisterVar("docno", 'c', "T-1");
    validator = std::make_unique<TValidate>(provider.get());
    validator->BorrowParser(engine.get());
    validator->sdef = sdef.get();
    validator->SetStoreData(store.get());
    source.load_string(
        "<datasource><sql1>select seqno, descr, price, amount from tlines where docno = :docno order by seqno"
        "</sql1></datasource>");
  }
  ~Ledger() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  std::unique_ptr<qv::testing::ScratchProject> project;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
  std::unique_ptr<TStructDef> sdef;
  std::unique_ptr<TStoreData> store;
  std::unique_ptr<TDunmereEVAL> engine;
  std::unique_ptr<TValidate> validator;
  pugi::xml_document source;
  fs::path folder;
};

void BM_PrepareDocGrowingTableOf5000SqlRows(benchmark::State& state) {
  if (!qv::testing::PgServer()) {
    state.SkipWithError("PostgreSQL test server is not running; start it with scripts/test-servers");
    return;
  }
  static Ledger ledger;
  const int before = ledger.dbm->gf.dbtimetaken;
  double totalMs = 0, lines = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    TDosObject doc;
    doc.FormatLines.SetText(kTemplate);
    doc.AutoGrow = true;
    doc.LinesPerPage = "66";
    doc.StoreData = ledger.store.get();
    doc.validate = ledger.validator.get();
    doc.DSourceNode = ledger.source.document_element();
    doc.dbm = ledger.dbm.get();
    doc.formname = "ledger";
    doc.PrintMode = true;
    doc.PrepareDoc();
    totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    lines += static_cast<double>(doc.PrintString.Count());
  }
  const double dbMs = ledger.dbm->gf.dbtimetaken - before;
  state.counters["lines"] = benchmark::Counter(lines, benchmark::Counter::kAvgIterations);
  state.counters["sql_ms"] = benchmark::Counter(dbMs, benchmark::Counter::kAvgIterations);
  state.counters["own_ms"] = benchmark::Counter(totalMs - dbMs, benchmark::Counter::kAvgIterations);
  state.counters["rows_per_s"] = benchmark::Counter(kRows * static_cast<double>(state.iterations()) / (totalMs / 1000));
}
BENCHMARK(BM_PrepareDocGrowingTableOf5000SqlRows)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
