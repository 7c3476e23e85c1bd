// Test support of the form service's end-to-end tests: qvhost serving
// libNexoTStruct.so from the services folder of FormProjectTest.h, and calls
// made as clients make them. Not safe for concurrent use.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/uJson.h"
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
  // The answer without the key fragment and the timing fragment, when they
  // lead it.
  static std::string Body(const std::string& answer) {
    std::string rest = answer;
    if (rest.starts_with("{\"appsessionkey\"")) {
      const size_t cut = rest.find("#$#");
      rest = cut == std::string::npos ? "" : rest.substr(cut + 3);
    }
    if (rest.starts_with("{\"timetaken\"")) {
      const size_t cut = rest.find("*$*");
      rest = cut == std::string::npos ? "" : rest.substr(cut + 3);
    }
    return rest;
  }
  // The values of field `name` in a form answer, row by row: "r:v|r:v".
  static std::string FieldValues(const std::string& answer, const std::string& name) {
    const std::string body = Body(answer);
    const Json j = Json::parse(body.substr(0, body.find("*$*")), nullptr, false);
    if (!j.is_object() || !j.contains("data")) return "<not data: " + answer + ">";
    std::string out;
    for (const Json& node : j["data"])
      if (node.value("n", "") == name) out += (out.empty() ? "" : "|") + node.value("r", "") + ":" + node.value("v", "");
    return out;
  }

  std::unique_ptr<host::testing::HostProcess> host;
};

}  // namespace qv::testing
