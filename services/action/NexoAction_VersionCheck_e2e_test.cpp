// The login's version check of each service over HTTP: qvhost serving the
// form, action and report services on one project whose application
// properties record its version. Each service judges the project by its
// own list of upgrade steps against the build's version: a project one
// step behind the service's newest step is refused, a project at it logs
// in, so a 10.2 project enters the form and report services and not the
// action service.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "session/uKeyIdentity.h"
#include "session/uSessionKey.h"
#include "services/action/ActionHostTest.h"
#include "testsupport/ServiceProjectTest.h"

namespace qv::testing {
namespace {

constexpr const char* kConflict = "Error in login - Version conflict";

class VersionCheckE2E : public ServiceProjectTest {
 protected:
  void SetUp() override {
    OpenServiceProject({}, "qvversion", "<root><sessionkeysecret>" + kKeySecret + "</sessionkeysecret></root>");
    if (IsSkipped() || HasFatalFailure()) return;
    // A user who may log in: a password digest and a role of a group.
    project->Raw().Execute("insert into qvusergroups (groupno, groupname, userroles, actflag) values "
                           "(1, 'g1', 'default', 'T')");
    project->Raw().Execute("insert into QVUSERS (username, password, groupno, pageaccess, actflag) values ('ann', '" +
                           Password() + "', 1, 'CatA', 'T')");
    project->Raw().Execute("insert into QVUSERLEVELGROUPS (username, usergroup, qvusername) values ('ann', 'g1', 'ann')");
    host = StartServiceHost({QV_NEXOTSTRUCT_PATH, QV_NEXOACTION_PATH, QV_NEXOIVIEW_PATH}, folder);
    ASSERT_NE(host->Port(), 0);
  }
  void TearDown() override {
    host.reset();
    ServiceProjectTest::TearDown();
  }
  static std::string Password() { return LowerMd5("ann's password"); }
  void ProjectAt(const std::string& version) {
    project->Raw().Execute("update qvprops set props = '<root appverno=\"" + version +
                           "\"><props/></root>' where name = 'app'");
  }
  // A call of `service` that logs ann in; its answer.
  std::string LogIn(const std::string& service) {
    const std::string key = MakeSessionKey(kKeySecret, "s1", "ann", project->Entry()->document_element(), KeyTimeId(Now()));
    const std::string login = "sessionid=\"s1\" username=\"ann\" password=\"" + Password() +
                              "\" appsessionkey=\"" + key + "\" qvpapp=\"proj\"";
    if (service == "NexoIViewRest") {
      const host::testing::HttpAnswer a = host::testing::Http(
          host->Port(), "POST", "/NexoIViewRest/datasnap/rest/TNexoIViewREST/GetIView",
          R"({"getiview":{"username":"ann","password":")" + Password() + R"(","qvpapp":"proj","name":"nosuch"}})",
          {{"Content-Type", "application/json"}});
      return a.body;
    }
    const bool action = service == "NexoAction";
    const std::string space = action ? kActionNamespace : kFormNamespace;
    const std::string operation = action ? "RemoteDoAction" : "DoFormLoad";
    const std::string request = "<root " + login + " transid=\"nosuch\" stype=\"tstructs\" sname=\"nosuch\" "
                                "actname=\"nosuch\" recordid=\"0\"/>";
    const host::testing::HttpAnswer a = host::testing::SoapPost(
        host->Port(), operation,
        host::testing::SoapRequest(operation, {{action ? "S" : "xml", request}, {"sxml", ""}}, space),
        "/" + service, service, space);
    return host::testing::SoapResult(a.body);
  }
  std::unique_ptr<host::testing::HostProcess> host;
};

TEST_P(VersionCheckE2E, EachServiceRefusesAProjectOneStepBehindItsOwnList) {
  struct Case {
    std::string service, behind, newest;
    std::string past;  // what the call answers once past the login: nothing of that name
  } cases[] = {
      {"NexoAction", "10.2.0.0", "10.3.0.0", "Action not find to execute"},
      {"NexoTStruct", "10.1.0.0", "10.2.0.0", "Form nosuch is not in the definition store"},
      {"NexoIViewRest", "10.1.0.0", "10.2.0.0", "The selected iview is not available"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.service);
    ProjectAt(c.behind);
    EXPECT_NE(LogIn(c.service).find(kConflict), std::string::npos) << c.behind << ": " << LogIn(c.service);
    ProjectAt(c.newest);
    const std::string answer = LogIn(c.service);
    EXPECT_NE(answer.find(c.past), std::string::npos) << c.newest << ": " << answer;
    // A project far behind is refused by every service.
    ProjectAt("9.0.0.0");
    EXPECT_NE(LogIn(c.service).find(kConflict), std::string::npos);
  }
}

QV_ON_EVERY_ENGINE(VersionCheckE2E);

}  // namespace
}  // namespace qv::testing
