// Counting a statement's time into its call's database time.
#pragma once

#include <chrono>
#include <cstdint>

namespace qv {

class TGeneralFunctions;
struct TConnection;

// Whole milliseconds of `micros`, rounded half up: the one rounding of the
// timing fragment, the call log and the statement times.
inline long long RoundedMs(int64_t micros) { return (micros + 500) / 1000; }

// Counts the time of one statement on `c` started at `started`: the time it
// waited for the server as the driver measured it (the statement's answer
// without the time its rows took to be stored), else the time since
// `started`. gf.dbMicros sums it exactly with what the connection carried
// (c.dbMicrosCarry), gf.dbtimetaken grows with that sum's RoundedMs and
// gf.sqltimetaken is the statement's own.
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
