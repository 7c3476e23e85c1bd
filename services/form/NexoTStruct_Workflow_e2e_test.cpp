// The workflow operations end to end through qvhost, on every test engine:
// the purchase form pur of the workflow project saved into its workflow,
// its approval bar (GetWFButtons), approve, review, return and reject by
// WorkFlowAction on the unchanged and the edited path, a script asking for
// another save, stale actions, StartWFAction, the action links of workflow
// mails (valid, forged, expired, for another user, record or action) and
// every error form.
#include <gtest/gtest.h>

#include <string>

#include "base/uJson.h"
#include "services/form/FormHostTest.h"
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
    for (const auto& [u, g] : kActors) {
      const std::string user = u, group = g;
      Exec("insert into qvmconnections (sessionid, username, usergroup, groupno, userroles, pageaccess, project) "
           "values ('w-" + user + "', '" + user + "', '" + group + "', '9', 'wf', '', 'proj')");
      Exec("insert into qvusergroups values (9, '" + group + "', 'wf', '', 't')");
    }
  }
  static constexpr std::pair<const char*, const char*> kActors[] = {
      {"clerk", "staff"}, {"head1", "head"}, {"head2", "head"}, {"fin1", "fin"}, {"aud1", "audit"}, {"cfo1", "cfo"}};

  // A request of user's session.
  std::string Req(const std::string& user, const std::string& attributes, const std::string& children = "") {
    const std::string session = "w-" + user;
    return "<root sessionid=\"" + session + "\" username=\"" + user + "\" appsessionkey=\"" + Key(session, user) +
           "\" qvpapp=\"proj\" transid=\"pur\" " + attributes + ">" + children + "</root>";
  }
  // A new purchase of the clerk saved through SaveData; its id.
  std::string Create(const std::string& dept = "D1") {
    const std::string answer =
        Call("SaveData", {{"xml", Req("clerk", "", "<data transid=\"pur\"><qvp_recid1>0</qvp_recid1><docno>D-" +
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
  std::string State(const std::string& id) {
    return project->Rows("select wkid, app_level, app_desc, wfroles from purhdr where purhdrid = " + id);
  }
  bool Postgres() const { return GetParam() == "postgre"; }
  // The step of the record's workflow that a link issued now carries.
  std::string Step(const std::string& id) { return MailLinkStep(*project->Manager(), "purworkflow", id, false); }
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

QV_ON_EVERY_ENGINE(WorkflowOpsE2E);

}  // namespace
}  // namespace qv::testing
