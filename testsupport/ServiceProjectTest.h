// Test support of the services' tests against a database: a scratch project
// on the engine of the test parameter with the schemas a service's tests
// load, a services folder naming it "proj" in its qvapps.xml, and qvhost
// serving a service library from that folder. The tests link
// qv_database_testproject; those that start qvhost compile HostProcess.cpp.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "database/uDBTestProject.h"
#include "database/uLogQueue.h"
#include "testsupport/HostProcess.h"
#include "testsupport/TestData.h"
#include "testsupport/TestEnv.h"

namespace qv::testing {

// qvhost serving the service library `extension` (a path beside the test
// program, as qv_program_paths names it) from `folder`; its Port() is 0 when
// it did not come up.
inline std::unique_ptr<host::testing::HostProcess> StartServiceHost(const std::string& extension,
                                                                    const std::string& folder) {
  return std::make_unique<host::testing::HostProcess>(
      std::vector<std::string>{"--extension", BesideProgram(extension), "--services-dir", folder});
}
// The same serving each library of `extensions`.
inline std::unique_ptr<host::testing::HostProcess> StartServiceHost(const std::vector<std::string>& extensions,
                                                                    const std::string& folder) {
  std::vector<std::string> args;
  for (const std::string& extension : extensions) {
    args.push_back("--extension");
    args.push_back(BesideProgram(extension));
  }
  args.push_back("--services-dir");
  args.push_back(folder);
  return std::make_unique<host::testing::HostProcess>(args);
}

class ServiceProjectTest : public ::testing::TestWithParam<std::string> {
 protected:
  // The project with the schemas `bases` (testdata paths as
  // ScratchProject::Load takes them), and a new services folder named after
  // `prefix` whose qvprops.xml holds `props`. Skips without the engine.
  void OpenServiceProject(const std::vector<std::string>& bases, const std::string& prefix,
                          const std::string& props = "<root/>") {
    QV_REQUIRE_SERVER(TestServerAvailable(GetParam()), GetParam());
    project = std::make_unique<ScratchProject>(GetParam());
    for (const std::string& base : bases) project->Load(base);
    namespace fs = std::filesystem;
    folder = (fs::temp_directory_path() / UniqueName(prefix)).string();
    // The settings alone: the services make the folders they write into.
    fs::create_directories(folder);
    std::ofstream(folder + "/qvapps.xml") << "<connections>" << project->EntryXml("proj") << "</connections>";
    std::ofstream(folder + "/qvprops.xml") << props;
  }
  void TearDown() override {
    std::error_code ec;
    if (!folder.empty()) std::filesystem::remove_all(folder, ec);
  }

  // The first value of the first row of `sql`; "<none>" without rows.
  std::string Value(const std::string& sql) {
    auto rows = project->Raw().Query(sql);
    if (rows->RecordCount() == 0) return "<none>";
    rows->First();
    return rows->IsNull(0) ? "" : rows->Text(0);
  }
  // A call's log rows (call log, API log) are written just after it
  // answers, in the order the calls handed them over: what `read` reads
  // once it is `expected` (the test's own calls' rows written first), else
  // what it reads after 20 s (qvhost's calls).
  static std::string Logged(const std::function<std::string()>& read, const std::string& expected) {
    FlushLogRows();
    std::string now = read();
    for (int i = 0; i < 400 && now != expected; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      now = read();
    }
    return now;
  }
  // The same for Value(sql).
  std::string LoggedValue(const std::string& sql, const std::string& expected) {
    return Logged([&] { return Value(sql); }, expected);
  }
  // The texts of every file below `dir` (only those ending in `extension`
  // when given), one after the other.
  static std::string FileTexts(const std::string& dir, const std::string& extension = "") {
    std::string all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      if (!extension.empty() && entry.path().extension() != extension) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
  }

  std::unique_ptr<ScratchProject> project;
  std::string folder;
};

}  // namespace qv::testing
