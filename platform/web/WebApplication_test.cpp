/*
 * Drives WebApplication as a host would: Call and Serve build a control block, pass it to
 * HandleRequest and return what the Capture callback recorded. SleepyModule takes as long as its
 * query says, which lets the tests fill the places, make calls wait and stop the application in
 * the middle. EchoModule reports every field it finds and leaves traces behind, which shows
 * whether one call leaks into the next. Several tests depend on sleeps to bring calls into a known
 * order.
 */
#include "platform/web/WebApplication.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace qv::web {
namespace {

using namespace std::chrono_literals;

// Shared by all SleepyModule instances, so a test that checks the maximum resets both first.
std::atomic<int> gRunning{0};
std::atomic<int> gMaxRunning{0};

// Counts the requests being served and the most at one time.
struct Running {
  Running() {
    int now = ++gRunning;
    // Raises the maximum without a lock. A failed exchange reloads `seen`, so the loop ends once
    // this thread has stored its count or another has stored one at least as high: with now = 2
    // and seen = 3 nothing is written.
    for (int seen = gMaxRunning; now > seen && !gMaxRunning.compare_exchange_weak(seen, now);) {
    }
  }
  ~Running() { --gRunning; }
};

// Sleeps for the milliseconds of its query and answers its path.
class SleepyModule : public WebModule {
 public:
  SleepyModule() {
    AddAction({.name = "Any", .pathInfo = "*", .onAction = [](WebRequest& request, WebResponse& response, bool&) {
                 Running running;
                 if (request.pathInfo == "/throw") throw std::runtime_error("boom");
                 // The leading "0" lets an empty query read as 0, while "300" becomes "0300",
                 // which stoi still reads as decimal 300.
                 std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi("0" + request.query)));
                 response.content = request.pathInfo + "|" + request.Header("X-Tag") + "|" + request.content;
                 response.SetCustomHeader("X-Out", "1");
                 std::ostringstream thread;
                 thread << std::this_thread::get_id();
                 response.SetCustomHeader("X-Thread", thread.str());
               }});
  }
};

// What the host got back for one request.
struct Captured {
  int status = 0;
  std::string body;
  std::string headers;
  int calls = 0;
};

// Copies everything, because the response's pointers need only be valid during this call. The call
// count shows whether a request was answered more than once.
int Capture(void* context, const QvResponse* response) {
  auto* captured = static_cast<Captured*>(context);
  captured->status = response->status;
  captured->body.assign(response->body, response->body_length);
  for (size_t i = 0; i < response->header_count; ++i) {
    captured->headers += std::string(response->headers[i].name) + ":" + response->headers[i].value + ";";
  }
  ++captured->calls;
  return 1;
}

Captured Call(WebApplication& app, const std::string& path, const std::string& query = "") {
  // Sent in lower case while the module asks for "X-Tag", so the lookup has to ignore case.
  QvHttpHeader headers[] = {{"x-tag", "t"}};
  Captured captured;
  // Zeroed, so the fields not set below, such as url and script_name, reach the application as
  // null and must be read as empty.
  QvExtensionControlBlock ecb{};
  ecb.size = sizeof ecb;
  ecb.method = "POST";
  ecb.path_info = path.c_str();
  ecb.query = query.c_str();
  ecb.headers = headers;
  ecb.header_count = 1;
  ecb.body = "body";
  ecb.body_length = 4;
  ecb.host_context = &captured;
  ecb.send_response = Capture;
  app.HandleRequest(&ecb);
  return captured;
}

TEST(WebApplication, ServesThroughModulesAndAnswersFailures) {
  WebApplication app;
  app.Initialize();
  // No places exist yet, so HandleRequest answers 503 without needing a module.
  EXPECT_EQ(Call(app, "/x").status, 503) << "before Run";
  app.SetWebModuleClass<SleepyModule>();
  app.Run();
  Captured ok = Call(app, "/x");
  EXPECT_EQ(ok.calls, 1);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "/x|t|body");
  EXPECT_NE(ok.headers.find("X-Out:1;"), std::string::npos);
  Captured failed = Call(app, "/throw");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, "boom");
  EXPECT_TRUE(app.Terminate());
  EXPECT_EQ(Call(app, "/x").status, 503) << "after Terminate";
}

// A request that finds a place free is served on the thread that brings it,
// and one that waited for its place is served on its own thread too.
TEST(WebApplication, ServesEachRequestOnTheThreadThatBringsIt) {
  // A single place forces the second of the two later calls to wait.
  WebApplication app({.requestThreads = 1, .maxActiveModules = 2, .terminateWait = 5000ms});
  app.Initialize();
  app.SetWebModuleClass<SleepyModule>();
  app.Run();
  const auto threadOf = [](const Captured& c) {
    const size_t at = c.headers.find("X-Thread:");
    // "X-Thread:" is 9 characters long; the value runs from there to the next ";".
    return at == std::string::npos ? std::string() : c.headers.substr(at + 9, c.headers.find(';', at) - at - 9);
  };
  const auto mine = [] {
    std::ostringstream text;
    text << std::this_thread::get_id();
    return text.str();
  };
  EXPECT_EQ(threadOf(Call(app, "/x")), mine());
  auto first = std::async(std::launch::async, [&] { return std::make_pair(threadOf(Call(app, "/slow", "300")), mine()); });
  // Gives the first call time to take the only place, which it keeps for 300 ms, so the second
  // finds it busy.
  std::this_thread::sleep_for(50ms);
  auto waited = std::async(std::launch::async, [&] { return std::make_pair(threadOf(Call(app, "/slow", "1")), mine()); });
  for (auto* call : {&first, &waited}) {
    const auto [served, brought] = call->get();
    EXPECT_EQ(served, brought);
  }
  EXPECT_TRUE(app.Terminate());
}

TEST(WebApplication, RunsAtMostItsThreadsAndLetsRunningCallsFinish) {
  gRunning = 0;
  gMaxRunning = 0;
  bool terminated = false;
  // Six calls of 1500 ms on three places take two rounds, about 3 s, which fits in the 5 s that
  // Terminate waits.
  WebApplication app({.requestThreads = 3, .maxActiveModules = 32, .terminateWait = 5000ms});
  app.Initialize();
  app.SetWebModuleClass<SleepyModule>();
  app.SetTerminateProc([&] { terminated = true; });
  app.Run();
  std::vector<std::future<Captured>> calls;
  for (int i = 0; i < 6; ++i) calls.push_back(std::async(std::launch::async, [&] { return Call(app, "/slow", "1500"); }));
  // Terminate only once three calls run and the other three have had ample
  // time to queue behind them; a busy machine can be slow to start threads.
  for (int waited = 0; gRunning < 3 && waited < 5000; waited += 5) std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(app.Terminate());
  EXPECT_TRUE(terminated);
  // The waiting calls must get a real answer too: Terminate refuses new requests but lets those
  // already waiting take their turn.
  for (auto& call : calls) EXPECT_EQ(call.get().body, "/slow|t|body") << "a queued or running call was lost";
  // Equality checks both sides: never more than three at once, and all three places in use.
  EXPECT_EQ(gMaxRunning, 3);
}

TEST(WebApplication, DeadlineCancelsWhatHasNotStarted) {
  // The running call needs 400 ms, but Terminate starts after about 60 ms and gives up 100 ms
  // later. The waiting call is then cancelled with 503, while the running one still ends with its
  // own 200.
  WebApplication app({.requestThreads = 1, .maxActiveModules = 1, .terminateWait = 100ms});
  app.Initialize();
  app.SetWebModuleClass<SleepyModule>();
  app.Run();
  auto running = std::async(std::launch::async, [&] { return Call(app, "/slow", "400"); });
  std::this_thread::sleep_for(30ms);
  auto queued = std::async(std::launch::async, [&] { return Call(app, "/slow", "1"); });
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(app.Terminate());
  EXPECT_EQ(queued.get().status, 503);
  EXPECT_EQ(running.get().status, 200);
}

// Answers every field of its request, as it finds them; a request whose
// query is "mark" also leaves all it can on the request and the response.
class EchoModule : public WebModule {
 public:
  EchoModule() {
    AddAction({.name = "Echo", .pathInfo = "*", .onAction = [](WebRequest& request, WebResponse& response, bool&) {
                 // Built before anything is marked, so the text shows the request and response
                 // exactly as the module received them.
                 std::string text = request.method + "|" + request.url + "|" + request.scriptName + "|" +
                                    request.pathInfo + "|" + request.query + "|";
                 for (const auto& [name, value] : request.headers) text += name + "=" + value + ",";
                 text += "|" + request.remoteAddr + "|" + request.serverName + "|" + std::to_string(request.serverPort) +
                         "|" + request.content + "|" + (request.readContent ? "read" : "unread") + "|" +
                         std::to_string(response.statusCode) + response.reasonString + response.contentType +
                         std::to_string(response.customHeaders.size()) + (response.Sent() ? "sent" : "unsent");
                 // Appended rather than assigned, so content left by an earlier call would show up
                 // in the body.
                 response.content += text;
                 if (request.query != "mark") return;
                 // From here on the action leaves something in the fields a later call could
                 // wrongly inherit, among them a body far longer than any the tests send.
                 request.readContent = std::make_shared<int>(1);
                 request.content.assign(100000, 'x');
                 response.statusCode = 201;
                 response.reasonString = "Made";
                 response.contentType = "text/x";
                 // More headers than most answers have.
                 for (int i = 0; i < 10; ++i) response.SetCustomHeader("X-Mark" + std::to_string(i), std::to_string(i));
                 // Marks the response as sent, which the echo of a later call would report as
                 // "sent".
                 response.SendResponse();
               }});
    // Runs after the action and adds to the same body, so its text must appear once per call.
    afterDispatch = [](WebRequest&, WebResponse& response, bool&) { response.content += "|after"; };
  }
};

struct Request {
  std::string method, url, path, query, remote, body;
  std::vector<QvHttpHeader> headers;
  bool hasBody = true;
};

Captured Serve(WebApplication& app, const Request& r) {
  Captured captured;
  QvExtensionControlBlock ecb{};
  ecb.size = sizeof ecb;
  ecb.method = r.method.c_str();
  ecb.url = r.url.c_str();
  ecb.script_name = "/Svc";
  ecb.path_info = r.path.c_str();
  ecb.query = r.query.c_str();
  ecb.headers = r.headers.data();
  ecb.header_count = r.headers.size();
  ecb.remote_address = r.remote.c_str();
  ecb.server_name = "127.0.0.1";
  ecb.server_port = 80;
  // A null body is a different case from an empty one: FillRequest clears the content instead of
  // assigning to it.
  ecb.body = r.hasBody ? r.body.data() : nullptr;
  ecb.body_length = r.hasBody ? r.body.size() : 0;
  ecb.host_context = &captured;
  ecb.send_response = Capture;
  app.HandleRequest(&ecb);
  return captured;
}

// One module serves each call through the same request and response: a
// call answers as it would alone, whatever the call before it left there.
TEST(WebApplication, EachCallOnAModuleSeesOnlyItsOwnRequestAndResponse) {
  const Request first{"POST", "/Svc/a/long/path/of/the/first/call?mark", "/a/long/path/of/the/first/call", "mark",
                      "10.0.0.1", std::string(3000, 'b'),
                      {{"Content-Type", "text/xml; charset=utf-8"}, {"X-One", "a header value of some length"},
                       {"X-Two", "2"}}};
  // Each differs from the first call in what it lacks: one has a null body and an empty query, one
  // has no headers and no remote address. The last repeats the first, so that a marked call also
  // follows a marked call.
  const std::vector<Request> next = {
      {"GET", "/Svc/b", "/b", "", "10.0.0.2", "", {{"X-Three", "3"}}, false},
      {"PUT", "/Svc/c?q", "/c", "q", "", "short", {}},
      first,
  };
  // The reference answer comes from a new application, whose module has served nothing before.
  auto alone = [](const Request& r) {
    WebApplication app({.requestThreads = 1, .maxActiveModules = 1});
    app.Initialize();
    app.SetWebModuleClass<EchoModule>();
    app.Run();
    return Serve(app, r);
  };
  // With one module at most, every call below is served by the same request and response objects.
  WebApplication app({.requestThreads = 1, .maxActiveModules = 1});
  app.Initialize();
  app.SetWebModuleClass<EchoModule>();
  app.Run();
  const Captured marked = Serve(app, first);
  EXPECT_EQ(marked.status, 201);
  // Ten custom headers and Content-Type make eleven, more than the eight SendResponse keeps on the
  // stack, so this also covers its vector, and the order of the headers.
  EXPECT_EQ(marked.headers, "Content-Type:text/x;X-Mark0:0;X-Mark1:1;X-Mark2:2;X-Mark3:3;X-Mark4:4;X-Mark5:5;"
                            "X-Mark6:6;X-Mark7:7;X-Mark8:8;X-Mark9:9;");
  for (const Request& r : next) {
    const Captured after = Serve(app, r), expected = alone(r);
    EXPECT_EQ(after.status, expected.status) << r.url;
    EXPECT_EQ(after.body, expected.body) << r.url;
    EXPECT_EQ(after.headers, expected.headers) << r.url;
    // Marks the module again, so each request in the list follows a marked call, and checks that a
    // long call is also unaffected by a short one before it.
    EXPECT_EQ(Serve(app, first).body, marked.body) << "then " << r.url;
  }
  EXPECT_TRUE(app.Terminate());
}

}  // namespace
}  // namespace qv::web
