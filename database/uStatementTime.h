// Counting a statement's time into its call's database time.
#pragma once

#include <chrono>

namespace qv {

class TGeneralFunctions;
struct TConnection;

// Counts the time of one statement on `c` started at `started`:
// gf.sqltimetaken its rounded milliseconds, gf.dbtimetaken the running sum.
// Whole milliseconds per statement would lose every sub-millisecond one, so
// the connection carries what is not yet counted (c.dbMicrosCarry) and
// gf.dbtimetaken stays the rounded sum.
void CountStatementTime(TConnection& c, TGeneralFunctions& gf,
                        std::chrono::steady_clock::time_point started);

}  // namespace qv
