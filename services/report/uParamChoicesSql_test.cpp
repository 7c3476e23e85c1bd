#include "services/report/uParamChoicesSql.h"

#include <gtest/gtest.h>

#include "database/uDBTestProject.h"
#include "database/uXDS.h"

namespace qv {
namespace {

TEST(ParamChoicesSql, SplitsTheOuterOrderClause) {
  const struct {
    const char* sql;
    const char* body;
    const char* order;
  } cases[] = {
      {"Select Name From Cust ORDER BY Name", "Select Name From Cust ", "order by name"},
      {"select name from cust", "select name from cust", ""},
      {"select name from cust where name <> 'x ORDER BY y'", "select name from cust where name <> 'x ORDER BY y'", ""},
      {"select n from (select n from t order by n) s Order By \"N\"", "select n from (select n from t order by n) s ",
       "order by \"N\""},
  };
  for (const auto& c : cases) {
    const TChoiceQuery q = SplitChoiceOrder(c.sql);
    EXPECT_EQ(q.Body, c.body) << c.sql;
    EXPECT_EQ(q.Order, c.order) << c.sql;
  }
  EXPECT_EQ(ChoiceProbeSql("select a from t"), "select * from (select a from t) qvpiview where 1=2");
  EXPECT_EQ(ChoiceSearchSql({"select a from t ", "order by a"}, "a", "it's", "postgre"),
            "select * from (select a from t ) qvpiview where lower(a) like lower('%it''s%')order by a");
  EXPECT_EQ(ChoiceSearchSql({"select a from t", ""}, "a", "c:\\", "mariadb"),
            "select * from (select a from t) qvpiview where lower(a) like lower('%c:\\\\%')");
}

class ParamChoicesSqlDb : public testing::ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    if (IsSkipped()) return;
    project->Load("../reportsvc2/lvorders");
    dbm = project->Manager(false, false);
  }
  std::unique_ptr<TDBManager> dbm;
};

// The probe names the first column; the search matches it in any case and
// takes quotes in the search text literally.
TEST_P(ParamChoicesSqlDb, SearchesTheFirstColumn) {
  const TChoiceQuery query = SplitChoiceOrder("SELECT custname, lvcustid FROM lvcust ORDER BY custname DESC");
  auto q = dbm->GetXDS();
  q->SetBuffered(true);
  q->SetSqlText(ChoiceProbeSql(query.Body));
  q->open();
  EXPECT_EQ(q->RecordCount(), 0u);
  const std::string column = q->Result()->ColumnAt(0).name;
  q->close();
  const struct {
    const char* search;
    std::vector<std::string> names;
  } cases[] = {
      {"ac", {"Gamma ACME", "Acme Tools"}},
      {"", {"Gamma ACME", "Beta Ltd", "Acme Tools"}},
      {"o'b", {}},
  };
  for (const auto& c : cases) {
    q->SetSqlText(ChoiceSearchSql(query, column, c.search, project->dbType));
    q->open();
    std::vector<std::string> names;
    for (; !q->eof(); q->next()) names.push_back(q->fieldbyname("custname").AsString());
    q->close();
    EXPECT_EQ(names, c.names) << c.search;
  }
}

QV_ON_EVERY_ENGINE(ParamChoicesSqlDb);

}  // namespace
}  // namespace qv
