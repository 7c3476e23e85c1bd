// The bound text parameter the provider's statements use for every value
// that comes from outside. Header-only; safe across threads.
#pragma once

#include <string>
#include <utility>

#include "platform/sql/SqlTypes.h"

namespace qv {

inline qv::sql::Param TextParam(const char* name, const std::string& value) {
  return qv::sql::Param{name, qv::sql::ParamType::Text, value};
}
// A value made for the parameter is moved into it, not copied.
inline qv::sql::Param TextParam(const char* name, std::string&& value) {
  return qv::sql::Param{name, qv::sql::ParamType::Text, std::move(value)};
}

// The parameters moved into their list: a list written as {a, b} copies
// each one out of its braces.
template <class... P>
qv::sql::Params MovedParams(P&&... params) {
  qv::sql::Params list;
  list.reserve(sizeof...(params));
  (list.push_back(std::forward<P>(params)), ...);
  return list;
}

}  // namespace qv
