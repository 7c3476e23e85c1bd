// The form service's operations on one stored record by its id, end to end
// through qvhost on every test engine: attachments (view, set, remove), the
// approval history, the record id found by values, the approval bar, the
// workflow action on the unchanged and the edited path and StartWFAction ask
// the user's letter on the record as its load (view) or its save asks.
// Purchases of the workflow project's form pur, each pending at level 1
// with a task for the administrator and the clerk: A (500) is hidden by the
// clerk's letter, B (80) he may only view, C (30) he may edit. The
// stranger's role reaches no form.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "base/uJson.h"
#include "services/form/FormHostTest.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

class RecordLettersE2E : public FormHostTest {
 protected:
  void SetUp() override {
    FormHostTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    project->Load("../workflow/workflow");
    StoreForm("pur", "workflow/pur.xml");
    Exec("insert into transdefmaster values ('pur', 'Purchase')");
    Exec("insert into qvuseraccess (rname, sname, stype, props, blobno) values ('lc', 'pur', 't', "
         "'<root><tc><c1 f=\"amount\" d=\"n\" op=\"gt\" a=\"n\">100</c1>"
         "<c2 f=\"amount\" d=\"n\" op=\"gt\" a=\"v\">60</c2></tc></root>', 1)");
    for (const auto& [session, user, group, roles] : kUsers) {
      Exec(std::string("insert into qvmconnections (sessionid, username, usergroup, groupno, userroles, pageaccess, "
                       "project) values ('") +
           session + "', '" + user + "', '" + group + "', '9', '" + roles + "', '', 'proj')");
      fs::create_directories(fs::path(folder) / "Quvex" / session);
      std::ofstream(fs::path(folder) / "Quvex" / session / "in.txt", std::ios::binary) << "mine";
    }
    Exec(std::string("create table purattach (recordid varchar(30), recid varchar(217), filename varchar(200), "
                     "template ") +
         (GetParam() == "postgre" ? "bytea" : "longblob") + ", blobno numeric(3))");
    for (const auto& [name, amount] : {std::pair<std::string, std::string>{"A", "500"}, {"B", "80"}, {"C", "30"}})
      ids[name] = Create("P-" + name, amount);
    // The level's approvers besides head1, whose department the level names.
    for (const char* user : {"admin", "clerk"})
      Exec(std::string("insert into QvTasks (fromwhom, towhom, sname, recordid, status, upddatetime, app_level) "
                       "select fromwhom, '") +
           user + "', sname, recordid, status, upddatetime, app_level from QvTasks where towhom = 'head1'");
  }
  struct TUser {
    const char *session, *user, *group, *roles;
  };
  static constexpr TUser kUsers[] = {
      {"ra", "admin", "head", "default"},
      {"rc", "clerk", "head", "lc"},
      {"rs", "stranger", "audit", "guest"},
      // Who saves the purchases: no approver, so that they wait at level 1.
      {"rk", "keeper", "staff", "default"}};
  std::string Req(const std::string& session, const std::string& attributes, const std::string& children = "") {
    std::string user;
    for (const TUser& u : kUsers)
      if (session == u.session) user = u.user;
    return "<root sessionid=\"" + session + "\" username=\"" + user + "\" appsessionkey=\"" + Key(session, user) +
           "\" qvpapp=\"proj\" transid=\"pur\" " + attributes + ">" + children + "</root>";
  }
  // A purchase saved into the workflow; its id.
  std::string Create(const std::string& docno, const std::string& amount) {
    const std::string answer =
        Call("SaveData", {{"xml", Req("rk", "", "<data transid=\"pur\"><qvp_recid1>0</qvp_recid1><docno>" + docno +
                                                   "</docno><dept>D1</dept><amount>" + amount + "</amount></data>")},
                          {"sxml", ""}});
    EXPECT_NE(answer.find("Saved"), std::string::npos) << answer;
    return Value("select purhdrid from purhdr where docno = '" + docno + "'");
  }
  // What an answer tells, in one form for every operation: "error:<msg>"
  // for either error form, a message's msg, "openfile:<name>", "id:<n>",
  // "bar" for an approval bar, "history" for a history document.
  static std::string Outcome(const std::string& reply) {
    const std::string answer = Body(reply);
    if (answer.starts_with("<error>")) return "error:" + answer.substr(7, answer.size() - 15);
    if (const size_t id = answer.find("><recordid>"); answer.starts_with("<root") && id != std::string::npos)
      return "id:" + answer.substr(id + 11, answer.find('<', id + 11) - id - 11);
    if (answer.starts_with("<root")) return "history";
    if (answer.starts_with("$*$*{\"wfnode\"")) return "bar";
    const Json j = Json::parse(answer, nullptr, false);
    if (!j.is_object()) return answer;
    if (j.contains("error")) return "error:" + j["error"][0].value("msg", "");
    if (j.contains("message")) return j["message"][0].value("msg", "");
    if (j.contains("command")) return j["command"][0].value("cmd", "") + ":" + j["command"][0].value("cmdval", "");
    return answer;
  }
  // The answer without the new session key's value, which is random text
  // that may hold any record's number.
  static std::string WithoutKey(const std::string& answer) {
    static const std::regex key(R"re(appsessionkey(="|":\[\{"value":")[^"]*)re");
    return std::regex_replace(answer, key, "appsessionkey$1");
  }
  // Operation `op` by session on record `name`.
  std::string Run(const std::string& op, const std::string& session, const std::string& name) {
    const std::string rec = "recordid=\"" + ids[name] + "\"";
    if (op.ends_with("Atachments"))
      return Call(op, {{"S", Req(session, rec + " filename=\"in.txt\"")}, {"sxml", ""}});
    // A file the record has not.
    if (op == "ViewAtachments nosuch")
      return Call("ViewAtachments", {{"S", Req(session, rec + " filename=\"nosuch.txt\"")}, {"sxml", ""}});
    if (op == "GetRecordId")
      return Call(op, {{"xml", Req(session, "", "<values><docno>P-" + name + "</docno></values>")}});
    if (op == "WorkFlowAction")
      return Call(op, {{"xml", Req(session, rec + " actname=\"approve\" lno=\"0\" elno=\"1\"")}});
    // The edited path saves the amount sent with the action.
    if (op == "WorkFlowAction edited")
      return Call("WorkFlowAction", {{"xml", Req(session, rec + " actname=\"approve\" lno=\"0\" elno=\"1\" changed=\"true\"",
                                                 "<data transid=\"pur\"><amount>40</amount></data>")}});
    // A save that would make the record one the clerk's letter hides.
    if (op == "StartWFAction")
      return Call(op, {{"xml", Req(session, rec, "<data transid=\"pur\"><amount>700</amount></data>")}});
    return Call(op, {{"xml", Req(session, rec)}});
  }
  std::map<std::string, std::string> ids;
};

TEST_P(RecordLettersE2E, AnOperationOnAStoredRecordAsksTheLetterItsLoadOrSaveAsks) {
  const std::string reach = "error:User does not have access to this structure...";
  const std::string hidden = "error:Access denied for this transaction";
  const std::string unsaved = "error:Access denied for saving this transaction";
  struct Case {
    std::string op, session, record, outcome;
  } cases[] = {
      {"SetAtachments", "ra", "A", "done"},
      {"SetAtachments", "rc", "A", unsaved},
      {"SetAtachments", "rc", "B", unsaved},
      {"SetAtachments", "rc", "C", "done"},
      {"SetAtachments", "rs", "A", reach},
      {"ViewAtachments", "ra", "A", "openfile:in.txt"},
      {"ViewAtachments", "rc", "A", hidden},
      {"ViewAtachments", "rc", "C", "openfile:in.txt"},
      {"ViewAtachments", "rs", "A", reach},
      {"ViewAtachments nosuch", "ra", "A", "error:The attachment nosuch.txt could not be opened"},
      {"ViewAtachments nosuch", "rc", "C", "error:The attachment nosuch.txt could not be opened"},
      {"RemoveAtachments", "rc", "A", unsaved},
      {"RemoveAtachments", "rs", "A", reach},
      {"RemoveAtachments", "rc", "C", "done"},
      {"ViewComments", "ra", "A", "history"},
      {"ViewComments", "rc", "A", hidden},
      {"ViewComments", "rc", "B", "history"},
      {"ViewComments", "rs", "A", reach},
      {"GetRecordId", "ra", "A", "id:" + ids["A"]},
      {"GetRecordId", "rc", "A", hidden},
      {"GetRecordId", "rc", "B", "id:" + ids["B"]},
      {"GetRecordId", "rs", "A", reach},
      {"GetWFButtons", "ra", "A", "bar"},
      {"GetWFButtons", "rc", "A", hidden},
      {"GetWFButtons", "rc", "B", "bar"},
      {"GetWFButtons", "rs", "A", reach},
      {"WorkFlowAction", "rc", "A", hidden},
      {"WorkFlowAction", "rs", "A", reach},
      {"WorkFlowAction edited", "rc", "A", hidden},
      {"WorkFlowAction edited", "rc", "B", hidden},
      {"WorkFlowAction edited", "rs", "A", reach},
      // The level's role and task let the clerk approve what he may only
      // view; he saves values only where his letter lets him.
      {"WorkFlowAction", "rc", "B", "done"},
      {"WorkFlowAction edited", "rc", "C", "done"},
      {"WorkFlowAction", "ra", "A", "done"},
      {"StartWFAction", "rc", "A", hidden},
      {"StartWFAction", "rc", "C", unsaved},
      {"StartWFAction", "rs", "A", reach},
      {"StartWFAction", "ra", "A", "done"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op + " by " + c.session + " on " + c.record);
    const std::string answer = Run(c.op, c.session, c.record);
    EXPECT_EQ(Outcome(answer), c.outcome) << answer;
    // Nothing of a record the user may not view is answered.
    if (c.session != "ra") {
      EXPECT_EQ(WithoutKey(answer).find("P-A"), std::string::npos) << answer;
    }
  }
  const auto rows = [&](const std::string& sql) { return project->Rows(sql); };
  EXPECT_EQ(rows("select recordid from purattach order by recordid"), ids["A"]);
  EXPECT_EQ(rows("select docno, amount, app_level from purhdr order by docno"),
            "P-A/700.00/1|P-B/80.00/1|P-C/40.00/1");
}

QV_ON_EVERY_ENGINE(RecordLettersE2E);

}  // namespace
}  // namespace qv::testing
