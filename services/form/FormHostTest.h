// Test support of the form service's end-to-end tests: qvhost serving
// libNexoTStruct.so from the services folder of FormProjectTest.h, and calls
// made as clients make them. Not safe for concurrent use.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "services/form/FormProjectTest.h"
#include "testsupport/HostProcess.h"

namespace qv::testing {

class FormHostTest : public FormProjectTest {
 protected:
  void SetUp() override {
    FormProjectTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    host = StartServiceHost(QV_NEXOTSTRUCT_PATH, folder);
    ASSERT_NE(host->Port(), 0);
  }
  void TearDown() override {
    host.reset();
    FormProjectTest::TearDown();
  }

  // One call as clients make it: the envelope, rpc/encoded strings, the
  // SOAP action; the operation's answer, "FAULT:<text>" for a fault.
  std::string Call(const std::string& operation, const std::vector<std::pair<std::string, std::string>>& params) {
    const host::testing::HttpAnswer a = host::testing::SoapPost(
        host->Port(), operation, host::testing::SoapRequest(operation, params, kFormNamespace), "/NexoTStruct",
        "NexoTStruct", kFormNamespace);
    return host::testing::SoapResult(a.body);
  }
  std::unique_ptr<host::testing::HostProcess> host;
};

}  // namespace qv::testing
