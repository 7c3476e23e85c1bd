/*
 * Drives the dispatcher in process, with no network: a request is built by hand, dispatched, and
 * its status and exact response text compared. The sample server publishes text methods, JSON
 * methods and one that writes its answer itself, so the ways an answer can be made are each
 * reached. Hooks installed on the dispatcher reshape the result or record the answer, and read or
 * write locals of the test by reference, so those locals have to outlive the calls. A last test
 * covers the session and scheduler singletons apart from the dispatcher.
 */
#include "platform/rest/RestDispatcher.h"

#include <gtest/gtest.h>
#include "base/uJson.h"

#include <set>

#include "base/uQvException.h"
#include "platform/rest/ServerSingletons.h"

namespace qv::rest {
namespace {

class Sample {
 public:
  std::string EchoString(const std::string& value) { return value; }
  std::string ReverseString(const std::string& value) { return std::string(value.rbegin(), value.rend()); }
  // The count goes into the answer to show which instance served the call: the tests expect 1 each
  // time, so an instance kept between calls would fail them.
  Json updateGetThing(const Json& body) { return Json{{"got", body.value("name", "")}, {"calls", ++calls_}}; }
  std::string updatePOSTAvailable(const std::string&) { return "true"; }
  // The dispatcher catches this and answers status 500 with the exception's message.
  Json updateBroken(const Json&) { throw QvException("it broke"); }
  // An answer written as text by the method, with its stand-in.
  RestAnswer updateGetWritten(const Json& body) {
    return RestAnswer::Written(R"({"status":")" + body.value("status", "") + R"(","rows":[1,2]})",
                               Json{{"status", body.value("status", "")}});
  }

 private:
  int calls_ = 0;  // 1 on a fresh instance
};

// The caller has to keep the returned server alive as long as its dispatcher, which holds a
// reference to it.
RestServer SampleServer() {
  RestClass sample("TSample");
  sample.Method("EchoString", &Sample::EchoString)
      .Method("ReverseString", &Sample::ReverseString)
      .Method("updateGetThing", &Sample::updateGetThing)
      .Method("updatePOSTAvailable", &Sample::updatePOSTAvailable)
      .Method("updateBroken", &Sample::updateBroken)
      .Method("updateGetWritten", &Sample::updateGetWritten);
  RestServer server;
  server.AddClass(std::move(sample));
  return server;
}

// Serves into `response` as it stands (a module's, emptied for the call).
void ServeInto(RestDispatcher& dispatcher, const std::string& method, const std::string& path,
               const std::string& body, web::WebResponse& response) {
  // A new request for each call matters: the dispatcher keeps the parsed body with the request, so
  // a reused one would answer from the earlier body.
  web::WebRequest request{.method = method, .pathInfo = path, .content = body};
  EXPECT_TRUE(dispatcher.DispatchRequest(request, response));
}

web::WebResponse Serve(RestDispatcher& dispatcher, const std::string& method, const std::string& path,
                       const std::string& body = "") {
  web::WebResponse response;
  ServeInto(dispatcher, method, path, body, response);
  return response;
}

TEST(RestDispatcher, MapsPathsToMethodsAndWrapsResults) {
  RestServer server = SampleServer();
  RestDispatcher dispatcher(server);
  struct Case {
    const char* method;
    const char* path;
    const char* body;
    int status;
    const char* content;
  };
  // The value is all that follows the slash after the method name, so "x/y" arrives whole, and
  // with no such slash it is empty. POST looks up "update" + name, which is why POST EchoString
  // and GET GetThing both end in 404. POSTAvailable accepts "anything" because a text method's
  // body is not parsed. DELETE is refused before the method is looked up.
  const Case cases[] = {
      {"GET", "/datasnap/rest/TSample/EchoString/a b", "", 200, R"({"result":["a b"]})"},
      {"GET", "/datasnap/rest/TSample/ReverseString/abc", "", 200, R"({"result":["cba"]})"},
      {"GET", "/datasnap/rest/tsample/echostring/x/y", "", 200, R"({"result":["x/y"]})"},
      {"GET", "/datasnap/rest/TSample/EchoString", "", 200, R"({"result":[""]})"},
      {"POST", "/datasnap/rest/TSample/GetThing", R"({"name":"\u00e9\"q"})", 200,
       R"({"result":[{"got":"é\"q","calls":1}]})"},
      {"POST", "/datasnap/rest/TSample/GetThing", "{}", 200, R"({"result":[{"got":"","calls":1}]})"},
      {"POST", "/datasnap/rest/TSample/POSTAvailable", "anything", 200, R"({"result":["true"]})"},
      {"POST", "/datasnap/rest/TSample/GetThing", "not json", 400,
       R"({"error":"The argument of updateGetThing is not a JSON object"})"},
      {"POST", "/datasnap/rest/TSample/GetThing", "[1]", 400,
       R"({"error":"The argument of updateGetThing is not a JSON object"})"},
      {"POST", "/datasnap/rest/TSample/Broken", "{}", 500, R"({"error":"it broke"})"},
      {"POST", "/datasnap/rest/TSample/EchoString", "", 404,
       R"({"error":"Method updateEchoString not found in server class TSample"})"},
      {"GET", "/datasnap/rest/TSample/GetThing", "", 404,
       R"({"error":"Method GetThing not found in server class TSample"})"},
      {"GET", "/datasnap/rest/TOther/EchoString/x", "", 404, R"({"error":"Server class TOther not found"})"},
      {"GET", "/datasnap/other/TSample/EchoString", "", 404,
       R"({"error":"No server method at /datasnap/other/TSample/EchoString"})"},
      {"GET", "/datasnap/rest/TSample", "", 404, R"({"error":"No server method at /datasnap/rest/TSample"})"},
      {"DELETE", "/datasnap/rest/TSample/EchoString/x", "", 405, R"({"error":"HTTP method DELETE is not served"})"},
  };
  for (const Case& c : cases) {
    web::WebResponse response = Serve(dispatcher, c.method, c.path, c.body);
    EXPECT_EQ(response.statusCode, c.status) << c.method << " " << c.path;
    // The text is compared, not the parsed JSON, so member order counts as well: "got" has to come
    // before "calls".
    EXPECT_EQ(response.content, c.content) << c.method << " " << c.path;
    EXPECT_EQ(response.contentType, "application/json");
  }
}

// A format-result hook that answers the first result alone while `unwrap`.
std::function<void(Json&, bool&)> UnwrapWhile(const bool& unwrap) {
  // The flag is captured by reference, so a test can switch unwrapping after the hook is
  // installed. When it is off, `handled` stays false and the dispatcher wraps the array as usual.
  return [&unwrap](Json& result, bool& handled) {
    if (!unwrap) return;
    // The element is moved into a value of its own before the array that holds it is replaced.
    Json first = std::move(result.at(0));
    result = std::move(first);
    handled = true;
  };
}

TEST(RestDispatcher, FormatResultHookCanUnwrap) {
  RestServer server = SampleServer();
  RestDispatcher dispatcher(server);
  bool unwrap = true;
  dispatcher.onFormatResult = UnwrapWhile(unwrap);
  EXPECT_EQ(Serve(dispatcher, "POST", "/datasnap/rest/TSample/GetThing", R"({"name":"v"})").content,
            R"({"got":"v","calls":1})");
  // An unwrapped string is still written as JSON, so the answer keeps its quotes.
  EXPECT_EQ(Serve(dispatcher, "POST", "/datasnap/rest/TSample/POSTAvailable").content, R"("true")");
  unwrap = false;
  EXPECT_EQ(Serve(dispatcher, "GET", "/datasnap/rest/TSample/EchoString/v").content, R"({"result":["v"]})");
}

TEST(RestDispatcher, WrittenAnswersAreSentAsWrittenAndSeenAsTheirStandIn) {
  RestServer server = SampleServer();
  RestDispatcher dispatcher(server);
  bool unwrap = false;
  dispatcher.onFormatResult = UnwrapWhile(unwrap);
  std::vector<std::string> seen;
  // Appends rather than overwrites, so a hook called twice for one answer, or not at all, is
  // noticed.
  dispatcher.onAnswer = [&](const Json& answer) { seen.push_back(answer.dump()); };
  // Without unwrapping, the written text is put between {"result":[ and ]}; with it, the text is
  // the whole answer. GetThing and Broken give no written answer, and show that ordinary results
  // and errors reach onAnswer too.
  struct Case {
    bool unwrap;
    const char* path;
    const char* body;
    const char* content;
    const char* seen;
  } cases[] = {
      {false, "GetWritten", R"({"status":"ok"})", R"({"result":[{"status":"ok","rows":[1,2]}]})",
       R"({"result":[{"status":"ok"}]})"},
      {true, "GetWritten", R"({"status":"failed"})", R"({"status":"failed","rows":[1,2]})", R"({"status":"failed"})"},
      {false, "GetThing", R"({"name":"v"})", R"({"result":[{"got":"v","calls":1}]})",
       R"({"result":[{"got":"v","calls":1}]})"},
      {false, "Broken", "{}", R"({"error":"it broke"})", R"({"error":"it broke"})"},
      // The written text is sent byte for byte, however long and whatever it holds.
      {false, "GetWritten", R"({"status":"\u00e9t\u00e9 \u20ac"})", R"({"result":[{"status":"été €","rows":[1,2]}]})",
       R"({"result":[{"status":"été €"}]})"},
      {true, "GetWritten", R"({"status":"\u00e9"})", R"({"status":"é","rows":[1,2]})", R"({"status":"é"})"},
  };
  // Each answer also into one response kept from case to case, which
  // holds the last answer (longer or shorter) when the next is written.
  web::WebResponse kept;
  // Longer than the first answers, so a tail left over from the old content would show.
  kept.content.assign(500, '#');
  // A long one too, past any small buffer.
  const std::string longStatus(70000, 'x');
  const std::string longBody = R"({"status":")" + longStatus + R"("})";
  const std::string longContent = R"({"result":[{"status":")" + longStatus + R"(","rows":[1,2]}]})";
  const std::string longSeen = R"({"result":[{"status":")" + longStatus + R"("}]})";
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // Case holds bare pointers, so the long strings are named locals that live past the loop.
  all.push_back({false, "GetWritten", longBody.c_str(), longContent.c_str(), longSeen.c_str()});
  for (const Case& c : all) {
    unwrap = c.unwrap;
    // Cleared for each case because the second serve below adds an entry of its own after the
    // check.
    seen.clear();
    const std::string path = std::string("/datasnap/rest/TSample/") + c.path;
    const web::WebResponse response = Serve(dispatcher, "POST", path, c.body);
    EXPECT_EQ(response.content, c.content) << c.path;
    EXPECT_EQ(seen, std::vector<std::string>{c.seen}) << c.path;
    ServeInto(dispatcher, "POST", path, c.body, kept);
    EXPECT_EQ(kept.content, c.content) << c.path << " into a kept response";
  }
}

TEST(RestDispatcher, AWrittenAnswerStandsWhereTheHookPutsItUnderAnyName) {
  RestServer server = SampleServer();
  RestDispatcher dispatcher(server);
  // The hook puts the result under names that need escapes, and beside other members.
  dispatcher.onFormatResult = [](Json& result, bool& handled) {
    // The right side is built in full before the assignment, so `result` can be moved into it. The
    // answer's mark now lies deep in an object, so the dispatcher has to write the text around it
    // piece by piece. The second name holds a quote, a backslash, a line break and a non-ASCII
    // letter, while "plain" needs no escapes.
    result = Json{{"plain", 1}, {"quo\"te\\\n\u00e9", {{"in", std::move(result)}}}, {"after", "x"}};
    handled = true;
  };
  std::string seen;
  dispatcher.onAnswer = [&](const Json& answer) { seen = answer.dump(); };
  const web::WebResponse response =
      Serve(dispatcher, "POST", "/datasnap/rest/TSample/GetWritten", R"({"status":"ok"})");
  const Json around = Json{{"plain", 1}, {"quo\"te\\\n\u00e9", {{"in", Json::array({"@"})}}}, {"after", "x"}};
  std::string want = around.dump();
  want.replace(want.find("\"@\""), 3, R"({"status":"ok","rows":[1,2]})");
  EXPECT_EQ(response.content, want);
  std::string standIn = around.dump();
  standIn.replace(standIn.find("\"@\""), 3, R"({"status":"ok"})");
  EXPECT_EQ(seen, standIn);
}

// A control byte in a member name is refused wherever the name stands:
// at the top, in an array, or past many objects and arrays that wait to be read.
TEST(RestDispatcher, AControlByteInAnyNameIsRefused) {
  RestServer server = SampleServer();
  RestDispatcher dispatcher(server);
  std::string wide = "{\"name\":\"v\",\"list\":[";
  // The name check holds 32 waiting objects and arrays in place and the rest in a vector. Forty
  // items overflow that by eight, so both stores are used.
  for (int i = 0; i < 40; ++i) wide += std::string(i ? "," : "") + "{\"k\":[{\"a\":1}]}";
  const std::string wideWithout = wide + "]}";
  const std::string wideWith = wide + ",{\"b\\u0007\":1}]}";
  std::string deep = "{\"name\":\"v\",\"d\":";
  // Fifty objects inside each other, with the bad name in the innermost. The doubled backslash
  // puts a JSON escape in the body, so the control byte exists only once the body is parsed.
  for (int i = 0; i < 50; ++i) deep += "{\"x\":";
  const std::string deepWith = deep + "{\"\\u001f\":1}" + std::string(50, '}') + "}";
  const std::string refused = R"({"error":"A member name of the request holds a control character"})";
  struct Case {
    std::string body;
    const char* got;  // nullptr: refused
  };
  // The names use 0x01, 0x07, 0x1f and 0x7f, among them the last byte below the space and the one
  // control byte above it.
  const Case cases[] = {
      {R"({"na\u0001me":"v"})", nullptr},
      {R"({"name":"v","x":[[{"\u007f":1}]]})", nullptr},
      {wideWith, nullptr},
      {deepWith, nullptr},
      {wideWithout, "v"},
      {R"({"name":"v\u0001","x":["\u0002"]})", R"(v\u0001)"},  // in values, not names
  };
  for (const Case& c : cases) {
    const web::WebResponse response = Serve(dispatcher, "POST", "/datasnap/rest/TSample/GetThing", c.body);
    EXPECT_EQ(response.statusCode, c.got ? 200 : 400) << c.body;
    // The expected value is spliced in as JSON text, so it is spelled with the escape that the
    // answer uses for a control byte. A refused body gets the plain error object, with no result
    // array.
    EXPECT_EQ(response.content, c.got ? R"({"result":[{"got":")" + std::string(c.got) + R"(","calls":1}]})" : refused)
        << c.body;
  }
}

TEST(ServerSingletons, SessionIdsAreFreshAndSingletonsCanBeFreed) {
  std::set<std::string> ids;
  for (int i = 0; i < 1000; ++i) {
    std::string id = SessionManager::Instance().CreateSessionId();
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    ids.insert(id);
  }
  // The set drops duplicates, so a full count means that no id came twice.
  EXPECT_EQ(ids.size(), 1000u);
  Scheduler::Instance();
  SessionManager::Free();
  Scheduler::Free();
  Scheduler::Free();  // freeing twice is harmless
  // After Free, Instance has to give a working manager again.
  EXPECT_EQ(SessionManager::Instance().CreateSessionId().size(), 32u);
}

}  // namespace
}  // namespace qv::rest
