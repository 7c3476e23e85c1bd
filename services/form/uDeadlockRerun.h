#pragma once
// A write the server ended as a deadlock's victim left nothing standing, so
// the form and the action worker run it once more. One sequence for the
// save, the delete and the remote action.
#include <exception>

#include "foundation/uGeneralFunctions.h"

namespace qv {

// `work()`, and once more when it failed as a deadlock's victim (a victim
// counted in `g` during the attempt): `again(failure)` undoes the attempt and
// answers whether it may run again (false: a part of it was committed). An
// attempt that sent a mail or called another server does not run again,
// lest it make them twice. Any other failure, or the second one, is raised.
template <class Work, class Again>
auto RunAgainIfDeadlockVictim(TGeneralFunctions& g, Work&& work, Again&& again) {
  const int outsideBefore = g.OutsideCalls;
  for (int attempt = 1;; ++attempt) {
    const int victimsBefore = g.DeadlockVictims;
    try {
      return work();
    } catch (const std::exception& e) {
      if (attempt > 1 || g.DeadlockVictims == victimsBefore || g.OutsideCalls != outsideBefore || !again(e)) throw;
    }
  }
}

}  // namespace qv
