// A condition put into every select of a statement lands where the server
// reads the statement under the settings its session runs with: MariaDB's
// NO_BACKSLASH_ESCAPES and ANSI_QUOTES, PostgreSQL's
// standard_conforming_strings off, and MariaDB's own executable comments.
// Read with the engine's defaults the condition went into a literal or a
// comment, or the statement was refused.
#include "database/uServerSqlReading.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "database/uDBManager.h"
#include "database/uDBTestProject.h"

namespace qv {
namespace {

using qv::testing::ProjectTest;

class ServerSqlReadingTest : public ProjectTest {};

TEST_P(ServerSqlReadingTest, AConditionLandsInEverySelectAsTheServerReadsItsText) {
  const bool pg = GetParam() == "postgre";
  project->Raw().Execute("create table qv_reading (id int, name varchar(10))");
  project->Raw().Execute("insert into qv_reading values (1, 'a'), (2, 'b')");
  struct Case {
    std::string setting, sql;
  };
  std::vector<Case> cases;
  if (pg) {
    cases.push_back({"set standard_conforming_strings = off",
                     "select id from qv_reading where name <> 'x\\' union' union all select id from qv_reading"});
    cases.push_back(
        {"", "select 0 as \xC3\xA9$q$, id from qv_reading union all select 0 as \xC3\xA9$q$, id from qv_reading"});
  } else {
    cases.push_back({"set session sql_mode = concat(@@sql_mode, ',NO_BACKSLASH_ESCAPES')",
                     "select id from qv_reading where name <> 'x\\' -- '\nunion all select id from qv_reading"});
    cases.push_back({"set session sql_mode = concat(@@sql_mode, ',ANSI_QUOTES')",
                     "select id as \"x\\\" from qv_reading union all select id from qv_reading"});
    cases.push_back({"", "select id from qv_reading /*M! union all select id from qv_reading */"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    auto dbm = project->Manager();
    TConnection& connection = *dbm->Connection;
    if (!c.setting.empty()) connection.Backend->Execute(c.setting);
    const TSqlReading reading = ServerSqlReading(&connection);
    EXPECT_TRUE(ReadsWithCertainty(c.sql, reading));
    const std::string sql = AddConditionToEveryBranch(c.sql, "id = 1", reading);
    std::unique_ptr<qv::sql::Result> rows = connection.Backend->Query(sql);
    EXPECT_EQ(rows->RecordCount(), 2) << sql;
    for (rows->First(); !rows->Eof(); rows->Next()) EXPECT_EQ(rows->Text(rows->ColumnCount() - 1), "1") << sql;
  }
}

QV_ON_EVERY_ENGINE(ServerSqlReadingTest);

}  // namespace
}  // namespace qv
