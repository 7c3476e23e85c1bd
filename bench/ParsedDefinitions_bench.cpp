// A remote action's stored form definition, its row read on every call: the
// document kept by the stored bytes and shared, beside the anchor doing what
// each call did before, inflating and parsing the bytes. The bench form is
// the load script's fsord, stored compressed as the server stores it.
#include <benchmark/benchmark.h>

#include <string>

#include "foundation/uCompress.h"
#include "metadata/uDefinitionTextCache.h"
#include "metadata/uXmlText.h"
#include "services/action/uParsedDefinitions.h"
#include "testsupport/TestData.h"

namespace {

const std::string& Stored() {
  static const std::string stored =
      qv::TCompress::CompressStream(qv::testing::TestDataText("/formsvc/fsord.xml"));
  return stored;
}

// As each call did: the stored bytes inflated (kept by bytes already) and parsed.
void BM_ParsedEachCallAnchor(benchmark::State& state) {
  const std::string& stored = Stored();
  for (auto _ : state) {
    auto doc = qv::ParseXmlText(qv::DecompressedDefinition(stored));
    benchmark::DoNotOptimize(doc->document_element().child("actions"));
  }
}
BENCHMARK(BM_ParsedEachCallAnchor);

// Now: the document of the same bytes, shared.
void BM_KeptByTheStoredBytes(benchmark::State& state) {
  const std::string& stored = Stored();
  const auto parse = [&] { return qv::ParseXmlText(qv::DecompressedDefinition(stored)); };
  for (auto _ : state) {
    auto doc = qv::parsed_definitions::Of("tstructs", stored, parse);
    benchmark::DoNotOptimize(doc->document_element().child("actions"));
  }
}
BENCHMARK(BM_KeptByTheStoredBytes);

}  // namespace

