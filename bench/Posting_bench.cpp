// Save-time posting against the PostgreSQL test server: the sales invoice of
// testdata/posting saved with 500 item rows for 20 customers, whose
// master-detail maps (Add, Highest and Inc on the customer master) post them
// into the 20 master rows, and whose grid generation map posts the 50 rows
// marked for sending as 50 delivery transactions. Each run stores the invoice,
// then posts and is rolled back; the posting alone is timed (queueing, the
// generation map, the master updates), beside the database time the manager
// counted in it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "bench/PgBench.h"
#include "database/uDBManager.h"
#include "database/uDBTestProject.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "testsupport/TestData.h"
#include "testsupport/TestEnv.h"
#include "transaction/uMDMap.h"
#include "transactionengine/uProvideLink.h"
#include "transaction/uStoreData.h"

namespace {

using namespace qv;

constexpr int kRows = 500;
constexpr int kMasters = 20;
constexpr int kSent = 50;

std::string Fixture(const std::string& file) {
  std::ifstream in(qv::testing::TestDataDir() + "/posting/" + file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// `xml` without the element that starts with `open` and ends with `close`.
std::string Without(std::string xml, const std::string& open, const std::string& close) {
  const size_t from = xml.find(open);
  if (from != std::string::npos) xml.erase(from, xml.find(close, from) + close.size() - from);
  return xml;
}

std::string Code(int i) { return "C" + std::to_string(100 + i % kMasters); }

struct Bench {
  Bench() {
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    project->Load("../posting/posting");
    for (int i = 0; i < kMasters; ++i)
      project->Raw().Execute("insert into custmast (custmastid, custcode, balance, paidout, invcount) values (" +
                             std::to_string(i + 1) + ", '" + Code(i) + "', 0, 0, 0)");
    dbm = qv::bench::ServiceManager(*project);
    provider = std::make_unique<TQvProvider>(dbm.get());
    // The deliveries without their own log map: 50 targets in all.
    pugi::xml_document dlv;
    dlv.load_string(Without(Fixture("dlv.xml"), "<tolog", "</tolog>").c_str());
    provider->SetStructure("tstructs", "dlv", "dlv", dlv, false);
    auto doc = std::make_shared<pugi::xml_document>();
    doc->load_string(Fixture("sinv.xml").c_str());
    sinv = std::make_unique<TStructDef>(provider.get(), "", "", "", doc);
    // The posters, made once per form engine as the transaction engine makes them.
    md = std::make_unique<TMDMap>();
    md->LoadDef(sinv.get());
    link = std::make_unique<TProvideLink>(sinv.get());
    link->WorkFlow = "approve";
    link->ShowSubForm = ",,";
    std::set<std::string> loaded;
    for (const auto& rec : link->StoreDataList) {
      if (loaded.insert(rec->TargetTransId).second) md->LoadDef(rec->Struct.get());
      rec->StoreData->MDMap = md.get();
    }
  }

  // A new invoice with its rows, stored (not yet posted) in an open transaction.
  std::unique_ptr<TStoreData> StoredInvoice() {
    auto s = std::make_unique<TStoreData>(sinv.get(), sinv->Transid);
    s->UserName = "admin";
    s->SetPrimaryTableName(sinv->PrimaryTable);
    s->SubmitValue("docno", 1, "INV-B", "", 0, 0, 0);
    for (int r = 1; r <= kRows; ++r) {
      s->SubmitValue("custcode", r, Code(r), "", 0, 0, 0);
      s->SubmitValue("amount", r, std::to_string(r % 97) + ".25", "", 0, 0, 0);
      s->SubmitValue("active", r, "t", "", 0, 0, 0);
      s->SubmitValue("item", r, "item " + std::to_string(r), "", 0, 0, 0);
      s->SubmitValue("sendflag", r, r <= kSent ? "t" : "f", "", 0, 0, 0);
      // A client sends every field of a row, the empty ones too.
      for (const char* empty : {"branch", "customer", "acct", "itemdate"})
        s->SubmitValue(empty, r, "", "", 0, 0, 0);
    }
    dbm->StartTransaction("proj");
    s->StoreTrans();  // no poster wired yet: the queueing is timed below
    return s;
  }

  std::unique_ptr<qv::testing::ScratchProject> project;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
  std::unique_ptr<TStructDef> sinv;
  std::unique_ptr<TMDMap> md;
  std::unique_ptr<TProvideLink> link;
};

Bench* Instance(benchmark::State& state) { return qv::bench::PgFixture<Bench>(state); }

using qv::bench::Ms;

// Posts the stored invoice: `master` queues and writes the master updates,
// `generation` posts the generation maps.
void Run(benchmark::State& state, bool master, bool generation) {
  Bench* bench = Instance(state);
  if (!bench) return;
  TGeneralFunctions& gf = bench->dbm->gf;
  double totalMs = 0, dbMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<TStoreData> s = bench->StoredInvoice();
    TStoreData* store = s.get();
    bench->md->GetFieldData = [store](const std::string& n, int r, pFieldData d) { store->GetFieldData(n, r, d); };
    bench->md->GetRowCount = [store](int frame) { return store->GetRowCount(frame); };
    bench->link->ParentStoreData = store;
    gf.TransCheckCount = 1;
    const int dbBefore = gf.dbtimetaken;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    try {
      if (master) bench->md->Submit("sinv", false);
      if (generation) bench->link->SaveLinkTrans(store->LastSavedRecordId);
      if (master || generation) bench->md->DoUpdate();
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
    }
    totalMs += Ms(std::chrono::steady_clock::now() - start);
    dbMs += gf.dbtimetaken - dbBefore;
    state.PauseTiming();
    bench->md->ClearDataList();
    bench->dbm->RollBack("proj");
    gf.TransCheckCount = 0;
    state.ResumeTiming();
    if (state.error_occurred()) break;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["db_ms"] = dbMs / n;
  state.counters["own_ms"] = (totalMs - dbMs) / n;
}

void BM_MasterDetailPosting500RowsInto20Masters(benchmark::State& state) { Run(state, true, false); }
BENCHMARK(BM_MasterDetailPosting500RowsInto20Masters)->Unit(benchmark::kMillisecond);

void BM_GridGenerationMap50Targets(benchmark::State& state) { Run(state, false, true); }
BENCHMARK(BM_GridGenerationMap50Targets)->Unit(benchmark::kMillisecond);

void BM_SavePostingBoth(benchmark::State& state) { Run(state, true, true); }
BENCHMARK(BM_SavePostingBoth)->Unit(benchmark::kMillisecond);

}  // namespace
