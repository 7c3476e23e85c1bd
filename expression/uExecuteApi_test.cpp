// executeapi against a local HTTP and HTTPS server started by the test (a
// self-signed certificate made with OpenSSL), on every engine for the job
// rows: methods, headers, bodies, errors, redirects, downloads, time-outs,
// certificate checks, and secrets masked in the rows.
#include "expression/uExecuteApi.h"

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/StreamCopier.h>
#include <Poco/URI.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "database/uDBManager.h"
#include "expression/uBizCalcTestFixture.h"
#include "testsupport/TestCertificate.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Answers by path: /echo the request as "METHOD|content type|authorization|query|body".
class Handler : public Poco::Net::HTTPRequestHandler {
 public:
  // The request body is read to its end before a branch is chosen. The branch goes by the path
  // alone; the query is only data for /away, /endless and the echo. The plain text type set here
  // is the default that the PDF branches replace, so it has to come before them.
  void handleRequest(Poco::Net::HTTPServerRequest& req, Poco::Net::HTTPServerResponse& resp) override {
    std::string body;
    Poco::StreamCopier::copyToString(req.stream(), body);
    const Poco::URI uri(req.getURI());
    const std::string path = uri.getPath();
    resp.setContentType("text/plain");
    if (path == "/bad") {
      resp.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_BAD_REQUEST);
      // This text does not reach the caller: for a 400 the call answers "Invalid request".
      resp.send() << "bad body";
    } else if (path == "/missing") {
      resp.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_NOT_FOUND);
      // The expected result is the status line "HTTP/1.1 404 Not Found", not this body.
      resp.send() << "nothing here";
    } else if (path == "/redirect") {
      // A relative target: SendHttp resolves it against the URL of the current hop, so host and
      // port stay the same and /echo sees the query moved=1.
      resp.redirect("/echo?moved=1", Poco::Net::HTTPResponse::HTTP_FOUND);
    } else if (path == "/away") {
      // The target is the decoded value of the first query parameter, whatever its name. at(0)
      // throws when there is none, so a test URL must carry one, as in /away?to=/trickle.
      resp.redirect(uri.getQueryParameters().at(0).second, Poco::Net::HTTPResponse::HTTP_FOUND);
    } else if (path == "/headers") {
      // A missing header reads as an empty text, so a request stripped of all three answers "||".
      resp.send() << req.get("x-api-key", "") << "|" << req.get("Authorization", "") << "|" << req.get("x-tenant", "");
    } else if (path == "/pdf") {
      resp.setContentType("application/pdf");
      resp.send() << "%PDF-1.4 test";
    } else if (path == "/slow") {
      // Longer than the 1400 ms the time-out test allows, so a call that returns within that limit
      // cannot have waited for this answer.
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      resp.send() << "late";
    } else if (path == "/trickle") {
      // 60 bytes, one each 50 ms: no read waits long, the whole takes 3 s.
      resp.setContentLength(60);
      std::ostream& out = resp.send();
      // The flush in the condition sends the byte written in the round before, and ends the loop
      // once the client has gone, which frees the server's thread early.
      for (int i = 0; i < 60 && out.flush(); ++i) {
        out << 'x';
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    } else if (path == "/endless") {
      // Past any bound; it stops at 80 MiB only so that a client without
      // a bound ends too.
      resp.setChunkedTransferEncoding(true);
      // The whole query is compared, so /endless?pdf takes this type while the path still selects
      // the same branch.
      if (uri.getRawQuery() == "pdf") resp.setContentType("application/pdf");
      std::ostream& out = resp.send();
      const std::string block(64 * 1024, 'x');
      // 16 blocks of 64 KiB make one MiB, so 80 * 16 blocks make 80 MiB, past the client's bound
      // of 64 MiB. A failed write, after the client has closed, ends the loop sooner.
      for (int i = 0; i < 80 * 16 && out.write(block.data(), static_cast<std::streamsize>(block.size())); ++i) {
      }
    } else if (path == "/declared") {
      // One MiB over the bound is announced but a single byte follows. ReadBody must refuse from
      // the declared length, before it reads; otherwise it would wait for bytes that do not come.
      resp.setContentLength64(65 * 1024 * 1024);
      resp.send() << "x";
    } else if (path == "/lines") {
      // A UTF-8 byte order mark followed by two lines, the last without a line end. The caller
      // expects "a\r\nb\r\n": no mark, and CR LF after each line. The literal is split because the
      // "a" would otherwise be read as another hex digit of the escape before it.
      resp.send() << "\xEF\xBB\xBF" << "a\nb";
    } else {
      // The query is echoed undecoded, so the tests see the escaping the client applied: "b=x y"
      // arrives as b=x%20y.
      resp.send() << req.getMethod() << "|" << req.getContentType() << "|" << req.get("Authorization", "")
                  << "|" << uri.getRawQuery() << "|" << body;
    }
  }
};

class Factory : public Poco::Net::HTTPRequestHandlerFactory {
 public:
  Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
    // The server deletes the handler after its request. A new one for each request means that
    // parallel requests share no state.
    return new Handler;
  }
};

// One HTTP and one HTTPS server on loopback for the whole suite.
struct Servers {
  // Both servers bind port 0, which lets the system pick a free port; the URLs therefore ask the
  // running server for it. The certificate files must exist before the TLS context is made, since
  // the context loads them.
  Servers() {
    folder = fs::temp_directory_path() / qv::testing::UniqueName("qvapi");
    fs::create_directories(folder);
    qv::testing::MakeCertificate(folder / "cert.pem", folder / "key.pem");
    // The server takes over the parameters and the factory, so neither is deleted here.
    auto params = new Poco::Net::HTTPServerParams;
    // Several threads let the next call be served while one is still asleep in /slow for a client
    // that has already left.
    params->setMaxThreads(4);
    http = std::make_unique<Poco::Net::HTTPServer>(new Factory, Poco::Net::ServerSocket(Poco::Net::SocketAddress("127.0.0.1", 0)), params);
    http->start();
    // The key file comes before the certificate file. VERIFY_NONE here concerns certificates of
    // clients; whether the client accepts this server's certificate depends on its own
    // AllowSelfSigned.
    Poco::Net::Context::Ptr context = new Poco::Net::Context(
        Poco::Net::Context::TLS_SERVER_USE, (folder / "key.pem").string(), (folder / "cert.pem").string(), "",
        Poco::Net::Context::VERIFY_NONE);
    https = std::make_unique<Poco::Net::HTTPServer>(
        new Factory, Poco::Net::SecureServerSocket(Poco::Net::SocketAddress("127.0.0.1", 0), 64, context),
        new Poco::Net::HTTPServerParams);
    https->start();
  }
  // The servers stop first, with open connections aborted so that teardown does not wait for a
  // sleeping handler. Removing the folder then also removes the exe folder each test made inside
  // it.
  ~Servers() {
    http->stopAll(true);
    https->stopAll(true);
    fs::remove_all(folder);
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(http->port()) + path; }
  std::string SecureUrl(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(https->port()) + path;
  }
  fs::path folder;
  std::unique_ptr<Poco::Net::HTTPServer> http, https;
};

// The servers are shared by the suite, while the exe folder, variables, file list and TExecuteApi
// are new for each test, so settings changed by one test do not reach the next.
class ExecuteApiTest : public qv::testing::BizCalcTest {
 protected:
  static void SetUpTestSuite() { servers = new Servers; }
  static void TearDownTestSuite() {
    delete servers;
    servers = nullptr;
  }
  void SetUp() override {
    BizCalcTest::SetUp();
    // A skip in the base SetUp returns from that function only, so without this check the rest
    // would still run for a skipped test.
    if (IsSkipped()) return;
    exepath = servers->folder / qv::testing::UniqueName("exe");
    fs::create_directories(exepath);
    dbm->gf.exepath = exepath.string();
    // The lookup reads vars at the time of the call, so a test can change a variable between
    // calls; an unknown name gives an empty text without being added to the map. files is borrowed
    // by reference and is declared before api, so it outlives it.
    api = std::make_unique<TExecuteApi>(
        *dbm, [this](const std::string& name) { return vars.count(name) ? vars[name] : std::string(); }, files);
  }
  // The position decides the meaning: after request id, URL, service and method come query
  // parameters, headers, body, script name, body parameters, authorization, form fields and form
  // files. Trailing ones may be left out.
  std::string Call(std::vector<std::string> args) { return api->ExecuteAPI(TApiCall::FromArgs(args)); }
  // Both texts go into the SQL as they stand: columns may be an expression such as count(*), and
  // reqId must hold no quote. Columns come back joined by "|".
  std::string Job(const std::string& reqId, const std::string& columns) {
    return Rows("select " + columns + " from qvapijobdetails where requestid = '" + reqId + "'");
  }
  static Servers* servers;
  fs::path exepath;
  std::map<std::string, std::string> vars;
  std::string files;
  std::unique_ptr<TExecuteApi> api;
};
Servers* ExecuteApiTest::servers = nullptr;

TEST_P(ExecuteApiTest, MethodsHeadersAndBodies) {
  // In these cases the GET answers are read as lines and end in CR LF, while the POST and PUT
  // answers come back exactly as sent. So "get" with "a=1&b=x y" gives an empty body field and
  // then "\r\n", but "delete", sent as a POST, ends right after {"k":1}.
  const struct {
    const char* what;
    std::vector<std::string> args;  // from the service method on; request id, URL and service are added
    const char* path;
    const char* result;
    const char* status;
  } cases[] = {
      {"GET in capitals, lines with CR LF", {"GET"}, "/lines", "a\r\nb\r\n", "Success"},
      {"GET with query parameters", {"get", "a=1&b=x y"}, "/echo", "GET|application/json; charset=utf-8||a=1&b=x%20y|\r\n", "Success"},
      {"delete sends a POST", {"delete", "", "", "{\"k\":1}"}, "/echo", "POST|application/json; charset=utf-8|||{\"k\":1}", "Success"},
      {"put with a header of its own", {"PUT", "", "x-trace=7", "body"}, "/echo", "PUT|application/json; charset=utf-8|||body", "Success"},
      {"body parameters replace the body as a form", {"post", "", "", "ignored", "", "a=1,b=2"}, "/echo",
       "POST|application/x-www-form-urlencoded; charset=utf-8|||a=1&b=2", "Success"},
      {"body parameters sent as they are for JSON", {"post", "", "contenttype=application/json", "", "", "a=1,b=2"}, "/echo",
       "POST|application/json; charset=utf-8|||a=1,b=2", "Success"},
      {"a redirect is followed", {"get"}, "/redirect", "GET|application/json; charset=utf-8||moved=1|\r\n", "Success"},
      {"a 400 answer", {"post", "", "", "{}"}, "/bad", "Invalid request", "Fail"},
      {"another error status", {"get"}, "/missing", "HTTP/1.1 404 Not Found", "Fail"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string reqId = "m" + std::to_string(++n);
    std::vector<std::string> args = {reqId, servers->Url(c.path), "svc"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(Call(args), c.result) << c.what;
    EXPECT_EQ(Job(reqId, "status"), c.status) << c.what;
  }
  // The row holds the method in lower case although m1 passed "GET". Session and user are not
  // arguments of the call.
  EXPECT_EQ(Job("m1", "method, context, url, servicename, sessionid, username"),
            "get|Web|" + servers->Url("/lines") + "|svc|s1|admin");
  EXPECT_THAT(Rows("select count(*) from qvresponse"), Not("0"));
}

TEST_P(ExecuteApiTest, BasicAuthenticationAndMultipartWithSecretsMasked) {
  const std::string upload = (exepath / "note.txt").string();
  std::ofstream(upload) << "file text";
  // Both an Authorization header and basic authentication are given: the echo shows that the
  // header wins.
  std::string result = Call({"a1", servers->Url("/echo"), "svc", "post", "", "Authorization=Bearer tok123,x-a=1", "{}",
                             "script1", "", "type=Basic Auth,username=u,password=secret"});
  EXPECT_EQ(result, "POST|application/json; charset=utf-8|Bearer tok123||{}");
  // Without that header the authorization argument is used, and its type is accepted in lower case
  // too.
  result = Call({"a2", servers->Url("/echo"), "svc", "post", "", "", "", "", "", "type=basic auth,username=u,password=secret"});
  EXPECT_THAT(result, HasSubstr("|Basic dTpzZWNyZXQ=|"));
  EXPECT_EQ(Job("a1", "header, authstr"), "Authorization=*****,x-a=1|type=Basic Auth,username=u,password=*****");
  // The two tables keep the authorization text under different column names. The count covers the
  // whole table, hence both calls above.
  for (const char* table : {"qvapijobdetails", "qvrequest"})
    EXPECT_EQ(Rows(std::string("select count(*) from ") + table + " where " +
                   (std::string(table) == "qvrequest" ? "authz" : "authstr") + " like '%secret%'"),
              "0")
        << table;

  // Form fields and files are separated by "~~". The field name arrives in lower case and the tab
  // is dropped from its value, so "Name=va\tl" becomes name with "val". The same file is sent
  // twice: as "doc=path" its part is named doc and typed text/plain, as a bare path it is named
  // file and typed application/octet-stream.
  result = Call({"a3", servers->Url("/echo"), "svc", "post", "", "", "", "", "", "", "Name=va\tl~~contenttype=x",
                 "doc=" + upload + "~~" + upload});
  EXPECT_THAT(result, StartsWith("POST|multipart/form-data; boundary="));
  EXPECT_THAT(result, HasSubstr("name=\"name\"\r\nContent-Type: application/json; charset=utf-8\r\n\r\nval\r\n"));
  EXPECT_THAT(result, HasSubstr("name=\"doc\"; filename=\"note.txt\"\r\nContent-Type: text/plain\r\n\r\nfile text"));
  EXPECT_THAT(result, HasSubstr("name=\"file\"; filename=\"note.txt\"\r\nContent-Type: application/octet-stream"));
  // A file that cannot be read makes the call answer an error naming its path, and the job row is
  // still there with "Fail".
  EXPECT_THAT(Call({"a4", servers->Url("/echo"), "svc", "post", "", "", "", "", "", "", "", "/no/such/file"}),
              HasSubstr("/no/such/file"));
  EXPECT_EQ(Job("a4", "status"), "Fail");

  // The logged host and end point hold neither the URL's user part nor its query.
  const std::string hostPort = "127.0.0.1:" + std::to_string(servers->http->port());
  // The query parameter doubles as a mark by which the queries below find this call's row in
  // qvrequest.
  Call({"a5", "http://u:pw@" + hostPort + "/echo", "svc", "get", "tag=a5"});
  EXPECT_EQ(Rows("select host, endpoint from qvrequest where params = 'tag=a5'"),
            hostPort + "|http://" + hostPort + "/echo");
  // The logged URLs keep the user but not the password.
  EXPECT_EQ(Rows("select url from qvrequest where params = 'tag=a5'"), "http://u:*****@" + hostPort + "/echo?tag=a5");
  // Unlike the request log, the job row keeps the URL without the query parameters added to it.
  EXPECT_EQ(Job("a5", "url"), "http://u:*****@" + hostPort + "/echo");
}

// A PDF answer is kept in the caller's session folder, and its copy too;
// a folder or name the call's variables set never places it elsewhere.
TEST_P(ExecuteApiTest, PdfAnswersAreDownloadedIntoTheSessionFolderOnly) {
  const fs::path session = exepath / "Quvex" / "s1";
  dbm->gf.StartPath = session.string() + "/";
  vars["copyto"] = "copies";
  // The name is built from service and request id, with ":" and "?" dropped from the service. The
  // answer separates folder and name by two backslashes, while the file itself lies in an ordinary
  // subfolder of StartPath.
  EXPECT_EQ(Call({"r1", servers->Url("/pdf"), "my:svc?", "get"}), "API Downloads\\\\mysvc_r1.pdf");
  EXPECT_TRUE(api->bIsDocTypeResponse);
  EXPECT_EQ(files, "API Downloads\\\\mysvc_r1.pdf,");
  std::ifstream saved(session / "API Downloads" / "mysvc_r1.pdf");
  std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "%PDF-1.4 test");
  // ":copyto" is replaced by the variable's value, a folder taken relative to the session folder,
  // and "../../out.pdf" is cut down to its last part. The answer names the download, not the copy.
  EXPECT_EQ(Call({"r2", servers->Url("/pdf"), "svc", "get", "", "qvdownloadfilepath=:copyto,qvdownloadfilename=../../out.pdf"}),
            "API Downloads\\\\out.pdf");
  EXPECT_TRUE(fs::exists(session / "copies" / "out.pdf"));
  EXPECT_FALSE(fs::exists(exepath / "API Downloads"));
  // The list holds the second download alone: a call replaces what the previous one left there.
  EXPECT_EQ(files, "API Downloads\\\\out.pdf,");

  std::ofstream(exepath / "victim.xml") << "<kept/>";
  // StartPath is two levels below exepath, so "../../victim.xml" leads to the very file written
  // above, as the absolute path does. The last two cases give no folder, so there the download
  // itself is refused, not its copy.
  struct Case {
    std::string folder, name, answer;
  } const cases[] = {
      {exepath.string(), "victim.xml", "The document's copy " + exepath.string() + "/victim.xml lies outside the session's folder"},
      {"../../", "victim.xml", "The document's copy ../../victim.xml lies outside the session's folder"},
      {"/tmp/qv-elsewhere/", "x.pdf", "The document's copy /tmp/qv-elsewhere/x.pdf lies outside the session's folder"},
      {"", "host.log", "The downloaded document API Downloads/host.log is one of the server's own files"},
      {"", "..", "The downloaded document API Downloads/.. lies outside the session's folder"},
  };
  for (const Case& c : cases) {
    vars["dl"] = c.folder;
    vars["fn"] = c.name;
    // Leaving the path item out, rather than passing it empty, means that no copy is asked for.
    const std::string headers = c.folder.empty() ? "qvdownloadfilename=:fn" : "qvdownloadfilepath=:dl,qvdownloadfilename=:fn";
    EXPECT_EQ(Call({"r3", servers->Url("/pdf"), "svc", "get", "", headers}), c.answer) << c.folder << c.name;
  }
  std::ifstream kept(exepath / "victim.xml");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()), "<kept/>");
  EXPECT_FALSE(fs::exists("/tmp/qv-elsewhere"));
}

// A redirect to another origin (host, port or scheme) carries none of the
// headers the call set, whatever their names; one to the same origin keeps
// them. The job row keeps every credential header masked.
TEST_P(ExecuteApiTest, CredentialsStayWithTheirOriginAndAreMaskedInTheJobRow) {
  const std::string headers = "x-api-key=SECRET-ONE,Authorization=Bearer SECRET-TWO,x-tenant=t1";
  const std::string port = std::to_string(servers->http->port());
  struct Case {
    std::string to, answer;
  } const cases[] = {
      {"/headers", "SECRET-ONE|Bearer SECRET-TWO|t1\r\n"},
      {"http://127.0.0.1:" + port + "/headers", "SECRET-ONE|Bearer SECRET-TWO|t1\r\n"},
      {"http://localhost:" + port + "/headers", "||\r\n"},
      {servers->SecureUrl("/headers"), "||\r\n"},
  };
  // Needed for the HTTPS target: with the certificate refused, the second hop would fail before
  // its headers could be seen.
  api->Settings.AllowSelfSigned = true;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    const std::string id = "h" + std::to_string(++n);
    EXPECT_EQ(Call({id, servers->Url("/away?to=" + Poco::URI(c.to).toString()), "svc", "get", "", headers}), c.answer);
    EXPECT_EQ(Job(id, "header"), "x-api-key=*****,Authorization=*****,x-tenant=t1");
  }
  // Names are matched without regard to case and keep their spelling; x-tenant and accept are no
  // credentials and keep their values.
  const struct {
    std::string headers, stored;
  } masks[] = {
      {"X-Auth-Token=a,Cookie=b,accept=*/*", "X-Auth-Token=*****,Cookie=*****,accept=*/*"},
      {"client_secret=c,password=d,apikey=e,x-tenant=f", "client_secret=*****,password=*****,apikey=*****,x-tenant=f"},
  };
  for (const auto& m : masks) EXPECT_EQ(TExecuteApi::MaskedHeaderStr(m.headers), m.stored);
}

TEST_P(ExecuteApiTest, TimeOutsAndCertificates) {
  vars["Qvp_RequestTimeOut"] = "300";
  const auto start = std::chrono::steady_clock::now();
  // The error's wording is left open here; the elapsed time below shows that the call gave up
  // before the server's 1500 ms were over.
  EXPECT_THAT(Call({"t1", servers->Url("/slow"), "svc", "get"}), Not("late\r\n"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1400));
  EXPECT_EQ(Job("t1", "status"), "Fail");
  // 0 is no time-out to the client: it waits the floor instead.
  vars["Qvp_RequestTimeOut"] = "0";
  const auto zero = std::chrono::steady_clock::now();
  EXPECT_THAT(Call({"t0", servers->Url("/slow"), "svc", "get"}), Not("late\r\n"));
  EXPECT_LT(std::chrono::steady_clock::now() - zero, std::chrono::milliseconds(1400));
  vars["Qvp_RequestTimeOut"] = "soon";
  EXPECT_EQ(Call({"t2", servers->Url("/echo"), "svc", "get"}), "'soon' is not a valid integer value");
  EXPECT_EQ(Job("t2", "count(*)"), "0");  // no job row before the client is made
  // Otherwise the calls below would answer the conversion message for "soon" and not reach the
  // certificate check.
  vars.erase("Qvp_RequestTimeOut");

  // A self-signed certificate is refused unless the setting allows it.
  EXPECT_EQ(api->Settings.AllowSelfSigned, false);
  EXPECT_THAT(Call({"s1", servers->SecureUrl("/echo"), "svc", "get"}), Not(StartsWith("GET|")));
  EXPECT_EQ(Job("s1", "status"), "Fail");
  api->Settings.AllowSelfSigned = true;
  EXPECT_THAT(Call({"s2", servers->SecureUrl("/echo"), "svc", "get"}), StartsWith("GET|"));
}

// The whole call, redirects included, ends within its time-out from connect
// to the answer's last byte however slowly the peer sends, and an answer past
// the size bound is refused naming it: nothing of either is kept.
TEST_P(ExecuteApiTest, AnswersEndWithinTheTimeOutAndTheSizeBound) {
  const fs::path session = exepath / "Quvex" / "s1";
  dbm->gf.StartPath = session.string() + "/";
  api->Settings.AllowSelfSigned = true;
  // The 1000 must match the time-out of the cases that expect this text, since SendHttp puts the
  // limit it used into the message.
  const std::string late = "Timeout: no complete answer within 1000 ms", big = "The answer is larger than 64 MiB";
  // /trickle needs 3 s and sends often enough to satisfy a limit on single reads, so only the
  // deadline over the whole call ends it at 1 s. The size cases get 30 s so that the bound is
  // reached before the deadline.
  struct Case {
    std::string url, timeout, answer;
  } const cases[] = {
      {servers->Url("/trickle"), "1000", late},
      {servers->Url("/away?to=/trickle"), "1000", late},
      {servers->SecureUrl("/trickle"), "1000", late},
      {servers->Url("/endless"), "30000", big},
      {servers->Url("/away?to=/endless"), "30000", big},
      {servers->Url("/endless?pdf"), "30000", big},
      {servers->SecureUrl("/endless?pdf"), "30000", big},
      {servers->Url("/declared"), "30000", big},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const std::string id = "b" + std::to_string(++n);
    vars["Qvp_RequestTimeOut"] = c.timeout;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Call({id, c.url, "svc", "get"}), c.answer);
    // The 500 ms are slack for a busy machine: 1500 ms in all for the slow cases, still half of
    // what /trickle takes to finish.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(std::stoi(c.timeout) + 500));
    EXPECT_EQ(Job(id, "status"), "Fail");
    EXPECT_EQ(files, "");
  }
  // Two of the refused answers were typed as PDF, yet not even the download folder was made.
  EXPECT_FALSE(fs::exists(session / "API Downloads"));
}

TEST(ExecuteApiText, FormTextAndMasks) {
  std::string type;
  // Comma and blank both separate items, and the quotes keep "d=x y" whole but are themselves
  // dropped. The content-type item leaves the form text and ends up in type.
  EXPECT_EQ(TExecuteApi::BodyParamsToFormText("a=1,b=2 c=3,\"d=x y\",content-type=text/x", &type), "a=1&b=2&c=3&d=x y");
  EXPECT_EQ(type, "text/x");
  EXPECT_EQ(TExecuteApi::MaskedHeaderStr("accept=*/*,AUTHORIZATION=Basic abc"), "accept=*/*,AUTHORIZATION=*****");
  EXPECT_EQ(TExecuteApi::MaskedAuthStr("type=basic auth,username=u,Password=p"), "type=basic auth,username=u,Password=*****");
}

// TEST_P bodies run only when instantiated, here once per engine. ExecuteApiText needs no database
// and is a plain TEST outside of this.
QV_ON_EVERY_ENGINE(ExecuteApiTest);

}  // namespace
}  // namespace qv
