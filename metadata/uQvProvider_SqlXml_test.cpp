/*
 * Checks the XML that the provider builds from SQL, how parameters are bound, which failures are
 * raised and which are swallowed, and how second managers connect. The fixture makes one table of
 * two rows that between them hold a comma, an empty text, a null and a midnight time, and most
 * expectations compare the whole XML text. The last test stands outside the fixture and sets up
 * its own project, because it changes the engine name of its connection.
 */
#include <gtest/gtest.h>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "metadata/uProviderTestFixture.h"
#include "metadata/uXmlText.h"

namespace qv::testing {
namespace {

class SqlXmlTest : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    // A skip in the base SetUp only returns from that function, so without this check the
    // statements below would run with no server.
    if (IsSkipped()) return;
    const bool pg = GetParam() == "postgre";
    Exec(std::string("create table vals (c VARCHAR(20), n INTEGER, f ") +
         (pg ? "DOUBLE PRECISION" : "DOUBLE") + ", m NUMERIC(10,2), d DATE, t " +
         (pg ? "TIMESTAMP" : "DATETIME") + ")");
    Exec("insert into vals values ('a,b', -5, 1.5, 12.50, '2024-02-29', '2024-02-29 13:45:07')");
    Exec("insert into vals values ('', 7, 0.25, 3.00, null, '2024-03-01 00:00:00')");
  }
  std::string Xml(const TXmlDoc& doc) { return XmlText(*doc); }
};

TEST_P(SqlXmlTest, SelectsAnswerTheSchemaAndRowsOtherStatementsAnEmptyRoot) {
  struct Case {
    const char* sql;
    bool withData;
    const char* expected;
  };
  // The rows come in the order of n, so -5 is first. In the second row the empty text and the null
  // date both become empty elements, and a time of midnight is left off. NUMERIC(10,2) is reported
  // with the letter c and its values lose trailing zeros: 12.50 becomes 12.5.
  const Case cases[] = {
      {"select c, n from vals where 1=2", true,
       "<root><schema><c type=\"c\"/><n type=\"n\"/></schema><data/></root>"},
      {"select c, n from vals where 1=2", false,
       "<root><schema><c type=\"c\"/><n type=\"n\"/></schema></root>"},
      {"select c, n, f, m, d, t from vals order by n", true,
       "<root><schema><c type=\"c\"/><n type=\"n\"/><f type=\"n\"/><m type=\"c\"/>"
       "<d type=\"d\"/><t type=\"d\"/></schema><data>"
       "<row><c>a,b</c><n>-5</n><f>1.5</f><m>12.5</m><d>29/02/2024</d>"
       "<t>29/02/2024 13:45:07</t></row>"
       "<row><c/><n>7</n><f>0.25</f><m>3</m><d/><t>01/03/2024</t></row></data></root>"},
      {"update vals set n = n + 1 where 1=2", true, "<root/>"},
      {" select c from vals", true, "<root/>"},
      {"select\nc from vals", true, "<root/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(Xml(provider->ExecSQL(c.sql, "", "", c.withData)), c.expected);
  }
}

TEST_P(SqlXmlTest, ParametersBindInOrderAndListValuesBindWhole) {
  // The comma list stops at its first empty item: one parameter is bound.
  EXPECT_EQ(Xml(provider->ExecSQL("select n from vals where n = :a", "7,,9", "nnn", true)),
            "<root><schema><n type=\"n\"/></schema><data><row><n>7</n></row></data></root>");
  // Here the list gives two values for a single placeholder, which must raise.
  EXPECT_ANY_THROW(provider->ExecSQL("select n from vals where n = :a", "7,9", "nn", true));
  // As a comma list "a,b" would split into two values; in a vector it is bound whole. The letters
  // "cn" bind the first value as text and the second as a number.
  EXPECT_EQ(Xml(provider->ExecSQL("select n from vals where c = :c and n < :n",
                                  std::vector<std::string>{"a,b", "0"}, "cn", true)),
            "<root><schema><n type=\"n\"/></schema><data><row><n>-5</n></row></data></root>");
  // The date is passed in the same day-first form in which dates come out in the XML.
  EXPECT_EQ(Xml(provider->GetOneRecord("select c from vals where d = :d", "29/02/2024", "d", "")),
            "<root><row><c>a,b</c></row></root>");
}

TEST_P(SqlXmlTest, LastingFailuresRaiseAtOnce) {
  KeepTrace();
  try {
    provider->ExecSQL("select nosuchcolumn from vals", "", "", true);
    FAIL() << "no failure";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("nosuchcolumn"), std::string::npos) << e.what();
  }
  // One line means one try: an unknown column is not a failure that a retry can cure.
  EXPECT_EQ(TraceLinesStartingWith("SQL Error - "), 1);
  EXPECT_ANY_THROW(provider->ExecSQL("select 1 as \"a b\" from vals", "", "", true));
  EXPECT_ANY_THROW(provider->GetOneRecord("select nosuchcolumn from vals", "", "", ""));
  // The select with the column named "a b" added the second line, as its name is refused inside
  // RunSql's retry loop. GetOneRecord also raised, but its path writes no such line, so the count
  // stays at 2.
  EXPECT_EQ(TraceLinesStartingWith("SQL Error - "), 2);
}

TEST_P(SqlXmlTest, ExecuteSQLSwallowsFailuresAndLeavesTheTransactionUsable) {
  provider->ExecuteSQL("");
  dbm->StartTransaction(dbm->gf.connectionname);
  // Fails inside the open transaction. The next insert and the commit succeed only if that failure
  // was undone on its own.
  provider->ExecuteSQL("insert into nosuchtable values (1)");
  provider->ExecuteSQL("insert into vals (c, n) values ('new', 99)");
  dbm->Commit(dbm->gf.connectionname);
  EXPECT_EQ(Scalar("select c from vals where n = 99"), "new");
}

TEST_P(SqlXmlTest, SecondManagersConnectByNameOrFail) {
  dbm->gf.WebAppConXML = std::make_unique<pugi::xml_document>();
  dbm->gf.WebAppConXML->load_string(project->EntryXml("appcon").c_str());
  std::unique_ptr<TDBManager> second = provider->GetDBM("appcon");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->gf.username, "admin");
  EXPECT_EQ(second->Connection->ConnectNo, 0);
  auto ds = second->GetXDS();
  ds->SetSqlText("select count(*) from vals");
  ds->open();
  // Two is the number of rows SetUp inserted, so the second manager reads the same database.
  EXPECT_EQ(ds->Fields(0).AsInteger(), 2);

  // Loading again replaces the document's content. GetDBM copies it at each call, so the next
  // manager gets the wrong password.
  dbm->gf.WebAppConXML->load_string(project->EntryXml("appcon", "wrongpassword").c_str());
  try {
    provider->GetDBM("appcon");
    FAIL() << "no failure";
  } catch (const QvException& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Error in GetDBM.", 0), 0u) << e.what();
  }
  auto orphan = dbm->GetXDS();
  // An empty name falls back to the manager's webAppCon, which is empty here too, so the answer is
  // null and nothing is raised.
  EXPECT_EQ(provider->GetDataFromAppDB(orphan.get(), ""), nullptr);  // no application schema
  EXPECT_EQ(provider->GetDataFromAppDB(nullptr, "appcon"), nullptr);
}

QV_ON_EVERY_ENGINE(SqlXmlTest);

// The MS SQL branch, decided on the engine name, run here on PostgreSQL,
// which reads both statements the same way.
TEST(SqlXmlMsSqlTest, SelectIntoRunsAsAStatementAndOtherSelectsAsQueries) {
  // This test has no fixture that could skip it, so it asks for the server itself.
  QV_REQUIRE_SERVER(TestServerAvailable("postgre"), "postgre");
  ScratchProject project("postgre");
  // The column name intonation begins with "into". The first select must still count as a query,
  // which shows that the whole word is looked for.
  project.Raw().Execute("create table t (intonation VARCHAR(10))");
  project.Raw().Execute("insert into t values ('rising')");
  auto dbm = project.Manager(false, false);
  dbm->gf.IsService = true;
  // Only the name changes; the connection still speaks to PostgreSQL.
  dbm->Connection->DbType = "ms sql";
  TQvProvider provider(dbm.get());
  EXPECT_EQ(XmlText(*provider.ExecSQL("select intonation from t", "", "", true)),
            "<root><schema><intonation type=\"c\"/></schema><data><row>"
            "<intonation>rising</intonation></row></data></root>");
  EXPECT_EQ(XmlText(*provider.ExecSQL("select intonation into t2 from t", "", "", true)),
            "<root/>");
  // An empty root alone would not show that the statement ran, so the new table is read as well.
  EXPECT_EQ(project.Raw().Query("select intonation from t2")->Text(0), "rising");
}

}  // namespace
}  // namespace qv::testing
