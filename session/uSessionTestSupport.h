// Test support for the session object: a scratch project with the session
// tables on every engine, a services' folder of its own holding qvapps.xml
// and qvprops.xml, and session objects opened on them. Not safe for
// concurrent use.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "database/uDBTestProject.h"
#include "session/uNexoCommonObj.h"

namespace qv::testing {

class SessionTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A session object with the request and the service name, its manager
  // created; it checks the application session key when checkAppKeys is on.
  std::unique_ptr<TNexoCommonObj> Created(const std::string& request,
                                          const std::string& service = "Form Load");
  // The same, connected to project "proj".
  std::unique_ptr<TNexoCommonObj> Opened(const std::string& request,
                                         const std::string& service = "Form Load");
  // Writes a file of the services' folder.
  void WriteFile(const std::string& name, const std::string& text) const;
  std::string ReadFile(const std::string& name) const;
  // Runs a statement on the scratch project.
  void Exec(const std::string& sql);
  // The first column of the first row as text; "<none>" without a row.
  std::string Value(const std::string& sql);
  // The message of the exception `work` raises; "" when it raises none.
  static std::string Failure(const std::function<void()>& work);

  std::unique_ptr<ScratchProject> project;
  std::string folder;  // the services' folder
  bool checkAppKeys = false;
};

}  // namespace qv::testing
