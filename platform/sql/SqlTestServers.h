// Connection specs for the throw-away test servers (scripts/test-servers),
// shared by the driver tests and the driver benchmark. Reads the environment
// only; safe across threads.
#pragma once

#include <optional>
#include <string>

#include "platform/sql/SqlTypes.h"

namespace qv::sql {

// How to reach the test server of `engine` (ODBC: the PostgreSQL server
// through its ODBC driver), or nothing when that server is not running.
std::optional<ConnectionSpec> TestServerSpec(Engine engine);

// `spec` with another password or port (in the ODBC text too).
ConnectionSpec WithPassword(ConnectionSpec spec, const std::string& password);
ConnectionSpec WithPort(ConnectionSpec spec, int port);

// A short name of the engine for test and benchmark names.
std::string EngineLabel(Engine engine);

}  // namespace qv::sql
