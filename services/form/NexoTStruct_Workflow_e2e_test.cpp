// The workflow operations end to end through qvhost, on every test engine:
// the purchase form pur of the workflow project saved into its workflow,
// its approval bar (GetWFButtons), approve, review, return and reject by
// WorkFlowAction on the unchanged and the edited path, a script asking for
// another save, stale actions, StartWFAction, the action links of workflow
// mails (valid, forged, expired, for another user, record or action) and
// every error form.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/uJson.h"
#include "base/uStrUtils.h"
#include "metadata/uQvProvider.h"
#include "services/form/FormHostTest.h"
#include "testsupport/SmtpTestServer.h"
#include "workflow/uWorkflowMailLink.h"
#include "workflow/uWorkflowMailTestFixture.h"

namespace qv::testing {
namespace {

class WorkflowOpsE2E : public FormHostTest {
 protected:
  void SetUp() override {
    FormHostTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    project->Load("../workflow/workflow");
    StoreForm("pur", "workflow/pur.xml");
    Exec("insert into transdefmaster values ('pur', 'Purchase')");
    Exec("insert into qvuseraccess (rname, sname, stype, props, blobno) values ('wf', 'pur', 't', '<root></root>', 1)");
    Exec("drop table if exists qvusergroups");
    Exec("create table qvusergroups (groupno numeric(5), groupname varchar(50), userroles varchar(250), "
         "homepage varchar(50), actflag varchar(1))");
    for (const auto& [u, g] : kActors) AddSession(u, g);
  }
  // A live session "w-<user>" of user in group.
  void AddSession(const std::string& user, const std::string& group) {
    Exec("insert into qvmconnections (sessionid, username, usergroup, groupno, userroles, pageaccess, project) "
         "values ('w-" + user + "', '" + user + "', '" + group + "', '9', 'wf', '', 'proj')");
    Exec("insert into qvusergroups values (9, '" + group + "', 'wf', '', 't')");
  }
  static constexpr std::pair<const char*, const char*> kActors[] = {
      {"clerk", "staff"}, {"head1", "head"}, {"head2", "head"}, {"fin1", "fin"}, {"aud1", "audit"}, {"cfo1", "cfo"}};

  // A request of user's session.
  std::string Req(const std::string& user, const std::string& attributes, const std::string& children = "") {
    const std::string session = "w-" + user;
    return "<root sessionid=\"" + session + "\" username=\"" + user + "\" appsessionkey=\"" + Key(session, user) +
           "\" qvpapp=\"proj\" transid=\"pur\" " + attributes + ">" + children + "</root>";
  }
  // A new purchase of user (the clerk) saved through SaveData; its id.
  std::string Create(const std::string& dept = "D1", const std::string& user = "clerk") {
    const std::string answer =
        Call("SaveData", {{"xml", Req(user, "", "<data transid=\"pur\"><qvp_recid1>0</qvp_recid1><docno>D-" +
                                                       std::to_string(++docs) + "</docno><dept>" + dept +
                                                       "</dept><amount>100</amount></data>")},
                          {"sxml", ""}});
    EXPECT_NE(answer.find("Saved"), std::string::npos) << answer;
    lastSave = answer;
    return Value("select max(purhdrid) from purhdr");
  }
  std::string Buttons(const std::string& user, const std::string& id) {
    return Call("GetWFButtons", {{"xml", Req(user, "recordid=\"" + id + "\"")}});
  }
  // The bar's value `name` for user, "<none>" without a bar.
  std::string Bar(const std::string& user, const std::string& id, const std::string& name) {
    const std::string answer = Body(Buttons(user, id));
    if (!answer.starts_with("$*$*")) return "<none>";
    const Json j = Json::parse(answer.substr(4), nullptr, false);
    for (const Json& item : j["wfnode"])
      if (item.contains(name)) return item[name].is_string() ? item[name].get<std::string>() : item[name].dump();
    return "<none>";
  }
  // user acts with the levels his bar shows (or those given).
  std::string Act(const std::string& user, const std::string& id, const std::string& action,
                  const std::string& extra = "", const std::string& children = "") {
    const std::string lno = Bar(user, id, "lno"), elno = Bar(user, id, "elno");
    return Call("WorkFlowAction", {{"xml", Req(user, "recordid=\"" + id + "\" actname=\"" + action + "\" lno=\"" +
                                                         lno + "\" elno=\"" + elno + "\" " + extra,
                                                     children)}});
  }
  // The addressees of the record's open tasks in byte order, comma separated.
  std::string OpenTasks(const std::string& id) {
    std::vector<std::string> users;
    const std::string rows = project->Rows("select towhom from qvtasks where status = 1 and recordid = " + id);
    for (const std::string& u : SplitAt(rows, '|'))
      if (!u.empty()) users.push_back(u);
    std::sort(users.begin(), users.end());
    std::string out;
    for (const std::string& u : users) out += (out.empty() ? "" : ",") + u;
    return out;
  }
  std::string State(const std::string& id) {
    return project->Rows("select wkid, app_level, app_desc, wfroles from purhdr where purhdrid = " + id);
  }
  bool Postgres() const { return GetParam() == "postgre"; }
  // The step of the record's workflow that a link issued now carries.
  std::string Step(const std::string& id) { return MailLinkStep(*project->Manager(), "purworkflow", "pur", id, false); }
  // A mail link's WorkFlowAction request, as the page at the link base sends it.
  std::string Linked(const std::string& record, const std::string& action, const std::string& user,
                     const std::string& lno, const std::string& elno, const std::string& enc,
                     const std::string& auth = "F") {
    return Call("WorkFlowAction",
                {{"xml", "<root sessionid=\"anything\" qvpapp=\"proj\" transid=\"pur\" recordid=\"" + record +
                             "\" actname=\"" + action + "\" lno=\"" + lno + "\" elno=\"" + elno + "\" usrname=\"" +
                             user + "\" wfmailauth=\"" + auth + "\" wfmaillink=\"" + enc + "\"/>"}});
  }
  int docs = 0;
  std::string lastSave;
};

TEST_P(WorkflowOpsE2E, ARecordGoesThroughItsLevelsByBothPaths) {
  const std::string id = Create();
  EXPECT_EQ(State(id), "WK1/0/0/");
  // The bar of the level's approver, without the timing fragment.
  const std::string reply = Buttons("head1", id);
  EXPECT_TRUE(reply.starts_with("{\"appsessionkey\":[{\"value\":\"")) << reply;
  const std::string bar = Body(reply);
  ASSERT_TRUE(bar.starts_with("$*$*{\"wfnode\":[{\"btn\":\"a~r~t~\"}")) << bar;
  EXPECT_EQ(Bar("head1", id, "lno"), "0");
  EXPECT_EQ(Bar("head1", id, "elno"), "1");
  EXPECT_EQ(Bar("head1", id, "maxlevel"), "3");
  EXPECT_NE(bar.find("\"levels\":["), std::string::npos) << bar;

  EXPECT_EQ(Act("head1", id, "approve", "comments=\"fine\""), "done");
  EXPECT_EQ(State(id), "WK1/1/4/fin,audit");
  // What the workflow needs lives in the database: a restarted host goes on.
  host.reset();
  host = StartServiceHost(QV_NEXOTSTRUCT_PATH, folder);
  ASSERT_NE(host->Port(), 0);
  EXPECT_EQ(Bar("fin1", id, "elno"), "2");
  // The same action again is stale: refused, nothing written.
  const std::string stale = Call("WorkFlowAction", {{"xml", Req("head1", "recordid=\"" + id +
                                                                             "\" actname=\"approve\" lno=\"0\" elno=\"1\"")}});
  EXPECT_TRUE(stale.starts_with("<error>")) << stale;
  EXPECT_EQ(State(id), "WK1/1/4/fin,audit");
  EXPECT_EQ(Value("select count(*) from purworkflow where recordid = " + id), "2");

  // The edited path saves the values sent with the action, in one transaction.
  EXPECT_EQ(Act("fin1", id, "approve", "changed=\"true\"",
                "<data transid=\"pur\"><amount>150</amount></data>"),
            "done");
  EXPECT_EQ(Value("select amount from purhdr where purhdrid = " + id), "150.00");
  EXPECT_EQ(State(id), "WK1/2/4/audit");
  EXPECT_EQ(Act("aud1", id, "approve"), "done");
  EXPECT_EQ(Act("cfo1", id, "reject", "comments=\"too dear\""), "done");
  EXPECT_EQ(State(id), "WK1/3/5/");
  EXPECT_EQ(Value("select comments from purworkflow where recordid = " + id + " and app_desc = 5"), "too dear");
  EXPECT_EQ(Bar("cfo1", id, "btn"), "");

  // Return sends the record back; the creator's StartWFAction restarts it.
  const std::string back = Create();
  EXPECT_EQ(Act("head1", back, "return", "comments=\"dept?\""), "done");
  EXPECT_EQ(Value("select app_desc from purhdr where purhdrid = " + back), "3");
  EXPECT_EQ(Call("StartWFAction", {{"xml", Req("clerk", "recordid=\"" + back + "\"",
                                               "<data transid=\"pur\"><dept>D1</dept><amount>120</amount></data>")}}),
            "done");
  EXPECT_EQ(Value("select amount from purhdr where purhdrid = " + back), "120.00");
  EXPECT_EQ(Bar("head1", back, "elno"), "1");
}

TEST_P(WorkflowOpsE2E, DeleteDataCancelsOrDeletesARecordWithItsTasksAndHistory) {
  const std::string cancelled = Create(), deleted = Create();
  EXPECT_EQ(Act("head1", cancelled, "approve"), "done");
  const std::string cancel = Call("DeleteData", {{"S", Req("clerk", "recordid=\"" + cancelled + "\" action=\"cancel\"",
                                                           "<comments>not needed</comments>")}});
  EXPECT_NE(cancel.find("Data canceled successfully"), std::string::npos) << cancel;
  EXPECT_EQ(Value("select count(*) from qvtasks where status = 1 and recordid = " + cancelled), "0");
  // Every task of the record, the closed one of level 1 and the two open ones.
  EXPECT_EQ(Value("select count(*) from qvtasks where status = 2 and recordid = " + cancelled), "3");
  const std::string del = Call("DeleteData", {{"S", Req("clerk", "recordid=\"" + deleted + "\"")}});
  EXPECT_NE(del.find("Data deleted successfully"), std::string::npos) << del;
  EXPECT_EQ(Value("select count(*) from qvtasks where recordid = " + deleted), "0");
  EXPECT_EQ(Value("select count(*) from purworkflow where recordid = " + deleted), "0");
  EXPECT_EQ(Value("select count(*) from purworkflow where recordid = " + cancelled), "2");
}

TEST_P(WorkflowOpsE2E, AStepScriptAsksForAnotherSaveInsideTheActionsTransaction) {
  StoreForm("pur", "workflow/pur.xml", [](std::string& xml) {
    xml.insert(xml.rfind("</root>"),
               "<actions><again apply=\"On Every Approve\"><s op=\"5\" task=\"Scripts\"><p>"
               "<l><x>setvalue({amount}, 1, {777})</x><x>savetrans()</x></l></p></s></again></actions>");
  });
  const std::string id = Create();
  EXPECT_EQ(Act("head1", id, "approve"), "done");
  EXPECT_EQ(State(id), "WK1/1/4/fin,audit");
  EXPECT_EQ(Value("select amount from purhdr where purhdrid = " + id), "777.00");
  // On the edited path the values sent, the action and the script's save
  // commit together.
  EXPECT_EQ(Act("fin1", id, "approve", "changed=\"true\"", "<data transid=\"pur\"><dept>D9</dept></data>"), "done");
  EXPECT_EQ(Value("select dept from purhdr where purhdrid = " + id), "D9");
  EXPECT_EQ(State(id), "WK1/2/4/audit");

  // A second save that fails takes the action and the edited values with it.
  StoreForm("pur", "workflow/pur.xml", [](std::string& xml) {
    xml.insert(xml.rfind("</root>"),
               "<actions><again apply=\"On Every Approve\"><s op=\"5\" task=\"Scripts\"><p>"
               "<l><x>setvalue({docno}, 1, {" + std::string(40, 'x') + "})</x><x>savetrans()</x></l>"
               "</p></s></again></actions>");
  });
  const std::string failing = Create();
  const std::string answer =
      Act("head1", failing, "approve", "changed=\"true\"", "<data transid=\"pur\"><dept>D7</dept></data>");
  EXPECT_TRUE(answer.starts_with("<error>")) << answer;
  EXPECT_EQ(State(failing), "WK1/0/0/");
  EXPECT_EQ(Value("select dept from purhdr where purhdrid = " + failing), "D1");
  EXPECT_EQ(Value("select count(*) from purworkflow where recordid = " + failing), "1");
  EXPECT_EQ(Value("select count(*) from qvtasks where status = 1 and recordid = " + failing), "1");
}

TEST_P(WorkflowOpsE2E, EveryFailureIsAnsweredInItsOperationsErrorForm) {
  const std::string id = Create();
  const std::string rec = "recordid=\"" + id + "\"";
  struct Case {
    const char* operation;
    std::string request, answer;
  } cases[] = {
      {"WorkFlowAction", "<root qvpapp=\"proj\" transid=\"pur\" recordid=\"1\"/>",
       "<error>Sessionid not specified in CallWorkFlowAction</error>"},
      {"GetWFButtons", "<root qvpapp=\"proj\" transid=\"pur\" recordid=\"1\"/>",
       R"({"error":[{"msg":"Sessionid not specified in CallWorkFlowAction"}]})"},
      {"StartWFAction", "<root qvpapp=\"proj\" transid=\"pur\" recordid=\"1\"/>",
       R"({"error":[{"msg":"Sessionid not specified in CallWorkFlowAction"}]})"},
      {"WorkFlowAction", "<root sessionid=\"s\" qvpapp=\"proj\" recordid=\"1\"/>",
       "<error>transid tag not specified in parameter</error>"},
      {"WorkFlowAction", "<root sessionid=\"s\" qvpapp=\"proj\" transid=\"pur\"/>",
       "<error>recordid attribute not specified</error>"},
      {"WorkFlowAction", "<root sessionid=\"s\" transid=\"pur\" recordid=\"1\"/>",
       "<error>qvpapp tag not specified in parameter</error>"},
      {"WorkFlowAction", "<root sessionid=\"s\" qvpapp=\"proj\" transid=\"pur\" recordid=\"1\" lno=\"0\" elno=\"1\"/>",
       "<error>WorkFlow Action attribute not specified</error>"},
      {"WorkFlowAction", "<root sessionid=\"s\" qvpapp=\"proj\" transid=\"pur\" recordid=\"1\" actname=\"approve\" elno=\"1\"/>",
       "<error>LevelNo. attribute not specified</error>"},
      {"WorkFlowAction", "<root sessionid=\"s\" qvpapp=\"proj\" transid=\"pur\" recordid=\"1\" actname=\"approve\" lno=\"0\"/>",
       "<error>EnblLevelNo. attribute not specified</error>"},
      {"WorkFlowAction", Req("head1", rec + " actname=\"approve\" lno=\"2a\" elno=\"1\""),
       "<error>'2a' is not a valid integer value</error>"},
      {"WorkFlowAction", Req("head2", rec + " actname=\"approve\" lno=\"0\" elno=\"1\" changed=\"TRUE\"",
                             "<data transid=\"pur\"><amount>5</amount></data>"),
       ""},  // not head2's to approve: the runtime's refusal
      {"GetWFButtons", Req("head1", rec).replace(Req("head1", rec).find("appsessionkey=\"") + 15, 4, "xxxx"),
       ""},  // a key that does not verify
  };
  for (const Case& c : cases) {
    const std::string answer = Call(c.operation, {{"xml", c.request}});
    if (!c.answer.empty()) {
      EXPECT_EQ(answer, c.answer) << c.request;
    } else {
      EXPECT_TRUE(answer.starts_with("<error>") || answer.starts_with("{\"error\"")) << answer;
      EXPECT_EQ(answer.find("appsessionkey"), std::string::npos) << answer;
    }
  }
  EXPECT_EQ(State(id), "WK1/0/0/");
  EXPECT_EQ(Value("select amount from purhdr where purhdrid = " + id), "100.00");
  // GetWFButtons refuses a user without access to the form, and answers
  // nothing for a form without a workflow.
  EXPECT_EQ(Body(Call("GetWFButtons", {{"xml", Request("transid=\"pur\" " + rec, "", "fs3")}})),
            R"({"error":[{"msg":"User does not have access to this structure..."}]})");
  EXPECT_EQ(Body(Call("GetWFButtons", {{"xml", Request("transid=\"fsord\" recordid=\"101\"")}})), "");
}

TEST_P(WorkflowOpsE2E, AMailLinkActsOnlyAsIssuedForItsUserRecordLevelAndAction) {
  AddWorkflowMail([this](const std::string& sql) { Exec(sql); });
  Exec("update QvWorkFlow set appemail = 'f', auth = 'F' where name = 'WK1'");
  const std::string id = Create(), other = Create();
  auto link = [&](const std::string& record, const std::string& lno, const std::string& elno,
                  const std::string& action, const std::string& user, const std::string& secret = kKeySecret,
                  double days = 1) {
    return EncodeLinkData(SignedLinkPayload({"proj", "pur", record, "WK1", lno, elno, action, "F", user, Step(record)},
                                            secret, Now() + days));
  };
  auto linked = [&](const std::string& record, const std::string& action, const std::string& user,
                    const std::string& lno, const std::string& elno, const std::string& enc,
                    const std::string& auth = "F") { return Linked(record, action, user, lno, elno, enc, auth); };
  const std::string refused = "<error>The workflow mail link is not valid</error>";
  struct Case {
    const char* what;
    std::string answer, expected;
  } cases[] = {
      {"forged", linked(id, "approve", "head1", "0", "1", link(id, "0", "1", "approve", "head1", "not ours")), refused},
      {"expired", linked(id, "approve", "head1", "0", "1", link(id, "0", "1", "approve", "head1", kKeySecret, -0.01)),
       "<error>The workflow mail link has expired</error>"},
      {"another user", linked(id, "approve", "head2", "0", "1", link(id, "0", "1", "approve", "head1")), refused},
      {"another record", linked(other, "approve", "head1", "0", "1", link(id, "0", "1", "approve", "head1")), refused},
      {"another action", linked(id, "reject", "head1", "0", "1", link(id, "0", "1", "approve", "head1")), refused},
      {"another level", linked(id, "approve", "head1", "1", "2", link(id, "0", "1", "approve", "head1")), refused},
      {"no link", linked(id, "approve", "head1", "0", "1", ""), refused},
      {"auth not F", linked(id, "approve", "head1", "0", "1", link(id, "0", "1", "approve", "head1"), "T"), ""},
  };
  for (const Case& c : cases) {
    if (!c.expected.empty()) {
      EXPECT_EQ(c.answer, c.expected) << c.what;
    } else {
      // Not a mail-link request: the session check refuses it.
      EXPECT_TRUE(c.answer.starts_with("<error>")) << c.what << ": " << c.answer;
    }
  }
  EXPECT_EQ(State(id), "WK1/0/0/");
  // A workflow whose links need a login refuses a link it issued itself.
  Exec("update QvWorkFlow set auth = 'T' where name = 'WK1'");
  EXPECT_EQ(linked(id, "approve", "head1", "0", "1", link(id, "0", "1", "approve", "head1")), refused);
  Exec("update QvWorkFlow set auth = 'F' where name = 'WK1'");
  EXPECT_EQ(State(id), "WK1/0/0/");

  // Only for a user who is still active.
  Exec("update QvUsers set actflag = 'F' where username = 'head1'");
  EXPECT_EQ(linked(id, "approve", "head1", "0", "1", link(id, "0", "1", "approve", "head1")),
            "<error>Session Authentication failed...</error>");
  Exec("update QvUsers set actflag = 't' where username = 'head1'");
  EXPECT_EQ(State(id), "WK1/0/0/");

  // As issued: the action runs as the link's user.
  EXPECT_EQ(linked(id, "approve", "head1", "0", "1", link(id, "0", "1", "approve", "head1")), "done");
  EXPECT_EQ(State(id), "WK1/1/4/fin,audit");
  EXPECT_EQ(Value("select updusername from purworkflow where recordid = " + id + " and app_level = 1"), "head1");

  // With the mail on, the sender's failure after the commit is answered while
  // the action stays; the same link again is stale.
  Exec("update QvWorkFlow set appemail = 't' where name = 'WK1'");
  const std::string enc = link(id, "1", "2", "approve", "fin1");
  EXPECT_EQ(linked(id, "approve", "fin1", "1", "2", enc), "<error>Error : Host not found</error>");
  EXPECT_EQ(State(id), "WK1/2/4/audit");
  EXPECT_EQ(Value("select status from QvWorkflowMail where recordid = " + id), "1");
  const std::string again = linked(id, "approve", "fin1", "1", "2", enc);
  EXPECT_TRUE(again.starts_with("<error>")) << again;
  EXPECT_NE(again, "<error>Error : Host not found</error>");
  EXPECT_EQ(State(id), "WK1/2/4/audit");

  // A save that puts a record into its workflow mails after its commit: the
  // record stands and the answer says why no mail went.
  const std::string saved = Create();
  EXPECT_NE(lastSave.find("Workflow mail : Error : Host not found"), std::string::npos)
      << lastSave;
  EXPECT_EQ(State(saved), "WK1/0/0/");
  EXPECT_EQ(Value("select errmsg from QvWorkflowMail where recordid = " + saved),
            "Error : Host not found");
}

// head1's approve link acts once. Used again at once, or after fin1 has
// returned the record to head1's level, it answers that it was used and
// writes nothing; a link issued at the record's new step acts.
TEST_P(WorkflowOpsE2E, AMailLinkActsOnceAtTheStepItWasIssuedFor) {
  AddWorkflowMail([this](const std::string& sql) { Exec(sql); });
  Exec("update QvWorkFlow set appemail = 'f', auth = 'F' where name = 'WK1'");
  const std::string id = Create();
  const auto issued = [&] {
    return EncodeLinkData(SignedLinkPayload({"proj", "pur", id, "WK1", "0", "1", "approve", "F", "head1", Step(id)},
                                            kKeySecret, Now() + 1));
  };
  const std::string enc = issued();
  ASSERT_EQ(Linked(id, "approve", "head1", "0", "1", enc), "done");
  EXPECT_EQ(State(id), "WK1/1/4/fin,audit");
  const std::string used = "<error>The workflow mail link has already been used</error>";
  const std::string history = "select count(*) from purworkflow where recordid = " + id;
  EXPECT_EQ(Linked(id, "approve", "head1", "0", "1", enc), used);
  EXPECT_EQ(Act("fin1", id, "return", "comments=\"again\""), "done");
  ASSERT_EQ(Bar("head1", id, "lno"), "0");
  const std::string state = State(id), rows = Value(history);
  EXPECT_EQ(Linked(id, "approve", "head1", "0", "1", enc), used);
  EXPECT_EQ(State(id), state);
  EXPECT_EQ(Value(history), rows);
  EXPECT_EQ(Linked(id, "approve", "head1", "0", "1", issued()), "done");
  EXPECT_EQ(State(id), "WK1/1/4/fin,audit");
}

// A record approved to its end starts its workflow again at its next save
// (the workflow allows approving again), which clears its history. head1's
// link of the first round, used there, stays used in the second, also when
// the new round's history reads as the first one's did (both within one
// second); a link issued in the new round acts. A link issued before steps
// counted the record's tasks still acts at its step.
TEST_P(WorkflowOpsE2E, AMailLinkUsedInOneRoundDoesNotActInTheNext) {
  AddWorkflowMail([this](const std::string& sql) { Exec(sql); });
  Exec("update QvWorkFlow set appemail = 'f', auth = 'F' where name = 'WK1'");
  const std::string id = Create();
  const auto issued = [&](const std::string& step) {
    return EncodeLinkData(SignedLinkPayload({"proj", "pur", id, "WK1", "0", "1", "approve", "F", "head1", step},
                                            kKeySecret, Now() + 1));
  };
  const std::string history = "select app_level, app_desc, app_datetime, updusername from purworkflow where "
                              "recordid = " + id;
  const std::string made = project->Rows(history);
  const std::string madeAt = Value("select app_datetime from purworkflow where recordid = " + id);
  const std::string first = issued(Step(id));
  ASSERT_EQ(Linked(id, "approve", "head1", "0", "1", first), "done");
  for (const char* user : {"fin1", "aud1", "cfo1"}) ASSERT_EQ(Act(user, id, "approve"), "done") << user;
  ASSERT_EQ(Value("select app_desc from purhdr where purhdrid = " + id), "1");
  const std::string resaved =
      Call("SaveData", {{"xml", Req("clerk", "", "<data transid=\"pur\"><qvp_recid1>" + id +
                                                  "</qvp_recid1><docno>D-1</docno><dept>D1</dept><amount>100"
                                                  "</amount></data>")},
                        {"sxml", ""}});
  ASSERT_NE(resaved.find("Saved"), std::string::npos) << resaved;
  ASSERT_EQ(State(id), "WK1/0/0/");
  // The new round's history as the first round's read: made in one second.
  Exec("update purworkflow set app_datetime = '" + madeAt + "' where recordid = " + id);
  ASSERT_EQ(project->Rows(history), made);
  EXPECT_EQ(Linked(id, "approve", "head1", "0", "1", first),
            "<error>The workflow mail link has already been used</error>");
  EXPECT_EQ(State(id), "WK1/0/0/");
  // Issued before steps counted the tasks: the history's digest alone.
  const std::string step = Step(id);
  EXPECT_EQ(Linked(id, "approve", "head1", "0", "1", issued(step.substr(0, step.find('.')))), "done");
  EXPECT_EQ(State(id), "WK1/1/4/fin,audit");
}

// Approvers, their delegates and a record's creator are users as the users
// table compares names. On PostgreSQL "Head1" and "Clerk" are other people
// beside head1, clerk and fin1: Head1 gets a task of her own where her own
// department makes her an approver, never in head1's place or beside his
// delegate's, Clerk's save of clerk's returned record does not restart it
// as its creator's does, and Fin1, an auditor, approves fin1's record, which
// its creator may not. On MariaDB, whose collation ignores case, they are
// head1, clerk and fin1, as before.
TEST_P(WorkflowOpsE2E, AUserInAnotherLetterCaseIsAnotherUserOnlyWhereTheUsersTableSaysSo) {
  AddSession("Head1", "head");
  AddSession("Clerk", "staff");
  AddSession("Fin1", "audit");
  Exec("insert into QvDelegateUsers (fromuser, touser) values ('head1', 'deleg')");
  const bool twoUsers = Postgres();
  if (twoUsers) {
    Exec("insert into QvUsers (username, actflag, roletype, reportingto, email, dept) values "
         "('Head1', 't', '', '', '', 'D2'), ('Clerk', 't', '', 'boss', '', 'D1'), ('Fin1', 't', '', '', '', 'D1')");
    Exec("insert into QVUSERLEVELGROUPS (username, usergroup) values ('Head1', 'head'), ('Clerk', 'staff'), "
         "('Fin1', 'audit')");
  }
  // Head1 of department D2: the D1 record is head1's (and his delegate's) alone.
  const std::string ofHead1 = Create("D1");
  EXPECT_EQ(OpenTasks(ofHead1), "deleg,head1");
  const std::string byHead1 = Act("Head1", ofHead1, "approve");
  if (twoUsers) {
    EXPECT_TRUE(byHead1.starts_with("<error>")) << byHead1;
    EXPECT_EQ(State(ofHead1), "WK1/0/0/");
    EXPECT_EQ(Act("head1", ofHead1, "approve"), "done");
  } else {
    EXPECT_EQ(byHead1, "done");
  }
  EXPECT_EQ(State(ofHead1), "WK1/1/4/fin,audit");

  // Head1 of department D1 is an approver of her own beside head1; head1's
  // delegate is asked once, for head1.
  if (twoUsers) Exec("update QvUsers set dept = 'D1' where username = 'Head1'");
  const std::string ofBoth = Create("D1");
  EXPECT_EQ(OpenTasks(ofBoth), twoUsers ? "Head1,deleg,head1" : "deleg,head1");

  // clerk's record returned to him: only its creator's save restarts it.
  const std::string returned = Create("D1");
  ASSERT_EQ(Act("head1", returned, "return", "comments=\"dept?\""), "done");
  ASSERT_EQ(State(returned), "WK1/-1/3/");
  EXPECT_EQ(Call("StartWFAction", {{"xml", Req("Clerk", "recordid=\"" + returned + "\"",
                                               "<data transid=\"pur\"><dept>D1</dept><amount>120</amount></data>")}}),
            "done");
  EXPECT_EQ(Value("select amount from purhdr where purhdrid = " + returned), "120.00");
  if (twoUsers) {
    EXPECT_EQ(State(returned), "WK1/-1/3/");
    EXPECT_EQ(OpenTasks(returned), "clerk");
  } else {
    EXPECT_EQ(State(returned), "WK1/0/0/");
    EXPECT_EQ(OpenTasks(returned), "deleg,head1");
  }

  // fin1's record enters at his mandatory level; its auditors are asked.
  const std::string ofFin1 = Create("D1", "fin1");
  EXPECT_EQ(State(ofFin1), "WK1/2/4/audit");
  EXPECT_EQ(OpenTasks(ofFin1), twoUsers ? "Fin1,aud1" : "aud1");
  const std::string byFin1 = Act("Fin1", ofFin1, "approve");
  if (twoUsers) {
    EXPECT_EQ(byFin1, "done");
    EXPECT_EQ(State(ofFin1), "WK1/2/4/");
  } else {
    EXPECT_TRUE(byFin1.starts_with("<error>")) << byFin1;
    EXPECT_EQ(State(ofFin1), "WK1/2/4/audit");
  }
}

// Each approver's workflow mail goes to her own address. On PostgreSQL
// "Head1" is another person beside head1, both approvers of a D1 record:
// each gets one mail at her own address. On MariaDB Head1 is head1.
TEST_P(WorkflowOpsE2E, AWorkflowMailGoesToTheAddressOfTheUserItIsFor) {
  ASSERT_FALSE(Smtp().port.empty()) << "the SMTP server did not start (python3-aiosmtpd)";
  Smtp().Forget();
  AddWorkflowMail([this](const std::string& sql) { Exec(sql); });
  {
    pugi::xml_document props;
    ASSERT_TRUE(props.load_string(
        ("<root><app><mail><host>127.0.0.1</host><port>" + Smtp().port + "</port></mail></app></root>").c_str()));
    auto dbm = project->Manager();
    dbm->gf.StartPath = folder;
    TQvProvider(dbm.get()).SetStructure("qvprops", "app", "app", props, false);
  }
  AddSession("Head1", "head");
  if (Postgres()) {
    Exec("insert into QvUsers (username, actflag, roletype, reportingto, email, dept) values "
         "('Head1', 't', '', '', 'her@example.com', 'D1')");
    Exec("insert into QVUSERLEVELGROUPS (username, usergroup) values ('Head1', 'head')");
  }
  const std::string id = Create("D1");
  EXPECT_EQ(lastSave.find("Workflow mail"), std::string::npos) << lastSave;
  std::vector<std::string> to;
  for (const std::string& line : SplitAt(Smtp().Mails(), '\n'))
    if (const std::vector<std::string> parts = SplitAt(line, '|'); parts.size() > 1) to.push_back(parts[1]);
  std::sort(to.begin(), to.end());
  const std::vector<std::string> expected =
      Postgres() ? std::vector<std::string>{"head1@example.com", "her@example.com"}
                 : std::vector<std::string>{"head1@example.com"};
  EXPECT_EQ(to, expected) << Smtp().Mails();
  EXPECT_EQ(OpenTasks(id), Postgres() ? "Head1,head1" : "head1");
}

QV_ON_EVERY_ENGINE(WorkflowOpsE2E);

}  // namespace
}  // namespace qv::testing
