/*
 * Each thread's borrowed scope pointer, stacked through the values its guards save.
 */
#include "base/uServiceScope.h"

namespace qv {

namespace {
thread_local const TServiceScope* current = nullptr;
}  // namespace

const TServiceScope* CurrentServiceScope() { return current; }

TServiceScopeGuard::TServiceScopeGuard(const TServiceScope* scope) : before_(current) { current = scope; }

// Must run on the constructing thread, innermost guard first.
TServiceScopeGuard::~TServiceScopeGuard() { current = before_; }

}  // namespace qv
