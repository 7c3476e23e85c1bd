// The action worker's frame on a worker of the test's own process, against
// a real project on every test engine: the session key's two forms, the
// close error, the call-log row and the web application's entry. (Over HTTP
// no operation succeeds yet, so the key is shown here.)
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "foundation/uGeneralFunctions.h"
#include "services/action/ActionProjectTest.h"
#include "services/action/uNexoActionObj.h"
#include "session/uNexoCommonObj.h"
#include "transactionengine/uDbCall.h"

namespace qv::testing {
namespace {

class NexoActionFrame : public ActionProjectTest {
 protected:
  void SetUp() override {
    ActionProjectTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    SetServicesFolder(folder);
  }
  // Operation `name` run on a new worker with `work` as its own part.
  std::string Run(const std::string& name, const std::string& request,
                  const std::function<void(TNexoActionObj&, std::string&)>& work,
                  const std::function<void(TNexoActionObj::TOperation&)>& adapt = nullptr) {
    TNexoActionObj w;
    TNexoActionObj::TOperation op = TNexoActionObj::Frame(name);
    if (adapt) adapt(op);
    return w.RunOperation(op, request, [&](std::string& answer) { work(w, answer); });
  }
  static std::string KeyOf(const std::string& answer) {
    const std::string head = "{\"appsessionkey\":[{\"value\":\"";
    if (!answer.starts_with(head)) return "";
    return answer.substr(head.size(), answer.find('"', head.size()) - head.size());
  }
};

TEST_P(NexoActionFrame, AnIssuedKeyLeadsAJsonAnswerOrIsTheRootAttributeOfAnXmlOne) {
  const std::string pdf = Request("transid=\"fsord\" recordid=\"101\" formname=\"f\" filename=\"a\"");
  const auto answering = [](const std::string& text) {
    return [text](TNexoActionObj&, std::string& answer) { answer = text; };
  };
  const std::string json = Run("CreatePDF", pdf, answering("{\"command\":[]}"));
  const std::string key = KeyOf(json);
  ASSERT_FALSE(key.empty()) << json;
  EXPECT_EQ(json, "{\"appsessionkey\":[{\"value\":\"" + key + "\"}]}#$#{\"command\":[]}");
  // The key issued is the session's next: it opens the next call.
  const std::string next = "<root sessionid=\"fs1\" username=\"admin\" appsessionkey=\"" + key +
                           "\" qvpapp=\"proj\" transid=\"fsord\" recordid=\"101\" formname=\"f\" filename=\"a\"/>";
  EXPECT_FALSE(KeyOf(Run("CreatePDF", next, answering("{}"))).empty());
  // An empty answer stays empty.
  EXPECT_EQ(Run("CreatePDF", pdf, answering("")), "");
  const std::string list = Request("stype=\"tstructs\" sname=\"fsord\"");
  const std::string xml = Run("GetDocList", list, answering("<docs><doc n=\"a\"/></docs>"));
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(xml.c_str())) << xml;
  EXPECT_FALSE(std::string(doc.document_element().attribute("appsessionkey").value()).empty()) << xml;
  EXPECT_TRUE(doc.document_element().child("doc")) << xml;
  // Never a key for the operations that take none, nor after a failure.
  EXPECT_EQ(Run("GetMETAdata", Request(""), answering("{\"metadata\":1}")), "{\"metadata\":1}");
  EXPECT_EQ(Run("ValidateMailSettings", Request("host=\"h\" portno=\"1\" userid=\"u\" pwd=\"p\""),
                answering("<root>ok</root>")),
            "<root>ok</root>");
  EXPECT_EQ(Run("CreatePDF", pdf, [](TNexoActionObj&, std::string&) { throw QvException("say \"no\" \\ here"); }),
            R"({"error":[{"msg":"say ^^dqno^^dq \\ here"}]})");
  // Error forms stay valid whatever the message holds.
  EXPECT_EQ(Run("CreatePDF", pdf, [](TNexoActionObj&, std::string&) { throw QvException("a\tb\n<error>c"); }),
            R"({"error":[{"msg":"a\tb\nc"}]})");
  EXPECT_EQ(Run("GetDocList", list, [](TNexoActionObj&, std::string&) { throw QvException("a < b & \"c\""); }),
            "<error>a &lt; b &amp; &quot;c&quot;</error>");
}

TEST_P(NexoActionFrame, AFailureReachesTheOperationsHandlerWithTheAnswerSoFarAndIsLogged) {
  const std::string request = Request("stype=\"tstructs\" sname=\"fsord\" actname=\"save\"");
  const std::string longMessage(300, 'x');
  std::string seen;
  const std::string answer = Run(
      "RemoteDoAction", request,
      [&](TNexoActionObj& w, std::string& a) {
        w.NexoDataObj->CreateAndSetDbCall("fsord", "", nullptr);
        w.NexoDataObj->DbCall->LastSavedId = 101;
        a = "{\"built\":1}";
        throw QvException(longMessage);
      },
      [&](TNexoActionObj::TOperation& op) {
        op.onFailure = [&](const std::string& message, std::string& a) {
          seen = a;
          a = "{\"failed\":\"" + message.substr(0, 3) + "\"}";
        };
        op.beforeClose = [](std::string& a) { a += "*$*closing"; };
      });
  EXPECT_EQ(seen, "{\"built\":1}");
  EXPECT_EQ(answer, "{\"failed\":\"xxx\"}*$*closing");  // no key after a failure
  // The row names the call's form and its last saved record, and the
  // message's first 199 characters.
  const std::string logged = "fsord/101/" + longMessage.substr(0, 199);
  EXPECT_EQ(LogRows("Executing Action", logged), logged);
  // A refused session still passes the operation's closing step.
  const std::string refused = Run(
      "RemoteDoAction",
      "<root sessionid=\"nosuch\" username=\"x\" qvpapp=\"proj\" stype=\"t\" sname=\"s\" actname=\"a\"/>",
      [](TNexoActionObj&, std::string& a) { a = "worked"; },
      [](TNexoActionObj::TOperation& op) { op.beforeClose = [](std::string& a) { a += "*$*closing"; }; });
  EXPECT_TRUE(refused.starts_with("{\"error\":[{\"msg\":\"Session Authentication")) << refused;
  EXPECT_TRUE(refused.ends_with("*$*closing")) << refused;
}

TEST_P(NexoActionFrame, ACloseErrorReplacesTheAnswerExceptForTheDefinitionOperations) {
  // Closing clears the session's trans-check rows; without the table that
  // fails.
  const auto breakTheClose = [this](TNexoActionObj& w, std::string& answer) {
    Exec("drop table Qvp_TransCheck");
    w.dbm->gf.GenMapTrans = true;
    answer = "{\"done\":1}";
  };
  const std::string pdf =
      Run("CreatePDF", Request("transid=\"fsord\" recordid=\"1\" formname=\"f\" filename=\"a\""), breakTheClose);
  EXPECT_TRUE(pdf.starts_with("{\"error\":[{\"msg\":\"")) << pdf;
  EXPECT_EQ(pdf.find("done"), std::string::npos) << pdf;
  Exec("drop table if exists Qvp_TransCheck");
  Exec("create table Qvp_TransCheck (sessionid varchar(60))");
  EXPECT_EQ(Run("GetMETAdata", Request(""), breakTheClose), "{\"done\":1}");
}

TEST_P(NexoActionFrame, ATracedCallThatLostItsConnectionLeavesItsTraceAsAnErrorLog) {
  namespace fs = std::filesystem;
  const std::string request = Request("trace=\"true\" transid=\"fsord\" recordid=\"1\" formname=\"f\" filename=\"a\"");
  Run("CreatePDF", request, [](TNexoActionObj& w, std::string&) {
    w.dbm->gf.Db_Conn_Lost = true;
    throw QvException("boom");
  });
  const fs::path logs = fs::path(folder) / "Errorslog" / "QuvexWeb" / "fs1";
  std::string text;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(logs, ec)) {
    std::ifstream in(e.path());
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_NE(text.find("Executing CreatePDF webservice"), std::string::npos) << logs;
  // An untraced call keeps nothing.
  Run("CreatePDF", Request("transid=\"fsord\" recordid=\"1\" formname=\"f\" filename=\"a\"", "", "fs2"),
      [](TNexoActionObj& w, std::string&) {
        w.dbm->gf.Db_Conn_Lost = true;
        throw QvException("boom");
      });
  EXPECT_FALSE(fs::exists(fs::path(folder) / "Errorslog" / "QuvexWeb" / "fs2"));
}

TEST_P(NexoActionFrame, TheWebApplicationsEntryFollowsTheRuleOfTheCallsOwnWhereverItStands) {
  std::ofstream(folder + "/qvapps.xml") << "<connections>" << project->EntryXml("proj") << project->EntryXml("webapp")
                                        << "</connections>";
  struct Case {
    std::string children;
    bool taken;
  };
  const Case cases[] = {
      {project->EntryXml("webapp"), true},
      // The first element carries a row number: the next one of the name counts.
      {"<webapp rowno=\"1\"/><x/>" + project->EntryXml("webapp"), true},
      {"<webapp rowno=\"1\"/>", false},
      {project->EntryXml("webapp", "", 1), false},  // another target, not allowed by the server
      {"", false},
  };
  for (const Case& c : cases) {
    TNexoActionObj w;
    w.XMLDoc = TNexoActionObj::ParseXML(Request("webqvpapp=\"webapp\"", c.children));
    w.OpenProject("proj");
    EXPECT_EQ(w.dbm->gf.WebAppConXML != nullptr, c.taken) << c.children;
    EXPECT_EQ(w.dbm->webAppCon, c.taken ? "webapp" : "") << c.children;
    // The entry without a row number leaves the request either way.
    EXPECT_FALSE(w.XMLDoc->document_element().find_child([](pugi::xml_node n) {
      return std::string(n.name()) == "webapp" && !n.attribute("rowno");
    })) << c.children;
    EXPECT_EQ(w.dbm->gf.CallService, "NexoAction");
    w.CloseAndGetTimeTaken();
  }
}

TEST_P(NexoActionFrame, TheStoresHandlersReachTheFormsEngineOrOnlyTraceWithoutOne) {
  TNexoActionObj w;
  w.XMLDoc = TNexoActionObj::ParseXML(Request(""));
  w.OpenProject("proj");
  std::vector<std::string> lines;
  w.dbm->gf.DoDebug.Msg = [&lines](const std::string& line) { lines.push_back(line); };
  EXPECT_EQ(w.SDEvaluateExpr("1+2"), "");
  w.SDRegVarToParser("x", "n", "5");
  EXPECT_EQ(lines, (std::vector<std::string>{"SDEvaluateExpr starts...", "dbcall/dbcall.Parser is not assigned.",
                                              "SDEvaluateExpr ends.", "SDRegVarToParser starts...",
                                              "dbcall/dbcall.Parser is not assigned.", "SDRegVarToParser ends."}));
  w.NexoDataObj->CreateAndSetDbCall("fsord", "", nullptr);
  w.dbCall = w.NexoDataObj->DbCall.get();
  w.SDRegVarToParser("x", "n", "5");
  EXPECT_EQ(w.SDEvaluateExpr("x+2"), "7");
  w.CloseAndGetTimeTaken();
}

QV_ON_EVERY_ENGINE(NexoActionFrame);

}  // namespace
}  // namespace qv::testing
