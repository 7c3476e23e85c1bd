// The drivers behind CreateConnection, one per client library.
#pragma once

#include <memory>

#include "platform/sql/SqlConnection.h"

namespace qv::sql {

std::unique_ptr<Connection> NewPgConnection();
std::unique_ptr<Connection> NewMyConnection();
std::unique_ptr<Connection> NewOdbcConnection();

}  // namespace qv::sql
