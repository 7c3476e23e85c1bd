/*
 * Raises QvException on every PrintQvreport call, before touching any field.
 */
#include "output/uDireroRun.h"

#include "base/uQvException.h"

namespace qv {

void TDireroRun::PrintQvreport() {
  throw QvException("TDireroRun.PrintQvreport is not available yet");
}

}  // namespace qv
