// The published report API end to end: qvhost serving libNexoIViewRest.so
// to callers that hold no session, against a scratch project on PostgreSQL
// and MariaDB.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>
#include "base/uJson.h"

#include "foundation/uSecrets.h"
#include "foundation/uSettings.h"
#include "services/report/PublishedApiTest.h"

namespace fs = std::filesystem;

namespace qv {
namespace {

using testing::KeyOf;
using testing::kAnyRegion;
using testing::kNumber;
using testing::kSeed;
using testing::PublishedApiTest;
using testing::TokenOf;

// The README's two published-API lines, as written, against a server set up
// as scripts/run sets up the demo: its project "demo" and its own number.
TEST_P(PublishedApiTest, TheReadmesPublishedApiLinesAnswerOnTheDemo) {
  // Paths are taken relative to the parent of the test data folder. A file that cannot be opened
  // gives an empty string, not an error, so the assertions further down are what notice a missing
  // script or README.
  auto fileText = [](const std::string& path) {
    std::ifstream in(testing::TestDataDir() + "/../" + path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string run = fileText("scripts/run");
  const std::string open = "<publishedapinumber>", close = "</publishedapinumber>";
  const size_t at = run.find(open);
  ASSERT_NE(at, std::string::npos) << "scripts/run sets no number";
  // The number is the text between the two tags: it starts open.size() after the opening tag, and
  // the length is what lies between there and the closing tag. With
  // "<publishedapinumber>42</publishedapinumber>" at position 0, the opening tag takes 20
  // characters, the closing one is found at 22, and 22 - 0 - 20 leaves the two characters "42".
  const std::string number = run.substr(at + open.size(), run.find(close, at) - at - open.size());
  // The number cut out of the script goes back into the same tags as the extra setting, so the
  // tokens written in the README are judged by the demo's number and not by the fixture's.
  WriteServerProps(false, open + number + close);
  // The scratch project is entered under the name the README uses. The stream is a temporary, so
  // it is flushed and closed at the end of this statement and the file is complete before the
  // first call.
  std::ofstream(folder + "/qvapps.xml") << "<connections>" << project->EntryXml("demo") << "</connections>";

  // Holds the latest K='...' line seen so far. The README has to set K above the curl lines that
  // use it, because $K is filled in while the file is still being read.
  std::string k;
  std::vector<std::pair<std::string, std::string>> calls;  // operation, body
  std::istringstream readme(fileText("README.md"));
  for (std::string line; std::getline(readme, line);) {
    // Indented README lines count too, so leading spaces are cut before the prefix tests. Blank
    // lines have to be skipped first: substr() at npos would throw.
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    line = line.substr(start);
    // The value runs from behind the opening quote to the last quote on the line. For K='abc' the
    // last quote is at 6, and 6 - 3 gives the three characters "abc".
    if (line.rfind("K='", 0) == 0) k = line.substr(3, line.rfind('\'') - 3);
    // This also finds "$B/GetReportParams", since only the start of the operation's name is
    // compared. The full name is read later, from behind "$B/" to the next space.
    const size_t op = line.find("$B/GetReport");
    const size_t body = line.find("-d \"");
    // A call counts only if curl, the operation's address and the -d body stand on one line. A
    // command continued over several lines would be passed over and then missed by the count
    // below.
    if (line.rfind("curl ", 0) != 0 || op == std::string::npos || body == std::string::npos) continue;
    // The body runs from behind the four characters of -d " to the last double quote on the line,
    // so the body has to be the last quoted argument there.
    std::string text = line.substr(body + 4, line.rfind('"') - body - 4);
    // Undoes the shell's escaping inside double quotes: {\"a\":1} becomes {"a":1}. This happens
    // before $K is filled in, because K is set in single quotes and its text has to go in
    // unchanged.
    for (size_t q; (q = text.find("\\\"")) != std::string::npos;) text.replace(q, 2, "\"");
    // Only the first $K is replaced. A body without one ends the test with std::out_of_range,
    // since find() then gives npos.
    text.replace(text.find("$K"), 2, k);
    calls.emplace_back(line.substr(op + 3, line.find(' ', op) - op - 3), text);
  }
  // The exact count keeps the loop below from passing without having made a call, for instance
  // when the README's lines have been reworded and are no longer recognised.
  ASSERT_EQ(calls.size(), 2u) << "the README's published-API lines";
  ASSERT_FALSE(k.empty());
  for (const auto& [op, body] : calls) {
    HttpAnswer a = Post(op, body);
    EXPECT_EQ(a.status, 200) << op << " " << body << " " << a.body;
    EXPECT_EQ(Json::parse(a.body, nullptr, false).value("status", ""), "success") << op << " " << a.body;
  }
}

TEST_P(PublishedApiTest, RefusalsBeforeTheDatabase) {
  // The members are built once and put together anew in the bodies below, so that a body can leave
  // out or spoil one member while the others stay valid. The expected message then points to that
  // one member.
  const std::string token = "\"token\":\"" + TokenOf(kSeed) + "\"", seed = "\"seed\":\"" + kSeed + "\"",
                    key = "\"userauthkey\":\"" + KeyOf("viewer") + "\"";
  struct Case {
    std::string body, result;
    bool bare;  // a body whose operation object holds "userauthkey" is answered bare
  };
  // A token of blanks counts as missing. The last case shows what happens when the operation's
  // object is not found under its lower-case key: none of its members are seen, and the refusal is
  // the one for a missing token, although the body holds a matching one.
  const Case cases[] = {
      {R"({"getreport":{)" + seed + "," + key + R"(,"project":"proj","name":"salesreport"}})",
       "The 'token' is not specified in the getreport API request.", true},
      {R"({"getreport":{"token":"   ",)" + seed + "," + key + R"(,"project":"proj","name":"r"}})",
       "The 'token' is not specified in the getreport API request.", true},
      {R"({"getreport":{)" + token + "," + key + R"(,"project":"proj","name":"salesreport"}})",
       "The 'seed' is not specified in the getreport API request.", true},
      {R"({"getreport":{"token":"0123456789abcdef0123456789abcdef",)" + seed + "," + key +
           R"(,"project":"proj","name":"salesreport"}})",
       "Authentication failed. Token and seed do not match. Please verify your credentials.", true},
      // The token of another seed.
      {R"({"getreport":{"token":")" + TokenOf("other") + "\"," + seed + "," + key +
           R"(,"project":"proj","name":"salesreport"}})",
       "Authentication failed. Token and seed do not match. Please verify your credentials.", true},
      {R"({"getreport":{)" + token + "," + seed + R"(,"project":"proj","name":"salesreport"}})",
       "The 'userauthkey' is not specified in the submitdata API request.", false},
      {R"({"getreport":{)" + token + "," + seed + "," + key + R"(,"name":"salesreport"}})",
       "The 'project' is not specified in the getreport API request.", true},
      {R"({"getreport":{)" + token + "," + seed + "," + key + R"(,"project":"proj"}})",
       "The 'name' is not specified in the getreport API request.", true},
      // Only the server's projects can be opened.
      {R"({"getreport":{)" + token + "," + seed + "," + key + R"(,"project":"nosuch","name":"salesreport"}})",
       "Specified project not available", true},
      // The operation key is read in lower case only.
      {R"({"GetReport":{)" + token + "," + seed + "," + key + R"(,"project":"proj","name":"salesreport"}})",
       "The 'token' is not specified in the getreport API request.", false},
  };
  for (const Case& c : cases) {
    HttpAnswer a = Post("GetReport", c.body);
    EXPECT_EQ(a.status, 400) << c.body;
    const Json expected = {{"status", "failed"}, {"result", c.result}};
    // Result gives the outcome in either form of answer, so this check alone cannot tell the forms
    // apart. The next one can: "status" stands at the top level of a bare answer and is absent
    // there in a wrapped one.
    EXPECT_EQ(Result(a), expected) << c.body;
    EXPECT_EQ(Json::parse(a.body).contains("status"), c.bare) << a.body;
  }
  // Nothing reached the database: no call-log, request or response rows.
  EXPECT_EQ(Value("select count(*) from qvmwslog"), "0");
  EXPECT_EQ(Value("select count(*) from QvRequest"), "0");
  EXPECT_EQ(Value("select count(*) from QvResponse"), "0");
  // Nor later: an accepted call's rows come after any they had handed over.
  ASSERT_EQ(Post("GetReport", Body("getreport", kAnyRegion)).status, 200);
  // The accepted call accounts for the single row. Had the ten refusals above written rows as
  // well, the count would be 11, so a 1 here also speaks for them.
  EXPECT_EQ(LoggedValue("select count(*) from qvmwslog", "1"), "1");
  EXPECT_EQ(LoggedValue("select count(*) from QvResponse", "1"), "1");
  EXPECT_EQ(Value("select count(*) from QvRequest"), "1");
}

TEST_P(PublishedApiTest, UserAndReportChecks) {
  struct Case {
    std::string body, result;
    int requestRows;  // the API log's and the call log's rows are written once the user is known
  };
  // The extra members go in behind the name and inside the operation's object, so a non-empty
  // extra has to start with its own comma.
  auto withUser = [](const std::string& userKey, const std::string& extra, const std::string& name) {
    return "{\"getreport\":{\"token\":\"" + TokenOf(kSeed) + "\",\"seed\":\"" + kSeed + "\",\"userauthkey\":\"" +
           userKey + "\",\"project\":\"proj\",\"name\":\"" + name + "\"" + extra + "}}";
  };
  // The order matters for the row counts: the five refusals that expect no row come first, then
  // three that expect one each. Keys that cannot be read answer with an empty user name, since
  // there is no name to report.
  const Case cases[] = {
      {withUser(KeyOf("nobody"), "", "salesreport"), "The username 'nobody' is not a valid user.", 0},
      {withUser("12a", "", "salesreport"), "The username '' is not a valid user.", 0},
      // A key is read to its end: the viewer's with anything after it names nobody.
      {withUser(KeyOf("viewer") + "99", "", "salesreport"), "The username '' is not a valid user.", 0},
      {withUser(KeyOf("viewer") + "0000", "", "salesreport"), "The username '' is not a valid user.", 0},
      {withUser(KeyOf("sleeper"), "", "salesreport"), "The username sleeper belongs to an inactive user.", 0},
      {withUser(KeyOf("viewer"), "", "nosuch"), "The 'name' specified in the request is not valid.", 1},
      // A list view of that name does not exist, though the report does.
      {withUser(KeyOf("viewer"), R"(,"purpose":"LIST")", "salesreport"),
       "The 'name' specified in the request is not valid.", 1},
      // "nodefaults" holds the text "default" but is not the role "default".
      {withUser(KeyOf("clerk"), "", "salesreport"), "User does not have access to this report...", 1},
  };
  // The tables are not emptied between cases, so this is a running total: 0 through the first five
  // cases, then 1, 2 and 3. A row written late by an earlier refusal would push a later total too
  // high.
  int requests = 0;
  for (const Case& c : cases) {
    HttpAnswer a = Post("GetReport", c.body);
    EXPECT_EQ(a.status, 400) << c.body;
    // The parentheses around the expected value are needed: without them the preprocessor would
    // take the commas inside the braces as separators of the macro's arguments.
    EXPECT_EQ(Result(a), (Json{{"status", "failed"}, {"result", c.result}})) << a.body;
    requests += c.requestRows;
    EXPECT_EQ(LoggedValue("select count(*) from QvResponse", std::to_string(requests)), std::to_string(requests))
        << c.body;
    EXPECT_EQ(Value("select count(*) from QvRequest"), std::to_string(requests)) << c.body;
    EXPECT_EQ(LoggedValue("select count(*) from qvmwslog where servicename = 'getreport'", std::to_string(requests)),
              std::to_string(requests));
  }
}

TEST_P(PublishedApiTest, TokenRuleAndItsSetting) {
  struct Case {
    std::string token;
    int status;
  };
  // Blanks around the token and upper-case letters do not matter, but the number behind the token
  // does: the last token is made for the right seed with another number and is refused.
  const Case cases[] = {
      {TokenOf(kSeed), 200},
      {"  " + TokenOf(kSeed) + " ", 200},
      {[] {
         std::string t = TokenOf(kSeed);
         for (char& ch : t) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         return t;
       }(),
       200},
      {TokenOf(kSeed, "000000000000"), 400},
  };
  for (const Case& c : cases) {
    // The seed is sent with a blank on both sides in all four cases. The accepted ones thus also
    // show that the seed is trimmed before it is matched with the token.
    const std::string body = "{\"getreport\":{\"token\":\"" + c.token + "\",\"seed\":\" " + kSeed +
                             " \",\"userauthkey\":\"" + KeyOf("viewer") +
                             R"(","project":"proj","name":"salesreport"}})";
    EXPECT_EQ(Post("GetReport", body).status, c.status) << c.token;
  }
  // This tail starts with the quote that closes the token's value, so the callers below append it
  // directly to the token.
  const std::string common = "\",\"seed\":\"" + kSeed + "\",\"userauthkey\":\"" + KeyOf("viewer") +
                             R"(","project":"proj","name":"salesreport"}})";
  // Without the server's setting, the environment's number holds ...
  WriteServerProps(false);
  ::setenv("QV_PUBLISHED_API_TOKEN_NUMBER", "000000000000", 1);
  // A process gets its environment when it starts, so the variable has to be set before this
  // restart. Unsetting it afterwards does not touch the running host, but it keeps the number from
  // the next one.
  RestartHost();
  ::unsetenv("QV_PUBLISHED_API_TOKEN_NUMBER");
  EXPECT_EQ(Post("GetReport", "{\"getreport\":{\"token\":\"" + TokenOf(kSeed, "000000000000") + common).status, 200);
  // The token that was accepted in the first loop is refused now, so the number from the
  // environment has taken the place of the fixture's and was not added to it.
  EXPECT_EQ(Post("GetReport", "{\"getreport\":{\"token\":\"" + TokenOf(kSeed) + common).status, 400);
  // ... and without either the API is not configured: no number is built in,
  // so no token works, not even one made with the number the code once had.
  RestartHost();
  // The list also holds an empty number, so that an absent setting cannot be matched by a token
  // made with no number at all, and the fixture's own number, which worked at the start of this
  // test.
  for (const std::string& number : {std::string("472915038624"), std::string(""), kNumber}) {
    HttpAnswer a = Post("GetReport", "{\"getreport\":{\"token\":\"" + TokenOf(kSeed, number) + common);
    EXPECT_EQ(a.status, 400) << number;
    // The whole body is compared: the three tokens get the same answer, and it is not the one for
    // a token and seed that do not match.
    EXPECT_EQ(a.body, R"({"status":"failed","result":"The published report API is not configured on this server."})");
  }
}

TEST_P(PublishedApiTest, GetReportRunsWholeOrInPages) {
  struct Case {
    std::string extra, rows;
  };
  // Rows writes a row as id:region:amount and puts a space between rows, so one string checks
  // content and order together.
  const std::string all = "1:North:5.00 2:North:10.00 3:North:7.00 4:South:1.00 5:Süd:3.00";
  // Page 2 with two rows to a page skips (2 - 1) * 2 = 2 rows and gives rows 3 and 4. The filter
  // on North with a descending sort on column 3, the amount, gives 10, 7 and 5, hence the ids 2, 3
  // and 1. The pattern S% also takes in Süd.
  const Case cases[] = {
      {kAnyRegion, all},
      // Without the database's paging the whole report comes back.
      {kAnyRegion + R"(,"pageno":"1","pagesize":"2")", all},
      {kAnyRegion + R"(,"sqlpagination":"TRUE","pageno":"1","pagesize":"2")", all},
      {kAnyRegion + R"(,"sqlpagination":" true ","pageno":"2","pagesize":"2","totalrows":"5")",
       "3:North:7.00 4:South:1.00"},
      {R"("params":{"reg":"S%"})", "4:South:1.00 5:Süd:3.00"},
      {R"("params":{"reg":"%"},"fcolnm":"region","fcolval1":"North","fcolopr":"=","scol":"3","sorder":"DESC")",
       "2:North:10.00 3:North:7.00 1:North:5.00"},
      {kAnyRegion + R"(,"language":"German")", all},
      // A parameter the report does not define is ignored.
      {R"("params":{"reg":"North","other":"x"})", "1:North:5.00 2:North:10.00 3:North:7.00"},
  };
  for (const Case& c : cases) {
    HttpAnswer a = Post("GetReport", Body("getreport", c.extra));
    // Asserted, not just expected, because the lines below take the answer apart and would only
    // add misleading failures after a refusal.
    ASSERT_EQ(a.status, 200) << a.body;
    Json answer = Json::parse(a.body);
    ASSERT_EQ(answer["status"], "success") << a.body;
    EXPECT_EQ(Rows(answer["result"]), c.rows) << c.extra;
    EXPECT_FALSE(answer["result"].contains("metadata")) << a.body;
  }
  // The page number is converted even though this request does not ask for paging, so a bad one is
  // refused here as well.
  HttpAnswer bad = Post("GetReport", Body("getreport", R"("pageno":"x")"));
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(Result(bad)["result"], "'x' is not a valid integer value");
}

TEST_P(PublishedApiTest, PagedTotalsDoNotDependOnEarlierCalls) {
  // The report's data and its structure both have to be in place before the first call below,
  // which runs the report by name.
  project->Load("../reportsvc/pagedtotals");
  StoreStructure("iviews", "pagedtotals");
  // Every call of the published API starts as a first call; the last page's
  // grand total is still that of the whole report, however often it is asked.
  auto page = [&](int n) {
    // Ten rows at three to a page make four pages, and the last one holds a single row. Its grand
    // total of 55 is 1 + 2 + ... + 10, which that page's one row could not give by itself.
    HttpAnswer a = Post("GetReport", Body("getreport", R"("sqlpagination":"true","pagesize":"3","totalrows":"10",)"
                                                       R"("pageno":")" + std::to_string(n) + R"(")",
                                          "pagedtotals"));
    // EXPECT and not ASSERT: ASSERT leaves with a plain return, which does not compile in a lambda
    // that returns a string.
    EXPECT_EQ(a.status, 200) << a.body;
    return Json::parse(a.body)["result"].dump();
  };
  const std::string last = page(4);
  EXPECT_NE(last.find(R"("grp":"Grand Total","id":"55","rn":"55")"), std::string::npos) << last;
  // The last page is asked for once right after the first page and once right after the page
  // before it. Totals carried over from an earlier call would differ between these two and the
  // first answer. The other pages are checked for their status only.
  for (int n : {1, 4, 3, 4}) {
    const std::string again = page(n);
    if (n == 4) {
      EXPECT_EQ(again, last);
    }
  }
}

TEST_P(PublishedApiTest, PurposeListRunsTheListView) {
  HttpAnswer a = Post("GetReport", Body("getreport", R"("purpose":"List","params":{"reg":"S%"})", "pubslist"));
  ASSERT_EQ(a.status, 200) << a.body;
  // The reverse order of the ids shows that the list view's own definition ran, since the sales
  // report gives 4 before 5. The purpose is matched without regard to case: "List" works here and
  // "LIST" in the user and report checks.
  EXPECT_EQ(Rows(Json::parse(a.body)["result"]), "5:Süd:3.00 4:South:1.00");
  // Without the purpose the name is looked up among the reports.
  HttpAnswer report = Post("GetReport", Body("getreport", R"("params":{"reg":"S%"})", "pubslist"));
  EXPECT_EQ(Result(report)["result"], "The 'name' specified in the request is not valid.");
}

TEST_P(PublishedApiTest, MetadataAndHiddenColumns) {
  HttpAnswer a = Post("GetReport", Body("getreport", kAnyRegion + R"(,"metadata":"true")"));
  ASSERT_EQ(a.status, 200) << a.body;
  Json result = Json::parse(a.body)["result"];
  // The column heads stand under "metadata" where the engine put "headrow".
  std::string keys;
  // The keys are compared in the order they were written, so this relies on Json keeping that
  // order. Sorted by name, "metadata" would stand before "reporthf".
  for (auto it = result.begin(); it != result.end(); ++it) keys += it.key() + " ";
  EXPECT_EQ(keys, "reporthf metadata row ") << a.body;
  EXPECT_EQ(result["metadata"]["amount"]["#text"], "Amount") << a.body;
  EXPECT_EQ(result["reporthf"]["header"]["h1"]["font"], "@clBlack,12,Verdana,T") << a.body;
  EXPECT_EQ(result["reporthf"]["footer"]["f1"]["footer_aline"], "@left") << a.body;
  EXPECT_EQ(result["row"].size(), 5u);

  struct Case {
    std::string extra, rows;
  };
  // The column named by qvhiddencolumn is dropped only when fetchhidcol is "false"; with "true" or
  // no fetchhidcol its values stay. With "false" but no column named, nothing is dropped. Rows
  // shows a missing value as "-".
  const Case cases[] = {
      {R"("params":{"reg":"North","qvhiddencolumn":"amount"})", "1:North:5.00 2:North:10.00 3:North:7.00"},
      {R"("fetchhidcol":"true","params":{"reg":"North","qvhiddencolumn":"amount"})",
       "1:North:5.00 2:North:10.00 3:North:7.00"},
      {R"("fetchhidcol":"false","params":{"reg":"North","qvhiddencolumn":"amount"})", "1:North:- 2:North:- 3:North:-"},
      {R"("fetchhidcol":"false","params":{"reg":"North"})", "1:North:5.00 2:North:10.00 3:North:7.00"},
  };
  for (const Case& c : cases) {
    HttpAnswer h = Post("GetReport", Body("getreport", c.extra));
    ASSERT_EQ(h.status, 200) << h.body;
    EXPECT_EQ(Rows(Json::parse(h.body)["result"]), c.rows) << c.extra;
  }
}

TEST_P(PublishedApiTest, MultiSelectParameterLeavesNoTable) {
  // The tilde separates the chosen values, so the parameter stands for two regions and the report
  // has to return the rows of both.
  HttpAnswer a = Post("GetReport", Body("getreport", R"("params":{"regs":"South~Süd"})", "salesmulti"));
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(Rows(Json::parse(a.body)["result"]), "4:South:1.00 5:Süd:3.00");
  // Counted once the answer is in, so the tables that hold a selection have to be gone by the time
  // the caller gets the rows.
  EXPECT_EQ(SelectionTablesLeft(), 0);
}

TEST_P(PublishedApiTest, CallLogKeepsMaskedRequestAndResult) {
  HttpAnswer a = Post("GetReport", Body("getreport", kAnyRegion + R"(,"trace":"true","saverequest":"True","saveresponce":"true")"));
  ASSERT_EQ(a.status, 200) << a.body;
  const std::string result = Json::parse(a.body)["result"].dump();
  EXPECT_EQ(LoggedValue("select structname from qvmwslog", "salesreport"), "salesreport");
  EXPECT_EQ(Value("select username from qvmwslog"), "viewer");
  // The call log keeps just the result, while QvResponse, checked further down, keeps the whole
  // answer. Parsing and dumping both sides removes differences in layout, so only the content is
  // compared.
  EXPECT_EQ(Json::parse(Value("select reponcestring from qvmwslog")).dump(), result);
  const std::string request = Value("select requeststring from qvmwslog");
  // A member that is no secret has to survive the masking. Without this check an empty request
  // text would pass the search for secrets below.
  EXPECT_NE(request.find("\"project\":\"proj\""), std::string::npos) << request;
  EXPECT_EQ(LoggedValue("select count(*) from QvResponse", "1"), "1");
  EXPECT_EQ(Value("select count(*) from QvRequest"), "1");
  EXPECT_EQ(Json::parse(Value("select ResponseString from QvResponse")).dump(), Json::parse(a.body).dump());
  // Neither token, seed nor user key reach the logs, the trace or any file.
  const std::string written = WrittenFiles();
  // This guards the search below: if no trace had been written, finding no secret in the files
  // would prove nothing.
  EXPECT_NE(written.find("Executing getreport webservice"), std::string::npos) << "no trace written";
  for (const std::string& secret : {TokenOf(kSeed), kSeed, KeyOf("viewer")}) {
    EXPECT_EQ(request.find(secret), std::string::npos) << secret;
    EXPECT_EQ(Value("select count(*) from QvRequest where RequestString like '%" + secret + "%'"), "0");
    EXPECT_EQ(written.find(secret), std::string::npos) << secret;
  }
  // The user's working folder lies under the services' folder.
  EXPECT_TRUE(fs::is_directory(folder + "/Quvex/viewer"));
}

TEST_P(PublishedApiTest, LargeAnswersAreLoggedAsTheirLengthAndAMaskedPrefix) {
  // A column named as a secret, and a log that keeps 300 bytes of an answer.
  StoreStructureText("iviews", "secretcol",
                     "<root><secretcol cat=\"iview\"><a0>secretcol</a0><a2>Secret</a2><a32>1</a32></secretcol>"
                     "<sql1 cat=\"sql\"><a1>sql1</a1><a2>select id, region as password, amount from sales order by id"
                     "</a2><a4>reportsql</a4></sql1>"
                     "<id cat=\"querycol\"><a1>sql1</a1><a2>id</a2><a3>Id</a3><a4>n</a4><a5>0</a5><a17>9</a17></id>"
                     "<password cat=\"querycol\"><a1>sql1</a1><a2>password</a2><a3>P</a3><a4>c</a4><a5>0</a5><a17>9</a17>"
                     "</password><amount cat=\"querycol\"><a1>sql1</a1><a2>amount</a2><a3>A</a3><a4>n</a4><a5>2</a5>"
                     "<a17>9</a17></amount></root>");
  // The true keeps the fixture's own settings, the token number among them, beside the new limit.
  // The host has to be restarted to work with the changed settings.
  WriteServerProps(true, "<apilogresponsebytes>300</apilogresponsebytes>");
  RestartHost();
  struct Case {
    std::string op, body;
    size_t frame;         // bytes of the REST wrapper around the answer the log keeps
    bool rowsInPrefix;  // the first rows, and their secret column, stand in the kept bytes
  };
  // GetReport's answer is logged as it was sent, so its frame is 0. GetIView's is logged without
  // the surrounding {"result":[ and ]}, 13 bytes in all. Its first 300 bytes do not reach the
  // rows, so no masked value is looked for there.
  const Case cases[] = {
      {"GetReport", Body("getreport", "", "secretcol"), 0, true},
      {"GetIView", R"({"getiview":{"s":"sess1","qvpapp":"proj","name":"secretcol"}})",
       std::string(R"({"result":[]})").size(), false},
  };
  for (const Case& c : cases) {
    // Emptied for each operation, so that the count of 1 and the reads without a condition below
    // can only mean the row of this call.
    project->Raw().Execute("delete from QvResponse");
    const HttpAnswer a = Post(c.op, c.body);
    ASSERT_EQ(a.status, 200) << a.body;
    // The answer has to be longer than the limit, otherwise nothing would be cut and the tail
    // would not be there to check.
    ASSERT_GT(a.body.size(), 300u);
    ASSERT_EQ(LoggedValue("select count(*) from QvResponse", "1"), "1") << c.op;
    // Two of the frame's bytes close the wrapper and the rest open it. With a frame of 13 and a
    // body of 400 bytes, this skips 11 bytes at the front and takes 387, which leaves the closing
    // ]} out.
    const std::string answer = c.frame ? a.body.substr(c.frame - 2, a.body.size() - c.frame) : a.body;
    // The tail counts towards the limit. For an answer of 1234 bytes it is "... (1234 bytes)", 16
    // characters, which leaves 284 of the 300 for the masked prefix.
    const std::string tail = "... (" + std::to_string(answer.size()) + " bytes)";
    const std::string logged = Value("select ResponseString from QvResponse");
    EXPECT_LE(logged.size(), 300u) << logged;
    EXPECT_EQ(logged, MaskedJsonPrefix(answer, 300 - tail.size()) + tail) << c.op;
    if (c.rowsInPrefix) {
      EXPECT_NE(logged.find(R"("password":"***")"), std::string::npos) << logged;
    }
    // The region is selected under the column name password, so its values must not show in the
    // log, whether they were masked or lie behind the cut.
    EXPECT_EQ(logged.find("North"), std::string::npos) << logged;
    // The length column holds the size of the full answer without its frame, not the size of the
    // shortened text beside it.
    EXPECT_EQ(Value("select ContentLength from QvResponse"), std::to_string(answer.size())) << c.op;
  }
}

TEST_P(PublishedApiTest, EachTracedCallWritesItsOwnTraceFile) {
  for (int call = 0; call < 2; ++call) {
    HttpAnswer a = Post("GetReport", Body("getreport", kAnyRegion + R"(,"trace":"true")"));
    ASSERT_EQ(a.status, 200) << a.body;
  }
  std::vector<std::string> traces;
  // The trace files are found by their content, not by name, so the test does not depend on how
  // they are named.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path());
    const std::string own((std::istreambuf_iterator<char>(in)), {});
    if (own.find("Executing getreport webservice") == std::string::npos) continue;
    traces.push_back(fs::relative(entry.path(), folder).string());
    // The first and the last occurrence being at the same place means the line stands in the file
    // exactly once, so the second call was not appended to the first one's trace.
    EXPECT_EQ(own.find("Executing getreport webservice"), own.rfind("Executing getreport webservice"))
        << "two calls in " << traces.back();
    EXPECT_NE(own.find("GetReport webservice completed"), std::string::npos) << traces.back();
  }
  // Has to stop the test on any other count, because the next line reads both elements.
  ASSERT_EQ(traces.size(), 2u);
  EXPECT_NE(traces[0], traces[1]);
  for (const std::string& t : traces) EXPECT_EQ(t.rfind("MobileLog/", 0), 0u) << t;
}

TEST_P(PublishedApiTest, SecretNamesWrittenWithEscapesAreMaskedToo) {
  // The operation reads the escaped names as the plain ones, so the masking must as well.
  std::string body = Body("getreport", kAnyRegion + R"(,"trace":"true","saverequest":"true")");
  for (const auto& [plain, escaped] : {std::pair<std::string, std::string>{"\"token\"", "\"t\\u006fken\""},
                                       {"\"seed\"", "\"s\\u0065ed\""},
                                       {"\"userauthkey\"", "\"userauth\\u006bey\""}})
    body.replace(body.find(plain), plain.size(), escaped);
  HttpAnswer a = Post("GetReport", body);
  // Success is part of the proof: it shows that the operation understood the escaped names. A
  // refused call would leave little in the logs to search.
  ASSERT_EQ(a.status, 200) << a.body;
  // Both log rows have to be there before the tables are read below, or the search could run over
  // tables that are still empty.
  ASSERT_EQ(LoggedValue("select count(*) from QvResponse", "1"), "1");
  ASSERT_EQ(LoggedValue("select count(*) from qvmwslog", "1"), "1");
  std::string seen = WrittenFiles();
  // All columns of the three tables are added to the text of the files, so a secret is found
  // wherever it was stored, not just in the request column. Nulls are skipped.
  for (const char* table : {"QvRequest", "QvResponse", "qvmwslog"}) {
    auto rows = project->Raw().Query(std::string("select * from ") + table);
    for (rows->First(); !rows->Eof(); rows->Next())
      for (size_t c = 0; c < rows->ColumnCount(); ++c) seen += rows->IsNull(c) ? "" : rows->Text(c);
  }
  EXPECT_NE(seen.find("Executing getreport webservice"), std::string::npos) << "no trace written";
  for (const std::string& secret : {TokenOf(kSeed), kSeed, KeyOf("viewer")})
    EXPECT_EQ(seen.find(secret), std::string::npos) << secret;
}

TEST_P(PublishedApiTest, TraceFileStaysInsideTheServicesFolder) {
  // The file lies beside the scratch folder, not in it. The two trace values below reach it in
  // different ways: one climbs out with "../", the other is the path as it stands.
  const std::string outside = folder + "-outside.txt";
  std::ofstream(outside) << "kept";
  for (const std::string& trace : {"../" + fs::path(outside).filename().string(), outside}) {
    // The trace member carries a path here instead of "true". Dumping it through Json quotes and
    // escapes it, so that the body stays valid whatever the path holds.
    HttpAnswer a = Post("GetReport", Body("getreport", kAnyRegion + ",\"trace\":" + Json(trace).dump()));
    EXPECT_EQ(a.status, 200) << a.body;
  }
  std::ifstream in(outside);
  // The text has to be the same as before, so neither replacing the file nor appending to it would
  // pass. The calls themselves still succeed.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
  std::error_code ec;
  // Removed here because it lies outside the scratch folder. The overload with an error code does
  // not throw, so a failed removal does not fail the test.
  fs::remove(outside, ec);
}

TEST_P(PublishedApiTest, RequestCannotChooseTheDatabase) {
  // The entry names the engine the test is running on, so it differs from the real one only in
  // where and as whom it would connect.
  const std::string elsewhere =
      "<proj><db>" + std::string(GetParam() == "postgre" ? "postgre" : "mariadb") +
      "</db><dbuser>intruder</dbuser><dbcon>host=203.0.113.1;port=1;database=other</dbcon><pwd>x</pwd></proj>";
  struct Case {
    std::string name, body;
  };
  // The first body is built by cutting the closing brace off a complete one and adding a member
  // beside "getreport", at the document's top level. The other two put the entry inside the
  // operation's object, under the project's own name.
  const Case cases[] = {
      {"entry as a document member",
       Body("getreport", kAnyRegion).substr(0, Body("getreport", kAnyRegion).size() - 1) + ",\"qvapps\":" +
           Json(elsewhere).dump() + "}"},
      {"entry as an object member",
       Body("getreport", kAnyRegion + R"(,"proj":{"db":"postgre","dbuser":"intruder","dbcon":"host=203.0.113.1"})")},
      {"entry as a text member", Body("getreport", kAnyRegion + ",\"proj\":" + Json(elsewhere).dump())},
  };
  for (const Case& c : cases) {
    HttpAnswer a = Post("GetReport", c.body);
    EXPECT_EQ(a.status, 200) << c.name << ": " << a.body;
    // The full set of sales rows shows that the call ran on the scratch project, although the
    // request carried another connection.
    EXPECT_EQ(Rows(Result(a)["result"]), "1:North:5.00 2:North:10.00 3:North:7.00 4:South:1.00 5:Süd:3.00")
        << c.name;
  }
}

// A report SQL's failure answers that the call failed on the database; the
// database's own words (two lines) reach the host's failed-call line only,
// as one line.
TEST_P(PublishedApiTest, DatabaseErrorIsTheOperationsFailureInTheAnswer) {
  // The host's output keeps growing, so its length before the call is remembered, and only what
  // was added since is searched for the failed call.
  const std::string before = host->Output();
  HttpAnswer a = Post("GetReport", Body("getreport", "", "badsql"));
  EXPECT_EQ(a.status, 400) << a.body;
  EXPECT_EQ(a.body, R"({"status":"failed","result":"GetReport failed on the database"})");
  // The log keeps the same general text the caller got, not the database's words.
  EXPECT_EQ(LoggedValue("select ErrorDetails from QvResponse", "GetReport failed on the database"),
            "GetReport failed on the database");
  const std::string added = host->Output().substr(before.size());
  const size_t at = added.find(" failed call: service=NexoIViewRest operation=\"getreport\"");
  ASSERT_NE(at, std::string::npos) << added;
  // The search is limited to the one line that reports the failure. The backslash is doubled
  // because the host writes the line break as the four characters \x0A, which keeps both parts of
  // the database's message on that line.
  EXPECT_NE(added.substr(at, added.find('\n', at) - at).find("cause=\"first line\\x0Asecond line"), std::string::npos)
      << added;
  // A project without its language table fails both operations there.
  project->Raw().Execute("drop table qvlangsource");
  // Dropping the table comes last because the reports of this project cannot be run after it. The
  // message uses the operation's name as called, while the body's key is the lower-case one.
  for (const std::string op : {"GetReport", "GetReportParams"}) {
    HttpAnswer b = Post(op, Body(op == "GetReport" ? "getreport" : "getreportparams", kAnyRegion));
    EXPECT_EQ(b.status, 400) << b.body;
    EXPECT_EQ(b.body, R"({"status":"failed","result":")" + op + " failed on the database\"}");
  }
}

TEST_P(PublishedApiTest, GetReportParamsAnswersNamedProperties) {
  HttpAnswer a = Post("GetReportParams", Body("getreportparams", R"("lim":"1","trace":"true")", "pubparams"));
  ASSERT_EQ(a.status, 200) << a.body;
  // In another language the captions stay the definition's.
  HttpAnswer german =
      Post("GetReportParams", Body("getreportparams", R"("lim":"1","language":"German")", "pubparams"));
  // The bodies are compared as text, so the language changes nothing in the answer, and neither
  // does the trace that only the first call asked for.
  EXPECT_EQ(german.body, a.body);
  const Json answer = Json::parse(a.body);
  ASSERT_EQ(answer["status"], "success") << a.body;
  const Json& result = answer["result"];
  EXPECT_EQ(result["showparams"], "False");
  // The report's range setting is GetParams' alone.
  EXPECT_FALSE(result.contains("parrange")) << a.body;
  // "params" has to be the last member, which again relies on Json keeping the order in which
  // members were written.
  EXPECT_EQ(std::prev(result.end()).key(), "params");
  // The choices of "pick" come from the pick list's default, the caller's
  // value and the expression of "reg", which wins over its default.
  const Json expected = Json::parse(R"({
    "reg":{"name":"reg","caption":"Region","order":"2","datatype":"Character","multiselect":null,
           "expression":"{S%}","validateexpression":null,"hidden":null,"decimals":null,"savevalue":null,
           "dynamicparam":null,"defaultvalue":"N%","modeofentry":"accept","a15":{"s":"dep"}},
    "lim":{"name":"lim","caption":"Limit","order":null,"datatype":"Numeric","multiselect":null,
           "expression":null,"validateexpression":null,"hidden":null,"decimals":null,"savevalue":null,
           "dynamicparam":null,"defaultvalue":null,"modeofentry":"Accept"},
    "dep":{"name":"dep","caption":null,"datatype":"Character","multiselect":null,"expression":"reg",
           "validateexpression":null,"hidden":null,"decimals":null,"savevalue":null,"dynamicparam":null,
           "defaultvalue":null,"modeofentry":"Accept"},
    "pick":{"name":"pick","caption":"Pick","datatype":"Character","multiselect":null,"expression":null,
            "validateexpression":null,"hidden":null,"decimals":null,"savevalue":null,"dynamicparam":null,
            "defaultvalue":null,"modeofentry":"Select",
            "sql":"select id, city from sales where city = :src and id > :lim and region like :reg order by id",
            "response":[{"id":"4","city":"Gamma"}]}})");
  // The one choice for "pick" shows where the values came from: row 4 is in South, which the
  // expression's S% matches and the default N% does not, and its id lies above the caller's limit
  // of 1.
  EXPECT_EQ(result["params"], expected) << result["params"].dump();
  // No secret reached the trace, not even through the request's values.
  const std::string written = WrittenFiles();
  // As in the call log test, this makes sure a trace was written before its lack of secrets is
  // taken to mean anything.
  EXPECT_NE(written.find("Register Var : "), std::string::npos) << "no trace written";
  for (const std::string& secret : {TokenOf(kSeed), kSeed, KeyOf("viewer")})
    EXPECT_EQ(written.find(secret), std::string::npos) << secret;
}

TEST_P(PublishedApiTest, GetReportParamsSharesTheResolutionOfGetParams) {
  HttpAnswer a = Post("GetReportParams", Body("getreportparams", "", "paramreport"));
  ASSERT_EQ(a.status, 200) << a.body;
  const Json result = Json::parse(a.body)["result"];
  // "hid" is a pick list: not answered, though its value reaches "cnt".
  EXPECT_EQ(result["params"].begin().key(), "region") << a.body;
  EXPECT_TRUE(result["params"].contains("cnt")) << a.body;
  EXPECT_FALSE(result["params"].contains("hid")) << a.body;
  EXPECT_EQ(result["name"], "paramreport");
  EXPECT_EQ(result["params"]["region"]["a15"], (Json{{"s", "city,title"}})) << a.body;
  EXPECT_EQ(result["params"]["region"]["sql"], "select distinct region from sales order by region");
  // One choice per distinct region in the sales rows: North, South and Süd.
  EXPECT_EQ(result["params"]["region"]["response"].size(), 3u);
  // A failing choice SQL leaves the parameter without choices.
  EXPECT_FALSE(result["params"]["bad"].contains("response"));
  // The SQL text is still answered when running it has failed, so only the choices are missing.
  EXPECT_EQ(result["params"]["bad"]["sql"], "select nosuchcol from sales where note = ^^dqx^^dq");

  // A report without parameters.
  HttpAnswer none = Post("GetReportParams", Body("getreportparams", "", "badsql"));
  ASSERT_EQ(none.status, 200) << none.body;
  // The caller gets an empty object, neither null nor a missing member, and can go through the
  // parameters without a special case.
  EXPECT_EQ(Json::parse(none.body)["result"]["params"], Json::object()) << none.body;
}

TEST_P(PublishedApiTest, GetReportParamsRefusals) {
  struct Case {
    std::string body, result;
  };
  // In the first two cases the credentials are made up, so the refusal for a missing token or seed
  // has to come before the two are matched. An empty project or name counts as not specified,
  // while an unknown name gets a message of its own.
  const Case cases[] = {
      {R"({"getreportparams":{"seed":"x","userauthkey":"1","project":"proj","name":"pubparams"}})",
       "The 'token' is not specified in the getreportparams API request."},
      {R"({"getreportparams":{"token":"x","userauthkey":"1","project":"proj","name":"pubparams"}})",
       "The 'seed' is not specified in the getreportparams API request."},
      {Body("getreportparams", R"("project":"")"), "The 'project' is not specified in the getreportparams API request."},
      {Body("getreportparams", "", ""), "The 'name' is not specified in the getreportparams API request."},
      {Body("getreportparams", "", "nosuch"), "The 'name' specified in the request is not valid."},
      {"{\"getreportparams\":{\"token\":\"" + TokenOf(kSeed) + "\",\"seed\":\"" + kSeed + "\",\"userauthkey\":\"" +
           KeyOf("clerk") + R"(","project":"proj","name":"pubparams"}})",
       "User does not have access to this report..."},
  };
  for (const Case& c : cases) {
    HttpAnswer a = Post("GetReportParams", c.body);
    EXPECT_EQ(a.status, 400) << c.body;
    EXPECT_EQ(Result(a), (Json{{"status", "failed"}, {"result", c.result}})) << a.body;
  }
}

// Tests written with TEST_P run only once their suite is instantiated. This line does that for the
// database engines, and GetParam() then tells a test which one it is on.
QV_ON_EVERY_ENGINE(PublishedApiTest);

}  // namespace
}  // namespace qv
