/*
 * Checks the generated proxy script as text, as a file on disk and as a program run by node. The
 * tests share one sample server and dispatch nothing to it: the script is made from the names and
 * signatures registered there. The generator holds the server by reference, so each test keeps it
 * in a local declared before the generator. The last test runs the script against a fake fetch and
 * compares the calls it recorded.
 */
#include "platform/rest/JsProxyGenerator.h"

#include <gtest/gtest.h>
#include "base/uJson.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/uQvException.h"

namespace fs = std::filesystem;

namespace qv::rest {
namespace {

// The parameter type picks the form of the JavaScript function: a string method takes `value`, the
// Json method takes `request` and sends it through JSON.stringify.
struct Sample {
  std::string EchoString(const std::string& value) { return value; }
  Json updateGetThing(const Json& body) { return body; }
  std::string updatePOSTAvailable(const std::string&) { return "true"; }
};

RestServer SampleServer() {
  RestClass sample("TSample");
  // The prefix of the name picks the call: updateGetThing becomes a POST to TSample/GetThing,
  // while EchoString, without "update", becomes a GET with its value in the path.
  sample.Method("EchoString", &Sample::EchoString)
      .Method("updateGetThing", &Sample::updateGetThing)
      .Method("updatePOSTAvailable", &Sample::updatePOSTAvailable);
  RestClass metadata("DSMetadata");
  metadata.Method("GetClasses", &Sample::EchoString);
  RestServer server;
  server.AddClass(std::move(sample));
  server.AddClass(std::move(metadata));
  return server;
}

// A file that cannot be opened reads as an empty string, so a missing script shows up as a failed
// comparison.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(JsProxyGenerator, OneFunctionPerMethodAndExcludedClassesLeftOut) {
  const RestServer server = SampleServer();
  JsProxyGenerator generator(server);
  // Spelled in another case than the registered DSMetadata, so the match has to ignore case.
  generator.excludeClasses = {"dsmetadata"};
  const std::string text = generator.Text();
  for (const char* expected : {
           "function TSample(connection) {",
           "TSample.prototype.EchoString = function (value) {\n"
           "  return qvRestCall(this.connection, \"GET\", \"/datasnap/rest/TSample/EchoString/\" + "
           "encodeURIComponent(value));",
           "TSample.prototype.updateGetThing = function (request) {\n"
           "  return qvRestCall(this.connection, \"POST\", \"/datasnap/rest/TSample/GetThing\", "
           "JSON.stringify(request));",
           "TSample.prototype.updatePOSTAvailable = function (value) {\n"
           "  return qvRestCall(this.connection, \"POST\", \"/datasnap/rest/TSample/POSTAvailable\", String(value));",
       }) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n---\n" << text;
  }
  EXPECT_EQ(text.find("DSMetadata"), std::string::npos);
}

TEST(JsProxyGenerator, WritesTheFileWholeAndReportsAFolderItCannotWrite) {
  const RestServer server = SampleServer();
  JsProxyGenerator generator(server);
  const fs::path folder = fs::temp_directory_path() / ("qvjsproxy" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // The temporary stream closes at the end of the statement, so the old content is on disk before
  // Write has to replace it.
  std::ofstream(folder / "serverfunctions.js") << "old";
  generator.targetDirectory = folder.string();
  generator.targetUnitName = "serverfunctions.js";
  generator.Write();
  EXPECT_EQ(ReadAll(folder / "serverfunctions.js"), generator.Text());
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) files += entry.is_regular_file();
  EXPECT_EQ(files, 1u);  // no scratch file left behind
  // This folder is never created, so Write has to throw rather than make it.
  generator.targetDirectory = (folder / "missing").string();
  EXPECT_THROW(generator.Write(), QvException);
  fs::remove_all(folder);
}

// The script runs: every function calls fetch with the server's path, method
// and body, and yields the first result of the answer.
TEST(JsProxyGenerator, ScriptCallsTheServerPaths) {
  if (std::system("command -v node >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  const RestServer server = SampleServer();
  JsProxyGenerator generator(server);
  const fs::path script = fs::temp_directory_path() / ("qvjsproxy" + std::to_string(::getpid()) + ".js");
  // The appended lines replace fetch before the first call and number the answers r1, r2, r3 in
  // call order. Promise.all keeps that order in the results.
  std::ofstream(script) << generator.Text() << R"(
var calls = [];
globalThis.fetch = function (url, init) {
  calls.push([url, init.method, init.body === undefined ? null : init.body]);
  var answer = { result: ["r" + calls.length] };
  return Promise.resolve({ json: function () { return answer; } });
};
var s = new TSample({ baseUrl: "/Svc" });
Promise.all([s.EchoString("a b/é"), s.updateGetThing({ name: "x" }), s.updatePOSTAvailable("p")])
  .then(function (results) { console.log(JSON.stringify({ calls: calls, results: results })); });
)";
  FILE* pipe = popen(("node " + script.string()).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  // The loop has read to the end of the output, so node cannot block on a full pipe while pclose
  // waits for it.
  EXPECT_EQ(pclose(pipe), 0) << out;
  fs::remove(script);
  // Parsing without exceptions turns bad output into a failed comparison that prints it. In the
  // path, "a b/é" becomes a%20b%2F%C3%A9: the slash is encoded too, and é gives its two UTF-8
  // bytes.
  EXPECT_EQ(Json::parse(out, nullptr, false),
            Json::parse(R"({"calls":[["/Svc/datasnap/rest/TSample/EchoString/a%20b%2F%C3%A9","GET",null],)"
                        R"(["/Svc/datasnap/rest/TSample/GetThing","POST","{\"name\":\"x\"}"],)"
                        R"(["/Svc/datasnap/rest/TSample/POSTAvailable","POST","p"]],)"
                        R"("results":["r1","r2","r3"]})"))
      << out;
}

}  // namespace
}  // namespace qv::rest
