/*
 * Keeps one hook table, shared by the setter and the getter.
 */
#include "transactionengine/uDbCallHooks.h"

namespace qv {

namespace {

TDbCallHooks& Hooks() {
  // Built on first use, so start-up code may fill it early.
  static TDbCallHooks hooks;
  return hooks;
}

}  // namespace

const TDbCallHooks& DbCallHooks() { return Hooks(); }

void SetDbCallHooks(TDbCallHooks hooks) { Hooks() = std::move(hooks); }

}  // namespace qv
