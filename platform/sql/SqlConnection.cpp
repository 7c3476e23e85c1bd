#include "platform/sql/SqlConnection.h"

#include "platform/sql/SqlDrivers.h"

namespace qv::sql {

std::unique_ptr<Connection> CreateConnection(Engine engine) {
  switch (engine) {
    case Engine::Postgres: return NewPgConnection();
    case Engine::MySql: return NewMyConnection();
    case Engine::Odbc: return NewOdbcConnection();
  }
  throw SqlError("unknown database engine");
}

}  // namespace qv::sql
