// The Oracle form of a statement written in MS SQL's column spelling: the
// steps list their tables once and derive Oracle's statements from them.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// VARCHAR(n) as VARCHAR2(n), NUMERIC(p[,s]) as NUMBER(p[,s]), DATETIME as
// DATE, the long-text types (TEXT, VARCHAR(MAX), NVARCHAR(MAX)) as NCLOB and
// the binary ones (IMAGE, VARBINARY(MAX)) as BLOB; everything else as it is.
std::string OracleSpelling(std::string_view statement);

}  // namespace qv
