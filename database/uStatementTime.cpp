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
  const int64_t micros = MicrosSince(started);
  c.dbMicrosCarry += micros;
  const int64_t ms = (c.dbMicrosCarry + 500) / 1000;
  c.dbMicrosCarry -= ms * 1000;
  gf.dbtimetaken += static_cast<int>(ms);
  gf.sqltimetaken = static_cast<int>((micros + 500) / 1000);
}

TStatementTimer::~TStatementTimer() {
  if (gf_) {
    CountStatementTime(c_, *gf_, started_);
  } else {
    c_.dbMicrosCarry += MicrosSince(started_);
  }
}

}  // namespace qv
