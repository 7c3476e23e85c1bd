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

// Times the statement run while it lives (a transaction's begin or end, a
// savepoint: statements no TXDS runs), whether it succeeds or raises. With
// the call's gf the time is counted at once; without, the connection carries
// it and its next counted statement counts it.
class TStatementTimer {
 public:
  explicit TStatementTimer(TConnection& c, TGeneralFunctions* gf = nullptr)
      : c_(c), gf_(gf), started_(std::chrono::steady_clock::now()) {}
  ~TStatementTimer();
  TStatementTimer(const TStatementTimer&) = delete;
  TStatementTimer& operator=(const TStatementTimer&) = delete;

 private:
  TConnection& c_;
  TGeneralFunctions* gf_;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace qv
