#include "database/uStatementTime.h"

#include "database/uDBManager.h"
#include "foundation/uGeneralFunctions.h"

namespace qv {

void CountStatementTime(TConnection& c, TGeneralFunctions& gf,
                        std::chrono::steady_clock::time_point started) {
  const int64_t micros =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started)
          .count();
  c.dbMicrosCarry += micros;
  const int64_t ms = (c.dbMicrosCarry + 500) / 1000;
  c.dbMicrosCarry -= ms * 1000;
  gf.dbtimetaken += static_cast<int>(ms);
  gf.sqltimetaken = static_cast<int>((micros + 500) / 1000);
}

}  // namespace qv
