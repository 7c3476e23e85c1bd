// The Oracle form of a statement the steps write in MS SQL's column spelling:
// VARCHAR(n) VARCHAR2(n), NUMERIC NUMBER, DATETIME DATE, the long-text types
// (VARCHAR(MAX), TEXT) NCLOB and the binary ones (IMAGE, VARBINARY) BLOB.
// Names are left as they are; only a type word after a column name changes.
#pragma once

#include <string>
#include <string_view>

namespace qv {

class TUpgradeStep;

std::string OracleSpelling(std::string_view msSqlStatement);
// The statement as written for MS SQL and MySQL (MariaDB too), in Oracle's
// spelling for every other engine: the shape most steps share.
std::string MsSqlOrOracle(const TUpgradeStep& step, std::string_view msSqlStatement);

}  // namespace qv
