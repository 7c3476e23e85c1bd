// Approvals through SaveData end to end through qvhost, on every test
// engine: a save approves only a task of the record it saves; while an
// amendment waits, the record takes no other save, and an approval writes
// the amendment it was raised for; the approver's list of changes compares
// the amendment with the stored record; a task whose process definition is
// gone is not approved.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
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

  // Form `form` (testdata/<file>) stored with a save that waits after it
  // has written, before its commit, so that saves at once overlap.
  void StoreSlowForm(const std::string& form, const std::string& file,
                     const std::function<void(std::string&)>& also = nullptr) {
    const std::string nap = GetParam() == "postgre" ? "select pg_sleep(0.3) as s" : "select sleep(0.3) as s";
    StoreForm(form, file, [&](std::string& xml) {
      if (also) also(xml);
      const std::string actions = "<nap localnum=\"1\" apply=\"After save transaction\"><s1 op=\"5\" id=\"1\" "
                                  "task=\"scripts\"><p op=\"7\"><script><l0>x := firesql(q1, {" + nap +
                                  "})</l0></script></p></s1></nap>";
      const size_t at = xml.find("</actions>");
      if (at != std::string::npos) xml.insert(at, actions);
      else xml.insert(xml.rfind("</root>"), "<actions>" + actions + "</actions>");
    });
  }
  // A session "<prefix><n>" of user `user` (roles "default") for each of
  // `count` clients.
  std::vector<std::string> Sessions(const std::string& prefix, const std::string& user, int count) {
    std::vector<std::string> sessions;
    for (int n = 0; n < count; ++n) {
      sessions.push_back(prefix + std::to_string(n));
      Exec("insert into qvmconnections (sessionid, username, usergroup, groupno, userroles, pageaccess, project) "
           "values ('" + sessions.back() + "', '" + user + "', 'clerks', '2', 'default', '', 'proj')");
    }
    return sessions;
  }
  // SaveData of `data` by each session at once, clients spread over `ports`.
  std::vector<std::string> SaveAtOnce(const std::vector<int>& ports, const std::vector<std::string>& sessions,
                                      const std::string& user, const std::string& attributes,
                                      const std::string& data) {
    std::vector<std::string> envelopes;
    for (const std::string& session : sessions) {
      const std::string request = "<root sessionid=\"" + session + "\" username=\"" + user + "\" appsessionkey=\"" +
                                  Key(session, user) + "\" qvpapp=\"proj\" " + attributes + ">" + data + "</root>";
      envelopes.push_back(host::testing::SoapRequest("SaveData", {{"xml", request}, {"sxml", ""}}, kFormNamespace));
    }
    std::vector<std::string> answers =
        host::testing::SoapPostAtOnce(ports, "SaveData", envelopes, "/NexoTStruct", "NexoTStruct", kFormNamespace);
    for (std::string& a : answers) a = Body(a);
    return answers;
  }
  // How many of `answers` are saves; every other must name `refusal`.
  static int SavesAmong(const std::vector<std::string>& answers, const std::string& refusal) {
    int saved = 0;
    for (const std::string& a : answers) {
      if (Saved(a)) ++saved;
      else EXPECT_NE(a.find(refusal), std::string::npos) << a;
    }
    return saved;
  }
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

// Saves naming one open task at once, on one host and over two: one
// approves it and opens the next step once; every other is refused as
// naming a task no longer open, and stores nothing. The same for the final
// task of an amendment, which one approval writes.
TEST_P(ApprovalE2E, SavesNamingOneTaskAtOnceApproveItOnce) {
  constexpr int kClients = 4;
  int defs = 10;
  WriteProcess([&](const std::string& sql) { Exec(sql); }, defs, "Buy", TwoStepApproval("clerk", "guest"));
  StoreSlowForm("pgo", "peg/pgo.xml");
  KeepAmendments("fdord", "docno");
  StoreSlowForm("fdord", "formdata/fdord.xml", [](std::string& xml) {
    const std::string primary = "primaryfield=\"docno\"";
    xml.replace(xml.find(primary), primary.size(), primary + " amendment=\"true\"");
  });
  const std::unique_ptr<host::testing::HostProcess> second = StartServiceHost(QV_NEXOTSTRUCT_PATH, folder);
  ASSERT_NE(second->Port(), 0);
  const auto openFinal = [&](const std::string& transid) {
    return Value("select count(*) from QvActiveTasks t where taskname = 'Final' and transid = '" + transid +
                 "' and not exists (select 1 from QvActiveTaskStatus s where s.taskid = t.taskid)");
  };
  int sessions = 0;
  for (const bool twoHosts : {false, true}) {
    SCOPED_TRACE(twoHosts ? "two hosts" : "one host");
    const std::vector<int> ports =
        twoHosts ? std::vector<int>{host->Port(), second->Port()} : std::vector<int>{host->Port()};
    const std::string docno = twoHosts ? "P2" : "P1";
    ASSERT_TRUE(Saved(SaveOrder("fs1", "0", docno, "250")));
    const std::string id = Value("select pgohdrid from pgohdr where docno = '" + docno + "'");
    const std::string check = TaskOf("Check", docno);
    ASSERT_FALSE(check.empty());
    const std::vector<std::string> answers =
        SaveAtOnce(ports, Sessions("k" + std::to_string(sessions++) + "-", "clerk", kClients), "clerk",
                   "dopegapproval=\"t\" pegtaskid=\"" + check + "\"",
                   "<data transid=\"pgo\"><qvp_recid1>" + id + "</qvp_recid1><docno>" + docno +
                       "</docno><amount>260</amount><region>North</region></data>");
    EXPECT_EQ(SavesAmong(answers, "The task " + check + " is not an open task."), 1);
    EXPECT_EQ(Value("select count(*) from QvActiveTaskStatus where taskid = '" + check + "'"), "1");
    EXPECT_EQ(Value("select count(*) from QvActiveTasks where taskname = 'Final' and keyvalue = '" + docno + "'"),
              "1");
  }

  // The amendment's final task.
  ASSERT_TRUE(Saved(SaveOrder101("fs1", "45", "<remarks>amended</remarks>")));
  const std::string final = Value("select taskid from QvActiveTasks where taskname = 'Final' and transid = 'fdord'");
  ASSERT_EQ(openFinal("fdord"), "1");
  const std::vector<std::string> answers = SaveAtOnce(
      {host->Port(), second->Port()}, Sessions("f-", "clerk", kClients), "clerk",
      "dopegapproval=\"t\" pegtaskid=\"" + final + "\"",
      "<data transid=\"fdord\"><qvp_recid1>101</qvp_recid1><docno>A-1</docno><customer id=\"1\">Alpha Stores"
      "</customer><custcity>Pune</custcity><amount>45</amount><docdate>05/03/2024</docdate><status>Open</status>"
      "<remarks>amended</remarks>" + std::string(kStoredItems) + "</data>");
  EXPECT_EQ(SavesAmong(answers, "The task " + final + " is not an open task."), 1);
  EXPECT_EQ(Value("select count(*) from QvActiveTaskStatus where taskid = '" + final + "'"), "1");
  EXPECT_EQ(project->Rows("select amount, remarks from fdhdr where fdhdrid = 101"), "45.00/amended");
  EXPECT_EQ(openFinal("fdord"), "0");
}

// pgo's key field takes duplicates, but its process is kept by key value:
// a new record whose key value another record's process runs under cannot
// start it, nor approve that record's task; a record whose instance
// another record made as well (rows stored before records were told apart)
// approves none of its tasks; of records of one new key value saved at
// once, one starts it. Each refusal names why and stores nothing.
TEST_P(ApprovalE2E, RecordsOfOneKeyValueDoNotShareAProcess) {
  int defs = 10;
  WriteProcess([&](const std::string& sql) { Exec(sql); }, defs, "Buy", TwoStepApproval("clerk", "guest"));
  Exec("update qvmconnections set userroles = 'default' where sessionid = 'fs2'");
  ASSERT_TRUE(Saved(SaveOrder("fs1", "0", "P1", "250")));
  const std::string p1 = Value("select pgohdrid from pgohdr where docno = 'P1'");
  const std::string check = TaskOf("Check", "P1");
  const std::string statuses = "select taskname, keyvalue, taskstatus, recordid from QvActiveTaskStatus order by 1, 2";
  const std::string before = project->Rows(statuses);
  const std::string runs = "The process Buy already runs for record " + p1 + " with docno P1; another record of "
                           "that docno cannot start it.";
  for (const std::string& task : {std::string(), check}) {
    SCOPED_TRACE(task.empty() ? "a new record" : "a new record naming the first record's task");
    const std::string answer = SaveOrder(task.empty() ? "fs1" : "fs2", "0", "P1", "999", task);
    EXPECT_NE(answer.find(runs), std::string::npos) << answer;
    EXPECT_NE(answer.find("{\"save\": \"failure\"}"), std::string::npos) << answer;
    EXPECT_EQ(Value("select count(*) from pgohdr"), "1");
    EXPECT_EQ(project->Rows(statuses), before);
  }
  // The first record's own approval is its own.
  const std::string own = SaveOrder("fs2", p1, "P1", "260", check);
  ASSERT_TRUE(Saved(own)) << own;
  EXPECT_EQ(Value("select taskstatus from QvActiveTaskStatus where taskid = '" + check + "'"), "approved");

  // Record 999 made P1's instance too, as rows stored before made possible.
  Exec("insert into pgohdr (pgohdrid, docno, amount, region) values (999, 'P1', 5, 'North')");
  Exec("insert into QvActiveTaskStatus (eventdatetime, taskid, transid, keyfield, keyvalue, processname, taskname, "
       "tasktype, indexno, taskstatus, username, recordid) values ('20240101000000000', 'legacy', 'pgo', 'docno', "
       "'P1', 'Buy', 'Raise', 'make', 1, 'made', 'admin', 999)");
  const std::string final = TaskOf("Final", "P1");
  ASSERT_FALSE(final.empty());
  const std::string mixed = project->Rows(statuses);
  for (const std::string& id : {std::string("999"), p1}) {
    SCOPED_TRACE(id);
    const std::string answer = SaveOrder("fs2", id, "P1", "7", final);
    EXPECT_NE(answer.find("The task " + final + " does not belong to this record."), std::string::npos) << answer;
    EXPECT_EQ(project->Rows(statuses), mixed);
    EXPECT_EQ(Value("select count(*) from pgohdr where amount = 7"), "0");
  }

  StoreSlowForm("pgo", "peg/pgo.xml");
  const std::vector<std::string> answers =
      SaveAtOnce({host->Port()}, Sessions("n", "admin", 4), "admin", "",
                 "<data transid=\"pgo\"><qvp_recid1>0</qvp_recid1><docno>P9</docno><amount>5</amount>"
                 "<region>North</region></data>");
  EXPECT_EQ(SavesAmong(answers, "The process Buy already runs for record "), 1);
  EXPECT_EQ(Value("select count(*) from pgohdr where docno = 'P9'"), "1");
  EXPECT_EQ(Value("select count(*) from QvActiveTaskStatus where keyvalue = 'P9' and taskstatus = 'made'"), "1");
}

QV_ON_EVERY_ENGINE(ApprovalE2E);

}  // namespace
}  // namespace qv::testing
