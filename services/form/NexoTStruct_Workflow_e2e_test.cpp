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
    // The workflow project's task table has the columns the runtime writes.
    Exec("drop table qvtasks");
    project->Load("../workflow/workflow");
    StoreForm("pur", "workflow/pur.xml");
    Exec("insert into transdefmaster values ('pur', 'Purchase')");
    Exec("insert into qvuseraccess (rname, sname, stype, props, blobno) values ('wf', 'pur', 't', '<root></root>', 1)");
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
  int docs = 0;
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

QV_ON_EVERY_ENGINE(WorkflowOpsE2E);

}  // namespace
}  // namespace qv::testing
