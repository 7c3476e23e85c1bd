// The system's JSON value type, declared without the library's heavy header:
// include this where a header only names Json, and base/uJson.h where
// code works with it.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace qv {

template <class Key, class T, class IgnoredLess, class Allocator>
class JsonObjectMap;

// Objects keep their members in insertion order (the wire order clients
// read) and find a member by name in constant time (base/uJson.h).
using Json = nlohmann::basic_json<JsonObjectMap>;

}  // namespace qv
