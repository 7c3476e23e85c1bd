// Test support of the form service's process-engine tests through qvhost:
// the process project (testdata/peg) with its order form pgo stored, and a
// form of testdata/formdata made to keep amendments under a one-step
// amendment process. Not safe for concurrent use.
#pragma once

#include <string>

#include "services/form/FormHostTest.h"

namespace qv::testing {

class ProcessSaveE2E : public FormHostTest {
 protected:
  void SetUp() override {
    FormHostTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    project->Load("../peg/peg");
    StoreForm("pgo", "peg/pgo.xml");
  }
  // Form testdata/formdata/<form>.xml, whose primary field is `key`, keeps
  // amendments: a re-save of a saved record waits for the final task's
  // approval by the clerk (session fs2).
  void KeepAmendments(const std::string& form, const std::string& key) {
    StoreForm(form, "formdata/" + form + ".xml", [&](std::string& xml) {
      const std::string primary = "primaryfield=\"" + key + "\"";
      xml.replace(xml.find(primary), primary.size(), primary + " amendment=\"true\"");
    });
    Exec("insert into qvpdef_peg_processmaster (caption, ProcessTable, powner, pownerflg, amendment) values "
         "('Amend', '', 'owner', '0', 'T')");
    Exec("insert into qvprocessdefv2 (qvprocessdefv2id, processname, TaskName, TaskType, IndexNo, groupwithprior, "
         "transid, KeyField, active, assigntoflg, assignto) values (1, 'Amend', 'Raise', 'make', 1, 'f', '" + form +
         "', '" + key + "', 't', '7', ''), (2, 'Amend', 'Final', 'approve', 2, 'f', '" + form + "', '" + key +
         "', 't', '5', 'clerk')");
    Exec("update qvmconnections set userroles = 'default' where sessionid = 'fs2'");
  }
};

}  // namespace qv::testing
