// The action service end to end: qvhost serving libNexoAction.so beside the
// form service, envelopes as clients send them, on every test engine: the
// interface, the frame's checks of every operation, the session check and
// the call log.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <Poco/Net/ServerSocket.h>

#include "services/action/ActionHostTest.h"
#include "session/uKeyIdentity.h"

namespace qv::testing {
namespace {

// The tests talk to the service through CallWith, which takes an operation and up to two texts,
// looks up the part names in Params and hands the pairs to the fixture's Call. The answer comes
// back as one string, which the tests compare whole, by its start or by a phrase in it. The host,
// the project and the settings folder come from the fixture; a test that rewrites a settings file
// there replaces the whole file, so it must write the session key secret again.
class NexoActionE2E : public ActionHostTest {
 protected:
  // The operation's parameter names, as the interface gives them.
  static std::vector<std::string> Params(const std::string& operation) {
    // Part names are case-sensitive: these three operations take "sxml", while UpdateMETAdata
    // takes "sXML". The interface test looks for both spellings in the WSDL, so a change here has
    // to agree with what is looked for there.
    if (operation == "RemoteDoAction" || operation == "CreateFastreport" || operation == "WriteDefinition")
      return {"S", "sxml"};
    if (operation == "UpdateMETAdata") return {"S", "sXML"};
    if (operation == "CreatePDF" || operation == "CreatePrintForm") return {"xml"};
    // An operation not named above falls through to the single part S. A new operation with a
    // second part needs its own line, or CallWith would leave that part out without any failure of
    // its own.
    return {"S"};
  }
  // A call with the request and, for the operations that take one, the
  // second parameter.
  std::string CallWith(const std::string& operation, const std::string& request, const std::string& second = "") {
    const std::vector<std::string> names = Params(operation);
    std::vector<std::pair<std::string, std::string>> params = {{names[0], request}};
    // The second part goes out even when it is empty, so an operation with two parts gets both.
    // For one with a single part the argument is dropped: CallWith("CreateFastreport", r) sends
    // S=r and an empty sxml, while CallWith("GetDocList", r, "x") sends S=r alone.
    if (names.size() > 1) params.push_back({names[1], second});
    return Call(operation, params);
  }
};

// pugixml does not resolve namespaces, so the paths match names as they are written in the
// document: "definitions" has to stand without a prefix and "soap:operation" with exactly that
// one.
TEST_P(NexoActionE2E, TheInterfaceHasItsFourteenOperationsInOrderBesideTheFormService) {
  const host::testing::HttpAnswer a = host::testing::Http(host->Port(), "GET", "/NexoAction/wsdl/NexoAction");
  ASSERT_EQ(a.status, 200);
  pugi::xml_document wsdl;
  ASSERT_TRUE(wsdl.load_string(a.body.c_str())) << a.body;
  std::vector<std::string> operations;
  for (pugi::xpath_node n : wsdl.select_nodes("/definitions/portType/operation"))
    operations.push_back(n.node().attribute("name").value());
  // Comparing whole vectors pins the count and the order as well as the names: an operation added,
  // lost or moved fails here.
  EXPECT_EQ(operations, (std::vector<std::string>{"RemoteDoAction", "CreatePDF", "CreatePrintForm", "GetDocList",
                                                  "QvpSendMail", "GetPrintDocList", "CreateFastreport",
                                                  "WriteDefinition", "DeleteDefinition", "GetMETAdata",
                                                  "UpdateMETAdata", "ValidateMailSettings", "UpdateStructTables",
                                                  "CopyTableDataToAppDB"}));
  EXPECT_EQ(std::string(wsdl.select_node("/definitions/binding/operation[@name='RemoteDoAction']/soap:operation/"
                                         "@soapAction")
                            .attribute()
                            .value()),
            kActionNamespace + "#RemoteDoAction");
  // The parts are named as clients name them.
  for (const char* part : {"/definitions/message[@name='UpdateMETAdataRequest']/part[@name='sXML']",
                           "/definitions/message[@name='RemoteDoActionRequest']/part[@name='sxml']",
                           "/definitions/message[@name='CreatePDFRequest']/part[@name='xml']",
                           "/definitions/message[@name='GetDocListRequest']/part[@name='S']"})
    EXPECT_TRUE(wsdl.select_node(part)) << part;
  // The page answers under two prefixes, with and without ".dll", and for a path below the second
  // that names nothing in particular.
  for (const char* path : {"/NexoAction/", "/NexoAction.dll/anything"}) {
    const host::testing::HttpAnswer page = host::testing::Http(host->Port(), "GET", path);
    EXPECT_EQ(page.status, 200) << path;
    EXPECT_NE(page.body.find("NexoAction"), std::string::npos) << path;
  }
  // The form service goes on beside it.
  EXPECT_EQ(host::testing::Http(host->Port(), "GET", "/NexoTStruct/wsdl/NexoTStruct").status, 200);
}

// Requests go out with plain attributes and no session key, yet the answer names the missing part,
// so these checks come before the session is judged.
TEST_P(NexoActionE2E, EachOperationRefusesAMissingRequiredPartWithItsMessage) {
  struct Case {
    std::string operation, request, second, answer;
  };
  // Everything RemoteDoAction asks for besides the session and the application, so that a case
  // built on it lacks just the attribute it is about.
  const std::string remote = "stype=\"tstructs\" sname=\"fsord\" actname=\"save\"";
  const std::string print = "transid=\"fsord\" recordid=\"101\" formname=\"inv\" filename=\"a.pdf\"";
  // The rows also fix which check wins. An empty request counts as a missing sessionid, not as bad
  // XML. Attributes that are present but empty pass the "tag" checks, and the empty actname is
  // what gets reported. In WriteDefinition and UpdateMETAdata a missing sessionid is reported
  // before a blank or malformed second part. GetDocList, GetPrintDocList and ValidateMailSettings
  // answer in the <error> form, the other operations listed in JSON.
  const Case cases[] = {
      {"RemoteDoAction", "", "", R"({"error":[{"msg":"Sessionid not specified in RemoteDoAction"}]})"},
      {"RemoteDoAction", "<root qvpapp=\"proj\" " + remote + "/>", "",
       R"({"error":[{"msg":"Sessionid not specified in RemoteDoAction"}]})"},
      {"RemoteDoAction", "<root sessionid=\"fs1\" " + remote + "/>", "",
       R"({"error":[{"msg":"qvpapp tag not specified in call to DoAction"}]})"},
      {"RemoteDoAction", "<root sessionid=\"fs1\" qvpapp=\"proj\" sname=\"fsord\" actname=\"save\"/>", "",
       R"({"error":[{"msg":"Structure Type tag not specified in call to DoAction"}]})"},
      {"RemoteDoAction", "<root sessionid=\"fs1\" qvpapp=\"proj\" stype=\"tstructs\" actname=\"save\"/>", "",
       R"({"error":[{"msg":"Structure Name tag not specified in call to DoAction"}]})"},
      {"RemoteDoAction", "<root sessionid=\"fs1\" qvpapp=\"proj\" stype=\"tstructs\" sname=\"fsord\"/>", "",
       R"({"error":[{"msg":"Action Name tag not specified in call to DoAction"}]})"},
      {"RemoteDoAction", "<root sessionid=\"\" qvpapp=\"\" stype=\"\" sname=\"\" actname=\"\"/>", "",
       R"({"error":[{"msg":"Action Name is not specified in call to DoAction"}]})"},
      {"CreatePDF", "<root sessionid=\"fs1\" qvpapp=\"proj\" transid=\"fsord\" recordid=\"1\" formname=\"f\"/>", "",
       R"({"error":[{"msg":"filename tag not specified in call to webservice PDFPrint"}]})"},
      {"CreatePrintForm", "<root sessionid=\"fs1\" qvpapp=\"proj\" transid=\"fsord\" recordid=\"1\"/>", "",
       R"({"error":[{"msg":"formname tag not specified in call to webservice CreatePrintForm"}]})"},
      {"GetDocList", "<root sessionid=\"fs1\" qvpapp=\"proj\" stype=\"tstructs\"/>", "",
       "<error>Structure Name tag not specified in call to GetDocList</error>"},
      {"QvpSendMail", "<root sessionid=\"fs1\" qvpapp=\"proj\" stype=\"tstructs\" sname=\"fsord\"><mail/></root>", "",
       R"({"error":[{"msg":"Email node not specified in call to SendMail"}]})"},
      {"GetPrintDocList", "<root sessionid=\"fs1\" stype=\"tstructs\" sname=\"fsord\"/>", "",
       "<error>qvpapp tag not specified in call to GetPrintDocList</error>"},
      {"CreateFastreport", "<root sessionid=\"fs1\" qvpapp=\"proj\" transid=\"fsord\" formname=\"f\" filename=\"a\"/>",
       "", R"({"error":[{"msg":"recordid tag not specified in call to webservice CreateFastreport"}]})"},
      // The definition operations judge the rest of their request only after
      // the role check (TheDefinitionOperationsCheckTheRoleBeforeTheRequest).
      {"WriteDefinition", "<root/>", " \n ", R"({"error":[{"msg":"Sessionid not specified in WriteDefinition"}]})"},
      {"GetMETAdata", "<root sessionid=\"fs1\"/>", "", R"({"error":[{"msg":"qvpapp not specified in GetMETAdata WebService"}]})"},
      {"UpdateMETAdata", "<root/>", "<a></b>", R"({"error":[{"msg":"Sessionid not specified in UpdateMETAdata"}]})"},
      {"UpdateMETAdata", "<root qvpapp=\"proj\"/>", "<a/>",
       R"({"error":[{"msg":"Sessionid not specified in UpdateMETAdata"}]})"},
      {"ValidateMailSettings", "<root sessionid=\"fs1\" qvpapp=\"proj\" host=\"h\" portno=\"25\" userid=\"u\"/>", "",
       "<error>pwd tag not specified in call to ValidateMailSettings Webservice</error>"},
      {"UpdateStructTables", "<root qvpapp=\"proj\"/>", "",
       R"({"error":[{"msg":"Sessionid not specified in UpdateStructTables"}]})"},
      // A request that is no XML is answered in the error form too.
      {"CreatePDF", "<root", "", R"({"error":[{"msg":"Invalid XML : Error parsing start element tag"}]})"},
      {"GetDocList", "<root", "", "<error>Invalid XML : Error parsing start element tag</error>"},
  };
  // The whole answer is compared, so a change in wording, quoting or error form fails the row.
  // EXPECT rather than ASSERT lets the remaining rows run.
  for (const Case& c : cases)
    EXPECT_EQ(CallWith(c.operation, c.request, c.second), c.answer) << c.operation << " " << c.request;
  // None of them opened the project: no call-log row.
  EXPECT_EQ(Value("select count(*) from quvexlog"), "0");
}

// The definition operations judge what their request lacks only for a
// caller of the definition role: anyone else is refused first, whatever the
// request holds, and learns nothing of what the operation takes.
TEST_P(NexoActionE2E, TheDefinitionOperationsCheckTheRoleBeforeTheRequest) {
  // Each row is a request with one fault of shape, and shapeError is what a caller holding the
  // role is told about it. For DeleteDefinition and CopyTableDataToAppDB the second text stays
  // empty because they take S alone.
  struct Case {
    std::string operation, attributes, second, shapeError;
  } const cases[] = {
      {"WriteDefinition", "transid=\"fsord\"", "<root/>", "structtype not specified in WriteDefinition WebService"},
      {"WriteDefinition", "stype=\"t\"", "<root/>", "transid not specified in WriteDefinition WebService"},
      {"WriteDefinition", "transid=\"fsord\" stype=\"t\"", " \n ", "Structure XML not specified in WriteDefinition"},
      {"DeleteDefinition", "stype=\"tstructs\"", "", "transid not specified in DeleteDefinition WebService"},
      {"DeleteDefinition", "transid=\"fsord\"", "", "structtype not specified in DeleteDefinition WebService"},
      {"UpdateMETAdata", "", "", "Structure XML not specified in UpdateMETAdata"},
      {"UpdateMETAdata", "", "<a></b>", "Invalid XML : Start-end tags mismatch"},
      {"CopyTableDataToAppDB", "", "", "transid not specified in CopyTableDataToAppDB WebService"},
  };
  for (const Case& c : cases) {
    // The same faulty request is sent by two sessions, so a difference between the answers comes
    // from the caller. fs1 has the role and reads the shape error; fs3 reads the role refusal in
    // all eight rows.
    for (const std::string session : {"fs1", "fs3"}) {
      SCOPED_TRACE(c.operation + " " + c.attributes + " as " + session);
      const std::string expected =
          session == "fs1" ? c.shapeError : "Definitions may be changed only by a user with the role default";
      EXPECT_EQ(CallWith(c.operation, Request(c.attributes, "", session), c.second),
                "{\"error\":[{\"msg\":\"" + expected + "\"}]}");
    }
  }
}

TEST_P(NexoActionE2E, EachOperationAnswersAnEmptyFormNameAndTheHostServesOn) {
  // One attribute string serves all ten operations below: transid and sname are both present but
  // empty, and the others are filled so that a missing tag does not end the call early.
  const std::string empty = "transid=\"\" stype=\"tstructs\" sname=\"\" recordid=\"101\" formname=\"f\" "
                            "filename=\"a.pdf\" actname=\"save\"";
  // Both sessions are used because DeleteDefinition and CopyTableDataToAppDB turn fs3 away at the
  // role check; with fs1 the empty name gets past it.
  for (const std::string session : {"fs1", "fs3"})
    for (const char* operation : {"RemoteDoAction", "CreatePDF", "CreatePrintForm", "GetDocList", "QvpSendMail",
                                  "GetPrintDocList", "CreateFastreport", "DeleteDefinition", "GetMETAdata",
                                  "CopyTableDataToAppDB"}) {
      const std::string answer = CallWith(operation, Request(empty, "<data/><varlist><row/></varlist>", session));
      // -1 means the process is still running, asked without waiting. This is an ASSERT because
      // once the host has ended, the later calls would fail too and hide which operation ended it.
      ASSERT_EQ(host->WaitExit(std::chrono::milliseconds(0)), -1) << "qvhost ended on " << operation;
      // What the operation says about an empty name is left open; a SOAP fault or an answer that
      // cannot be read is what fails.
      EXPECT_FALSE(answer.starts_with("FAULT:") || answer == "UNREADABLE") << operation << ": " << answer;
    }
  // A request with a filled name after all the empty ones shows that the host still serves and not
  // merely that its process is alive.
  const std::string next = CallWith("GetDocList", Request("stype=\"tstructs\" sname=\"fsord\""));
  EXPECT_FALSE(next.empty() || next.starts_with("FAULT:") || next == "UNREADABLE") << next;
}

TEST_P(NexoActionE2E, ARefusedSessionIsAnsweredInTheErrorFormWithoutAKey) {
  // One request serves both operations, since it holds every attribute RemoteDoAction asks for and
  // GetDocList needs fewer. That way it passes the frame's checks and is stopped by its unknown
  // session.
  const std::string unknown = "<root sessionid=\"nosuch\" username=\"admin\" qvpapp=\"proj\" stype=\"tstructs\" "
                              "sname=\"fsord\" actname=\"save\"/>";
  const std::string refused = CallWith("RemoteDoAction", unknown);
  EXPECT_TRUE(refused.starts_with("{\"error\":[{\"msg\":\"Session Authentication")) << refused;
  const std::string listed = CallWith("GetDocList", unknown);
  EXPECT_TRUE(listed.starts_with("<error>Session Authentication")) << listed;
  EXPECT_TRUE(listed.ends_with("</error>")) << listed;
  // Another session's key does not open this one.
  const std::string foreign = "<root sessionid=\"fs1\" username=\"admin\" appsessionkey=\"" + Key("fs2", "clerk") +
                              "\" qvpapp=\"proj\" stype=\"tstructs\" sname=\"fsord\" actname=\"save\"/>";
  // Only the error form is fixed here, not the wording, because the session itself exists and just
  // the key belongs to another.
  const std::string wrongKey = CallWith("RemoteDoAction", foreign);
  EXPECT_TRUE(wrongKey.starts_with("{\"error\":[{\"msg\":")) << wrongKey;
  EXPECT_EQ(wrongKey.find("not available"), std::string::npos) << wrongKey;
  // ValidateMailSettings asks the key too: without the session's own no
  // server is tried; with it the test runs.
  const std::string mail = "qvpapp=\"proj\" host=\"127.0.0.1\" portno=\"1\" userid=\"u\" pwd=\"p\"/>";
  // Two ways of lacking the session's own key: one made for fs2 and none at all. Both must give
  // the same refusal, with no connection result in it.
  for (const std::string& key : {Key("fs2", "clerk"), std::string()}) {
    const std::string settings = "<root sessionid=\"fs1\" username=\"admin\" appsessionkey=\"" + key + "\" " + mail;
    EXPECT_EQ(CallWith("ValidateMailSettings", settings), "<error>Session Authentication failed...</error>") << key;
  }
  const std::string own = "<root sessionid=\"fs1\" username=\"admin\" appsessionkey=\"" + Key("fs1", "admin") + "\" " + mail;
  // Port 1 on the loopback address is expected to have no listener, so the connection is refused
  // at once. That text can come only from a real attempt, which shows that the key was accepted
  // and the mail test ran.
  EXPECT_EQ(CallWith("ValidateMailSettings", own), "<result>Connection failed. : Connection refused: 127.0.0.1:1</result>");
}

// Both SOAP services take the request limits of the server's qvprops.xml
// when they start: an envelope above maxxmlbytes and a request text nested
// deeper than maxxmldepth are refused by each.
TEST_P(NexoActionE2E, BothSoapServicesReadTheirXmlLimitsFromTheServersSettings) {
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the host below is started and reads it.
  std::ofstream(folder + "/qvprops.xml") << "<root><sessionkeysecret>" << kKeySecret << "</sessionkeysecret>"
                                         << "<maxxmlbytes>4000</maxxmlbytes><maxxmldepth>6</maxxmldepth></root>";
  // The limits are read at start, so the host the fixture already had would not know them. The new
  // one takes its place, and the calls below go to its port.
  host = StartHost();
  ASSERT_NE(host->Port(), 0);
  // The root tag is left open so that the two requests can each finish it their own way. The
  // attributes cover both GetDocList and DoFormLoad, and there is no appsessionkey: the limit has
  // to refuse the request all the same.
  const std::string head = "<root sessionid=\"fs1\" username=\"admin\" qvpapp=\"proj\" stype=\"tstructs\" "
                           "sname=\"fsord\" transid=\"fsord\" recordid=\"\"";
  // The padding alone passes the limit of 4000 bytes, while the nesting stays at one level, so
  // only the size can be the reason.
  const std::string big = head + " pad=\"" + std::string(5000, 'x') + "\"/>";
  // Root and a to f make seven levels against a limit of six, in a text far below 4000 bytes, so
  // only the depth can be the reason.
  const std::string deep = head + "><a><b><c><d><e><f>x</f></e></d></c></b></a></root>";
  // The form service has its own path, namespace and parameter names, so this posts to it directly
  // instead of going through CallWith.
  const auto form = [&](const std::string& request) {
    const host::testing::HttpAnswer a = host::testing::SoapPost(
        host->Port(), "DoFormLoad",
        host::testing::SoapRequest("DoFormLoad", {{"xml", request}, {"sxml", ""}}, kFormNamespace), "/NexoTStruct",
        "NexoTStruct", kFormNamespace);
    return host::testing::SoapResult(a.body);
  };
  struct Case {
    std::string what, answer, refusal;
  };
  // The four calls are made while this array is filled; the loop after it only looks for the
  // refusal inside each answer, since the services wrap it differently.
  const Case cases[] = {
      {"action, large", CallWith("GetDocList", big), "larger than 4000 bytes"},
      {"action, deep", CallWith("GetDocList", deep), "nested deeper than 6 levels"},
      {"form, large", form(big), "larger than 4000 bytes"},
      {"form, deep", form(deep), "nested deeper than 6 levels"},
  };
  for (const Case& c : cases) EXPECT_NE(c.answer.find(c.refusal), std::string::npos) << c.what << ": " << c.answer;
}

// A database server that takes the connection and never answers holds a
// call no longer than the connect deadline, though the entry's own connect
// time-out is ten seconds.
TEST_P(NexoActionE2E, AServerThatNeverAnswersHoldsACallNoLongerThanTheConnectDeadline) {
  // Port 0 lets the system pick a free one. Nothing here calls accept, but the backlog lets the
  // system complete the TCP connection, so the client connects and then waits for a greeting that
  // does not come. The socket must stay in scope until the calls are done.
  Poco::Net::ServerSocket silent(Poco::Net::SocketAddress("127.0.0.1", 0), 64);
  // The file is replaced as a whole, so the project's own entry is written again beside the silent
  // one; the last call of the test needs it.
  std::ofstream(folder + "/qvapps.xml") << "<connections>" << project->EntryXml("proj")
                                        << project->EntryXml("mute", "", silent.address().port(), "", ";connecttimeout=10")
                                        << "</connections>";
  std::ofstream(folder + "/qvprops.xml") << "<root><sessionkeysecret>" << kKeySecret << "</sessionkeysecret>"
                                         << "<connectdeadlinems>500</connectdeadlinems></root>";
  // The key of the entry it names: a key of another entry is refused before any connect.
  pugi::xml_document mute;
  // The key is made from the entry's element, so the arguments here must stay the same as those
  // used to write the "mute" entry above.
  ASSERT_TRUE(mute.load_string(project->EntryXml("mute", "", silent.address().port(), "", ";connecttimeout=10").c_str()));
  const std::string key = MakeSessionKey(kKeySecret, "fs1", "admin", mute.document_element(), KeyTimeId(Now()));
  const std::string own = Key("fs1", "admin");
  // The clock starts after both keys are made, so it measures the call alone.
  const auto started = std::chrono::steady_clock::now();
  const std::string answer = CallWith("GetDocList", "<root sessionid=\"fs1\" username=\"admin\" appsessionkey=\"" + key +
                                                        "\" qvpapp=\"mute\" stype=\"tstructs\" sname=\"fsord\"/>");
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_NE(answer.find("Error in getting connection. Please try later..."), std::string::npos) << answer;
  // The bound lies between the two time-outs: a call cut off at the 500 ms deadline ends well
  // inside four seconds even on a slow machine, while one that waited out the entry's ten seconds
  // fails.
  EXPECT_LT(took, std::chrono::seconds(4));
  // The project's own entry still connects.
  const std::string served = CallWith(
      "GetDocList", "<root sessionid=\"fs1\" username=\"admin\" appsessionkey=\"" + own +
                        "\" qvpapp=\"proj\" stype=\"tstructs\" sname=\"fsord\"/>");
  EXPECT_EQ(served.find("Error in getting connection"), std::string::npos) << served;
}

TEST_P(NexoActionE2E, ConcurrentCallsOfDifferentSessionsAnswerEachOnItsOwn) {
  // The vector has its full size before the first thread starts and each thread writes its own
  // element, so no lock is needed and no element moves.
  std::vector<std::string> answers(16);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < answers.size(); ++i)
    threads.emplace_back([&, i] {
      // Odd indexes call with the valid session fs2 and even ones with an unknown session, so good
      // and refused calls overlap. The index is captured by value because the loop goes on
      // changing it while the threads run.
      answers[i] = CallWith("GetDocList", i % 2 ? Request("stype=\"tstruct\" sname=\"fsord\"", "", "fs2")
                                                : "<root sessionid=\"nosuch\" qvpapp=\"proj\" stype=\"t\" "
                                                  "sname=\"s\"/>");
    });
  // All threads are joined before any answer is read; reading earlier would be a data race.
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < answers.size(); ++i) {
    if (i % 2) {
      // Every call of the valid session gets past the session check alike.
      EXPECT_FALSE(answers[i].starts_with("<error>Session")) << answers[i];
      // Answer 1 is the first from the valid session and serves as the pattern. Twelve characters
      // reach past an opening "<error>", which takes seven, into the text, so a call that fails in
      // another way than its siblings shows up.
      EXPECT_EQ(answers[i].substr(0, 12), answers[1].substr(0, 12)) << answers[i];
    } else {
      EXPECT_TRUE(answers[i].starts_with("<error>Session Authentication")) << answers[i];
    }
  }
  // Of the 16 calls the 8 with odd indexes belong to clerk, the user of fs2, so 8 rows are
  // expected: a lost row or one logged twice under concurrency changes the count.
  EXPECT_EQ(LoggedValue("select count(*) from quvexlog where servicename = 'Get Doc. List' and username = 'clerk'", "8"),
            "8");
}

// A TEST_P body runs only once its suite is instantiated, so this line is what makes the tests
// above run, once for each engine.
QV_ON_EVERY_ENGINE(NexoActionE2E);

}  // namespace
}  // namespace qv::testing
