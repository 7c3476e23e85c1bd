// Approvals through SaveData end to end through qvhost, on every test
// engine: a save approves only a task of the record it saves; while an
// amendment waits, the record takes no other save, and an approval writes
// the amendment it was raised for; the approver's list of changes compares
// the amendment with the stored record; a task whose process definition is
// gone is not approved.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/uJson.h"
#include "services/form/ProcessFormFixture.h"
#include "testsupport/HostProcess.h"
#include "workflow/uQvPEGProcessFixture.h"

namespace qv::testing {
namespace {

class ApprovalE2E : public ProcessSaveE2E {
 protected:
  // SaveData of an order of pgo by session `session`; `task` names a task to approve.
  std::string SaveOrder(const std::string& session, const std::string& id, const std::string& docno,
                        const std::string& amount, const std::string& task = "") {
    const std::string approval = task.empty() ? "" : "dopegapproval=\"t\" pegtaskid=\"" + task + "\"";
    return Body(Call("SaveData", {{"xml", Request(approval,
                                                  "<data transid=\"pgo\"><qvp_recid1>" + id + "</qvp_recid1><docno>" +
                                                      docno + "</docno><amount>" + amount +
                                                      "</amount><region>North</region></data>",
                                                  session)},
                                  {"sxml", ""}}));
  }
  // The item rows of fdord record 101 as stored.
  static constexpr const char* kStoredItems =
      "<qvp_recid2>1001</qvp_recid2><item rowno=\"1\">bolt</item><qty rowno=\"1\">2</qty>"
      "<qvp_recid2>1002</qvp_recid2><item rowno=\"2\">nut &quot;M8&quot;</item><qty rowno=\"2\">5</qty>";
  // SaveData of fdord record 101 by `session`: its header with `amount` and
  // `remarks`, then the item rows `items` inside the data node.
  std::string SaveOrder101(const std::string& session, const std::string& amount, const std::string& remarks,
                           const std::string& items = kStoredItems, const std::string& attributes = "") {
    return Body(Call("SaveData", {{"xml", Request(attributes,
                                                  "<data transid=\"fdord\"><qvp_recid1>101</qvp_recid1><docno>A-1"
                                                  "</docno><customer id=\"1\">Alpha Stores</customer><custcity>Pune"
                                                  "</custcity><amount>" + amount + "</amount><docdate>05/03/2024"
                                                  "</docdate><status>Open</status>" + remarks + items + "</data>",
                                                  session)},
                                  {"sxml", ""}}));
  }
  // The approval of 101's open amendment task by its approver, the clerk.
  std::string ApproveAmendment() {
    return SaveOrder101("fs2", "1500.50", "<remarks>say &quot;hi&quot;</remarks>", kStoredItems,
                        "dopegapproval=\"t\" pegtaskid=\"" + Value("select taskid from QvActiveTasks t where "
                                                                   "taskname = 'Final' and not exists (select 1 from "
                                                                   "QvActiveTaskStatus s where s.taskid = t.taskid)") +
                            "\"");
  }
  std::string TaskOf(const std::string& task, const std::string& docno) {
    return Value("select taskid from QvActiveTasks where taskname = '" + task + "' and keyvalue = '" + docno + "'");
  }
  static bool Saved(const std::string& answer) { return answer.find("{\"save\": \"success\"}") != std::string::npos; }
};

// The clerk holds the task Check of P1 and of P2, and the final task of an
// amendment of fdord 101. A save of P1 (or of a new order) naming a task of
// another record or form is refused, naming the task, and nothing of it is
// stored; naming P1's own task it approves that task only.
TEST_P(ApprovalE2E, ASaveApprovesOnlyATaskOfTheRecordItSaves) {
  KeepAmendments("fdord", "docno");
  int defs = 10;
  WriteProcess([&](const std::string& sql) { Exec(sql); }, defs, "Buy", TwoStepApproval("clerk", "guest"));
  ASSERT_TRUE(Saved(SaveOrder("fs1", "0", "P1", "250")));
  ASSERT_TRUE(Saved(SaveOrder("fs1", "0", "P2", "300")));
  ASSERT_TRUE(Saved(SaveOrder101("fs1", "1500.50", "<remarks>amended</remarks>")));
  const std::string p1 = Value("select pgohdrid from pgohdr where docno = 'P1'");
  const std::string amendTask = Value("select taskid from QvActiveTasks where taskname = 'Final' and transid = 'fdord'");
  ASSERT_FALSE(amendTask.empty());
  const std::string statuses = "select taskname, keyvalue, taskstatus from QvActiveTaskStatus order by taskname, keyvalue";
  const std::string before = project->Rows(statuses);
  struct Case {
    const char* what;
    std::string id, docno, task;
  } const cases[] = {
      {"another record's task", p1, "P1", TaskOf("Check", "P2")},
      {"a new record naming a task", "0", "P3", TaskOf("Check", "P2")},
      {"another form's task", p1, "P1", amendTask},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string answer = SaveOrder("fs2", c.id, c.docno, "999", c.task);
    EXPECT_NE(answer.find("The task " + c.task + " does not belong to this record."), std::string::npos) << answer;
    EXPECT_NE(answer.find("{\"save\": \"failure\"}"), std::string::npos) << answer;
    EXPECT_EQ(project->Rows(statuses), before);
    EXPECT_EQ(project->Rows("select docno, amount from pgohdr order by docno"), "P1/250.00|P2/300.00");
    EXPECT_EQ(Value("select count(*) from QvActiveTasks where taskname = 'Final' and transid = 'pgo'"), "0");
    EXPECT_EQ(Value("select remarks from fdhdr where fdhdrid = 101"), "say \"hi\"");
  }
  const std::string own = SaveOrder("fs2", p1, "P1", "260", TaskOf("Check", "P1"));
  ASSERT_TRUE(Saved(own)) << own;
  EXPECT_NE(own.find("recordid=" + p1 + "\""), std::string::npos) << own;
  EXPECT_EQ(project->Rows("select taskname, keyvalue from QvActiveTaskStatus where taskstatus = 'approved'"), "Check/P1");
  EXPECT_EQ(project->Rows("select keyvalue from QvActiveTasks where taskname = 'Final' and transid = 'pgo'"), "P1");
  EXPECT_EQ(project->Rows("select docno, amount from pgohdr order by docno"), "P1/260.00|P2/300.00");
}

// The admin amends 101; while that amendment waits for the clerk's
// approval, no other save of 101 is stored (by the maker, by a user with
// no part in the process, by the approver without naming his task): each
// is refused naming the pending amendment. The approval writes that
// amendment. A later amendment is its own, and its approval writes it even
// when an earlier snapshot of the record reads as later.
TEST_P(ApprovalE2E, WhileAnAmendmentWaitsTheRecordTakesNoOtherSave) {
  KeepAmendments("fdord", "docno");
  Exec("update qvmconnections set userroles = 'default' where sessionid = 'fs3'");
  const std::string amended = SaveOrder101("fs1", "45", "<remarks>first</remarks>");
  ASSERT_TRUE(Saved(amended)) << amended;
  const std::string pending = Value("select amendno from QvAmend");
  const std::string tasks = "select taskname, touser from QvActiveTasks order by eventdatetime, indexno";
  const std::string opened = project->Rows(tasks);
  struct Case {
    const char* what;
    std::string session;
  } const cases[] = {{"the maker again", "fs1"}, {"a user with no part in it", "fs3"}, {"the approver", "fs2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string answer = SaveOrder101(c.session, "99999", "<remarks>" + std::string(c.what) + "</remarks>");
    EXPECT_NE(answer.find("The amendment " + pending + " of this record is awaiting approval"), std::string::npos)
        << answer;
    EXPECT_NE(answer.find("{\"save\": \"failure\"}"), std::string::npos) << answer;
    EXPECT_EQ(Value("select count(*) from QvAmend"), "1");
    EXPECT_EQ(project->Rows(tasks), opened);
  }
  const std::string approved = ApproveAmendment();
  ASSERT_TRUE(Saved(approved)) << approved;
  EXPECT_EQ(project->Rows("select amount, remarks from fdhdr where fdhdrid = 101"), "45.00/first");

  // The next amendment, stored after a snapshot that reads as later than
  // its own time (two in one second read either way).
  Exec("update QvAmend set amendedon = amendedon + interval '1' day");
  const std::string again = SaveOrder101("fs1", "46", "<remarks>second</remarks>");
  ASSERT_TRUE(Saved(again)) << again;
  EXPECT_EQ(Value("select count(*) from QvAmend"), "2");
  const std::string second = ApproveAmendment();
  ASSERT_TRUE(Saved(second)) << second;
  EXPECT_EQ(project->Rows("select amount, remarks from fdhdr where fdhdrid = 101"), "46.00/second");
}

// Several saves of 101 at once while none waits: one is stored as the
// amendment, every other is refused naming it.
TEST_P(ApprovalE2E, SimultaneousAmendmentsOfOneRecordAreStoredOneAtATime) {
  KeepAmendments("fdord", "docno");
  constexpr int kClients = 6;
  std::vector<std::string> envelopes;
  for (int c = 0; c < kClients; ++c) {
    const std::string session = "a" + std::to_string(c);
    AddAdminSession(session);
    const std::string request =
        "<root sessionid=\"" + session + "\" username=\"admin\" appsessionkey=\"" + Key(session, "admin") +
        "\" qvpapp=\"proj\"><data transid=\"fdord\"><qvp_recid1>101</qvp_recid1><docno>A-1</docno>"
        "<customer id=\"1\">Alpha Stores</customer><custcity>Pune</custcity><amount>" + std::to_string(50 + c) +
        "</amount><docdate>05/03/2024</docdate><status>Open</status><remarks>" + session + "</remarks>" + kStoredItems + "</data></root>";
    envelopes.push_back(host::testing::SoapRequest("SaveData", {{"xml", request}, {"sxml", ""}}, kFormNamespace));
  }
  const std::vector<std::string> answers =
      host::testing::SoapPostAtOnce(host->Port(), "SaveData", envelopes, "/NexoTStruct", "NexoTStruct", kFormNamespace);
  int saved = 0;
  for (const std::string& a : answers) {
    const std::string body = Body(a);
    if (Saved(body)) {
      ++saved;
      continue;
    }
    EXPECT_NE(body.find(" of this record is awaiting approval"), std::string::npos) << body;
  }
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(Value("select count(*) from QvAmend"), "1");
  EXPECT_EQ(Value("select count(*) from QvActiveTasks where taskname = 'Final'"), "1");
}

// The maker's client claims old values ("ov") that are not the stored ones,
// or none: the approver's list of changes holds every field the amendment
// changes against the stored record, with the stored value as the old one,
// and no field it leaves as stored.
TEST_P(ApprovalE2E, TheApproversListComparesTheAmendmentWithTheStoredRecord) {
  KeepAmendments("fdord", "docno");
  const std::string amended = SaveOrder101(
      "fs1", "61", "<remarks ov=\"other\">other</remarks>",
      "<qvp_recid2>1001</qvp_recid2><item rowno=\"1\">bolt</item><qty rowno=\"1\" ov=\"7\">7</qty>"
      "<qvp_recid2>1002</qvp_recid2><item rowno=\"2\">nut &quot;M8&quot;</item><qty rowno=\"2\">5</qty>"
      "<qvp_recid2>0</qvp_recid2><item rowno=\"3\" ov=\"washer\">washer</item><qty rowno=\"3\" ov=\"4\">4</qty>");
  ASSERT_TRUE(Saved(amended)) << amended;
  const std::string loaded =
      Body(Call("DoFormLoad", {{"xml", Request("transid=\"fdord\" recordid=\"\"", "<docno>A-1</docno>", "fs2")},
                               {"sxml", ""}}));
  const size_t at = loaded.find("*$*{\"qvamend\":");
  ASSERT_NE(at, std::string::npos) << loaded;
  const Json changes =
      Json::parse(loaded.substr(at + 3, loaded.find("*$*", at + 3) - at - 3)).at("qvamend").at(0).at("data").at("amenddata");
  struct Case {
    const char* member;
    std::string oldvalue, newvalue, datamode;  // oldvalue "-": not listed
  } const cases[] = {
      {"amount_1", "1500.5", "61", "e"},   {"remarks_1", "say \"hi\"", "other", "e"},
      {"qty_1", "2", "7", "e"},          {"item_3", "", "washer", "n"},
      {"qty_3", "", "4", "n"},              {"item_2", "-", "", ""},
      {"qty_2", "-", "", ""},               {"docdate_1", "-", "", ""},
      {"item_1", "-", "", ""},              {"customer_1", "-", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    if (c.oldvalue == "-") {
      EXPECT_FALSE(changes.contains(c.member)) << changes.dump();
      continue;
    }
    ASSERT_TRUE(changes.contains(c.member)) << changes.dump();
    const Json& m = changes.at(c.member);
    EXPECT_EQ(m.value("oldvalue", "?"), c.oldvalue);
    EXPECT_TRUE(m.value("newvalue", "").starts_with(c.newvalue)) << m.dump();
    EXPECT_EQ(m.value("datamode", "?"), c.datamode);
  }
  // What is shown is what the approval writes.
  ASSERT_TRUE(Saved(ApproveAmendment()));
  EXPECT_EQ(project->Rows("select amount, remarks from fdhdr where fdhdrid = 101"), "61.00/other");
  EXPECT_EQ(project->Rows("select item, qty from fditems where fdhdrid = 101 order by fditemsrow"),
            "bolt/7.00|nut \"M8\"/5.00|washer/4.00");
}

// The definition of the record's process is removed, or made inactive,
// while a task is open: a save naming the task is refused, naming the
// process, and the task stays open.
TEST_P(ApprovalE2E, ATaskWhoseProcessDefinitionIsGoneIsNotApproved) {
  int defs = 0;
  WriteProcess([&](const std::string& sql) { Exec(sql); }, defs, "Buy", TwoStepApproval("clerk", "guest"));
  Exec("update qvmconnections set userroles = 'default' where sessionid = 'fs2'");
  struct Case {
    const char* what;
    std::string docno, change, restore;
  } const cases[] = {
      {"inactive", "P1", "update qvprocessdefv2 set active = 'f' where processname = 'Buy'",
       "update qvprocessdefv2 set active = 't' where processname = 'Buy'"},
      {"removed", "P2", "delete from qvprocessdefv2 where processname = 'Buy'", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Saved(SaveOrder("fs1", "0", c.docno, "250")));
    const std::string id = Value("select pgohdrid from pgohdr where docno = '" + c.docno + "'");
    const std::string check = TaskOf("Check", c.docno);
    ASSERT_FALSE(check.empty());
    Exec(c.change);
    const std::string answer = SaveOrder("fs2", id, c.docno, "999", check);
    EXPECT_NE(answer.find("The process Buy has no active definition of its task Check for the form pgo"),
              std::string::npos)
        << answer;
    EXPECT_NE(answer.find("{\"save\": \"failure\"}"), std::string::npos) << answer;
    EXPECT_EQ(Value("select count(*) from QvActiveTaskStatus where taskid = '" + check + "'"), "0");
    EXPECT_EQ(Value("select amount from pgohdr where pgohdrid = " + id), "250.00");
    if (!c.restore.empty()) Exec(c.restore);
  }
}

QV_ON_EVERY_ENGINE(ApprovalE2E);

}  // namespace
}  // namespace qv::testing
