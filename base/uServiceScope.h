// The service library whose call a thread serves. One process may load
// several service libraries over one copy of the platform's code: what must
// stay each library's own (its connection pool's entries, its list of
// upgrade steps, its own file) is chosen by the scope current on the thread.
// Each thread has its own current scope; safe across threads.
#pragma once

#include <string>

namespace qv {

struct TServiceScope {
  std::string name;        // the library's service: "NexoTStruct", "NexoAction", "NexoIViewRest"
  std::string moduleFile;  // the library's file, as it was loaded
};

// The scope of the call this thread serves; null outside a service's call.
const TServiceScope* CurrentServiceScope();

// Makes a scope current on this thread for its lifetime (null: none), then
// the one before again. The scope is borrowed and must outlive the guard.
class TServiceScopeGuard {
 public:
  explicit TServiceScopeGuard(const TServiceScope* scope);
  ~TServiceScopeGuard();
  TServiceScopeGuard(const TServiceScopeGuard&) = delete;
  TServiceScopeGuard& operator=(const TServiceScopeGuard&) = delete;

 private:
  const TServiceScope* before_;
};

}  // namespace qv
