// A call's connection record made from the server's entry: as each call made
// it (a copy of the entry into a document of its own, then the entry read),
// beside the copy of the reading kept with the parse of the connections file.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <pugixml.hpp>

#include "database/uConnectionEntry.h"
#include "database/uDBManager.h"

namespace {

constexpr const char* kApps =
    "<connections><other><dbuser>other\\postgres</dbuser><db>PostgreSQL</db><version></version>"
    "<dbcon>host=127.0.0.1;port=5433;connecttimeout=2;database=other</dbcon><driver></driver><pwd>x</pwd></other>"
    "<demo><dbuser>demo\\postgres</dbuser><db>PostgreSQL</db><version></version>"
    "<dbcon>host=127.0.0.1;port=5432;connecttimeout=2;database=qvtest</dbcon><driver></driver>"
    "<pwd>Secret-Pw-42</pwd></demo></connections>";

void BM_EntryCopiedAndReadEachCall(benchmark::State& state) {
  pugi::xml_document apps;
  apps.load_string(kApps);
  const pugi::xml_node serverEntry = qv::TGeneralFunctions::FindNode(apps.document_element(), "demo");
  for (auto _ : state) {
    auto conn = std::make_unique<pugi::xml_document>();
    conn->append_copy(serverEntry);
    auto c = std::make_unique<qv::TConnection>();
    c->ConnectionName = "demo";
    qv::ReadConnectionEntry(conn->document_element(), "", *c);
    benchmark::DoNotOptimize(c->Spec.database.data());
  }
}
BENCHMARK(BM_EntryCopiedAndReadEachCall);

void BM_EntryReadingKept(benchmark::State& state) {
  pugi::xml_document apps;
  apps.load_string(kApps);
  auto entry = std::make_shared<pugi::xml_document>();
  entry->append_copy(qv::TGeneralFunctions::FindNode(apps.document_element(), "demo"));
  auto kept = std::make_shared<qv::TConnection>();
  qv::ReadConnectionEntry(entry->document_element(), "", *kept);
  for (auto _ : state) {
    std::shared_ptr<const pugi::xml_document> conn = entry;
    auto c = std::make_unique<qv::TConnection>();
    c->ConnectionName = "demo";
    qv::CopyEntryReading(*kept, *c);
    benchmark::DoNotOptimize(c->Spec.database.data());
    benchmark::DoNotOptimize(conn.get());
  }
}
BENCHMARK(BM_EntryReadingKept);

}  // namespace

