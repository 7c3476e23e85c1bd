// qvhost serving REST end to end: the datasnap paths, the result wrapper and
// the format-result hook.
#include <gtest/gtest.h>

#include "testsupport/HostProcess.h"

namespace qv::host::testing {
namespace {

// Sends REST calls to a freshly started host and compares status and body as exact text, so the
// wrapper's shape and the error wording count too. The first test walks a table of paths under the
// service's name with and without ".dll"; the second sets X-Unwrap on single requests to have the
// wrapper left off.
TEST(QvHostRest, PostAndGetPathsAnswerTheWrappedResult) {
  HostProcess host;
  ASSERT_NE(host.Port(), 0);
  const std::string base = "/QvTestService/datasnap/rest/TQvTestREST/";
  struct Case {
    std::string method;
    std::string path;
    std::string body;
    int status;
    std::string answer;
  };
  const Case cases[] = {
      {"POST", base + "Echo", R"({"getiview":{"name":"caf\u00e9"}})", 200,
       R"({"result":[{"echo":{"getiview":{"name":"café"}}}]})"},
      {"POST", "/QvTestService.dll/datasnap/rest/TQvTestREST/POSTAvailable", "ignored", 200, R"({"result":["true"]})"},
      {"GET", base + "ReverseString/abc", "", 200, R"({"result":["cba"]})"},
      {"GET", base + "EchoString/a%20b", "", 200, R"({"result":["a b"]})"},
      {"POST", base + "Echo", "not json", 400, R"({"error":"The argument of updateEcho is not a JSON object"})"},
      {"POST", base + "Missing", "{}", 404, R"({"error":"Method updateMissing not found in server class TQvTestREST"})"},
      {"GET", "/QvTestService/datasnap/rest/TNobody/EchoString/x", "", 404,
       R"({"error":"Server class TNobody not found"})"},
  };
  for (const Case& c : cases) {
    HttpAnswer answer = Http(host.Port(), c.method, c.path, c.body, {{"Content-Type", "application/json"}});
    EXPECT_EQ(answer.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(answer.body, c.answer) << c.method << " " << c.path;
    // Errors are sent as JSON too.
    EXPECT_EQ(answer.headers["Content-Type"], "application/json");
  }
}

TEST(QvHostRest, FormatResultHookUnwraps) {
  HostProcess host;
  ASSERT_NE(host.Port(), 0);
  const std::string path = "/QvTestService/datasnap/rest/TQvTestREST/Echo";
  EXPECT_EQ(Http(host.Port(), "POST", path, R"({"k":1})", {{"X-Unwrap", "1"}}).body, R"({"echo":{"k":1}})");
  // The hook's choice belongs to its request: the module serving the next one starts afresh.
  EXPECT_EQ(Http(host.Port(), "POST", path, R"({"k":2})").body, R"({"result":[{"echo":{"k":2}}]})");
  // Only the wrapper goes: the value is a JSON string and keeps its quotes.
  EXPECT_EQ(Http(host.Port(), "POST", "/QvTestService/datasnap/rest/TQvTestREST/POSTAvailable", "", {{"X-Unwrap", "1"}}).body,
            R"("true")");
}

}  // namespace
}  // namespace qv::host::testing
