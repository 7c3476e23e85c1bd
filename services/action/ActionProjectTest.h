// Test support of the action service's tests against a database: the form
// service's test project (FormProjectTest.h: the order tables, sessions fs1
// to fs3, the stored form fsord, session keys and request documents) with
// the call log. Not safe for concurrent use.
#pragma once

#include <string>

#include "services/form/FormProjectTest.h"

namespace qv::testing {

// The project with the action service's tables.
class ActionProjectTest : public FormProjectTest {
 protected:
  void SetUp() override {
    FormProjectTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    project->Load("../actionsvc/actionsvc");
  }
  // The call-log rows of `service`: "structname/recordid/serviceresult"
  // lines joined by "|", once they read `expected` (see Logged).
  std::string LogRows(const std::string& service, const std::string& expected) {
    return Logged(
        [&] {
          return project->Rows("select structname, recordid, serviceresult from quvexlog where servicename = '" +
                               service + "' order by calledon");
        },
        expected);
  }
};

}  // namespace qv::testing
