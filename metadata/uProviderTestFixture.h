// A scratch project with the provider's tables, a service-mode manager and a
// provider over it, on every test engine. Not safe for concurrent use.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "database/uDBTestProject.h"
#include "metadata/uQvProvider.h"
#include "platform/sql/SqlConnection.h"
#include "testsupport/TestEnv.h"

namespace qv::testing {

class ProviderTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    if (IsSkipped()) return;
    project->Load("../metadata/provider");
    startPath = std::filesystem::temp_directory_path() / UniqueName("qvprov");
    std::filesystem::create_directories(startPath);
    dbm = NewManager("sess1");
    provider = std::make_unique<TQvProvider>(dbm.get());
  }
  void TearDown() override {
    provider.reset();
    dbm.reset();
    if (!startPath.empty()) std::filesystem::remove_all(startPath);
  }
  // A service-mode manager of user "admin" for session `sessionId`.
  std::unique_ptr<TDBManager> NewManager(const std::string& sessionId) {
    auto manager = project->Manager(false, false);
    manager->gf.IsService = true;
    manager->gf.DoDebug.isservice = true;
    manager->gf.username = "admin";
    manager->gf.SessionId = sessionId;
    manager->gf.StartPath = startPath.string() + "/";
    manager->gf.AppName = "app";
    return manager;
  }
  // Keeps the trace lines of the provider's manager in DoDebug.tracefile.
  void KeepTrace() {
    TDoDebug& debug = dbm->gf.DoDebug;
    debug.SetActive(true);
    debug.bWriteFlag = false;
    debug.writelog = true;
  }
  int TraceLinesStartingWith(const std::string& prefix) const {
    int count = 0;
    for (const auto& line : dbm->gf.DoDebug.tracefile.Items())
      if (line.find(prefix) != std::string::npos) ++count;
    return count;
  }
  // The first column of the first row of `sql` on the raw connection.
  std::string Scalar(const std::string& sql) {
    auto rows = project->Raw().Query(sql);
    return rows->RecordCount() ? rows->Text(0) : std::string("<none>");
  }
  void Exec(const std::string& sql) { project->Raw().Execute(sql); }
  // The rows of `sql` on the raw connection: columns joined by "|", each row
  // ended by ";".
  std::string Rows(const std::string& sql) {
    auto rows = project->Raw().Query(sql);
    std::string out;
    for (size_t r = 0; r < rows->RecordCount(); ++r) {
      rows->MoveTo(r);
      for (size_t c = 0; c < rows->ColumnCount(); ++c) out += (c ? "|" : "") + rows->Text(c);
      out += ";";
    }
    return out;
  }

  std::filesystem::path startPath;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
};

}  // namespace qv::testing
