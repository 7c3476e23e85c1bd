/*
 * Builds a throwaway schema or database on the test server and hands out ways into it: direct
 * connections, XML connection entries and connected managers. The constructor fills one connection
 * spec, opens an administrative connection with it, creates the scratch area, then narrows the
 * spec so that later connections land inside. Teardown runs the other way round, closing the
 * working connection before the administrative one drops the area. The test fixture makes one such
 * project per test.
 */
#include "database/uDBTestProject.h"

#include <fstream>
#include <sstream>

#include "base/uStrUtils.h"
#include "database/uSqlScript.h"
#include "platform/sql/SqlPool.h"
#include "testsupport/TestData.h"
#include "testsupport/TestEnv.h"

namespace qv::testing {

namespace {

// Any name other than "postgre" selects the MariaDB server, and the rest of the class branches the
// same way.
std::optional<ServerAddress> ServerOf(const std::string& dbType) {
  return dbType == "postgre" ? PgServer() : MyServer();
}

}  // namespace

std::vector<std::string> TestDbTypes() { return {"postgre", "mariadb"}; }

bool TestServerAvailable(const std::string& dbType) { return ServerOf(dbType).has_value(); }

ScratchProject::ScratchProject(const std::string& type)
    : dbType(type), schema(UniqueName("qvdb")) {
  const ServerAddress server = *ServerOf(dbType);
  spec_.engine = dbType == "postgre" ? qv::sql::Engine::Postgres : qv::sql::Engine::MySql;
  spec_.host = server.host;
  spec_.port = server.port;
  spec_.user = server.user;
  spec_.password = server.password;
  spec_.database = server.database;
  // Connected before spec_ is narrowed below, so this session does not depend on the schema it
  // creates and later drops.
  admin_ = qv::sql::CreateConnection(spec_.engine);
  admin_->Connect(spec_);
  // The name holds this process's id; one left behind by a killed process of
  // the same id is stale.
  if (dbType == "postgre") {
    admin_->Execute("DROP SCHEMA IF EXISTS " + schema + " CASCADE");
    admin_->Execute("CREATE SCHEMA " + schema);
    // Unqualified table names now resolve to the scratch schema first, and new tables are created
    // there; spec_.database stays the server's own.
    spec_.options["options"] = "-c search_path=" + schema + ",public";
  } else {
    admin_->Execute("DROP DATABASE IF EXISTS " + schema);
    admin_->Execute("CREATE DATABASE " + schema);
    spec_.database = schema;
  }
  raw_ = qv::sql::CreateConnection(spec_.engine);
  raw_->Connect(spec_);
  Load("platform");
}

ScratchProject::~ScratchProject() {
  // Closed first, since a transaction still open on it could hold table locks that make the drop
  // wait.
  raw_.reset();
  // Pooled connections of a schema that goes would only hold server slots.
  qv::sql::ConnectionPool::Shared().CloseIdle();
  // An exception leaving a destructor would end the process.
  try {
    admin_->Execute(dbType == "postgre" ? "DROP SCHEMA " + schema + " CASCADE"
                                        : "DROP DATABASE " + schema);
  } catch (const QvException&) {
    // A scratch schema left behind harms no other test: names are unique.
  }
}

void ScratchProject::Load(const std::string& base) {
  // On "postgre", base "platform" gives schema/platform_postgres.sql under the test data
  // directory.
  const std::string path = qv::testing::TestDataDir() + "/schema/" + base + "_" +
                           (dbType == "postgre" ? "postgres" : "mysql") + ".sql";
  for (const std::string& statement : SqlScriptFileStatements(path)) raw_->Execute(statement);
}

std::string ScratchProject::EntryXml(const std::string& project, const std::string& password,
                                     int port, const std::string& driver,
                                     const std::string& dbconExtra) const {
  // An empty password or a port of 0 falls back to the value in spec_. dbconExtra is appended
  // directly after the last pair, so it must bring its own leading semicolon.
  std::ostringstream xml;
  xml << "<" << project << "><dbuser>" << schema << "\\" << spec_.user << "</dbuser><db>"
      << (dbType == "postgre" ? "PostgreSQL" : "MariaDB") << "</db><version></version><dbcon>host="
      << spec_.host << ";port=" << (port ? port : spec_.port) << ";connecttimeout=2"
      << (dbType == "postgre" ? ";database=" + spec_.database : "") << dbconExtra << "</dbcon><driver>"
      << driver << "</driver><pwd>"
      << (password.empty() ? spec_.password : password) << "</pwd></" << project << ">";
  return xml.str();
}

std::unique_ptr<pugi::xml_document> ScratchProject::Entry(const std::string& project,
                                                          const std::string& driver,
                                                          const std::string& dbconExtra) const {
  auto doc = std::make_unique<pugi::xml_document>();
  // load_string parses a copy of the text, so the temporary string may go afterwards.
  doc->load_string(EntryXml(project, "", 0, driver, dbconExtra).c_str());
  return doc;
}

std::unique_ptr<TDBManager> ScratchProject::Manager(bool remoteOpen, bool setDefaults) const {
  auto dbm = std::make_unique<TDBManager>();
  dbm->conXML = Entry();
  dbm->remoteOpen = remoteOpen;
  dbm->SetDefaultValues = setDefaults;
  // The name must match the element that Entry() produces by default.
  dbm->ConnectToDatabase("proj");
  return dbm;
}

qv::sql::Connection& ScratchProject::Raw() { return *raw_; }

// Rows (1, a) and (2, b) come back as "1/a|2/b"; no rows give an empty string. Order matters when
// comparing, so the query should sort.
std::string ScratchProject::Rows(const std::string& sql) {
  auto r = raw_->Query(sql);
  std::string out;
  for (r->First(); !r->Eof(); r->Next()) {
    std::string line;
    for (size_t i = 0; i < r->ColumnCount(); ++i) line += (i ? "/" : "") + r->Text(i);
    out += (out.empty() ? "" : "|") + line;
  }
  return out;
}

std::unique_ptr<qv::sql::Connection> ScratchProject::Connect() const {
  std::unique_ptr<qv::sql::Connection> c = qv::sql::CreateConnection(spec_.engine);
  c->Connect(spec_);
  return c;
}

std::unique_ptr<qv::sql::Connection> ScratchProject::Locked(const std::string& table) const {
  std::unique_ptr<qv::sql::Connection> locker = Connect();
  if (dbType == "postgre") {
    // PostgreSQL accepts LOCK TABLE only inside a transaction and keeps the lock until that ends;
    // this mode blocks plain reads too.
    locker->Execute("begin");
    locker->Execute("lock table " + table + " in access exclusive mode");
  } else {
    locker->Execute("lock tables " + table + " write");
  }
  return locker;
}

void ScratchProject::Unlock(qv::sql::Connection& locker) const {
  // Ending the transaction is what frees the PostgreSQL lock; the connection itself stays open.
  locker.Execute(dbType == "postgre" ? "rollback" : "unlock tables");
}

// This body runs before the project member is destroyed, so pending connects are dealt with before
// the schema is dropped.
ProjectTest::~ProjectTest() {
  // A connect a test's callers left goes on after them; the process must not
  // end under it, as the host's stop ends them too.
  qv::sql::ConnectionPool::Shared().EndConnects();
}

void ProjectTest::SetUp() {
  // Checked before construction, because ScratchProject dereferences the server address without
  // testing it.
  QV_REQUIRE_SERVER(TestServerAvailable(GetParam()), GetParam());
  project = std::make_unique<ScratchProject>(GetParam());
}

// GoogleTest allows only letters, digits and underscores here, which the names from TestDbTypes
// satisfy.
std::string EngineName(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

}  // namespace qv::testing
