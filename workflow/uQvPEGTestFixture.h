// The process engine's test fixture: the order form pgo (testdata/peg) on
// the test project, process definitions written per test, saves through the
// form's transaction engine and the rows written read back.
#pragma once

#include <string>
#include <vector>

#include <pugixml.hpp>

#include "foundation/uGeneralFunctions.h"
#include "transactionengine/uDbCallTestFixture.h"
#include "workflow/uQvPEGProcessFixture.h"

namespace qv::testing {

class QvPEGTest : public DbCallTest {
 protected:
  void SetUp() override {
    DbCallTest::SetUp();
    if (IsSkipped()) return;
    project->Load("../peg/peg");
    Publish("pgo", "../peg/pgo.xml");
    dbm->gf.username = "clerk";
  }

  // The project's queue address, as its stored application variables give it.
  void QueueAt(const std::string& url) {
    TGeneralFunctions& g = dbm->gf;
    g.AppXML = std::make_unique<pugi::xml_document>();
    ASSERT_TRUE(g.AppXML->load_string(
        ("<root><props><appvars><QvRMQAPIURL value=\"" + url + "\"/></appvars></props></root>").c_str()));
    g.GlobalProps = g.AppXML->document_element().first_child();
  }
  // A process with its master row and definition rows for the form pgo.
  void Process(const std::string& name, const std::vector<Row>& rows, const std::string& logTable = "pegolog") {
    WriteProcess([&](const std::string& sql) { Exec(sql); }, defs, name, rows, logTable);
  }
  void Clear() {
    for (const char* t : {"qvprocessdefv2", "qvpdef_peg_processmaster", "QvActiveTasks",
                          "QvActiveTaskStatus", "QvActiveTaskParams", "pegolog"})
      Exec(std::string("delete from ") + t);
  }
  // A new order saved through the form's engine as the form service saves it.
  double Save(const std::string& docno, const Cols& values = {}, std::string* trace = nullptr) {
    TDbCall& e = Engine("pgo");
    e.SubmitValue("docno", docno, "", 0, 0, 0);
    Cols v{{"amount", "250"}, {"region", "North, East"}};
    for (const auto& [k, x] : values) v[k] = x;
    for (const auto& [k, x] : v) e.SubmitValue(k, x, "", 0, 0, 0);
    const auto tracer = dbm->gf.DoDebug.Msg;
    if (trace) dbm->gf.DoDebug.Msg = [&](const std::string& line) { *trace += line + "\n"; };
    const std::string failed = DbCallTest::Save(e);
    dbm->gf.DoDebug.Msg = tracer;
    EXPECT_EQ(failed, "");
    return e.LastSavedId;
  }
  // The rows of `sql` as "a/b/c" lines joined by "|".
  std::string Rows(const std::string& sql) { return project->Rows(sql); }
  std::string Tasks() { return Rows("select taskname from QvActiveTasks order by indexno, subindexno, taskname"); }
  std::string Statuses() {
    return Rows("select taskname, taskstatus from QvActiveTaskStatus order by indexno, taskname");
  }

  int defs = 0;
};

}  // namespace qv::testing
