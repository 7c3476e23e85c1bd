/*
 * Gives each session test a database project and a services' folder of its own, and runs session
 * objects against them. SetUp builds both before the test body; Created makes a session from a
 * request text, and Opened takes the same session one step further by connecting it. A test's own
 * statements go through project->Raw(), past the session object, so it can plant rows and check
 * results independently. The login variant adds a second schema, two groups and users on top.
 */
#include "session/uSessionTestSupport.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "foundation/uFileUtils.h"
#include "session/uSessionKey.h"
#include "testsupport/TestEnv.h"

namespace fs = std::filesystem;

namespace qv::testing {

void SessionTest::SetUp() {
  QV_REQUIRE_SERVER(TestServerAvailable(GetParam()), GetParam());
  project = std::make_unique<ScratchProject>(GetParam());
  project->Load("../session/session");
  folder = (fs::temp_directory_path() / UniqueName("qvservices")).string();
  fs::create_directories(folder);
  SetServicesFolder(folder);
  WriteFile("qvapps.xml", "<connections>" + project->EntryXml("proj") + "</connections>");
  WriteFile("qvprops.xml", "<root/>");
}

void SessionTest::TearDown() {
  std::error_code ec;
  // The folder name is still empty when SetUp stopped before making it. With ec passed, a failed
  // removal is not thrown out of the teardown.
  if (!folder.empty()) fs::remove_all(folder, ec);
}

std::unique_ptr<TNexoCommonObj> SessionTest::Created(const std::string& request,
                                                     const std::string& service) {
  auto session = std::make_unique<TNexoCommonObj>();
  session->XMLDoc = std::make_shared<pugi::xml_document>();
  // A request that does not parse fails the test but does not stop it here, so the request text is
  // printed with the failure.
  EXPECT_TRUE(session->XMLDoc->load_string(request.c_str())) << request;
  session->servicename = service;
  session->ValidateSessionAppKey = checkAppKeys;
  session->tfile = session->XMLDoc->document_element().attribute("trace").value();
  session->CreateDbManager("proj");
  return session;
}

std::unique_ptr<TNexoCommonObj> SessionTest::Opened(const std::string& request,
                                                    const std::string& service) {
  auto session = Created(request, service);
  session->ConnectToDB("proj");
  return session;
}

void SessionTest::WriteFile(const std::string& name, const std::string& text) const {
  std::ofstream(JoinPath(folder, name), std::ios::binary | std::ios::trunc) << text;
}

std::string SessionTest::ReadFile(const std::string& name) const {
  std::string text;
  ReadFileText(JoinPath(folder, name), text);
  return text;
}

void SessionTest::Exec(const std::string& sql) { project->Raw().Execute(sql); }

std::string SessionTest::Value(const std::string& sql) {
  auto rows = project->Raw().Query(sql);
  if (rows->RecordCount() == 0) return "<none>";
  rows->First();
  return rows->IsNull(0) ? "" : rows->Text(0);
}

std::string SessionTest::Failure(const std::function<void()>& work) {
  try {
    work();
  } catch (const QvException& e) {
    return e.Message();
  } catch (const std::exception& e) {
    // The prefix tells an unexpected kind of exception from a QvException whose message happens to
    // be the same.
    return std::string("other: ") + e.what();
  }
  return {};
}

void LoginTest::SetUp() {
  SessionTest::SetUp();
  // A skip in the base SetUp only leaves that function, so it has to be asked for again before the
  // project is used.
  if (IsSkipped()) return;
  project->Load("../session2/session2");
  Exec("insert into qvusergroups (groupname, userroles, homepage) values ('g1', 'r1', 'hp1')");
  Exec("insert into qvusergroups (groupname, userroles, homepage) values ('g2', 'r2', '')");
}

void LoginTest::AddUser(const std::string& name, const std::string& stored, const std::string& set,
                        const std::string& groups) {
  Exec("insert into QVUSERS (username, password, groupno, pageaccess, actflag, build, manage, "
       "workflow, isfirsttime, webskin) values ('" + name + "', '" + stored +
       "', '5', 'CatA', 'T', 'y', 'n', 'y', 'F', 'blue')");
  // `set` is a bare SQL assignment list, such as "actflag = 'F', build = 'n'", applied after the
  // insert so that it overrides the defaults above.
  if (!set.empty()) Exec("update QVUSERS set " + set + " where username = '" + name + "'");
  for (const std::string& group : SplitAt(groups, ',')) {
    if (group.empty()) continue;
    Exec("insert into QVUSERLEVELGROUPS (username, usergroup, startdate, enddate, qvusername) "
         "values ('" + name + "', '" + group + "', " + DaysAgo(1) + ", null, '" + name + "')");
  }
}

// Answers an SQL expression to be placed unquoted in a statement: for 1 it is "(current_date - 1)"
// on postgre and "(curdate() - interval 1 day)" elsewhere.
std::string LoginTest::DaysAgo(int days) const {
  if (project->dbType == "postgre") return "(current_date - " + std::to_string(days) + ")";
  return "(curdate() - interval " + std::to_string(days) + " day)";
}

std::string Digest(const std::string& text) { return LowerMd5(text); }

}  // namespace qv::testing
