// Runs a stretch of work with the role list "default" (every definition
// visible) and puts the user's own list back on every way out.
#pragma once

#include <string>

#include "foundation/uGeneralFunctions.h"

namespace qv {

class TDefaultRoles {
 public:
  explicit TDefaultRoles(TGeneralFunctions& g) : g_(g), saved_(g.userroles) { g_.userroles = "default"; }
  ~TDefaultRoles() { g_.userroles = saved_; }
  TDefaultRoles(const TDefaultRoles&) = delete;
  TDefaultRoles& operator=(const TDefaultRoles&) = delete;

 private:
  TGeneralFunctions& g_;
  std::string saved_;
};

}  // namespace qv
