// A report request without local properties of its own: the default
// properties handed to the session apart, against the anchor that put them
// into the request document and then copied them out of it again.
#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>

#include <pugixml.hpp>

#include "base/uJson.h"
#include "services/report/uNexoIViewRestObj.h"
#include "session/uNexoCommonObj.h"

namespace {

const char* const kPage =
    R"({"getiview":{"s":"sess1","qvpapp":"demo","name":"salesreport","sqlpagination":"true","pageno":"1",)"
    R"("pagesize":"10","params":{"reg":"%"}}})";

std::string Printed(const pugi::xml_document& doc) {
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
  return out.str();
}

// The conversion and the session's taking of the properties, as a call does both.
std::pair<std::shared_ptr<pugi::xml_document>, std::unique_ptr<pugi::xml_document>> HandedApart() {
  qv::TNexoIViewObj worker;
  worker.NexoCommonObj = std::make_unique<qv::TNexoCommonObj>();
  qv::Json request = qv::Json::parse(kPage);
  std::unique_ptr<pugi::xml_document> props;
  std::shared_ptr<pugi::xml_document> doc = worker.ConvertJSONToXML(request, &props);
  return {doc, std::move(props)};
}

// The old road: the defaults in the request, then copied out and removed.
std::pair<std::shared_ptr<pugi::xml_document>, std::unique_ptr<pugi::xml_document>> CopiedTwice() {
  qv::TNexoIViewObj worker;
  worker.NexoCommonObj = std::make_unique<qv::TNexoCommonObj>();
  qv::Json request = qv::Json::parse(kPage);
  std::shared_ptr<pugi::xml_document> doc = worker.ConvertJSONToXML(request);
  pugi::xml_node root = doc->document_element();
  pugi::xml_node node = root.child("qvprops");
  auto props = std::make_unique<pugi::xml_document>();
  props->append_copy(node);
  root.remove_child(node);
  return {doc, std::move(props)};
}

void BM_RequestPropsHandedApart(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(HandedApart());
}
BENCHMARK(BM_RequestPropsHandedApart);

void BM_RequestPropsHandedApart_CopiedTwiceAnchor(benchmark::State& state) {
  const auto now = HandedApart();
  const auto old = CopiedTwice();
  if (Printed(*now.first) != Printed(*old.first) || Printed(*now.second) != Printed(*old.second))
    state.SkipWithError("the anchor makes other documents");
  for (auto _ : state) benchmark::DoNotOptimize(CopiedTwice());
}
BENCHMARK(BM_RequestPropsHandedApart_CopiedTwiceAnchor);

}  // namespace

