/*
 * Follows member names from object to object and turns the value it ends on into text.
 */
#include "foundation/uJsonPath.h"

#include "foundation/uJson.h"

namespace qv {

std::string JsonPathValue(const qv::Json& object,
                          std::initializer_list<std::string_view> names) {
  const qv::Json* node = &object;
  for (std::string_view name : names) {
    if (!node->is_object()) return {};
    auto it = node->find(std::string(name));
    if (it == node->end()) return {};
    node = &*it;
  }
  if (node->is_string()) return node->get<std::string>();
  // A null reads like a missing member; dump would answer the text "null".
  if (node->is_null()) return {};
  return node->dump();
}

}  // namespace qv
