// The report service end to end: qvhost serving libNexoIViewRest.so over
// HTTP against a scratch project on PostgreSQL and MariaDB.
#include <Poco/DateTime.h>
#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeParser.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <sstream>

#include <gtest/gtest.h>
#include "base/uJson.h"

#include "services/report/ReportHostTest.h"

namespace qv {
namespace {

using host::testing::Http;

const std::string kBase = "/NexoIViewRest/datasnap/rest/TNexoIViewREST/";

class ReportServiceTest : public ReportHostTest {
 protected:
  void SetUp() override {
    ReportHostTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char* name : {"salesreport", "salesmulti"}) StoreStructure("iviews", name);
  }
};

TEST_P(ReportServiceTest, FrameMethodsAndStatusRule) {
  struct Case {
    std::string method, path, body;
    int status;
    std::string answer;
  };
  const Case cases[] = {
      {"POST", kBase + "POSTAvailable", "anything", 200, R"({"result":["true"]})"},
      {"GET", kBase + "ReverseString/abc", "", 200, R"({"result":["cba"]})"},
      {"GET", kBase + "EchoString/a%20b", "", 200, R"({"result":["a b"]})"},
      // The service page is not JSON: the status rule makes it a 500.
      {"GET", "/NexoIViewRest/", "", 500, "Invalid JSON response"},
      // Worker methods without a server method are not reachable.
      {"POST", kBase + "SaveAsExcel", "{}", 400, ""},
      {"POST", kBase + "GetParamChoices", "{}", 400, ""},
      {"POST", kBase + "GetCustomizeViews", "{}", 400, ""},
  };
  for (const Case& c : cases) {
    HttpAnswer a = Http(host->Port(), c.method, c.path, c.body);
    EXPECT_EQ(a.status, c.status) << c.path;
    if (!c.answer.empty()) {
      EXPECT_EQ(a.body, c.answer) << c.path;
    }
    EXPECT_EQ(a.headers.count("Location"), 0u) << c.path;
  }
}

// The API logger dates and names every answer; the host must not add its own
// second Date, and the date is UTC whatever the host's time zone.
TEST_P(ReportServiceTest, AnswerHeadersAreSetOnce) {
  const char* zone = std::getenv("TZ");
  const std::string savedZone = zone ? zone : "";
  setenv("TZ", "QVT-14", 1);  // fourteen hours east of UTC, known without a zone database
  RestartHost();
  if (zone) setenv("TZ", savedZone.c_str(), 1); else unsetenv("TZ");
  char hostName[256] = {0};
  gethostname(hostName, sizeof hostName - 1);
  utsname kernel{};
  uname(&kernel);
  for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
           {"POST", kBase + "POSTAvailable"}, {"POST", kBase + "GetIView"}, {"GET", "/NexoIViewRest/"}}) {
    HttpAnswer a = Http(host->Port(), method, path, "{}");
    for (const char* name : {"Date", "Content-Type", "Content-Length", "Server", "X-Powered-By"}) {
      EXPECT_EQ(a.Count(name), 1) << name << " on " << path;
    }
    EXPECT_EQ(a.headers["Server"], std::string(hostName) + "/1.0");
    const std::string poweredBy = a.headers["X-Powered-By"];
    EXPECT_FALSE(poweredBy.empty() || poweredBy.starts_with(std::string(kernel.sysname) + " "))
        << poweredBy << " names the kernel, not the system";
    int offset = -1;
    Poco::DateTime sent;
    ASSERT_TRUE(Poco::DateTimeParser::tryParse(Poco::DateTimeFormat::HTTP_FORMAT, a.headers["Date"], sent, offset))
        << a.headers["Date"];
    EXPECT_LT(std::abs((Poco::DateTime() - sent).totalSeconds()), 60) << a.headers["Date"] << " is not now in UTC";
  }
}

TEST_P(ReportServiceTest, MissingMembersAndSessionRefusals) {
  const Refusal cases[] = {
      {R"({"getiview":{"qvpapp":"proj","name":"salesreport"}})",
       R"({"error":"Sessionid not specified in call to webservice getIView"})"},
      {R"({"getiview":{"s":"sess1","name":"salesreport"}})",
       R"({"error":"qvpapp tag not specified in call to webservice getIView"})"},
      {R"({"getiview":{"s":"sess1","qvpapp":"proj"}})", R"({"error":"name not specified in call to getIView Webservice"})"},
      {R"({"getiview":{"s":"nosuch","qvpapp":"proj","name":"salesreport"}})",
       R"({"error":{"status":"Failed","msg":"Disconnected because you have logged into another session."}})"},
      {R"({"getiview":{"username":"admin","qvpapp":"proj","name":"salesreport"}})",
       R"({"error":{"status":"Failed","msg":"Invalid Session"}})"},
      {R"({"getiview":{"s":"sess1","qvpapp":"proj","name":"nosuch"}})",
       R"({"error":{"status":"Failed","msg":"The selected iview is not available in quvex application."}})"},
      // "nodefaults" holds the text "default" but is not the role "default".
      {R"({"getiview":{"s":"sess2","qvpapp":"proj","name":"salesreport"}})",
       R"({"error":{"status":"Failed","msg":"User does not have access to this report..."}})"},
      // The request cannot bring its own database.
      {R"({"getiview":{"s":"sess1","qvpapp":"other","name":"salesreport"}})", ""},
  };
  for (const Refusal& c : cases) ExpectRefused("GetIView", c);
  // A caller who never logged in leaves nothing, however large what he
  // sends: no call-log, request or response row.
  const std::string large(1 << 20, 'x');
  const std::string kept = LogsSettled();
  const int calls = std::stoi(kept);
  EXPECT_EQ(kept, std::to_string(calls) + "/" + std::to_string(calls) + "/" + std::to_string(calls));
  ExpectRefused("GetIView", {R"({"getiview":{"s":"nosuch","qvpapp":"proj","name":"salesreport","trace":"true",)"
                             R"("saverequest":"true","savereponce":"true","username":")" + large + R"("}})",
                             R"({"error":{"status":"Failed","msg":"Disconnected because you have logged into another session."}})"});
  // The rows of an accepted call come after any the refused call had handed
  // over: once they are written, the accepted call's rows are the only new ones.
  EXPECT_EQ(LogsSettled(),
            std::to_string(calls + 1) + "/" + std::to_string(calls + 1) + "/" + std::to_string(calls + 1));
  EXPECT_EQ(Value("select count(*) from qvmwslog where sessionid = 'nosuch'"), "0");
  EXPECT_FALSE(std::filesystem::exists(folder + "/MobileLog/nosuch"));
  // Its one line in the host's log stays short.
  std::istringstream log(host->Output());
  for (std::string line; std::getline(log, line);) EXPECT_LT(line.size(), 10000u) << line.substr(0, 300);
}

// A report is found by its name as the database compares names: exactly on
// PostgreSQL, in any letter case where the column's collation ignores it
// (MariaDB's default); then its definition is the one of that name.
TEST_P(ReportServiceTest, AReportNameInAnotherLetterCase) {
  auto body = [](const std::string& name) {
    return R"({"getiview":{"s":"sess1","qvpapp":"proj","name":")" + name +
           R"(","sqlpagination":"true","pageno":"1","pagesize":"10"}})";
  };
  HttpAnswer exact = Post("GetIView", body("salesreport"));
  ASSERT_EQ(exact.status, 200) << exact.body;
  if (GetParam() == "postgre") {
    ExpectRefused("GetIView", {body("SalesReport"),
                               R"({"error":{"status":"Failed","msg":"The selected iview is not available in quvex application."}})"});
  } else {
    HttpAnswer other = Post("GetIView", body("SalesReport"));
    EXPECT_EQ(other.status, 200) << other.body;
    EXPECT_EQ(Result(other)["headrow"], Result(exact)["headrow"]) << other.body;
    EXPECT_EQ(Result(other)["row"], Result(exact)["row"]) << other.body;
  }
}

// The page reads its report and the language's font on every call: what
// another connection stores between two calls is what the next one runs,
// parts in their order, and rows of the language table neither repeat the
// report nor stand in for it. Calls refused in between (an unknown session,
// a user without access to the report) answer as ever and leave nothing of
// the report they named to the call after them.
TEST_P(ReportServiceTest, APageRunsTheReportAsStoredAtItsCall) {
  const std::string page = R"({"getiview":{"s":"sess1","qvpapp":"proj","name":"salesreport",)"
                           R"("sqlpagination":"true","pageno":"1","pagesize":"10"}})";
  HttpAnswer first = Post("GetIView", page);
  ASSERT_EQ(first.status, 200) << first.body;
  ASSERT_NE(first.body.find("\"Region\""), std::string::npos) << first.body;
  const std::string stored = Value("select props from iviews where name = 'salesreport'");
  const size_t cut = stored.find("<region ");
  ASSERT_NE(cut, std::string::npos) << stored;
  auto& db = project->Raw();
  struct Case {
    std::string what;
    std::vector<std::string> change;
    std::string answer;  // "" for the first call's answer
  } cases[] = {
      {"a caption changed", {"update iviews set props = replace(props, '<a3>Region</a3>', '<a3>Area</a3>')"}, "Area"},
      {"the report in two parts, the second stored first",
       {"delete from iviews where name = 'salesreport'",
        "insert into iviews (name, caption, props, blobno) values ('salesreport', 'salesreport', '" +
            stored.substr(cut) + "', 2)",
        "insert into iviews (name, caption, props, blobno) values ('salesreport', 'salesreport', '" +
            stored.substr(0, cut) + "', 1)"},
       ""},
      {"two font rows of the language",
       {"insert into qvlangsource (langname, fontcharset, fontname, fontsize) values ('English', 'x', 'Serif', 9)",
        "insert into qvlangsource (langname, fontcharset, fontname, fontsize) values ('english', 'y', 'Sans', 10)"},
       ""},
  };
  const Refusal refusals[] = {
      {R"({"getiview":{"s":"nosuch","qvpapp":"proj","name":"salesreport"}})",
       R"({"error":{"status":"Failed","msg":"Disconnected because you have logged into another session."}})"},
      {R"({"getiview":{"s":"sess2","qvpapp":"proj","name":"salesreport"}})",
       R"({"error":{"status":"Failed","msg":"User does not have access to this report..."}})"},
  };
  for (const Case& c : cases) {
    // Refused before the change: what they sent along is the report as it was.
    for (const Refusal& r : refusals) ExpectRefused("GetIView", r);
    for (const std::string& sql : c.change) db.Execute(sql);
    HttpAnswer a = Post("GetIView", page);
    ASSERT_EQ(a.status, 200) << c.what << a.body;
    if (c.answer.empty()) {
      EXPECT_EQ(a.body, first.body) << c.what;
    } else {
      EXPECT_NE(a.body.find("\"" + c.answer + "\""), std::string::npos) << c.what << a.body;
      EXPECT_EQ(a.body.find("\"Region\""), std::string::npos) << c.what << a.body;
      db.Execute("update iviews set props = replace(props, '<a3>Area</a3>', '<a3>Region</a3>')");
    }
  }
  // The access check still answers before a report that is not there, and a
  // project without its language table fails the page there.
  db.Execute("delete from iviews where name = 'salesreport'");
  ExpectRefused("GetIView", {R"({"getiview":{"s":"sess2","qvpapp":"proj","name":"salesreport"}})",
                             R"({"error":{"status":"Failed","msg":"User does not have access to this report..."}})"});
  ExpectRefused("GetIView", {page, R"({"error":{"status":"Failed","msg":"The selected iview is not available in quvex application."}})"});
  StoreStructure("iviews", "salesreport");
  db.Execute("drop table qvlangsource");
  ExpectRefused("GetIView", {page, ""});
}

TEST_P(ReportServiceTest, VornCallsAreAnsweredBare) {
  const std::string inner = R"("s":"sess1","qvpapp":"proj","name":"salesreport","sqlpagination":"true","pageno":"1","pagesize":"10")";
  HttpAnswer vorn = Post("GetIView", R"({"getiview":{)" + inner + R"(,"userauthkey":"1"}})");
  HttpAnswer wrapped = Post("GetIView", R"({"GetIView":{)" + inner + R"(,"userauthkey":"1"}})");
  EXPECT_EQ(vorn.status, 200) << vorn.body;
  Json bare = Json::parse(vorn.body);
  EXPECT_FALSE(bare.contains("result")) << vorn.body;
  EXPECT_TRUE(bare.contains("headrow")) << vorn.body;
  // Written "GetIView" the key is no Vorn call, and no operation object either.
  EXPECT_TRUE(Json::parse(wrapped.body).contains("result")) << wrapped.body;
}

TEST_P(ReportServiceTest, PagedRunAnswersHeaderAndLogsTheCall) {
  HttpAnswer a = Post("GetIView", R"({"getiview":{"s":"sess1","qvpapp":"proj","name":"salesreport",)"
                                  R"("sqlpagination":"true","pageno":"1","pagesize":"2"}})");
  ASSERT_EQ(a.status, 200) << a.body;
  Json head = Result(a)["headrow"];
  EXPECT_EQ(head["hideprojname"], "@");
  EXPECT_EQ(head["header"]["h1"]["font"], "@clBlack,12,Verdana,T");
  EXPECT_EQ(head["footer"]["f1"]["footer_aline"], "@left");
  EXPECT_EQ(LoggedValue("select structname from qvmwslog where sessionid = 'sess1'", "salesreport"), "salesreport");
  EXPECT_EQ(LoggedValue("select count(*) from QvRequest", "1"), "1");
}

// The API log keeps each call's request and answer as they came and went,
// their secrets masked wherever they stand (a member, a nested member, a
// text holding a query or XML, an escaped name, the query, the headers),
// other characters as they are; the call log keeps the same request.
TEST_P(ReportServiceTest, TheApiLogKeepsRequestAndAnswerMasked) {
  const std::string body =
      R"({"getiview":{"s":"sess1","qvpapp":"proj","name":"salesreport","sqlpagination":"true","pageno":"1",)"
      R"("pagesize":"2","saverequest":"true","savereponce":"true","password":"Pw-1","params":{"reg":"%","t\u006fken":"Tk-2"},)"
      R"("note":"caf\u00e9 \u20ac a=1&pwd=Pw-3&b=2","xml":"<p><seed>Sd-4</seed><n>\u00fc</n></p>","arr":[{"dbpwd":"Db-5"},1.5,null],)"
      R"("deep":{"a":{"b":{"userauthkey":"Ua-6","c":"\"q\\\""}}},"AppSessionKey":{"x":"Ak-7"}}})";
  HttpAnswer a = Http(host->Port(), "POST", kBase + "GetIView?a=1&token=Qt-8&b=%C3%A9", body,
                      {{"Content-Type", "application/json"}, {"Authorization", "Basic Az-9"}, {"X-Api-Token", "Xt-10"}});
  ASSERT_EQ(a.status, 200) << a.body;
  ASSERT_EQ(LoggedValue("select count(*) from QvResponse", "1"), "1");
  ASSERT_EQ(LoggedValue("select count(*) from qvmwslog", "1"), "1");
  const std::string maskedRequest =
      R"({"getiview":{"s":"sess1","qvpapp":"proj","name":"salesreport","sqlpagination":"true","pageno":"1",)"
      R"("pagesize":"2","saverequest":"true","savereponce":"true","password":"***","params":{"reg":"%","token":"***"},)"
      "\"note\":\"caf\xC3\xA9 \xE2\x82\xAC a=1&pwd=***&b=2\",\"xml\":\"<p><seed>***</seed><n>\xC3\xBC</n></p>\","
      R"("arr":[{"dbpwd":"***"},1.5,null],"deep":{"a":{"b":{"userauthkey":"***","c":"\"q\\\""}}},"AppSessionKey":"***"}})";
  EXPECT_EQ(Value("select RequestString from QvRequest"), maskedRequest);
  EXPECT_EQ(Value("select Params from QvRequest"), "a=1&token=***&b=%C3%A9");
  EXPECT_EQ(Value("select URL from QvRequest"), "/datasnap/rest/TNexoIViewREST/GetIView?a=1&token=***&b=%C3%A9");
  EXPECT_EQ(Value("select Authz from QvRequest"), "***");
  EXPECT_EQ(Value("select ContentLength from QvRequest"), std::to_string(body.size()));
  EXPECT_EQ(Value("select APIName from QvRequest"), "GetIView");
  const std::string headers = Value("select Headers from QvRequest");
  EXPECT_NE(headers.find("Authorization: ***\r\n"), std::string::npos) << headers;
  EXPECT_NE(headers.find("X-Api-Token: ***\r\n"), std::string::npos) << headers;
  // The answer as the client got it, inside its result wrapper.
  ASSERT_TRUE(a.body.starts_with(R"({"result":[)") && a.body.ends_with("]}")) << a.body;
  const std::string answer = a.body.substr(11, a.body.size() - 13);
  EXPECT_EQ(Value("select ResponseString from QvResponse"), answer);
  EXPECT_EQ(Value("select ContentLength from QvResponse"), std::to_string(answer.size()));
  EXPECT_EQ(Value("select coalesce(ErrorDetails, '-') from QvResponse"), "");
  EXPECT_EQ(Value("select count(*) from QvResponse r join QvRequest q on q.RequestID = r.RequestID"), "1");
  EXPECT_EQ(Value("select requeststring from qvmwslog"), maskedRequest);
  EXPECT_EQ(Value("select reponcestring from qvmwslog"), answer);
  std::string seen;
  for (const char* table : {"QvRequest", "QvResponse", "qvmwslog"}) seen += TableTexts(table);
  for (const char* secret : {"Pw-1", "Tk-2", "Pw-3", "Sd-4", "Db-5", "Ua-6", "Ak-7", "Qt-8", "Az-9", "Xt-10"})
    EXPECT_EQ(seen.find(secret), std::string::npos) << secret;
}

// The call log keeps the request as the conversion leaves it: without the
// documents it took out, and whole for a request that holds none, each
// call its own.
TEST_P(ReportServiceTest, TheCallLogKeepsTheRequestWithoutItsDocuments) {
  const std::string call = R"({"getiview":{"s":"sess1","qvpapp":"proj","name":"salesreport","sqlpagination":"true",)"
                           R"("pageno":"1","pagesize":"2","saverequest":"true","params":{"reg":"%"}})";
  const std::pair<std::string, std::string> cases[] = {
      {call + R"(,"qvprops":"<qvprops><skin>Own</skin></qvprops>","other":"1"})", call + R"(,"other":"1"})"},
      {call + "}", call + "}"},
      {call + R"(,"QvProps":"<qvprops/>"})", call + R"(,"QvProps":"<qvprops/>"})"},
  };
  for (const auto& [body, kept] : cases) {
    SCOPED_TRACE(body);
    ASSERT_EQ(Post("GetIView", body).status, 200);
    EXPECT_EQ(LoggedValue("select count(*) from qvmwslog where requeststring = '" + kept + "'", "1"), "1");
  }
}

TEST_P(ReportServiceTest, TraceShowsTheCallWithoutItsSecrets) {
  HttpAnswer a = Post("GetIView", R"({"getiview":{"s":"sess1","qvpapp":"proj","name":"salesreport","trace":"true",)"
                                  R"("sqlpagination":"true","pageno":"1","pagesize":"2","password":98765,)"
                                  R"("seed":"S33dy","redispwd":"R3d1s","saverequest":"true","savereponce":"True"}})");
  ASSERT_EQ(a.status, 200) << a.body;
  const std::string traced = FileTexts(folder, ".txt");
  size_t at = 0;
  for (const char* line : {"Get IView input xml: <root s=\"sess1\" qvpapp=\"proj\" name=\"salesreport\" trace=\"true\" "
                           "sqlpagination=\"true\" pageno=\"1\" pagesize=\"2\" password=\"***\" seed=\"***\" "
                           "redispwd=\"***\" saverequest=\"true\"",
                           "<qvprops getfrom=\" \" setto=\" \"><skin>DarkBlue</skin>",
                           "Executing GetIView webservice", "\n-----------------------------\n",
                           "Received JSON : {\"getiview\":{\"s\":\"sess1\"",
                           "Received XML (converted from JSON) : <root s=\"sess1\"", "IView JSON Result :{\"headrow\"",
                           "GetIView webservice completed"}) {
    const size_t found = traced.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " after " << at << ":\n" << traced;
    at = found + std::strlen(line);
  }
  // The engine's lines of the report's definition and columns, whole.
  for (const char* line : {">>Reading defintion - salesreport\n", "Creating id\n", "Creating region\n",
                           "Rehiding column amount\n"})
    EXPECT_NE(traced.find(line), std::string::npos) << line << ":\n" << traced;
  // The switches read in any letter case keep the request and the answer for the call log.
  ASSERT_EQ(LoggedValue("select count(*) from qvmwslog where sessionid = 'sess1'", "1"), "1");
  const std::string request = Value("select requeststring from qvmwslog where sessionid = 'sess1'");
  EXPECT_EQ(request.rfind(R"({"getiview":{"s":"sess1","qvpapp":"proj")", 0), 0u) << request;
  EXPECT_EQ(Value("select reponcestring from qvmwslog where sessionid = 'sess1'"), Result(a).dump());
  for (const std::string& kept : {traced, request}) {
    EXPECT_EQ(kept.find("98765"), std::string::npos) << kept;
    EXPECT_EQ(kept.find("S33dy"), std::string::npos) << kept;
    EXPECT_EQ(kept.find("R3d1s"), std::string::npos) << kept;
  }
}

TEST_P(ReportServiceTest, PagedRunAnswersTheRowsFilteredAndSorted) {
  struct Case {
    std::string extra, rows;  // rows: "id:region:amount" in answer order
  };
  const Case cases[] = {
      {R"("params":{"reg":"%"})", "1:North:5.00 2:North:10.00 3:North:7.00 4:South:1.00 5:Süd:3.00"},
      {R"("params":{"reg":"S%"})", "4:South:1.00 5:Süd:3.00"},
      {R"("params":{"reg":"%"},"fcolnm":"region","fcolval1":"North","fcolopr":"=")",
       "1:North:5.00 2:North:10.00 3:North:7.00"},
      {R"("params":{"reg":"%"},"scol":"3","sorder":"desc")",
       "2:North:10.00 3:North:7.00 1:North:5.00 5:Süd:3.00 4:South:1.00"},
      {R"("params":{"reg":"%"},"fcolnm":"region","fcolval1":"North","fcolopr":"=","scol":"3","sorder":"asc")",
       "1:North:5.00 3:North:7.00 2:North:10.00"},
      // Numbers compare as numbers, both bounds bound.
      {R"("params":{"reg":"%"},"fcolnm":"amount","fcolval1":"4.5","fcolval2":"7","fcolopr":"between")",
       "1:North:5.00 3:North:7.00"},
      {R"("params":{"reg":"%"},"fcolnm":"Amount,id","fcolval1":"1,2","fcolval2":"10,4","fcolopr":"between,between")",
       "2:North:10.00 3:North:7.00 4:South:1.00"},
  };
  for (const Case& c : cases) {
    HttpAnswer a = Post("GetIView", R"({"getiview":{"s":"sess1","qvpapp":"proj","name":"salesreport",)"
                                    R"("sqlpagination":"true","pageno":"1","pagesize":"10",)" + c.extra + "}}");
    ASSERT_EQ(a.status, 200) << a.body;
    Json answer = Result(a);
    ASSERT_TRUE(answer["row"].is_array()) << a.body;
    std::string rows;
    int rowno = 0;
    for (const Json& r : answer["row"]) {
      EXPECT_EQ(r["rowno"], std::to_string(++rowno)) << a.body;
      rows += (rows.empty() ? "" : " ") + r["id"].get<std::string>() + ":" + r["region"].get<std::string>() + ":" +
              r["amount"].get<std::string>();
    }
    EXPECT_EQ(rows, c.rows) << c.extra;
    EXPECT_EQ(answer["headrow"]["amount"]["amount"], "Amount");
  }
}

// A request naming its own connection entry needs local properties: without
// its own it runs on the defaults, with its own on those.
TEST_P(ReportServiceTest, ARequestWithItsOwnEntryRunsWithOrWithoutItsOwnLocalProperties) {
  const std::string entry = Json(project->EntryXml("proj")).dump();
  for (const std::string& tail : {std::string("}}"), std::string(R"(},"qvprops":"<qvprops><skin>Own</skin></qvprops>"})")}) {
    SCOPED_TRACE(tail);
    HttpAnswer a = Post("GetIView", R"({"getiview":{"s":"sess1","qvpapp":"proj","proj":)" + entry +
                                        R"(,"name":"salesreport","sqlpagination":"true","pageno":"1","pagesize":"2",)"
                                        R"("params":{"reg":"S%"})" + tail);
    ASSERT_EQ(a.status, 200) << a.body;
    Json answer = Result(a);
    ASSERT_TRUE(answer["row"].is_array()) << a.body;
    std::string ids;
    for (const Json& r : answer["row"]) ids += r["id"].get<std::string>() + " ";
    EXPECT_EQ(ids, "4 5 ") << a.body;
  }
}

TEST_P(ReportServiceTest, WholeRunKeepsTheReportFileWithUtf8Values) {
  const std::string body = R"({"getiview":{"s":"sess1","qvpapp":"proj","name":"salesreport",)"
                           R"("params":{"reg":"Süd"}}})";
  for (int run = 0; run < 2; ++run) {
    HttpAnswer a = Post("GetIView", body);
    ASSERT_EQ(a.status, 200) << a.body;
  }
  pugi::xml_document kept;
  ASSERT_TRUE(kept.load_file((folder + "/MobileLog/sess1/proj/salesreport.xml").c_str()));
  pugi::xml_node comps = kept.document_element().first_child();
  EXPECT_STREQ(comps.name(), "comps");
  EXPECT_STREQ(comps.child("title").attribute("caption").value(), "Region Süd");
  EXPECT_STREQ(comps.child("header").child("h1").text().get(), "  Sales report");  // the caption's parts joined by blanks
}

TEST_P(ReportServiceTest, PivotGroupHeadingsAndCellsWithoutRows) {
  // Cities spread into two value columns each; a region without a row of a
  // city has no value there, not 0; the city heads its columns as written.
  StoreStructureText(
      "iviews", "salespivot",
      "<root><salespivot cat=\"iview\"><a0>salespivot</a0><a32>1</a32></salespivot>"
      "<sql1 cat=\"sql\"><a1>sql1</a1><a2>select region, city as pivot, amount, id from sales order by id</a2>"
      "<a4>reportsql</a4></sql1>"
      "<region cat=\"querycol\"><a1>sql1</a1><a2>region</a2><a3>Region</a3><a4>c</a4><a5>0</a5><a17>20</a17></region>"
      "<pivot cat=\"querycol\"><a1>sql1</a1><a2>pivot</a2><a3>City</a3><a4>c</a4><a5>0</a5><a17>20</a17></pivot>"
      "<amount cat=\"querycol\"><a1>sql1</a1><a2>amount</a2><a3>Amount</a3><a4>n</a4><a5>2</a5><a17>20</a17></amount>"
      "<id cat=\"querycol\"><a1>sql1</a1><a2>id</a2><a3>Id</a3><a4>n</a4><a5>0</a5><a17>20</a17></id></root>");
  HttpAnswer a = Post("GetIView", R"({"getiview":{"s":"sess1","qvpapp":"proj","name":"salespivot"}})");
  ASSERT_EQ(a.status, 200) << a.body;
  // Each city heads its pair of columns; the group headings are read from
  // the text, where the head entries stand one after the other.
  for (const char* city : {"Alpha", "Beta", "Gamma", "Zürich"})
    EXPECT_NE(a.body.find(std::string("\"ghead\":\"") + city + "\""), std::string::npos) << city << a.body;
  const Json rows = Result(a)["row"];
  ASSERT_EQ(rows.size(), 3u) << a.body;
  auto cells = [](const Json& row) {
    std::string out;
    for (const char* c : {"p_v_4_amount", "p_v_5_id", "p_v_6_amount", "p_v_7_id", "p_v_8_amount", "p_v_9_id"})
      out += (row.contains(c) ? row[c].get<std::string>() : "-") + "|";
    return out;
  };
  EXPECT_EQ(cells(rows[0]), "15.00|3|7.00|3|-|-|");  // North: Alpha and Beta; Gamma is no column yet
  EXPECT_EQ(cells(rows[1]), "||||1.00|4|");          // South: only Gamma
  EXPECT_EQ(cells(rows[2]), "||||||");               // Süd: only Zürich
}

TEST_P(ReportServiceTest, SelectionTablesAreDroppedAlsoAfterAFailure) {
  for (const char* sort : {"2", "x"}) {  // "x" fails the rewrite after the tables exist
    HttpAnswer a = Post("GetIView", std::string(R"({"getiview":{"s":"sess1","qvpapp":"proj","name":"salesmulti",)") +
                                        R"("sqlpagination":"true","scol":")" + sort +
                                        R"(","sorder":"desc","params":{"regs":"North~South~North"}}})");
    EXPECT_EQ(a.status, std::string(sort) == "x" ? 400 : 200) << a.body;
    EXPECT_EQ(SelectionTablesLeft(), 0) << sort;
  }
}

TEST_P(ReportServiceTest, TwentyFiveConcurrentCalls) {
  const std::string body = R"({"getiview":{"s":"sess1","qvpapp":"proj","name":"salesmulti",)"
                           R"("sqlpagination":"true","pageno":"1","pagesize":"2","params":{"regs":"North"}}})";
  std::vector<std::future<HttpAnswer>> calls;
  for (int i = 0; i < 25; ++i)
    calls.push_back(std::async(std::launch::async, [&] { return Post("GetIView", body); }));
  for (auto& c : calls) {
    HttpAnswer a = c.get();
    EXPECT_EQ(a.status, 200) << a.body;
  }
  EXPECT_EQ(SelectionTablesLeft(), 0);
  EXPECT_EQ(LoggedValue("select count(*) from qvmwslog where structname = 'salesmulti'", "25"), "25");
}

QV_ON_EVERY_ENGINE(ReportServiceTest);

}  // namespace
}  // namespace qv
