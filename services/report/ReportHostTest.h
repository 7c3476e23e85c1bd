// Test support of the report service's end-to-end tests: a scratch project
// with the service's tables and sample data (testdata/reportsvc) on the
// engine of the test parameter, a services folder naming it "proj", and
// qvhost serving libNexoIViewRest.so from that folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "apps/qvhost/HostProcess.h"
#include "database/uDBTestProject.h"
#include "testsupport/TestEnv.h"

namespace qv {

class ReportHostTest : public ::testing::TestWithParam<std::string> {
 protected:
  using Json = nlohmann::ordered_json;
  using HttpAnswer = host::testing::HttpAnswer;

  void SetUp() override {
    QV_REQUIRE_SERVER(testing::TestServerAvailable(GetParam()), GetParam());
    project = std::make_unique<testing::ScratchProject>(GetParam());
    project->Load("../reportsvc/reportsvc");
    namespace fs = std::filesystem;
    folder = (fs::temp_directory_path() / testing::UniqueName("qvreportsvc")).string();
    fs::create_directories(folder + "/MobileLog");
    fs::create_directories(folder + "/templates");
    std::ofstream(folder + "/qvapps.xml") << "<connections>" << project->EntryXml("proj") << "</connections>";
    std::ofstream(folder + "/qvprops.xml") << "<root/>";
    std::ofstream(folder + "/templates/ReverseString.html") << "<html><#classname></html>";
    host = std::make_unique<host::testing::HostProcess>(
        std::vector<std::string>{"--extension", QV_NEXOIVIEW_PATH, "--services-dir", folder});
    ASSERT_NE(host->Port(), 0);
  }
  void TearDown() override {
    host.reset();
    std::error_code ec;
    if (!folder.empty()) std::filesystem::remove_all(folder, ec);
  }

  HttpAnswer Post(const std::string& op, const std::string& body) {
    return host::testing::Http(host->Port(), "POST", "/NexoIViewRest/datasnap/rest/TNexoIViewREST/" + op, body,
                               {{"Content-Type", "application/json"}});
  }
  // The first result of a wrapped answer.
  static Json Result(const HttpAnswer& a) {
    Json j = Json::parse(a.body, nullptr, false);
    return j.is_object() && j.contains("result") ? j["result"][0] : j;
  }

  std::unique_ptr<testing::ScratchProject> project;
  std::string folder;
  std::unique_ptr<host::testing::HostProcess> host;
};

}  // namespace qv
