// The ODBC path end to end: a project whose entry asks for "ado" reaches the
// PostgreSQL test server through Debian's PostgreSQL ODBC driver, and TXDS
// and TDBManager work over it as over the native client.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "database/uDBTestProject.h"
#include "testsupport/TestEnv.h"

namespace qv {
namespace {

using qv::sql::FieldKind;
using SqlType = qv::sql::ParamType;

// Each test gets its own scratch project with the tables of "dbaccess", then reaches it twice:
// through the manager under test and, for checking, through the project's raw connection.
class OdbcPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QV_REQUIRE_SERVER(qv::testing::TestServerAvailable("postgre") && qv::testing::OdbcConnection(),
                      "PostgreSQL through ODBC");
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    project->Load("dbaccess");
  }
  // `dbconExtra` is appended to the entry's connect text, so it has to begin with a semicolon.
  // BoolsAsChar=0 tells the PostgreSQL ODBC driver to report booleans as bits and not as
  // characters.
  std::unique_ptr<TDBManager> Manager(const std::string& dbconExtra = "") {
    auto dbm = std::make_unique<TDBManager>();
    dbm->conXML = project->Entry("proj", "ado", ";BoolsAsChar=0" + dbconExtra);
    dbm->SetDefaultValues = false;
    dbm->ConnectToDatabase("proj");
    return dbm;
  }
  std::string Scalar(const std::string& sql) {
    auto r = project->Raw().Query(sql);
    return r->RecordCount() ? r->Text(0) : "<none>";
  }
  std::unique_ptr<qv::testing::ScratchProject> project;
};

TEST_F(OdbcPathTest, ConnectsQueriesAndKeepsTransactions) {
  auto dbm = Manager();
  TConnection& c = *dbm->Connection;
  EXPECT_EQ(c.Driver, "ado");
  EXPECT_EQ(c.Backend->engine(), qv::sql::Engine::Odbc);
  EXPECT_GT(c.ConnectNo, 0);
  EXPECT_NE(dbm->GetServerDateTime(), 0);
  const double id = dbm->Gen_id(&c);
  // Holds because nobody else draws ids in the scratch project between the two calls.
  EXPECT_EQ(dbm->Gen_id(&c), id + 1);

  auto q = dbm->GetXDS();
  q->Append("items");
  q->Submit("itemsid", "1", "n");
  // A quote and a two-byte character: the value must survive as a bound parameter both here and in
  // the query's condition below.
  q->Submit("code", "it's é", "c");
  q->Submit("qty", "2.5", "n");
  q->Submit("made", "29/02/2024 13:45:07", "d");
  q->Post();
  // The two casts add a text and a bytea column, so that one row shows all the field kinds checked
  // below.
  q->SetSqlText("select itemsid, code, qty, made, 'x'::text as memo, '\\x00ff'::bytea as pic "
                "from items where code = :code");
  q->AssignParam(0, "it's é", "c");
  q->open();
  EXPECT_EQ(dbm->gf.sql_query.rfind("ado query : select itemsid", 0), 0u) << dbm->gf.sql_query;
  ASSERT_EQ(q->RecordCount(), 1u);
  EXPECT_EQ(q->fieldbyname("qty").AsFloat(), 2.5);
  EXPECT_EQ(q->fieldbyname("made").AsDateTime(), EncodeDateTime(2024, 2, 29, 13, 45, 7));
  const struct { const char* name; FieldKind kind; } kinds[] = {
      {"itemsid", FieldKind::Numeric}, {"code", FieldKind::Character}, {"made", FieldKind::DateTime},
      {"memo", FieldKind::Memo}, {"pic", FieldKind::Blob}};
  for (const auto& k : kinds) EXPECT_EQ(q->fieldbyname(k.name).DataType(), k.kind) << k.name;
  // The length is given because the first byte is zero and would otherwise end the literal at
  // once.
  EXPECT_EQ(q->fieldbyname("pic").AsString(), std::string("\x00\xff", 2));

  dbm->StartTransaction("proj");
  q->SetSqlText("insert into items (itemsid, code) values (2, 'rolled back')");
  q->execsql();
  dbm->RollBack("proj");
  dbm->StartTransaction("proj");
  q->SetSqlText("insert into items (itemsid, code) values (3, 'kept')");
  q->execsql();
  q->SetSqlText("insert into nosuchtable values (1)");
  EXPECT_FALSE(q->TryExecSql());  // under a savepoint: the transaction goes on
  q->SetSqlText("insert into items (itemsid, code) values (4, 'also kept')");
  q->execsql();
  dbm->Commit("proj");
  // Row 1 was posted outside a transaction and row 2 rolled back. Rows 3 and 4 were committed
  // together, although a statement between them failed.
  EXPECT_EQ(Scalar("select string_agg(itemsid::text, ',' order by itemsid) from items"), "1,3,4");
  EXPECT_EQ(dbm->GetQuvexMsg("x"), "x");
}

TEST_F(OdbcPathTest, MemoAndBlobRoundTrips) {
  auto dbm = Manager();
  // Writing needs a first row to exist: WriteParts returns without writing when its condition
  // finds none. The other parts take their caption from this row.
  project->Raw().Execute("insert into memos (name, blobno, caption) values ('m', 1, 'cap'), ('b', 1, 'cap')");
  const std::string folder = std::filesystem::temp_directory_path() / project->schema;
  std::filesystem::create_directories(folder);
  // Four bytes at a time, the text ends at 30004 bytes and so needs two rows, of 30000 and 4
  // bytes.
  std::string text;
  while (text.size() < 30001) text += "ab\xC3\xA9";
  std::string bytes(60001, '\0');
  // 131 is odd, so the sequence runs through all 256 byte values, zero included. The 60001 bytes
  // make three rows, the last holding a single byte.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + 7) % 256);
  // The stream is a temporary, closed at the end of the statement, so the file is complete before
  // WriteMemo reads it.
  std::ofstream(folder + "/in.txt", std::ios::binary) << text;
  std::ofstream(folder + "/in.bin", std::ios::binary) << bytes;

  dbm->WriteMemo("body", "memos", "name = :n", folder + "/in.txt", {{"n", SqlType::Text, "m"}});
  std::stringstream memo;
  dbm->ReadMemo("body", "memos", "name = :n", memo, {{"n", SqlType::Text, "m"}});
  EXPECT_EQ(memo.str(), text);
  EXPECT_EQ(Scalar("select count(*) from memos where name = 'm'"), "2");

  dbm->WriteBlob("pic", "memos", "name = 'b'", folder + "/in.bin");
  dbm->ReadBlob("pic", "memos", "name = 'b'", folder + "/out.bin");
  std::ifstream in(folder + "/out.bin", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
  EXPECT_EQ(Scalar("select count(*) from memos where name = 'b'"), "3");

  std::istringstream whole("whole value");
  // The stream overload, narrowed to blobno 1, replaces that row's value with the whole stream.
  dbm->WriteMemo("body", "memos", "name = 'm' and blobno = 1", whole, false);
  EXPECT_EQ(Scalar("select body from memos where name = 'm' and blobno = 1"), "whole value");
  std::filesystem::remove_all(folder);
}

TEST_F(OdbcPathTest, TheEntrysTimeoutEndsLongStatements) {
  auto dbm = Manager(";timeout=1");
  EXPECT_EQ(dbm->Connection->dbtimeout, 1);
  auto q = dbm->GetXDS();
  q->SetSqlText("select pg_sleep(5)");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(q->open(), qv::sql::SqlError);
  // The sleep alone would take five seconds, so ending in under four shows that the timeout cut it
  // short.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
}

// FreeTDS, the MS SQL driver, is on the machine but no MS SQL server: the
// entry's connect text must reach the driver, whose own refusal comes back.
TEST(OdbcMsSql, EntriesReachFreeTds) {
  QV_REQUIRE_SERVER(qv::testing::OdbcConnection(), "ODBC");
  // unixODBC looks for odbcinst.ini in this folder when the variable is set. A file that is not
  // there reads as empty, and the test is skipped.
  const char* folder = std::getenv("ODBCSYSINI");
  std::ifstream drivers(std::string(folder ? folder : "/etc") + "/odbcinst.ini");
  const std::string registered(std::istreambuf_iterator<char>(drivers), {});
  if (registered.find("[FreeTDS]") == std::string::npos) GTEST_SKIP() << "tdsodbc is not installed";
  TDBManager dbm;
  dbm.ConnectDeadlineMs = 0;
  dbm.gf.DoDebug.SetActive(true);
  dbm.gf.DoDebug.bWriteFlag = false;
  dbm.gf.DoDebug.writelog = true;
  auto entry = std::make_unique<pugi::xml_document>();
  // Port 1 on the local machine is expected to have no listener, so the connection fails without
  // needing a server.
  entry->load_string(
      "<proj><dbuser>proj\\sa</dbuser><db>MS SQL</db><version>Above 2012</version>"
      "<dbcon>host=127.0.0.1;port=1;database=proj;connecttimeout=2</dbcon><pwd>Tds-Secret-7</pwd></proj>");
  dbm.conXML = std::move(entry);
  EXPECT_THROW(dbm.ConnectToDatabase("proj"), QvException);
  const std::string trace = dbm.gf.DoDebug.tracefile.Text();
  // The driver puts its name in brackets before its own messages, so finding it shows that the
  // refusal came from FreeTDS and not from a step before it. The password must not turn up in the
  // same trace.
  EXPECT_NE(trace.find("[FreeTDS]"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("Tds-Secret-7"), std::string::npos);
}

}  // namespace
}  // namespace qv
