#include "services/action/uParsedDefinitions.h"

#include <mutex>
#include <unordered_map>

namespace qv::parsed_definitions {

namespace {

// One map per kind, keyed by the stored bytes themselves: a kind decides
// how its bytes are read (a form's may be compressed).
struct TKept {
  std::mutex lock;
  std::unordered_map<std::string, std::shared_ptr<const pugi::xml_document>> forms, others;
};

TKept& Kept() {
  static TKept kept;
  return kept;
}

}  // namespace

std::shared_ptr<const pugi::xml_document> Of(
    const std::string& kind, const std::string& stored,
    const std::function<std::unique_ptr<pugi::xml_document>()>& parse) {
  TKept& kept = Kept();
  auto& map = kind == "tstructs" ? kept.forms : kept.others;
  {
    std::lock_guard<std::mutex> hold(kept.lock);
    if (const auto it = map.find(stored); it != map.end()) return it->second;
  }
  std::shared_ptr<const pugi::xml_document> doc(parse());
  std::lock_guard<std::mutex> hold(kept.lock);
  // Bounded: past it the kept ones go, and the next calls parse them again.
  if (map.size() >= kMaxKept) map.clear();
  map.emplace(stored, doc);
  return doc;
}

}  // namespace qv::parsed_definitions
