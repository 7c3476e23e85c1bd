// A driver double for definitions built without a server (the structure
// tests and benchmarks): the manager's connection answers every query as the
// empty-list query does (one row, one empty text column "lval") and runs
// statements as no-ops, so a real provider and real datasets can stand on it.
#pragma once

#include <memory>
#include <string>

#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "platform/sql/SqlConnection.h"

namespace qv::testing {

class ListBackend : public sql::Connection {
 public:
  sql::Engine engine() const override { return sql::Engine::Postgres; }
  void Connect(const sql::ConnectionSpec&) override {}
  void Disconnect() override {}
  bool IsConnected() const override { return true; }
  bool Ping() override { return true; }
  int64_t Execute(const std::string&, const sql::Params&) override { return 0; }
  std::unique_ptr<sql::Result> Query(const std::string&, const sql::Params&) override {
    auto r = std::make_unique<sql::Result>();
    r->AddColumn({"lval"});
    r->AddRow({""}, {false});
    return r;
  }
  std::unique_ptr<sql::Cursor> OpenCursor(const std::string&, const sql::Params&) override {
    throw sql::SqlError("no cursors here");
  }
  void Begin() override {}
  void Commit() override {}
  void Rollback() override {}
  bool InTransaction() const override { return false; }
  std::string LastError() const override { return ""; }
};

// Makes a PostgreSQL-dialect connection on a ListBackend the manager's current one.
inline void AttachListBackend(TDBManager& dbm) {
  auto c = std::make_unique<TConnection>();
  c->ConnectionName = "proj";
  c->DbType = "postgre";
  c->Driver = "dbx";
  c->Backend = std::make_unique<ListBackend>();
  dbm.Connect.push_back(std::move(c));
  dbm.Connection = dbm.Connect.back().get();
  SetDialectStrings(dbm.gf, "postgre", false);
}

}  // namespace qv::testing
