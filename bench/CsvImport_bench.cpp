// The record importer's text reader against the PostgreSQL test server: a
// file of 10,000 lines in 2,000 groups of five imported into the order form
// (a header and its item grid, one grid row per line), without and with the
// validation pass. Reported per group: the importer's own time beside the
// database time the manager counted for its statements.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "bench/PgBench.h"
#include "database/uDBTestProject.h"
#include "foundation/uFileUtils.h"
#include "import/uImport.h"
#include "metadata/uQvProvider.h"
#include "testsupport/TestData.h"
#include "testsupport/TestEnv.h"

namespace {

using namespace qv;

// Sizes the file, is the count that every import must report as saved, and divides the times into
// per-group figures.
constexpr int kGroups = 2000;
constexpr int kLinesPerGroup = 5;

struct OrderImport {
  OrderImport() {
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    project->Load("../posting/posting");
    project->Load("../dbcall/dbcall");
    dbm = qv::bench::ServiceManager(*project);
    folder = std::filesystem::temp_directory_path() / ("qvcsvbench" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // Import passes the bare name orders.csv, while the file is written into this folder. The
    // slash is added because the joined path ends without one.
    dbm->gf.StartPath = folder.string() + "/";
    provider = std::make_unique<TQvProvider>(dbm.get());
    Publish("ord", "dbcall/ord.xml");
    Publish("dlv", "posting/dlv.xml");
    Publish("dlvlog", "posting/dlvlog.xml");
    Publish("acc", "posting/acc.xml");
    std::string text = "docno,custcode,orddate,remark,total,item,qty,amount\n";
    for (int g = 1; g <= kGroups; ++g)
      for (int l = 1; l <= kLinesPerGroup; ++l)
        text += "B" + std::to_string(g) + ",C1,01/02/2024,bench order,50,item " + std::to_string(l) +
                "," + std::to_string(l) + ",10\n";
    WriteFileAtomically(JoinPath(folder.string(), "orders.csv"), text);
  }
  ~OrderImport() {
    // The error_code overload reports a failed removal without throwing, since an exception
    // leaving a destructor would end the process.
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  void Publish(const std::string& name, const std::string& file) {
    pugi::xml_document doc;
    doc.load_string(qv::testing::TestDataText("/" + file).c_str());
    provider->SetStructure("tstructs", name, name, doc, false);
  }
  // Every import brings the same docnos, B1 to B2000, so the rows of an earlier run are deleted
  // before the next one.
  void Empty() {
    project->Raw().Execute("delete from ORDITEMS");
    project->Raw().Execute("delete from ORDHDR");
  }
  // One import of the file; the number of groups saved.
  int Import(bool validateFirst) {
    // A new importer for each call starts with its own column list, so the mappings added below do
    // not pile up across runs.
    TImport importer(provider.get());
    importer.ValidateBeforeImpFlag = validateFirst;
    // Pairs each form field with a column by position, counted from 1, so this list must follow
    // the order of the header line written in the constructor.
    for (const char* e : {"docno=col_1", "custcode=col_2", "orddate=col_3", "remark=col_4",
                          "total=col_5", "item=col_6", "qty=col_7", "amount=col_8"})
      importer.CSFList.Add(e);
    importer.ReadFromCSV("orders.csv", "ord", "docno", "", "hline");
    return importer.sucLine;
  }

  // Members are destroyed in reverse order: the provider goes before the manager it points to, and
  // the manager before its project.
  std::unique_ptr<qv::testing::ScratchProject> project;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
  std::filesystem::path folder;
};

using qv::bench::Ms;

void BM_CsvImportOrders(benchmark::State& state) {
  OrderImport* f = qv::bench::PgFixture<OrderImport>(state);
  if (!f) return;
  const bool validateFirst = state.range(0) != 0;
  double totalMs = 0, dbMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f->Empty();
    // The counter is a running total, so it is read after the deletes and only what the import
    // adds is counted.
    const int dbBefore = f->dbm->gf.dbtimetaken;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    int saved = 0;
    try {
      saved = f->Import(validateFirst);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      break;
    }
    totalMs += Ms(std::chrono::steady_clock::now() - start);
    dbMs += f->dbm->gf.dbtimetaken - dbBefore;
    // An import that loses groups without throwing would otherwise pass as a faster one.
    if (saved != kGroups) {
      state.SkipWithError("not every group was saved");
      break;
    }
  }
  // With one iteration of 4000 ms, 3000 of them in the database, the 2000 groups give group_ms 2,
  // db_ms 1.5 and own_ms 0.5.
  const double groups = static_cast<double>(state.iterations()) * kGroups;
  state.counters["group_ms"] = totalMs / groups;
  state.counters["own_ms"] = (totalMs - dbMs) / groups;
  state.counters["db_ms"] = dbMs / groups;
}
BENCHMARK(BM_CsvImportOrders)->ArgName("validate")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
