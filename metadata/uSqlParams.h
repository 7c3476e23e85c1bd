// The bound text parameter the provider's statements use for every value
// that comes from outside. Header-only; safe across threads.
#pragma once

#include <string>

#include "platform/sql/SqlTypes.h"

namespace qv {

inline qv::sql::Param TextParam(const char* name, const std::string& value) {
  return qv::sql::Param{name, qv::sql::ParamType::Text, value};
}

}  // namespace qv
