/*
 * Tests the request logger with an in-memory request, response and store, so that the rows it
 * writes can be read back field by field. An incoming call goes through LogRequest, which sets
 * headers on the response, then SaveRequestToDatabase, then SaveResponseToDatabase, in that order
 * and on one thread: the save calls are not told which request they belong to. Outgoing calls use
 * a separate pair of methods that carry their own call info. The logger is one object shared by
 * the tests, and so is the answer limit, which a test that changes it must set again.
 */
#include "foundation/uAPILogger.h"
#include "foundation/uSecrets.h"

#include <gtest/gtest.h>

#include <cctype>
#include <iterator>
#include <chrono>
#include <set>
#include <thread>

#include "base/uJson.h"
#include "base/uStrUtils.h"
#include "base/uUtf8.h"

namespace qv {
namespace {

// Starts as a plain 200 text/html answer, so a status, reason or content type set by the logger
// shows as a change. SetCustomHeader appends and does not replace: a header set twice stands twice
// in the list.
class FakeResponse : public IAPIResponse {
 public:
  void SetCustomHeader(const std::string& n, const std::string& v) override { headers.emplace_back(n, v); }
  const THeaderList& Headers() const override { return headers; }
  std::string ContentType() const override { return contentType; }
  void SetContentType(const std::string& t) override { contentType = t; }
  std::string Content() const override { return content; }
  void SetContent(const std::string& c) override { content = c; }
  int StatusCode() const override { return status; }
  void SetStatusCode(int c) override { status = c; }
  void SetReasonString(const std::string& r) override { reason = r; }
  THeaderList headers;
  std::string contentType = "text/html", content, reason = "OK";
  int status = 200;
};

// The views returned point into this object's own strings, so it must outlive the calls that read
// them. Method gives "post" where the rows are expected to hold "POST", so the upper-casing is
// checked along the way.
class FakeRequest : public IAPIRequest {
 public:
  std::string_view Method() const override { return "post"; }
  std::string_view PathInfo() const override { return path; }
  std::string_view Query() const override { return query; }
  std::string_view Host() const override { return "127.0.0.1"; }
  std::string_view RemoteAddr() const override { return "10.0.0.9"; }
  std::string_view ContentType() const override { return "application/json"; }
  std::string_view Content() const override { return body; }
  const THeaderList& Headers() const override { return headers; }
  std::string path, body, query = "a=1&token=abc";
  THeaderList headers = {{"User-Agent", "Vorn"}, {"Authorization", "Basic c2VjcmV0"}, {"X-Access-TOKEN", "t1"}, {"Accept", ""}};
};

// Incoming and outgoing calls share the two row vectors. The failure flags are separate:
// failRequests refuses the incoming request row, fail the outgoing one, and both throw before
// anything is pushed. There is no lock, so concurrent calls need a store each.
class FakeStore : public IAPILogStore {
 public:
  void InsertAPIRequest(TAPIRequestRow&& r) override {
    if (failRequests) throw std::runtime_error("request table missing");
    requests.push_back(std::move(r));
  }
  void InsertAPIResponse(TAPIResponseRow r) override {
    // As a writer does: the text left to it worked out.
    responses.push_back(r);
    responses.back().ResponseString = r.LoggedResponse();
    // The kept row outlives this call, so with ResponseText cleared the tests read the logged text
    // from ResponseString alone.
    responses.back().ResponseText = nullptr;
  }
  void InsertHTTPRequest(const TAPIRequestRow& r) override {
    if (fail) throw std::runtime_error("table missing");
    requests.push_back(r);
  }
  void InsertHTTPResponse(const TAPIResponseRow& r) override { responses.push_back(r); }
  std::string UserName() const override { return user; }
  void LogError(const std::string& m) override { errors.push_back(m); }
  std::string user = "admin";
  std::vector<TAPIRequestRow> requests;
  std::vector<TAPIResponseRow> responses;
  std::vector<std::string> errors;
  bool fail = false;
  bool failRequests = false;
};

TEST(APILogger, StatusOfTheAnswer) {
  struct Case {
    std::string content;
    int status;
    std::string reason, content_after, type_after;
  };
  // An answer counted as failed gets 400 and keeps its text and content type. In [1,{"error":"e"}]
  // the error stands second, after a number, and the status stays 200. Text that is not a JSON
  // object gets 500 and is replaced, "[1,2]" included although it parses.
  const Case cases[] = {
      {R"({"status":"FAILED","msg":"x"})", 400, "Bad Request", R"({"status":"FAILED","msg":"x"})", "text/html"},
      {R"({"error":{"status":"Failed","msg":"m"}})", 400, "Bad Request", R"({"error":{"status":"Failed","msg":"m"}})", "text/html"},
      {R"({"result":[{"error":"e"}]})", 400, "Bad Request", R"({"result":[{"error":"e"}]})", "text/html"},
      {R"({"result":[{"status":"failed"}]})", 400, "Bad Request", R"({"result":[{"status":"failed"}]})", "text/html"},
      {R"({"result":[{"status":"success"}]})", 200, "OK", R"({"result":[{"status":"success"}]})", "application/json"},
      {R"({"status":"success"})", 200, "OK", R"({"status":"success"})", "application/json"},
      {R"({"result":[1,{"error":"e"}]})", 200, "OK", R"({"result":[1,{"error":"e"}]})", "application/json"},
      {"", 500, "Internal Server Error", "Invalid JSON response", "application/json"},
      {"[1,2]", 500, "Internal Server Error", "Invalid JSON response", "application/json"},
      {"not json", 500, "Internal Server Error", "Invalid JSON response", "application/json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    // Read from the text, or given as the state of the object the text was
    // written from: the same status either way.
    const Json parsed = Json::parse(c.content, nullptr, false);
    for (bool fromObject : {false, true}) {
      FakeResponse r;
      r.content = c.content;
      if (fromObject)
        GetWebAPILogHandler().PrepareServerResponse(r, parsed.is_discarded() ? TAnswerState{} : AnswerStateOf(parsed));
      else
        GetWebAPILogHandler().PrepareServerResponse(r);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.reason, c.reason);
      EXPECT_EQ(r.content, c.content_after);
      EXPECT_EQ(r.contentType, c.type_after);
    }
  }
}

TEST(APILogger, LargeAnswersAreLoggedAsTheirLengthAndAMaskedPrefix) {
  SetAPILogAnswerLimit(64);
  std::string large = R"({"status":"success","result":{"row":[{"p\u0061ssword":"hunter2","n":"0"})";
  for (int i = 1; i < 100; ++i) large += R"(,{"n":")" + std::to_string(i) + "\"}";
  large += "]}}";
  const std::string small = R"({"status":"success","password":"x"})";
  FakeStore store;
  GetWebAPILogHandler().SaveResponseToDatabase(store, large, "");
  GetWebAPILogHandler().SaveResponseToDatabase(store, small, "");
  // A text that is the logged form already keeps the answer's own length.
  GetWebAPILogHandler().SaveResponseToDatabase(store, LoggedAnswerText(large), "", 123456);
  // The limit is not tied to a store, so tests that run later in this process need it raised again
  // to see their answers logged whole.
  SetAPILogAnswerLimit(65536);
  ASSERT_EQ(store.responses.size(), 3u);
  // For 1155 bytes the tail is "... (1155 bytes)", 16 characters, which leaves 48 for the masked
  // text. Those end just after the key "password", and the row is exactly 64 long.
  const std::string tail = "... (" + std::to_string(large.size()) + " bytes)";
  EXPECT_EQ(store.responses[0].ResponseString,
            std::string(R"({"status":"success","result":{"row":[{"password":"***","n":"0"},{"n":"1)").substr(0, 64 - tail.size()) +
                tail);
  EXPECT_LE(store.responses[0].ResponseString.size(), 64u);
  EXPECT_EQ(store.responses[0].ContentLength, static_cast<int64_t>(large.size()));
  EXPECT_EQ(store.responses[1].ResponseString, R"({"status":"success","password":"***"})");
  // The length is that of the answer as given, 35 bytes, although the masked text has 37.
  EXPECT_EQ(store.responses[1].ContentLength, static_cast<int64_t>(small.size()));
  EXPECT_EQ(store.responses[2].ResponseString, store.responses[0].ResponseString);
  EXPECT_EQ(store.responses[2].ContentLength, 123456);
}

// A name must match as a whole: accesstokens and mypassword keep their values. A quoted value ends
// at its first unescaped quote, so a\"b is masked whole and the field after it is left alone.
// Spacing around the colon stays as it was.
TEST(APILogger, SecretsAreMasked) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"user":"a","password":"p@ss","x":1})", R"({"user":"a","password":"***","x":1})"},
      {R"({"UserAuthKey" : "k1", "seed":"s"})", R"({"UserAuthKey" : "***", "seed":"***"})"},
      {"a=1&dbpwd=secret&b=2", "a=1&dbpwd=***&b=2"},
      {R"(<root redispwd="r1" user="u"/>)", R"(<root redispwd="***" user="u"/>)"},
      {"<password>p1</password>", "<password>***</password>"},
      {"Authorization: Bearer xyz", "Authorization: ***"},
      {R"({"token":"a\"b","next":"n"})", R"({"token":"***","next":"n"})"},
      {R"({"accesstokens":"keep","mypassword":"keep"})", R"({"accesstokens":"keep","mypassword":"keep"})"},
      {"no secrets here", "no secrets here"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(MaskSecrets(in), want) << in;
}

// Two threads log different calls at once, each with its own store. State shared between the
// threads would show as the other call's APIName or as a RequestID that differs between the two
// rows of one store.
TEST(APILogger, RequestsOfConcurrentCallsStayApart) {
  auto serve = [](const std::string& name, FakeStore& store) {
    FakeRequest req;
    req.path = "/datasnap/rest/TNexoIViewREST/" + name;
    req.body = R"({")" + name + R"(":{"password":"pw"}})";
    FakeResponse resp;
    GetWebAPILogHandler().LogRequest(&req, &resp);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the other call logs meanwhile
    GetWebAPILogHandler().SaveRequestToDatabase(store);
    GetWebAPILogHandler().SaveResponseToDatabase(store, R"({"result":"ok"})", "");
    EXPECT_EQ(resp.contentType, "application/json");
    bool pragma = false;
    for (const auto& [n, v] : resp.headers)
      pragma = pragma || (n == "Pragma" && v.find("dssession={") == 0 && v.find(",dssessionexpires=1200000") != std::string::npos);
    EXPECT_TRUE(pragma);
  };
  FakeStore a, b;
  // std::thread copies its arguments, and a copy could not bind to the FakeStore& parameter;
  // std::ref passes the store itself. Both joins must come before the stores are read, as nothing
  // else orders the threads' writes with the reads below.
  std::thread t1(serve, "GetIView", std::ref(a)), t2(serve, "GetParams", std::ref(b));
  t1.join();
  t2.join();
  for (auto* s : {&a, &b}) {
    ASSERT_EQ(s->requests.size(), 1u);
    ASSERT_EQ(s->responses.size(), 1u);
    EXPECT_EQ(s->responses[0].RequestID, s->requests[0].RequestID);
    EXPECT_EQ(s->requests[0].RequestMethod, "POST");
    EXPECT_EQ(s->requests[0].Authz, "***");
    EXPECT_EQ(s->requests[0].Params, "a=1&token=***");
    EXPECT_EQ(s->requests[0].Headers,
              "User-Agent: Vorn\r\nAuthorization: ***\r\nX-Access-TOKEN: ***\r\nAccept: \r\n");
    EXPECT_EQ(s->requests[0].RequestString.find("pw\""), std::string::npos);
    EXPECT_EQ(s->requests[0].UserName, "admin");
  }
  EXPECT_EQ(a.requests[0].APIName, "GetIView");
  EXPECT_EQ(b.requests[0].APIName, "GetParams");
  EXPECT_NE(a.requests[0].RequestID, b.requests[0].RequestID);
  EXPECT_EQ(a.requests[0].RequestID.front(), '{');

  GetWebAPILogHandler().LogRequest(nullptr, nullptr);  // nothing given: nothing happens
}

// Calls of two users in a row on one thread: each call's request row holds
// its own request whole, masked, and its response row the request's id,
// end point, method and answer headers; a request row the store refuses
// leaves the response row whole.
TEST(APILogger, EachCallsRowsHoldItsOwnRequest) {
  struct Call {
    std::string user, path, body, query;
  };
  // The first call has a secret, JSON escapes and a query, the second none of them, so anything
  // left over from the first would show in the second's row.
  const Call calls[] = {
      {"alice", "/datasnap/rest/TNexoIViewREST/GetIView", R"({"getiview":{"password":"pw1","name":"r\u00e9 \u00fc"}})",
       "a=1&token=abc"},
      {"bob", "/datasnap/rest/TNexoIViewREST/GetParams", R"({"getparams":{"name":"x"}})", ""},
  };
  std::set<std::string> ids;
  for (const Call& c : calls) {
    FakeRequest req;
    req.path = c.path;
    req.body = c.body;
    req.query = c.query;
    FakeResponse resp;
    GetWebAPILogHandler().LogRequest(&req, &resp);
    std::string answerHeaders;
    for (const auto& [name, value] : resp.headers) answerHeaders += name + ": " + value + "\r\n";
    FakeStore store;
    // The user name is asked of the store, not of the request, so it has to be set before the rows
    // are saved.
    store.user = c.user;
    GetWebAPILogHandler().SaveRequestToDatabase(store);
    GetWebAPILogHandler().SaveResponseToDatabase(store, R"({"result":"ok"})", "");
    ASSERT_EQ(store.requests.size(), 1u) << c.user;
    ASSERT_EQ(store.responses.size(), 1u) << c.user;
    const TAPIRequestRow& q = store.requests[0];
    EXPECT_EQ(q.UserName, c.user);
    EXPECT_EQ(q.RequestString, MaskSecrets(c.body));
    EXPECT_EQ(q.RequestString.find("pw1"), std::string::npos);
    EXPECT_EQ(q.Headers, "User-Agent: Vorn\r\nAuthorization: ***\r\nX-Access-TOKEN: ***\r\nAccept: \r\n");
    EXPECT_EQ(q.Params, MaskSecrets(c.query));
    // The question mark appears only with a query: the first URL ends in GetIView?a=1&token=***,
    // the second is the bare path.
    EXPECT_EQ(q.URL, c.path + (c.query.empty() ? "" : "?" + MaskSecrets(c.query)));
    EXPECT_EQ(q.Endpoint, c.path);
    EXPECT_EQ(q.APIName, c.path.substr(c.path.rfind('/') + 1));
    EXPECT_EQ(q.Host, "127.0.0.1");
    EXPECT_EQ(q.SourceFrom, "Vorn");
    EXPECT_EQ(q.SourceMachineIP, "10.0.0.9");
    EXPECT_EQ(q.ContentType, "application/json");
    EXPECT_EQ(q.ContentLength, static_cast<int64_t>(c.body.size()));
    EXPECT_EQ(q.RequestMethod, "POST");
    EXPECT_EQ(q.Authz, "***");
    EXPECT_EQ(q.ResponseHeader, answerHeaders);
    const TAPIResponseRow& r = store.responses[0];
    EXPECT_EQ(r.RequestID, q.RequestID);
    EXPECT_EQ(r.Endpoint, q.Endpoint);
    EXPECT_EQ(r.RequestMethod, q.RequestMethod);
    EXPECT_EQ(r.Headers, answerHeaders);
    EXPECT_EQ(r.UserName, c.user);
    EXPECT_EQ(r.ResponseString, R"({"result":"ok"})");
    ids.insert(q.RequestID);
  }
  EXPECT_EQ(ids.size(), 2u);

  // A request row the store refuses: the response row still reads the request.
  FakeRequest req;
  req.path = "/datasnap/rest/TNexoIViewREST/GetLView";
  FakeResponse resp;
  GetWebAPILogHandler().LogRequest(&req, &resp);
  FakeStore store;
  // The refusal must stay inside the save call: the exception's text goes to LogError once, and
  // the recorded request must remain for the response row to read.
  store.failRequests = true;
  GetWebAPILogHandler().SaveRequestToDatabase(store);
  GetWebAPILogHandler().SaveResponseToDatabase(store, "{}", "");
  EXPECT_TRUE(store.requests.empty());
  ASSERT_EQ(store.errors.size(), 1u);
  EXPECT_NE(store.errors[0].find("request table missing"), std::string::npos);
  ASSERT_EQ(store.responses.size(), 1u);
  EXPECT_EQ(store.responses[0].Endpoint, req.path);
  EXPECT_EQ(store.responses[0].RequestMethod, "POST");
  // 32 hexadecimal digits, 4 dashes and 2 braces make 38 characters; the id is there although its
  // request row was not stored.
  EXPECT_EQ(store.responses[0].RequestID.size(), 38u);
  EXPECT_FALSE(store.responses[0].Headers.empty());
}

// The request's row takes the recorded texts: it is written once, and the
// response row still reads the request's id, end point, method and answer
// headers; the next call's request is written again.
TEST(APILogger, ARequestsRowIsWrittenOnceAndTheResponseStillReadsIt) {
  FakeRequest req;
  req.path = "/datasnap/rest/TNexoIViewREST/GetIView";
  req.body = R"({"getiview":{"name":"salesreport"}})";
  FakeResponse resp;
  GetWebAPILogHandler().LogRequest(&req, &resp);
  FakeStore store;
  GetWebAPILogHandler().SaveRequestToDatabase(store);
  GetWebAPILogHandler().SaveRequestToDatabase(store);
  GetWebAPILogHandler().SaveResponseToDatabase(store, R"({"result":"ok"})", "");
  ASSERT_EQ(store.requests.size(), 1u);
  ASSERT_EQ(store.responses.size(), 1u);
  const TAPIRequestRow& q = store.requests[0];
  EXPECT_EQ(q.RequestString, req.body);
  EXPECT_EQ(q.URL, req.path + "?a=1&token=***");
  EXPECT_EQ(store.responses[0].RequestID, q.RequestID);
  EXPECT_EQ(store.responses[0].Endpoint, req.path);
  EXPECT_EQ(store.responses[0].RequestMethod, "POST");
  // The request row may not take away the header text that the response row still needs. The check
  // for non-empty text after it rules out two equal blanks.
  EXPECT_EQ(store.responses[0].Headers, q.ResponseHeader);
  EXPECT_FALSE(q.ResponseHeader.empty());
  // Answered, the request is done with: a later row names none.
  GetWebAPILogHandler().SaveResponseToDatabase(store, R"({"result":"ok"})", "");
  ASSERT_EQ(store.responses.size(), 2u);
  EXPECT_EQ(store.responses[1].RequestID, "");
  EXPECT_EQ(store.responses[1].Headers, "");

  FakeResponse next;
  GetWebAPILogHandler().LogRequest(&req, &next);
  GetWebAPILogHandler().SaveRequestToDatabase(store);
  ASSERT_EQ(store.requests.size(), 2u);
  EXPECT_EQ(store.requests[1].RequestString, req.body);
  EXPECT_NE(store.requests[1].RequestID, q.RequestID);
}

// A kept answer's logged text is the masked answer made valid UTF-8, byte
// for byte, wherever its secrets and broken bytes stand: at its start, at
// its end, or nowhere (the answer kept as it is).
TEST(APILogger, AKeptAnswerIsLoggedMaskedWhereverItsSecretsStand) {
  // A byte that cannot stand in UTF-8, such as FF, or a lead byte C3 with nothing after it,
  // becomes the three bytes EF BF BD, while the complete pairs in the last case stay. Row i
  // belongs to case i, so the order must be kept.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"result":"ok"})", R"({"result":"ok"})"},
      {"", ""},
      {R"({"password":"p1","n":"1"})", R"({"password":"***","n":"1"})"},
      {R"({"n":"1","token":"t1"})", R"({"n":"1","token":"***"})"},
      {"pwd=x", "pwd=***"},
      {"\xFF{\"n\":\"1\"}", "\xEF\xBF\xBD{\"n\":\"1\"}"},
      {"{\"n\":\"1\"}\xC3", "{\"n\":\"1\"}\xEF\xBF\xBD"},
      {R"({"p\u0061ssword":"p1"})", R"({"password":"***"})"},
      {"{\"n\":\"d\xC3\xA9j\xC3\xA0\"}", "{\"n\":\"d\xC3\xA9j\xC3\xA0\"}"},
  };
  FakeStore store;
  for (const auto& [answer, logged] : cases) GetWebAPILogHandler().SaveResponseToDatabase(store, answer, "");
  ASSERT_EQ(store.responses.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& [answer, logged] = cases[i];
    EXPECT_EQ(store.responses[i].ResponseString, logged) << answer;
    EXPECT_EQ(store.responses[i].ResponseString, ValidUtf8(MaskSecrets(answer))) << answer;
    // Counts the answer as given: the FF case has 10 bytes, though its logged text has 12.
    EXPECT_EQ(store.responses[i].ContentLength, static_cast<int64_t>(answer.size())) << answer;
  }
}

// A header's value is kept out of the logged text when its name holds
// "authorization" or "token" in any case, wherever the word stands and
// however many headers come before it.
TEST(APILogger, HeaderValuesAreMaskedByTheirNames) {
  // The true names hold the word at the start, in the middle, at the end, and after a doubled
  // first letter (aauthorization, ttoken), where a search that drops its place on a mismatch would
  // miss it. Among the false ones are words broken off a letter early, single letters and the
  // empty name.
  const std::pair<std::string, bool> names[] = {
      {"Authorization", true},  {"proxy-AUTHORIZATION", true}, {"aauthorization", true}, {"X-Token-Id", true},
      {"ttoken", true},         {"TOKEN", true},               {"xtokenx", true},        {"Tok", false},
      {"toke", false},          {"authorizatio", false},       {"Author", false},        {"Accept", false},
      {"", false},              {"t", false},                  {"a", false},             {"At-Tokn", false},
  };
  FakeRequest req;
  // With the default headers gone the list holds the 16 names five times, 80 in all: four rounds
  // make sixty-four and the fifth lies past them. Values carry round and name, like v4TOKEN, so
  // one taken from the wrong header would show.
  req.headers.clear();
  // Past the first sixty-four as well: their masking is read again, not noted.
  for (int round = 0; round < 5; ++round)
    for (const auto& [name, secret] : names) req.headers.emplace_back(name, "v" + std::to_string(round) + name);
  const auto masked = [](const std::string& name) {
    const std::string lower = LowerCase(name);
    return lower.find("authorization") != std::string::npos || lower.find("token") != std::string::npos;
  };
  // The rule used to build the expected text is itself checked against the table first.
  for (const auto& [name, secret] : names) EXPECT_EQ(masked(name), secret) << name;
  std::string want;
  for (const auto& [name, value] : req.headers) want += name + ": " + (masked(name) ? "***" : value) + "\r\n";
  FakeResponse resp;
  resp.headers = {{"X-Session-Token", "s1"}, {"Location", "/x"}};
  GetWebAPILogHandler().LogRequest(&req, &resp);
  FakeStore store;
  GetWebAPILogHandler().SaveRequestToDatabase(store);
  ASSERT_EQ(store.requests.size(), 1u);
  EXPECT_EQ(store.requests[0].Headers, want);
  std::string answerHeaders;
  for (const auto& [name, value] : resp.headers)
    answerHeaders += name + ": " + (name == "X-Session-Token" ? "***" : value) + "\r\n";
  EXPECT_EQ(store.requests[0].ResponseHeader, answerHeaders);
  EXPECT_EQ(resp.headers.size(), 6u);  // the four the logger sets after the two there
}

TEST(APILogger, IdsStayDistinctAndTheDateFollowsTheClock) {
  // More calls than one block of random bytes serves, and a second's turn:
  // what a thread keeps between calls never repeats an id or holds a date.
  auto header = [](const FakeResponse& r, const std::string& name) {
    for (const auto& [n, v] : r.headers)
      if (n == name) return v;
    return std::string();
  };
  // Checks the form of a version 4 GUID in braces and upper case: groups of 8, 4, 4, 4 and 12
  // digits put dashes at 9, 14, 19 and 24, the version digit at 15 and the variant digit at 20.
  auto shaped = [](const std::string& id) {
    if (id.size() != 38 || id.front() != '{' || id.back() != '}' || id[15] != '4') return false;
    for (size_t i = 1; i + 1 < id.size(); ++i) {
      const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
      const unsigned char c = static_cast<unsigned char>(id[i]);
      // Rejects both a dash missing from its place and a dash anywhere else. isxdigit accepts a to
      // f too, so islower has to turn those away.
      if (dash != (c == '-') || (!dash && (!std::isxdigit(c) || std::islower(c)))) return false;
    }
    return std::string("89AB").find(id[20]) != std::string::npos;
  };
  std::set<std::string> ids;
  std::set<std::string> dates;
  FakeStore store;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // Runs at least 400 calls, then goes on until a second date is seen. The three-second bound
  // makes a date that never changes end in a failed check and not in an endless loop.
  for (int i = 0; i < 400 || (dates.size() < 2 && std::chrono::steady_clock::now() < until); ++i) {
    FakeRequest req;
    req.path = "/datasnap/rest/TNexoIViewREST/GetIView";
    FakeResponse resp;
    GetWebAPILogHandler().LogRequest(&req, &resp);
    GetWebAPILogHandler().SaveRequestToDatabase(store);
    const std::string pragma = header(resp, "Pragma");
    // "dssession=" takes the first 10 characters, so the id with its braces starts at index 10 and
    // runs for 38.
    const std::string id = pragma.substr(10, 38);
    EXPECT_TRUE(shaped(id)) << pragma;
    EXPECT_TRUE(shaped(store.requests.back().RequestID)) << store.requests.back().RequestID;
    ids.insert(id);
    ids.insert(store.requests.back().RequestID);
    const std::string date = header(resp, "Date");
    EXPECT_EQ(header(resp, "Server").substr(header(resp, "Server").size() - 4), "/1.0");
    dates.insert(date);
    if (i >= 400) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(ids.size(), 2 * store.requests.size());
  EXPECT_GE(dates.size(), 2u) << "the Date header kept one second";
}

// No LogRequest comes first here: the call info passed to both save calls supplies the URL,
// authorization and status. Secrets are masked as for incoming calls, in the URL's query and in
// the body alike.
TEST(APILogger, OutgoingCallsAndTheirFailures) {
  FakeStore store;
  THTTPCallInfo client;
  client.Authorization = "Basic abc";
  client.URL = "https://api.example/x?token=t";
  client.StatusCode = 201;
  GetWebAPILogHandler().SaveHTTPRequestToDatabase(store, client, "post", R"({"seed":"s"})");
  GetWebAPILogHandler().SaveHTTPResponseToDatabase(store, client, "post", "done", "");
  ASSERT_EQ(store.requests.size(), 1u);
  EXPECT_EQ(store.requests[0].RequestMethod, "POST");
  EXPECT_EQ(store.requests[0].Authz, "***");
  EXPECT_EQ(store.requests[0].URL, "https://api.example/x?token=***");
  EXPECT_EQ(store.requests[0].RequestString, R"({"seed":"***"})");
  ASSERT_EQ(store.responses.size(), 1u);
  EXPECT_EQ(store.responses[0].RequestID, client.RequestID);
  EXPECT_EQ(store.responses[0].StatusCode, 201);

  store.fail = true;
  // A store that fails must not break the call being logged: its exception ends as one LogError
  // text, and nothing reaches the caller.
  EXPECT_NO_THROW(GetWebAPILogHandler().SaveHTTPRequestToDatabase(store, client, "get", ""));
  ASSERT_EQ(store.errors.size(), 1u);
  EXPECT_NE(store.errors[0].find("table missing"), std::string::npos);
}

TEST(APILogger, OneLoggerForConcurrentFirstCalls) {
  std::vector<IWebAPILogHandler*> seen(8);
  std::vector<std::thread> threads;
  // The vector has its full size before a thread starts, so each thread writes an element of its
  // own and needs no lock. The index is captured by value, since the loop changes it while the
  // threads run.
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &GetWebAPILogHandler(); });
  for (auto& t : threads) t.join();
  for (auto* p : seen) EXPECT_EQ(p, seen[0]);
}

}  // namespace
}  // namespace qv
