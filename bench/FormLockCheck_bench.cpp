// The save's check under the form's lock that the stored definition is the
// one the form was built from, against the PostgreSQL test server: the
// anchor reads the committed parts whole and hashes them (as the check did),
// the check now reads the database's digest of each part and compares them
// with the digests read with the build. Each iteration is one transaction:
// begin, the shared lock, the check, commit. Arguments: the definition's
// bytes (one part up to 30000, then more parts).
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <random>
#include <sstream>

#include "bench/PgBench.h"
#include "database/uDBTestProject.h"
#include "database/uFormLock.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "testsupport/TestData.h"
#include "transaction/uStoreData.h"

namespace {

using namespace qv;

struct LockedForm {
  LockedForm() {
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    project->Load("../transaction/sorder");
    dbm = qv::bench::ServiceManager(*project);
    provider = std::make_unique<TQvProvider>(dbm.get());
    auto doc = std::make_shared<pugi::xml_document>();
    doc->load_string(qv::testing::TestDataText("/transaction/sorder.xml").c_str());
    sdef = std::make_unique<TStructDef>(provider.get(), "", "", "", doc);
  }
  // Stores `size` bytes as the form's definition in parts of 30000 and reads
  // them as a build does.
  void StoreDefinition(size_t size) {
    if (size == stored) return;
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    project->Raw().Execute("delete from tstructs where name = 'sorder'");
    for (size_t at = 0, part = 1; at < size; at += 30000, ++part)
      project->Raw().Execute("insert into tstructs (name, props, blobno) values ('sorder', :p, :n)",
                             {{"p", qv::sql::ParamType::Blob, bytes.substr(at, 30000)},
                              {"n", qv::sql::ParamType::Number, std::to_string(part)}});
    provider->ReadStoredDefinition("tstructs", "sorder", "");
    store = std::make_unique<TStoreData>(sdef.get(), sdef->Transid);
    stored = size;
  }

  std::unique_ptr<qv::testing::ScratchProject> project;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
  std::unique_ptr<TStructDef> sdef;
  std::unique_ptr<TStoreData> store;
  size_t stored = 0;
};

LockedForm* Fixture(benchmark::State& state) { return qv::bench::PgFixture<LockedForm>(state); }

// Anchor: the lock, then the committed parts read whole and hashed.
void BM_FormLockCheck_ReadAndHashAnchor(benchmark::State& state) {
  LockedForm* f = Fixture(state);
  if (!f) return;
  f->StoreDefinition(static_cast<size_t>(state.range(0)));
  const size_t built = std::hash<std::string>{}(*f->provider->StoredFormBytes("sorder"));
  for (auto _ : state) {
    f->dbm->StartTransaction("proj");
    LockForm(*f->dbm, "sorder", TFormLockMode::Shared);
    std::ostringstream stream;
    f->dbm->ReadMemo("props", "tstructs", "lower(name)= :name ", stream,
                     {{"name", qv::sql::ParamType::Text, "sorder"}});
    if (std::hash<std::string>{}(stream.str()) != built) state.SkipWithError("the definition changed");
    f->dbm->Commit("proj");
  }
}
BENCHMARK(BM_FormLockCheck_ReadAndHashAnchor)->Arg(3400)->Arg(70000)->Unit(benchmark::kMicrosecond);

// Now: TakeFormLock, which compares the parts' digests.
void BM_FormLockCheck_Digests(benchmark::State& state) {
  LockedForm* f = Fixture(state);
  if (!f) return;
  f->StoreDefinition(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    f->dbm->StartTransaction("proj");
    f->store->TakeFormLock();
    f->dbm->Commit("proj");
  }
}
BENCHMARK(BM_FormLockCheck_Digests)->Arg(3400)->Arg(70000)->Unit(benchmark::kMicrosecond);

}  // namespace

