/*
 * Adds a statement's duration to its call's counters, or keeps it on the connection until a later
 * counted statement collects it. Both routes prefer the driver's measured wait to the clock.
 */
#include "database/uStatementTime.h"

#include "database/uDBManager.h"
#include "foundation/uGeneralFunctions.h"

namespace qv {

namespace {

int64_t MicrosSince(std::chrono::steady_clock::time_point started) {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started)
      .count();
}

}  // namespace

void CountStatementTime(TConnection& c, TGeneralFunctions& gf,
                        std::chrono::steady_clock::time_point started) {
  int64_t micros = MicrosSince(started);
  if (c.Backend) {
    const int64_t wait = c.Backend->LastWaitMicros();
    if (wait >= 0 && wait <= micros) micros = wait;
  }
  // With dbMicros at 400, a statement of 400 makes 800: the rounded sum goes from 0 to 1, though
  // each alone rounds to 0.
  const int64_t before = gf.dbMicros;
  gf.dbMicros += micros + c.dbMicrosCarry;
  // Zeroed once added, or the next statement would count it again.
  c.dbMicrosCarry = 0;
  // Grown by the change of the rounded sum, so that a caller who set it to
  // 0 counts from there.
  gf.dbtimetaken += static_cast<int>(RoundedMs(gf.dbMicros) - RoundedMs(before));
  gf.sqltimetaken = static_cast<int>(RoundedMs(micros));
}

TStatementTimer::~TStatementTimer() {
  if (gf_) {
    CountStatementTime(c_, *gf_, started_);
    return;
  }
  int64_t micros = MicrosSince(started_);
  if (c_.Backend) {
    const int64_t wait = c_.Backend->LastWaitMicros();
    if (wait >= 0 && wait <= micros) micros = wait;
  }
  c_.dbMicrosCarry += micros;
}

}  // namespace qv
