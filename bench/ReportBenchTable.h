// The 100,000-row, 10-column "wide" table of the report benchmarks on
// PostgreSQL (scripts/test-servers), with the column nodes of a report over
// it. One project per benchmark binary, made on first use.
#pragma once

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "database/uDBManager.h"
#include "database/uDBTestProject.h"
#include "metadata/uQvProvider.h"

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
    project->scratch->Raw().Execute(
        "create table wide (id integer, region varchar(20), city varchar(20), amount numeric(12,2), "
        "qty integer, ratio numeric(12,4), note varchar(60), flag integer, code varchar(10), "
        "big numeric(15))");
    project->scratch->Raw().Execute(
        "insert into wide select n, concat('R', n % 10), concat('C', n % 100), n * 1.25, n % 1000, "
        "n / 7.0, " + noteSql + ", n % 2, concat('K', n % 97), n * 3 "
        "from generate_series(1, " + std::to_string(kWideRows) + ") n");
    project->dbm = project->scratch->Manager(false, false);
    project->dbm->gf.IsService = true;
    project->dbm->gf.DoDebug.isservice = true;
    project->provider = std::make_unique<TQvProvider>(project->dbm.get());
  }
  return project.get();
}

}  // namespace qv::bench
