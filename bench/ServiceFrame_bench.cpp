// The report service's frame around a call, on the load's request
// (bench/reportsvc_load.sh): the API logger's record of the request, and the
// REST dispatch of a written answer. Each beside an anchor that does what the
// frame did before on top of the same work.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <type_traits>

#include "base/uJson.h"
#include "foundation/uAPILogger.h"
#include "platform/rest/RestDispatcher.h"
#include "services/report/uRequestLogView.h"

namespace {

const char* const kBody =
    R"({"getiview":{"s":"sess1","qvpapp":"demo","name":"salesreport","sqlpagination":"true","pageno":"1","pagesize":"10","params":{"reg":"%"}}})";

qv::web::WebRequest LoadRequest() {
  qv::web::WebRequest r;
  r.method = "POST";
  r.pathInfo = "/datasnap/rest/TNexoIViewREST/GetIView";
  r.remoteAddr = "127.0.0.1";
  r.headers = {{"Host", "127.0.0.1:33962"},
               {"User-Agent", "curl/7.88.1"},
               {"Accept", "*/*"},
               {"Content-Type", "application/json"},
               {"Content-Length", "134"}};
  r.content = kBody;
  return r;
}

// The anchor: each read made a copy of its text, and of the header list, as
// the logger's reads did when they answered by value.
class Copied : public qv::RequestLogView {
 public:
  using RequestLogView::RequestLogView;
  std::string_view Method() const override { return Copy(0, r_.method); }
  std::string_view PathInfo() const override { return Copy(1, r_.pathInfo); }
  std::string_view Query() const override { return Copy(2, r_.query); }
  std::string_view Host() const override { return Copy(3, r_.Host()); }
  std::string_view RemoteAddr() const override { return Copy(4, r_.remoteAddr); }
  std::string_view ContentType() const override { return Copy(5, r_.ContentType()); }
  std::string_view Content() const override { return Copy(6, r_.content); }
  const qv::THeaderList& Headers() const override { return headers_.emplace(r_.headers); }

 private:
  std::string_view Copy(int i, const std::string& text) const { return texts_[i] = std::string(text); }
  mutable std::string texts_[7];
  mutable std::optional<qv::THeaderList> headers_;
};

// The response the logger stamps; the anchor's header list is read as a copy.
class Response : public qv::IAPIResponse {
 public:
  explicit Response(bool copied) : copied_(copied) {}
  void SetCustomHeader(const std::string& name, const std::string& value) override { r_.SetCustomHeader(name, value); }
  const qv::THeaderList& Headers() const override {
    return copied_ ? copy_.emplace(r_.customHeaders) : r_.customHeaders;
  }
  void SetContentType(const std::string& type) override { r_.contentType = type; }
  // What the request's record does not read.
  std::string ContentType() const override { return {}; }
  std::string Content() const override { return {}; }
  void SetContent(const std::string&) override {}
  int StatusCode() const override { return 0; }
  void SetStatusCode(int) override {}
  void SetReasonString(const std::string&) override {}

 private:
  bool copied_;
  qv::web::WebResponse r_;
  mutable std::optional<qv::THeaderList> copy_;
};

template <class View>
void LogRequests(benchmark::State& state) {
  const qv::web::WebRequest request = LoadRequest();
  qv::rest::RestBody body;
  body.read = true;
  body.document = qv::Json::parse(request.content);
  for (auto _ : state) {
    View in(request, body);
    Response out(!std::is_same_v<View, qv::RequestLogView>);
    qv::GetWebAPILogHandler().LogRequest(&in, &out);
    benchmark::DoNotOptimize(out);
  }
}
void BM_LogRequest(benchmark::State& state) { LogRequests<qv::RequestLogView>(state); }
void BM_LogRequest_CopiedAnchor(benchmark::State& state) { LogRequests<Copied>(state); }
BENCHMARK(BM_LogRequest);
BENCHMARK(BM_LogRequest_CopiedAnchor);

// A method answering a 2.5 KB written text with the stand-in the report
// service gives it.
class Pages {
 public:
  qv::rest::RestAnswer updateGetIView(const qv::Json&) {
    std::string text = R"({"headrow":{"reccount":"30"},"row":[)";
    while (text.size() < 2500) text += R"({"rowno":"1","region":"North","amount":"12.50"},)";
    text.back() = ']';
    text += '}';
    return qv::rest::RestAnswer::Written(std::move(text), qv::Json::object());
  }
};

qv::rest::RestServer PageServer() {
  qv::rest::RestClass pages("TNexoIViewREST");
  pages.Method("updateGetIView", &Pages::updateGetIView);
  qv::rest::RestServer server;
  server.AddClass(std::move(pages));
  return server;
}

// The old hook's argument: a copy of the answer with the stand-in put in.
qv::Json WithStandIn(const qv::Json& v, const qv::Json& standIn) {
  if (v.is_binary()) return standIn;
  if (v.is_array()) {
    qv::Json out = qv::Json::array();
    for (const qv::Json& item : v) out.push_back(WithStandIn(item, standIn));
    return out;
  }
  if (v.is_object()) {
    qv::Json out = qv::Json::object();
    for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = WithStandIn(it.value(), standIn);
    return out;
  }
  return v;
}

// The dispatch of the load's request whose answer is written; the anchor
// adds what the dispatch did besides before: the body copied as a text
// method's argument, the answer copied for the hook (the in-place stand-in
// left as the copy's source), and its member name written through the
// value's dump.
// `around`: the hook wraps the result itself, so that the answer's text is
// made as every written answer's was before: the wrapper walked around the
// mark, the text moved into place behind it, the stand-in put in the copy.
void DispatchWritten(benchmark::State& state, bool anchor, bool around = false) {
  const qv::rest::RestServer server = PageServer();
  qv::rest::RestDispatcher dispatcher(server);
  // As the report service's hook does for a call that is not Vorn's: nothing.
  dispatcher.onFormatResult = [around](qv::Json& result, bool& handled) {
    if (!around) return;
    qv::Json answer = qv::Json::object();
    answer["result"] = std::move(result);
    result = std::move(answer);
    handled = true;
  };
  qv::TAnswerState seen;
  const std::string* body = nullptr;
  dispatcher.onAnswer = [&](const qv::Json& answer) {
    if (anchor) {
      benchmark::DoNotOptimize(std::string(*body));
      const qv::Json copy = WithStandIn(answer, qv::Json::object());
      benchmark::DoNotOptimize(qv::Json("result").dump());
      seen = qv::AnswerStateOf(copy);
    } else {
      seen = qv::AnswerStateOf(answer);
    }
  };
  for (auto _ : state) {
    qv::web::WebRequest request = LoadRequest();
    qv::web::WebResponse response;
    body = &request.content;
    dispatcher.Body(request);  // read before, as the web module's hook reads it
    dispatcher.DispatchRequest(request, response);
    if (response.content.size() < 2500 || !seen.object) state.SkipWithError("no answer");
    benchmark::DoNotOptimize(response);
  }
}
void BM_DispatchWrittenAnswer(benchmark::State& state) { DispatchWritten(state, false); }
void BM_DispatchWrittenAnswer_CopiedAnchor(benchmark::State& state) { DispatchWritten(state, true); }
void BM_DispatchWrittenAnswer_AroundAnchor(benchmark::State& state) { DispatchWritten(state, false, true); }
BENCHMARK(BM_DispatchWrittenAnswer);
BENCHMARK(BM_DispatchWrittenAnswer_CopiedAnchor);
BENCHMARK(BM_DispatchWrittenAnswer_AroundAnchor);

}  // namespace
