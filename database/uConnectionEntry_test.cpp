/*
 * Checks how a connection entry's XML is read into a TConnection and when two entries count as one
 * target. The tests write small entries as text, load them with pugixml and run the reader on
 * them, so no database is reached. Target texts are checked against what the reader itself
 * produced, which keeps the two views of dbcon in agreement.
 */
#include "database/uConnectionEntry.h"

#include <gtest/gtest.h>

#include "base/uQvException.h"

namespace qv {
namespace {

using qv::sql::Engine;

// Every field of a connection that an entry can set, as one text.
std::string Described(const TConnection& c) {
  // A field that ReadConnectionEntry comes to set must be added here too, or CopyEntryReading
  // could drop it and the comparison would still pass.
  const qv::sql::ConnectionSpec& s = c.Spec;
  std::string text = c.ConnectionName + "|" + c.DbType + "|" + c.StoredDbType + "|" + c.Driver + "|" +
                     c.MsDBverno + "|" + std::to_string(c.SiteNo) + "|" + c.ProjectName + "|" + c.SchemaName +
                     "|" + std::to_string(c.dbtimeout) + "|" + std::to_string(static_cast<int>(s.engine)) + "|" +
                     s.host + "|" + std::to_string(s.port) + "|" + s.socket + "|" + s.database + "|" + s.user +
                     "|" + s.password + "|" + s.odbcConnection + "|" + std::to_string(s.connectTimeoutSeconds) +
                     "|" + std::to_string(s.connectTimeoutMs) + "|" + std::to_string(s.busyWaitMs) + "|" +
                     std::to_string(s.queryTimeoutSeconds) + "|" + (s.caseInsensitiveNames ? "ci" : "cs");
  for (const auto& [key, value] : s.options) text += "|" + key + "=" + value;
  return text;
}

TEST(ConnectionEntry, EntriesGiveTheClientAndItsConnectText) {
  // `pwd` is the entry's own password and `dbpwd` the one passed in, which wins unless empty.
  // FreeTDS gets "Server=db1;Port=1433", another MS SQL driver "Server=db1,1433". A value that
  // holds ";" or "}" is braced again on the way out: {a}}b} is read as a}b and written back as
  // {a}}b}. The time-out of 30 reaches queryTimeout only through ODBC; the native PostgreSQL case
  // with the same setting expects 0.
  const struct {
    const char* db;
    const char* driver;
    const char* dbcon;
    const char* pwd;
    const char* dbpwd;
    Engine engine;
    const char* driverField;
    const char* odbc;
    int queryTimeout;
  } cases[] = {
      {"MS SQL", "ado", "host=db1;port=1433;database=proj;timeout=30", "pw", "", Engine::Odbc, "ado",
       "Driver={FreeTDS};Server=db1;Port=1433;Database=proj;UID=sa;PWD=pw;", 30},
      {"ms sql", "", "driver=ODBC Driver 18 for SQL Server;server=db1;port=1433;database=proj;Encrypt=yes",
       "pw", "", Engine::Odbc, "ado",
       "Driver={ODBC Driver 18 for SQL Server};Server=db1,1433;Database=proj;Encrypt=yes;UID=sa;PWD=pw;", 0},
      {"ms sql", "dbx", "Data Source=db1;Initial Catalog=proj", "", "over;ride", Engine::Odbc, "dbx",
       "Driver={FreeTDS};Server=db1;Database=proj;UID=sa;PWD={over;ride};", 0},
      {"Oracle", "dbx", "host=ora1;port=1521;database=ORCL", "pw", "", Engine::Odbc, "dbx",
       "Driver={Oracle};DBQ=ora1:1521/ORCL;UID=sa;PWD=pw;", 0},
      {"oracle", "", "database=PRODTNS", "pw", "", Engine::Odbc, "ado",
       "Driver={Oracle};DBQ=PRODTNS;UID=sa;PWD=pw;", 0},
      {"Access", "", "database=/srv/data/proj.mdb", "", "", Engine::Odbc, "ado",
       "Driver={Microsoft Access Driver (*.mdb, *.accdb)};DBQ=/srv/data/proj.mdb;UID=sa;", 0},
      {"ms sql", "ado", "ProjDSN", "pw", "", Engine::Odbc, "ado", "DSN=ProjDSN;UID=sa;PWD=pw;", 0},
      {"ms sql", "ado", "DSN=ProjDSN;PWD={a}}b}", "", "", Engine::Odbc, "ado", "DSN=ProjDSN;UID=sa;PWD={a}}b};", 0},
      {"PostgreSQL", "ado", "host=pg1;port=5432;database=qv", "pw", "", Engine::Odbc, "ado",
       "Driver={PostgreSQL Unicode};Server=pg1;Port=5432;Database=qv;"
       "ConnSettings=set search_path to proj,public;UID=sa;PWD=pw;", 0},
      {"PostgreSQL", "dbx", "host=pg1;port=5432;database=qv;timeout=30;siteno=4;connecttimeout=3", "pw", "", Engine::Postgres, "dbx", "", 0},
      {"MariaDB", "", "host=my1", "pw", "", Engine::MySql, "dbx", "", 0}};
  for (const auto& c : cases) {
    pugi::xml_document doc;
    // The text holds one backslash, Proj\sa: the part before it, lowered, is the schema "proj",
    // the part after it the login "sa", and ProjectName keeps the whole.
    const std::string xml = std::string("<proj><dbuser>Proj\\sa</dbuser><db>") + c.db + "</db><version>Above 2012</version><dbcon>" +
                            c.dbcon + "</dbcon><driver>" + c.driver + "</driver><pwd>" + c.pwd +
                            "</pwd></proj>";
    ASSERT_TRUE(doc.load_string(xml.c_str())) << xml;
    TConnection conn;
    ReadConnectionEntry(doc.document_element(), c.dbpwd, conn);
    EXPECT_EQ(conn.Spec.engine, c.engine) << c.dbcon;
    EXPECT_EQ(conn.Driver, c.driverField) << c.dbcon;
    EXPECT_EQ(conn.Spec.odbcConnection, c.odbc) << c.dbcon;
    EXPECT_EQ(conn.Spec.queryTimeoutSeconds, c.queryTimeout) << c.dbcon;
    EXPECT_EQ(conn.SchemaName, "proj");
    EXPECT_EQ(conn.ProjectName, "Proj\\sa");
    EXPECT_EQ(conn.MsDBverno, "Above 2012");
    // A new connection given a copy of the reading is the one the reader makes.
    TConnection copied;
    CopyEntryReading(conn, copied);
    EXPECT_EQ(Described(copied), Described(conn)) << c.dbcon;
  }
}

// Two entries share a target (and so their keys and cached sessions)
// exactly when the reader takes them to one place as one user.
TEST(ConnectionEntry, EntriesShareATargetExactlyWhenTheyReachOnePlace) {
  // The last of a key and its aliases wins, so "database=qvtest;dbname=qvtest2" reaches qvtest2
  // and the reverse order reaches qvtest. Order between different keys doesn't matter, nor do
  // time-outs, siteno or the password. Port 05432 is read as the number 5432, and {a;b} is a
  // single database name, "a;b", not "a". A text without "=" is a DSN's name, so it equals the
  // same name given as dsn=.
  const struct {
    const char* db;
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"PostgreSQL", "host=h;port=5432;database=qvtest;dbname=qvtest2", "host=h;port=5432;dbname=qvtest2;database=qvtest",
       false},
      {"MariaDB", "host=h;Database=one;database=two", "host=h;database=two;Database=one", false},
      {"PostgreSQL", "host=h;database=a;port=1", "port=1;host=h;database=a", true},
      {"PostgreSQL", "server=h;dbname=a", "host=h;database=a", true},
      {"PostgreSQL", "Host=h;Database=a", "host=h;database=a", true},
      {"PostgreSQL", "host=h;database=a;timeout=5;connecttimeout=2;siteno=4;pwd=x", "host=h;database=a", true},
      {"PostgreSQL", "host=h;port=05432", "host=h;port=5432", true},
      {"MariaDB", "host=h;database={a;b}", "host=h;database=a", false},
      {"ms sql", "ProjDSN", "OtherDSN", false},
      {"ms sql", "ProjDSN", "dsn=ProjDSN", true},
  };
  // The caller supplies the document because the returned node is only a handle into it and is
  // valid no longer than the document lives.
  auto entry = [](pugi::xml_document& doc, const char* db, const char* dbcon) {
    const std::string xml = std::string("<p><dbuser>Proj\\sa</dbuser><db>") + db + "</db><dbcon>" + dbcon +
                            "</dbcon><pwd>pw</pwd></p>";
    EXPECT_TRUE(doc.load_string(xml.c_str())) << xml;
    return doc.document_element();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    // One document per entry: loading the second text into the first would destroy the node
    // already taken from it.
    pugi::xml_document da, db;
    const pugi::xml_node a = entry(da, c.db, c.a), b = entry(db, c.db, c.b);
    TConnection ca, cb;
    ReadConnectionEntry(a, "", ca);
    ReadConnectionEntry(b, "", cb);
    // Worked out from the connections as read, without the target text, so the expectation in the
    // table is itself tested first. The two DSN names differ only in the ODBC text; host, port,
    // database and user are equal there.
    const bool reachSame = ca.Spec.host == cb.Spec.host && ca.Spec.port == cb.Spec.port &&
                           ca.Spec.database == cb.Spec.database && ca.Spec.user == cb.Spec.user &&
                           ca.Spec.odbcConnection == cb.Spec.odbcConnection;
    EXPECT_EQ(reachSame, c.same);
    // Both forms are checked: the text on its own and the comparison of two entries must give the
    // same answer.
    EXPECT_EQ(ConnectionTargetText(a) == ConnectionTargetText(b), c.same);
    EXPECT_EQ(SameConnectionTarget(a, b), c.same);
  }
}

TEST(ConnectionEntry, NativeClientsKeepTheirFieldsAndAnEngineIsNeeded) {
  pugi::xml_document doc;
  doc.load_string("<p><dbuser>Shop\\u1</dbuser><db>PostgreSQL</db><dbcon>host=h;port=7;database=d;"
                  "siteno=3;connecttimeout=4;timeout=9</dbcon><pwd>x</pwd></p>");
  TConnection pg;
  ReadConnectionEntry(doc.document_element(), "", pg);
  // DbType is the normalised name that the code compares with, while StoredDbType keeps the
  // entry's spelling.
  EXPECT_EQ(pg.DbType, "postgre");
  EXPECT_EQ(pg.StoredDbType, "PostgreSQL");
  EXPECT_EQ(pg.Spec.host, "h");
  EXPECT_EQ(pg.Spec.port, 7);
  EXPECT_EQ(pg.Spec.database, "d");
  EXPECT_EQ(pg.Spec.user, "u1");
  EXPECT_EQ(pg.Spec.password, "x");
  EXPECT_EQ(pg.SiteNo, 3);
  // The native client still records timeout in dbtimeout, apart from the connect time-out of 4
  // below.
  EXPECT_EQ(pg.dbtimeout, 9);
  EXPECT_EQ(pg.Spec.connectTimeoutSeconds, 4);
  // The schema is lowered from "Shop", and "public" follows it, so names not found in the schema
  // are looked up there.
  EXPECT_EQ(pg.Spec.options["options"], "-c search_path=shop,public");

  pugi::xml_document none;
  // There is no db element, so its text is empty and the reader throws before it gets to the user
  // or dbcon.
  none.load_string("<p><dbuser>u</dbuser></p>");
  TConnection unknown;
  EXPECT_THROW(ReadConnectionEntry(none.document_element(), "", unknown), QvException);
}

}  // namespace
}  // namespace qv
