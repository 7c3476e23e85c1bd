// The 100,000-row, 10-column "wide" table of the report benchmarks on
// PostgreSQL (scripts/test-servers), with the column nodes of a report over
// it. One project per benchmark binary, made on first use.
#pragma once

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <chrono>
#include <memory>
#include <string>

#include "database/uDBManager.h"
#include "database/uDBTestProject.h"
#include "metadata/uQvProvider.h"
#include "testsupport/TestEnv.h"

namespace qv::bench {

constexpr int kWideRows = 100000;

inline std::string WideColumn(const char* name, const char* type, int decimals) {
  return std::string("<") + name + " cat=\"querycol\"><a1>sql1</a1><a2>" + name + "</a2><a3>" + name +
         "</a3><a4>" + type + "</a4><a5>" + std::to_string(decimals) + "</a5><a17>60</a17></" + name + ">";
}

// The column nodes of the table's ten columns, in table order.
inline std::string WideColumns() {
  return WideColumn("id", "n", 0) + WideColumn("region", "c", 0) + WideColumn("city", "c", 0) +
         WideColumn("amount", "n", 2) + WideColumn("qty", "n", 0) + WideColumn("ratio", "n", 4) +
         WideColumn("note", "c", 0) + WideColumn("flag", "n", 0) + WideColumn("code", "c", 0) +
         WideColumn("big", "n", 0);
}

// Creates and fills the table in `project`, its note column from the SQL
// expression noteSql over the row number n.
inline void CreateWideTable(testing::ScratchProject& project, const std::string& noteSql) {
  project.Raw().Execute(
      "create table wide (id integer, region varchar(20), city varchar(20), amount numeric(12,2), "
      "qty integer, ratio numeric(12,4), note varchar(60), flag integer, code varchar(10), "
      "big numeric(15))");
  project.Raw().Execute(
      "insert into wide select n, concat('R', n % 10), concat('C', n % 100), n * 1.25, n % 1000, "
      "n / 7.0, " + noteSql + ", n % 2, concat('K', n % 97), n * 3 "
      "from generate_series(1, " + std::to_string(kWideRows) + ") n");
}

struct WideProject {
  std::unique_ptr<testing::ScratchProject> scratch;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
};

// The project with the table filled, its note column from the SQL expression
// noteSql over the row number n; null (and the benchmark skipped) without the
// PostgreSQL test server.
inline WideProject* TheWideProject(benchmark::State& state, const std::string& noteSql) {
  static std::unique_ptr<WideProject> project;
  if (!project) {
    if (!testing::TestServerAvailable("postgre")) {
      state.SkipWithError("postgre test server is not running");
      return nullptr;
    }
    project = std::make_unique<WideProject>();
    project->scratch = std::make_unique<testing::ScratchProject>("postgre");
    CreateWideTable(*project->scratch, noteSql);
    project->dbm = project->scratch->Manager(false, false);
    project->dbm->gf.IsService = true;
    project->dbm->gf.DoDebug.isservice = true;
    project->provider = std::make_unique<TQvProvider>(project->dbm.get());
  }
  return project.get();
}

// The definition of a report "wide" over `sql`, which reads the table's ten columns.
inline std::string WideDefinition(const std::string& sql) {
  return "<root><wide cat=\"iview\"><a0>wide</a0><a2>Wide</a2><a32>1</a32></wide>"
         "<sql1 cat=\"sql\"><a1>sql1</a1><a2>" + sql + "</a2><a4>reportsql</a4></sql1>" +
         WideColumns() + "</root>";
}

using PgConnection = std::unique_ptr<PGconn, void (*)(PGconn*)>;

// A libpq connection to `schema` on the PostgreSQL test server (the anchor's
// own client), or null.
inline PgConnection PgConnect(const std::string& schema) {
  const auto server = testing::PgServer();
  PgConnection none(nullptr, PQfinish);
  if (!server) return none;
  const std::string conninfo = "host=" + server->host + " port=" + std::to_string(server->port) +
                               " user=" + server->user + " password=" + server->password +
                               " dbname=" + server->database + " options='-c search_path=" + schema + "'";
  PgConnection conn(PQconnectdb(conninfo.c_str()), PQfinish);
  if (PQstatus(conn.get()) != CONNECTION_OK) return none;
  return conn;
}

// PostgreSQL's json_agg over the rows of `sql` through `conn`: the time in
// milliseconds, and the answer's size in `bytes`; -1 when the statement fails.
inline double JsonAggMs(PGconn* conn, const std::string& sql, size_t& bytes) {
  const std::string agg = "select json_agg(t) from (" + sql + ") t";
  const auto started = std::chrono::steady_clock::now();
  PGresult* result = PQexec(conn, agg.c_str());
  const bool ok = PQresultStatus(result) == PGRES_TUPLES_OK;
  if (ok) bytes = static_cast<size_t>(PQgetlength(result, 0, 0));
  PQclear(result);
  if (!ok) return -1;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

}  // namespace qv::bench
