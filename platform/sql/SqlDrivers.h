// The drivers behind CreateConnection, one per client library.
#pragma once

#include <memory>

#include "platform/sql/SqlConnection.h"

namespace qv::sql {

std::unique_ptr<Connection> NewPgConnection();
std::unique_ptr<Connection> NewMyConnection();
std::unique_ptr<Connection> NewOdbcConnection();

// The kind of an ODBC column of SQL type `sqlType` (SQL_LONGVARCHAR, ...) and
// declared size `size` (0 when the driver gives none).
FieldKind OdbcColumnKind(int sqlType, unsigned long size);

}  // namespace qv::sql
