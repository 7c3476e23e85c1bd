// The engine texts of the workflow engine: history times read back on both
// stored forms (live on PostgreSQL and MariaDB, as text elsewhere), comma-list
// conditions and the pending-task key.
#include <gtest/gtest.h>

#include "database/uDBTestProject.h"
#include "foundation/uGeneralFunctions.h"
#include "workflow/uWorkflowSql.h"

namespace qv::testing {
namespace {

TEST(WorkflowSql, TextsOfTheEnginesThatCannotRunHere) {
  EXPECT_EQ(WorkflowTimeExpr("ms sql", "t"), "CONVERT(datetime, t, 101)");
  EXPECT_EQ(WorkflowTimeExpr("oracle", "t"), "TO_DATE(t,'dd-mm-yyyy hh24:mi:ss')");
  EXPECT_EQ(WorkflowTimeExpr("access", "t"), "CDate(t)");
  // Both the list and the item get a comma at each end, so a match covers a whole item: ",D1,D2,"
  // holds ",D1,", but ",D10," does not.
  EXPECT_EQ(CommaListHolds("ms sql", "dept", "'D1'"),
            "charindex(','+'D1'+',', ','+dept+',') > 0");
  EXPECT_EQ(CommaListHolds("oracle", "dept", "'D1'"), "instr(','||dept||',', ','||'D1'||',') > 0");
  EXPECT_EQ(CommaListHolds("access", "dept", "'D1'"),
            "InStr(1, ','&dept&',', ','&'D1'&',') > 0");
  EXPECT_EQ(UserInListOf("ms sql", "ReportingTo", "'u'"),
            "charindex(','+username+',', (select ','+ReportingTo+',' from qvusers where username "
            "='u')) > 0");
  // The number is cast first because "+" would otherwise attempt arithmetic on this engine; the
  // operators below convert it themselves.
  EXPECT_EQ(PendingTaskKey("ms sql"), "sname+'_'+cast(recordid as varchar(20))");
  EXPECT_EQ(PendingTaskKey("oracle"), "sname||'_'||recordid");
  EXPECT_EQ(PendingTaskKey("access"), "sname & '_' & recordid");
  EXPECT_TRUE(IsSqlName("dept_2"));
  for (const char* bad : {"", "2x", "a b", "a;drop", "x'"}) EXPECT_FALSE(IsSqlName(bad)) << bad;
}

class WorkflowSqlLive : public ProjectTest {};

TEST_P(WorkflowSqlLive, HistoryTimesReadBackInEveryStoredFormAndOrderAcrossMidnight) {
  const std::string db = GetParam();
  auto& raw = project->Raw();
  raw.Execute("CREATE TABLE wftimes (n NUMERIC(3), t VARCHAR(25))");
  struct Case {
    int n;
    TDateTime value;
  };
  const Case cases[] = {
      {1, EncodeDateTime(2024, 2, 1, 23, 59, 59)},
      {2, EncodeDateTime(2024, 2, 2)},  // midnight, written with its time
      {3, EncodeDateTime(2024, 2, 2, 0, 0, 1)},
      {4, EncodeDateTime(2024, 12, 31, 13, 5, 9)},
  };
  // Storing through the engine's own conversion makes this a round trip: the written format and
  // the reading expression must agree.
  for (const Case& c : cases)
    raw.Execute("INSERT INTO wftimes VALUES (" + std::to_string(c.n) + ", '" +
                TGeneralFunctions::ConvertToDBDateTime(db, c.value) + "')");
  if (db == "postgre") {
    // Rows written in the "dd/mm/yyyy" form read back the same.
    raw.Execute("INSERT INTO wftimes VALUES (5, '03/02/2024 10:00:00')");
    // A date without a time must read as midnight.
    raw.Execute("INSERT INTO wftimes VALUES (6, '04/02/2024')");
  }
  // Sorting by the expression, not by the raw text, tests the order of the times themselves.
  auto rows = raw.Query("select n, " + WorkflowTimeExpr(db, "t") + " from wftimes order by " +
                        WorkflowTimeExpr(db, "t"));
  std::string order, texts;
  for (size_t r = 0; r < rows->RecordCount(); ++r) {
    // One character identifies a row only while n stays below 10.
    order += rows->TextAt(r, 0).substr(0, 1);
    // Nineteen characters keep "yyyy-mm-dd hh:nn:ss" and drop any fraction of a second.
    texts += rows->TextAt(r, 1).substr(0, 19) + ";";
  }
  // The adjacent literals join to "123564": rows 5 and 6, on 3 and 4 February, come before row 4
  // on 31 December.
  EXPECT_EQ(order, db == "postgre" ? "12356" "4" : "1234");
  EXPECT_NE(texts.find("2024-02-02 00:00:00;2024-02-02 00:00:01"), std::string::npos) << texts;
  if (db == "postgre") {
    // Reading the month first would give 2024-03-02 here.
    EXPECT_NE(texts.find("2024-02-03 10:00:00"), std::string::npos) << texts;
  }
}

QV_ON_EVERY_ENGINE(WorkflowSqlLive);

}  // namespace
}  // namespace qv::testing
