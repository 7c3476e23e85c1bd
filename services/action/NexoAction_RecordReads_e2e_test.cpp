// The records an action or a script reads by id or key, end to end through
// qvhost on every test engine: the load task of an action, a script's
// withtransaction, copytrans into the open form and copytrans into a new
// record answer and use only a record the user's letter lets him view, on
// the action service's RemoteDoAction and the form service's load actions
// alike. The clerk's letter hides the orders over 1000 (A-1, record 101)
// and shows the others (B'2, record 102); the administrator reads both.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "services/action/RemoteActionFixture.h"

namespace qv::testing {
namespace {

class RecordReadsE2E : public RemoteActionE2E {
 protected:
  void SetUp() override {
    RemoteActionE2E::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char* form : {"fdord", "fsord"}) {
      Exec("delete from qvuseraccess where rname = 'clerk' and sname = '" + std::string(form) + "'");
      Exec("insert into qvuseraccess (rname, sname, stype, props, blobno) values ('clerk', '" + std::string(form) +
           "', 't', '" + kHidesLarge + "', 1)");
    }
    // B'2 gets an item row, as a copy of it must have one.
    Exec("insert into fditems (fditemsid, fdhdrid, fditemsrow, item, qty) values (1003, 102, 1, 'washer', 1)");
  }
  // A load task of form `form` finding the record whose docno is `docno`.
  static std::string LoadTask(const std::string& form, const std::string& docno, int id = 1) {
    const std::string n = std::to_string(id);
    return "<s" + n + " op=\"5\" id=\"" + n + "\" task=\"load transaction\"><p op=\"7\"><name>" + form +
           "</name><fieldvalues><f n=\"docno\" v=\"" + docno + "\"/></fieldvalues></p></s" + n + ">";
  }
  // The script line that logs the docno the script sees.
  static std::string LogDocno(int id) {
    return Script("z := firesql(q1, {insert into rdlog (v) values (:seen)})", id);
  }
  std::string FormLoad(const std::string& session) {
    const host::testing::HttpAnswer a = host::testing::SoapPost(
        host->Port(), "DoFormLoad",
        host::testing::SoapRequest(
            "DoFormLoad", {{"xml", Request("transid=\"fsord\" recordid=\"\" act=\"open\"", "", session)}, {"sxml", ""}},
            kFormNamespace),
        "/NexoTStruct", "NexoTStruct", kFormNamespace);
    return Body(host::testing::SoapResult(a.body));
  }
  // The logged values as Logged() reads them, in order.
  static std::string Joined(const std::multiset<std::string>& values) {
    std::string text;
    for (const std::string& v : values) text += (text.empty() ? "" : "|") + v;
    return text;
  }
  static constexpr const char* kHidesLarge =
      "<root><tc><c1 f=\"amount\" d=\"n\" op=\"gt\" a=\"n\">1000</c1></tc></root>";
  static constexpr const char* kHidden = "Access denied for this transaction";
};

// The action service: each action's answer holds the record only where the
// user may view it; a refused action answers the refusal, without the
// retry marker, and nothing of the hidden record is answered, logged or
// copied.
TEST_P(RecordReadsE2E, AnActionsLoadsAndCopiesReadOnlyRecordsTheUserMayView) {
  std::string actions;
  for (const auto& [name, docno] : {std::pair<std::string, std::string>{"a", "A-1"}, {"b", "B'2"}}) {
    actions += "<load" + name + " localnum=\"1\" breakonerror=\"yes\">" + LoadTask("fdord", docno) +
               Script("seen := getvalue({docno}, 1)", 2) + LogDocno(3) + "</load" + name + ">";
    // The same load from another form's action only names the record for
    // the client to open.
    actions += "<open" + name + " localnum=\"1\" breakonerror=\"yes\">" + LoadTask("fsord", docno) + "</open" + name +
               ">";
  }
  for (const char* id : {"101", "102"})
    actions += std::string("<copyin") + id + " localnum=\"1\" breakonerror=\"yes\">" +
               Script(std::string("x := copytrans(") + id + ")") + "</copyin" + id + ">" + "<copyout" + id +
               " localnum=\"1\" breakonerror=\"yes\">" +
               Script(std::string("x := copytrans({fdord}, ") + id + ", {remarks=1,copy~amount=1,5})") +
               "</copyout" + id + ">";
  StoreOrderForm(actions);
  struct Case {
    std::string action, session;
    bool refused;
    std::string holds;  // a text the answer holds when the action ran
    std::string logs;   // the docno its script logs
  } cases[] = {
      {"loada", "fs2", true, "", ""},
      {"loadb", "fs2", false, "\"v\":\"B'2\"", "B'2"},
      {"loada", "fs1", false, "\"v\":\"A-1\"", "A-1"},
      {"loadb", "fs1", false, "\"v\":\"B'2\"", "B'2"},
      {"opena", "fs2", true, "", ""},
      {"openb", "fs2", false, "\"pvalue\":\"102\"", ""},
      {"opena", "fs1", false, "\"pvalue\":\"101\"", ""},
      // copytrans into the open form copies nothing of a hidden record (and,
      // as for a record not there, lets the action go on).
      {"copyin101", "fs2", false, "{\"msg\":\"done\"}", ""},
      {"copyin102", "fs2", false, "\"v\":\"B'2\"", ""},
      {"copyin101", "fs1", false, "\"v\":\"A-1\"", ""},
      {"copyout101", "fs2", true, "", ""},
      {"copyout102", "fs2", false, "", ""},
      {"copyout101", "fs1", false, "", ""},
  };
  const std::string copies = "select docno from fdhdr where remarks = 'copy' order by docno";
  std::multiset<std::string> logged;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action + " by " + c.session);
    const std::string answer = Body(Remote(FormAction(c.action), OrderRow("N-1", "new", "10"), c.session));
    if (c.refused) {
      EXPECT_NE(answer.find(std::string("\"msg\":\"") + kHidden + "\""), std::string::npos) << answer;
      EXPECT_EQ(answer.find("retry"), std::string::npos) << answer;
    } else {
      EXPECT_EQ(answer.find("\"error\""), std::string::npos) << answer;
      EXPECT_NE(answer.find(c.holds), std::string::npos) << answer;
    }
    if (c.session == "fs2") {
      EXPECT_EQ(answer.find("A-1"), std::string::npos) << answer;
    }
    if (!c.logs.empty()) logged.insert(c.logs);
    EXPECT_EQ(Logged(), Joined(logged)) << answer;
  }
  EXPECT_EQ(project->Rows(copies), "A-1|B'2");
}

// The form service's load actions: the load task and withtransaction of a
// form's "On Form Load" action read only records the user may view; a
// refused read fails the DoFormLoad with the refusal and leaves nothing of
// the record in the answer or the log.
TEST_P(RecordReadsE2E, AFormsLoadActionsReadOnlyRecordsTheUserMayView) {
  const auto onFormLoad = [&](const std::string& steps) {
    StoreForm("fsord", "fsord.xml", [&](std::string& xml) {
      const size_t from = xml.find("<fl localnum");
      const size_t to = xml.find("</fl>") + 5;
      xml.replace(from, to - from, "<fl localnum=\"1\" apply=\"On Form Load\" breakonerror=\"yes\">" + steps + "</fl>");
    });
  };
  struct Case {
    std::string what, docno, id, session;
    bool refused;
  } cases[] = {
      {"load", "A-1", "101", "fs2", true},
      {"load", "B'2", "102", "fs2", false},
      {"load", "A-1", "101", "fs1", false},
      {"withtransaction", "A-1", "101", "fs2", true},
      {"withtransaction", "B'2", "102", "fs2", false},
      {"withtransaction", "A-1", "101", "fs1", false},
  };
  std::multiset<std::string> logged;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what + " of " + c.docno + " by " + c.session);
    if (c.what == "load") {
      onFormLoad(LoadTask("fsord", c.docno) + Script("seen := getvalue({docno}, 1)", 2) + LogDocno(3));
    } else {
      onFormLoad(Script("x := withtransaction({fsord}, " + c.id + ")") + Script("seen := getvalue({docno}, 1)", 2) +
                 Script("x := endwith()", 3) + LogDocno(4));
    }
    const std::string answer = FormLoad(c.session);
    if (c.refused) {
      EXPECT_EQ(answer, std::string("{\"error\":[{\"msg\":\"") + kHidden + "\"}]}");
    } else {
      EXPECT_EQ(answer.find("\"error\""), std::string::npos) << answer;
      logged.insert(c.docno);
      if (c.what == "load") {
        EXPECT_EQ(FieldValue(answer, "docno"), c.docno) << answer;
      }
    }
    EXPECT_EQ(Logged(), Joined(logged)) << answer;
  }
}

QV_ON_EVERY_ENGINE(RecordReadsE2E);

}  // namespace
}  // namespace qv::testing
