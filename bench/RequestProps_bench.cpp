// A report request without local properties of its own: the default
// properties handed to the session apart and shared, against the anchor that
// put them into the request document and then copied them out of it again,
// and the one that handed a copy of their own apart; and the
// request taken and converted where it stands (it holds no documents to take
// out, and no control byte), against the anchor that copied it first, made
// a document to collect its documents in and looked for control bytes
// member by member; and the conversion beside the names' locale checks and
// lowering it did besides.
#include <benchmark/benchmark.h>

#include <cctype>
#include <memory>
#include <sstream>
#include <string>

#include <pugixml.hpp>

#include "base/uJson.h"
#include "base/uStrUtils.h"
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

using Props = std::shared_ptr<const pugi::xml_document>;

// The conversion and the session's taking of the properties, as a call does both.
std::pair<std::shared_ptr<pugi::xml_document>, Props> HandedApart() {
  qv::TNexoIViewObj worker;
  worker.NexoCommonObj = std::make_unique<qv::TNexoCommonObj>();
  qv::Json request = qv::Json::parse(kPage);
  Props props;
  std::shared_ptr<pugi::xml_document> doc = worker.ConvertJSONToXML(request, &props);
  return {doc, std::move(props)};
}

// The road before the defaults were shared: handed apart as a copy of their own.
std::pair<std::shared_ptr<pugi::xml_document>, Props> CopiedApart() {
  auto [doc, shared] = HandedApart();
  auto props = std::make_shared<pugi::xml_document>();
  props->append_copy(shared->document_element());
  return {doc, std::move(props)};
}

// The old road: the defaults in the request, then copied out and removed.
std::pair<std::shared_ptr<pugi::xml_document>, Props> CopiedTwice() {
  qv::TNexoIViewObj worker;
  worker.NexoCommonObj = std::make_unique<qv::TNexoCommonObj>();
  qv::Json request = qv::Json::parse(kPage);
  std::shared_ptr<pugi::xml_document> doc = worker.ConvertJSONToXML(request);
  pugi::xml_node root = doc->document_element();
  pugi::xml_node node = root.child("qvprops");
  auto props = std::make_shared<pugi::xml_document>();
  props->append_copy(node);
  root.remove_child(node);
  return {doc, std::move(props)};
}

void BM_RequestPropsHandedApart(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(HandedApart());
}
BENCHMARK(BM_RequestPropsHandedApart);

// An anchor's road, checked to make the documents the call makes.
template <class Road>
void PropsAnchor(benchmark::State& state, Road road) {
  const auto now = HandedApart();
  const auto old = road();
  if (Printed(*now.first) != Printed(*old.first) || Printed(*now.second) != Printed(*old.second))
    state.SkipWithError("the anchor makes other documents");
  for (auto _ : state) benchmark::DoNotOptimize(road());
}

void BM_RequestPropsHandedApart_CopiedTwiceAnchor(benchmark::State& state) { PropsAnchor(state, CopiedTwice); }
BENCHMARK(BM_RequestPropsHandedApart_CopiedTwiceAnchor);

void BM_RequestPropsHandedApart_CopiedApartAnchor(benchmark::State& state) { PropsAnchor(state, CopiedApart); }
BENCHMARK(BM_RequestPropsHandedApart_CopiedApartAnchor);

// The call's taking of its request: the control-byte check, then the conversion.
std::shared_ptr<pugi::xml_document> TakenInPlace(const qv::Json& request) {
  qv::TNexoIViewObj worker;
  worker.NexoCommonObj = std::make_unique<qv::TNexoCommonObj>();
  if (!qv::TNexoIViewObj::NameWithControlByte(request, "getiview").empty()) return nullptr;
  Props props;
  return worker.ConvertRequest(request, nullptr, &props);
}

// The old road: the request copied, each naming member looked up for a
// control byte, a document made for the documents the request might hold.
std::shared_ptr<pugi::xml_document> TakenAsACopy(const qv::Json& request) {
  static const std::string kNames[] = {"name",  "qvpapp",   "project",      "s",         "username",
                                       "scol",  "sorder",   "fcolnm",       "fcolopr",   "language",
                                       "trace", "purpose",  "custviewname", "depparams", "sqlpagination"};
  qv::TNexoIViewObj worker;
  worker.NexoCommonObj = std::make_unique<qv::TNexoCommonObj>();
  qv::Json copy = request;
  const qv::Json& call = *copy.find("getiview");
  for (const std::string& name : kNames) {
    auto it = call.find(name);
    if (it == call.end() || !it->is_string()) continue;
    for (unsigned char c : it->get_ref<const std::string&>())
      if (c < 0x20 || c == 0x7f) return nullptr;
  }
  pugi::xml_document collect;
  benchmark::DoNotOptimize(collect.append_child("root"));
  Props props;
  return worker.ConvertJSONToXML(copy, &props);
}

void BM_RequestTakenInPlace(benchmark::State& state) {
  const qv::Json request = qv::Json::parse(kPage);
  for (auto _ : state) benchmark::DoNotOptimize(TakenInPlace(request));
}
BENCHMARK(BM_RequestTakenInPlace);

void BM_RequestTakenInPlace_CopiedAnchor(benchmark::State& state) {
  const qv::Json request = qv::Json::parse(kPage);
  const auto now = TakenInPlace(request);
  const auto old = TakenAsACopy(request);
  if (!now || !old || Printed(*now) != Printed(*old)) state.SkipWithError("the anchor makes another document");
  for (auto _ : state) benchmark::DoNotOptimize(TakenAsACopy(request));
}
BENCHMARK(BM_RequestTakenInPlace_CopiedAnchor);

// The conversion alone; the anchor adds what it did besides before: each
// element and attribute name checked through the locale's character
// classes, and each member's name lowered for the login members' test.
std::shared_ptr<pugi::xml_document> Converted(const qv::Json& request) {
  qv::TNexoIViewObj worker;
  worker.NexoCommonObj = std::make_unique<qv::TNexoCommonObj>();
  Props props;
  return worker.ConvertRequest(request, nullptr, &props);
}

bool LocaleName(const std::string& name) {
  bool ok = !name.empty();
  for (size_t i = 0; ok && i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    ok = std::isalpha(c) || c == '_' || c >= 0x80 || (i > 0 && (std::isdigit(c) || c == '-' || c == '.'));
  }
  return ok;
}

void BM_RequestConverted(benchmark::State& state) {
  const qv::Json request = qv::Json::parse(kPage);
  for (auto _ : state) benchmark::DoNotOptimize(Converted(request));
}
BENCHMARK(BM_RequestConverted);

void BM_RequestConverted_LocaleNamesAnchor(benchmark::State& state) {
  const qv::Json request = qv::Json::parse(kPage);
  const qv::Json& op = request.begin().value();
  for (auto _ : state) {
    benchmark::DoNotOptimize(Converted(request));
    // Each name checked twice (attribute and element), the parameters' once.
    for (auto it = op.begin(); it != op.end(); ++it) {
      benchmark::DoNotOptimize(LocaleName(it.key()) && LocaleName(it.key()));
      benchmark::DoNotOptimize(qv::LowerCase(it.key()));
      if (it.value().is_object())
        for (auto m = it.value().begin(); m != it.value().end(); ++m) benchmark::DoNotOptimize(LocaleName(m.key()));
    }
  }
}
BENCHMARK(BM_RequestConverted_LocaleNamesAnchor);

}  // namespace

