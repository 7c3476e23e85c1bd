// Test support of the action service's end-to-end tests: qvhost serving
// libNexoAction.so beside libNexoTStruct.so from the services folder of
// ActionProjectTest.h, and calls made as clients make them. Not safe for
// concurrent use.
#pragma once

#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "services/action/ActionProjectTest.h"
#include "testsupport/HostProcess.h"
#include "testsupport/TestEnv.h"

namespace qv::testing {

inline const std::string kActionNamespace = "urn:uNexoAction-NexoAction";

class ActionHostTest : public ActionProjectTest {
 protected:
  void SetUp() override {
    ActionProjectTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    host = StartHost();
    ASSERT_NE(host->Port(), 0);
  }
  // qvhost serving both services from the test's services folder; its
  // Port() is 0 when it did not come up.
  std::unique_ptr<host::testing::HostProcess> StartHost() const {
    return std::make_unique<host::testing::HostProcess>(std::vector<std::string>{
        "--extension", BesideProgram(QV_NEXOACTION_PATH), "--extension", BesideProgram(QV_NEXOTSTRUCT_PATH),
        "--services-dir", folder});
  }
  void TearDown() override {
    host.reset();
    ActionProjectTest::TearDown();
  }

  // One call as clients make it: the envelope, rpc/encoded strings, the
  // SOAP action; the operation's answer, "FAULT:<text>" for a fault.
  std::string Call(const std::string& operation, const std::vector<std::pair<std::string, std::string>>& params) {
    const host::testing::HttpAnswer a = host::testing::SoapPost(
        host->Port(), operation, host::testing::SoapRequest(operation, params, kActionNamespace), "/NexoAction",
        "NexoAction", kActionNamespace);
    return host::testing::SoapResult(a.body);
  }
  // The key an answer hands out in front of it; "" when none.
  static std::string NextKey(const std::string& answer) {
    const std::string head = "{\"appsessionkey\":[{\"value\":\"";
    if (!answer.starts_with(head)) return {};
    return answer.substr(head.size(), answer.find('"', head.size()) - head.size());
  }
  // The session cache on, in the Redis of the tests.
  void CacheSessions(const ServerAddress& redis) {
    std::ofstream(folder + "/redisconns.xml") << "<root><cache><host>" << redis.host << "</host><port>" << redis.port
                                               << "</port><pwd>" << redis.password << "</pwd></cache></root>";
    std::ofstream(folder + "/qvprops.xml") << "<root><sessionkeysecret>" << kKeySecret
                                           << "</sessionkeysecret><sessioncache>cache</sessioncache></root>";
  }
  std::unique_ptr<host::testing::HostProcess> host;
};

}  // namespace qv::testing
