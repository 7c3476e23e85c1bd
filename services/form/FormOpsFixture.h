// Test support of the end-to-end tests of the record operations (history,
// record lookups, bulk deletes, locks, search definitions): qvhost with the
// service, the call log table, and the table of refusals a call answers
// before any project opens. Not safe for concurrent use.
#pragma once

#include <string>
#include <vector>

#include "services/form/FormHostTest.h"

namespace qv::testing {

class FormOpsTest : public FormHostTest {
 protected:
  void SetUp() override {
    FormHostTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const bool pg = GetParam() == "postgre";
    Exec("drop table if exists quvexlog");
    Exec(std::string("CREATE TABLE quvexlog (sessionid VARCHAR(30), username VARCHAR(50), calledon ") +
         (pg ? "TIMESTAMP" : "DATETIME") + ", callfinished " + (pg ? "TIMESTAMP" : "DATETIME") +
         ", structname VARCHAR(16), recordid NUMERIC(15), servicename VARCHAR(50), serviceresult VARCHAR(200), "
         "timetaken NUMERIC(10), dbtimetaken NUMERIC(10), db_conntime NUMERIC(10))");
  }
  std::string CallLogRows() { return Value("select count(*) from quvexlog"); }
  // The host writes the call-log rows just after the answers, in the order
  // the calls handed them over. Makes one more accepted call (a load of a
  // record of fsord no other call names, logged with its id) and waits for
  // its row: then the rows of every call answered before it are written
  // too. Answers the table's rows then.
  std::string CallLogSettled() {
    static int calls = 0;
    const std::string id = std::to_string(900000000 + ++calls);
    Call("LoadData", {{"s", Request("transid=\"fsord\" recordid=\"" + id + "\"")}, {"sxml", ""}});
    EXPECT_EQ(LoggedValue("select count(*) from quvexlog where recordid = " + id, "1"), "1");
    return CallLogRows();
  }

  struct Missing {
    std::string drop;     // the attribute (with its value) or node left out
    std::string message;  // the refusal
  };
  // Each request of `full` without one of the cases' texts answers the
  // refusal in the operation's error form and writes no call-log row.
  void ExpectRefusedBeforeTheProject(const std::string& operation, const std::string& param, const std::string& full,
                                     const std::vector<Missing>& cases, bool asXML, bool withSxml) {
    // Settled before and after: only the settling call of the end adds a row.
    const int logged = std::stoi(CallLogSettled());
    for (const Missing& c : cases) {
      std::string request = full;
      const size_t at = request.find(c.drop);
      ASSERT_NE(at, std::string::npos) << c.drop;
      request.erase(at, c.drop.size());
      std::vector<std::pair<std::string, std::string>> params = {{param, request}};
      if (withSxml) params.emplace_back("sxml", "");
      EXPECT_EQ(Call(operation, params), (asXML ? "<error>" + c.message + "</error>" : "{\"error\":[{\"msg\":\"" + c.message + "\"}]}")) << c.drop;
    }
    EXPECT_EQ(std::stoi(CallLogSettled()), logged + 1);
  }
};

}  // namespace qv::testing
