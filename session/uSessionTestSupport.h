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

// The same with the tables of the logins, keys, configuration and widgets,
// and two user groups: g1 (roles r1, home page hp1) and g2 (role r2).
class LoginTest : public SessionTest {
 protected:
  void SetUp() override;
  // A user whose stored password is `stored`, active, in `groups` (comma
  // list) from today on; `set` holds more column assignments ("isip = 't'").
  void AddUser(const std::string& name, const std::string& stored, const std::string& set = "",
               const std::string& groups = "g1");
  // The engine's SQL for the server's today less `days` days.
  std::string DaysAgo(int days) const;
};

// The lower-case MD5 digest, as clients send passwords.
std::string Digest(const std::string& text);

}  // namespace qv::testing
