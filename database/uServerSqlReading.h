// The reading of statement text that a connection's server holds now: its
// engine's string forms with the session's settings (MySQL's sql_mode,
// PostgreSQL's standard_conforming_strings) and the server's version, so
// that a condition put into a statement lands where the server reads it.
// Free function; one call owns its connection.
#pragma once

#include "database/uSqlClauses.h"

namespace qv {

struct TConnection;

// The reading of `connection`'s server (its engine's defaults where the
// driver cannot tell, or for no connection). One round trip on MySQL and
// MariaDB, none on PostgreSQL. Raises when asking the server fails.
TSqlReading ServerSqlReading(const TConnection* connection);

}  // namespace qv
