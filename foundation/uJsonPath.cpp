#include "foundation/uJsonPath.h"

#include <nlohmann/json.hpp>

namespace qv {

std::string JsonPathValue(const nlohmann::ordered_json& object,
                          std::initializer_list<std::string_view> names) {
  const nlohmann::ordered_json* node = &object;
  for (std::string_view name : names) {
    if (!node->is_object()) return {};
    auto it = node->find(std::string(name));
    if (it == node->end()) return {};
    node = &*it;
  }
  if (node->is_string()) return node->get<std::string>();
  if (node->is_null()) return {};
  return node->dump();
}

}  // namespace qv
