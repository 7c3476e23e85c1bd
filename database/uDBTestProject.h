// Scratch project databases for the database-access tests: one schema (on
// PostgreSQL) or database (on MariaDB) with a unique name on the test server,
// loaded from testdata/schema scripts and dropped afterwards, with the
// project's connection entry for TDBManager. Not safe for concurrent use.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "database/uDBManager.h"
#include "platform/sql/SqlConnection.h"

namespace qv::testing {

// The engines the tests run on, as their connection entries name them.
std::vector<std::string> TestDbTypes();  // "postgre", "mariadb"
// True when the test server of `dbType` is running.
bool TestServerAvailable(const std::string& dbType);

class ScratchProject {
 public:
  // Creates the scratch schema with the platform tables. Raises when the
  // server cannot be reached.
  explicit ScratchProject(const std::string& dbType);
  ~ScratchProject();
  ScratchProject(const ScratchProject&) = delete;
  ScratchProject& operator=(const ScratchProject&) = delete;

  // Runs testdata/schema/<base>_<postgres|mysql>.sql in the scratch schema.
  void Load(const std::string& base);
  // The project's connection entry (element named after the project), with
  // the client `driver` ("dbx" native, "ado" ODBC) and more dbcon pairs.
  std::string EntryXml(const std::string& project, const std::string& password = "",
                       int port = 0, const std::string& driver = "dbx",
                       const std::string& dbconExtra = "") const;
  std::unique_ptr<pugi::xml_document> Entry(const std::string& project = "proj",
                                            const std::string& driver = "dbx",
                                            const std::string& dbconExtra = "") const;
  // A manager connected through Entry(); switches as given.
  std::unique_ptr<TDBManager> Manager(bool remoteOpen = true, bool setDefaults = true) const;
  // A direct connection to the scratch schema, for setting up and checking.
  qv::sql::Connection& Raw();
  // The rows of `sql` on Raw() as "a/b/c" lines joined by "|".
  std::string Rows(const std::string& sql);
  // Another direct connection to the scratch schema, for a test that holds
  // a lock or a transaction of its own while Raw() goes on.
  std::unique_ptr<qv::sql::Connection> Connect() const;
  // Such a connection holding `table` locked against every other
  // (PostgreSQL: within its transaction; MariaDB: lock tables), so that the
  // statements of the code under test on it wait; Unlock lets them go on.
  std::unique_ptr<qv::sql::Connection> Locked(const std::string& table) const;
  void Unlock(qv::sql::Connection& locker) const;

  const std::string dbType;
  const std::string schema;

 private:
  qv::sql::ConnectionSpec spec_;
  std::unique_ptr<qv::sql::Connection> admin_;
  std::unique_ptr<qv::sql::Connection> raw_;
};

// A test run on every engine of TestDbTypes with its own scratch project.
class ProjectTest : public ::testing::TestWithParam<std::string> {
 protected:
  ~ProjectTest() override;
  void SetUp() override;
  std::unique_ptr<ScratchProject> project;
};

// The parameter's engine as the test name's suffix.
std::string EngineName(const ::testing::TestParamInfo<std::string>& info);

}  // namespace qv::testing

#define QV_ON_EVERY_ENGINE(suite)                                                      \
  INSTANTIATE_TEST_SUITE_P(Engines, suite, ::testing::ValuesIn(::qv::testing::TestDbTypes()), \
                           ::qv::testing::EngineName)
