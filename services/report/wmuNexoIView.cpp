// The report service's web module: the REST dispatcher with the server class
// TNexoIViewREST, two template pages, and the hooks of this service: every
// request goes to the API logger, calls from Vorn are recognised and answered
// without the result wrapper, and every answer gets its HTTP status from its
// content (the REST layer's from the object it wrote). Also the library's
// start-up block.
#include "base/uJson.h"

#include "base/uStrUtils.h"
#include "database/uLogQueue.h"
#include "expression/uStructExprLinks.h"
#include "foundation/uAPILogger.h"
#include "platform/rest/RestDispatcher.h"
#include "platform/rest/ServerSingletons.h"
#include "platform/sql/SqlPool.h"
#include "platform/web/PageProducer.h"
#include "platform/web/WebApplication.h"
#include "services/report/uNexoIRest.h"
#include "services/report/uNexoIViewRestObj.h"
#include "services/report/uRequestLogView.h"
#include "services/report/uServiceSettings.h"
#include "services/report/wmuNexoIView.h"
#include "session/uKeyMarkers.h"
#include "session/uNexoCommonObj.h"
#include "upgrade/uUpdateMgrVerDetails.h"

namespace qv {
namespace {

class ResponseView : public IAPIResponse {
 public:
  explicit ResponseView(web::WebResponse& r) : r_(r) {}
  void SetCustomHeader(const std::string& name, const std::string& value) override {
    if (web::SameText(name, "Content-Type")) r_.contentType = value;
    else r_.SetCustomHeader(name, value);
  }
  const THeaderList& Headers() const override { return r_.customHeaders; }
  std::string ContentType() const override { return r_.contentType; }
  void SetContentType(const std::string& type) override { r_.contentType = type; }
  std::string Content() const override { return r_.content; }
  void SetContent(const std::string& content) override { r_.content = content; }
  int StatusCode() const override { return r_.statusCode; }
  void SetStatusCode(int code) override { r_.statusCode = code; }
  void SetReasonString(const std::string& reason) override { r_.reasonString = reason; }

 private:
  web::WebResponse& r_;
};

}  // namespace

std::string LastPathSegment(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsVornRequest(const Json& body, const std::string& methodName) {
  if (methodName.empty() || !body.is_object() || body.empty()) return false;
  auto first = body.begin();
  return first.key() == methodName && first.value().is_object() && first.value().contains("userauthkey");
}

bool IsLocalAddress(const std::string& address) {
  return address == "127.0.0.1" || address == "::1" || address == "0:0:0:0:0:0:0:1" ||
         address == "::ffff:127.0.0.1";
}

TWebModule1::TWebModule1() : rest_(NexoIViewServer()), DSProxyGenerator1(NexoIViewServer()) {
  reverseStringPage_.htmlFile = "templates\\ReverseString.html";
  invokerPage_.htmlFile = "Templates\\ServerFunctionInvoker.html";
  reverseStringPage_.onHTMLTag = [this](const std::string& tag, std::string& r) { ServerFunctionInvokerHTMLTag(tag, r); };
  invokerPage_.onHTMLTag = reverseStringPage_.onHTMLTag;
  AddAction({.name = "ReverseStringAction", .pathInfo = "/ReverseString", .producer = &reverseStringPage_});
  AddAction({.name = "ServerFunctionInvokerAction", .pathInfo = "/ServerFunctionInvoker", .producer = &invokerPage_});
  AddAction({.name = "DefaultAction", .pathInfo = "/", .isDefault = true,
             .onAction = [this](web::WebRequest& q, web::WebResponse& r, bool&) { WebModuleDefaultAction(q, r); }});
  FServerFunctionInvokerAction = FindAction("ServerFunctionInvokerAction");
  beforeDispatch = [this](web::WebRequest& q, web::WebResponse& r, bool&) { WebModuleBeforeDispatch(q, r); };
  afterDispatch = [this](web::WebRequest&, web::WebResponse& r, bool& handled) {
    ResponseView view(r);
    // The REST layer's answers are judged by the object they were written
    // from; anything else (the service page, a redirect) by its text.
    if (answerState_)
      GetWebAPILogHandler().PrepareServerResponse(view, *answerState_);
    else
      GetWebAPILogHandler().PrepareServerResponse(view);
    // A failure sends the client nowhere else.
    if (r.statusCode >= 500)
      std::erase_if(r.customHeaders, [](const auto& h) { return web::SameText(h.first, "Location"); });
    handled = true;
  };
  rest_.onFormatResult = [this](Json& result, bool& handled) { FormatResult(result, handled); };
  rest_.onAnswer = [this](const Json& answer) { answerState_ = AnswerStateOf(answer); };
  rest_.limits = ReportServiceSettings().json;
  AddDispatcher(rest_);
  SetUpWebFiles();
}

void TWebModule1::WebModuleBeforeDispatch(web::WebRequest& request, web::WebResponse& response) {
  bCallFromVorn = false;
  answerState_.reset();
  SetRequestAddress(request.remoteAddr);
  // Read once here for the test and the log; the dispatcher takes the same.
  const rest::RestBody& body = rest_.Body(request);
  try {
    bCallFromVorn = body.read && IsVornRequest(body.document, LowerCase(LastPathSegment(request.pathInfo)));
  } catch (...) {
    bCallFromVorn = false;  // a body that cannot be read this way is an ordinary call
  }
  RequestLogView in(request, body);
  ResponseView out(response);
  GetWebAPILogHandler().LogRequest(&in, &out);
  if (FServerFunctionInvokerAction) FServerFunctionInvokerAction->enabled = IsLocalAddress(request.remoteAddr);
}

void TWebModule1::FormatResult(Json& result, bool& handled) {
  if (!bCallFromVorn || !result.is_array() || result.empty()) return;
  Json first = std::move(result[0]);
  result = std::move(first);
  handled = true;
}

void TWebModule1::WebModuleDefaultAction(web::WebRequest& request, web::WebResponse& response) {
  if (request.pathInfo.empty() || request.pathInfo == "/") {
    response.content = reverseStringPage_.Content();
  } else {
    // A redirect has no content for the status rule to judge: it leaves as it is.
    response.SendRedirect(request.scriptName + "/");
    response.SendResponse();
  }
}

void TWebModule1::ServerFunctionInvokerHTMLTag(const std::string& tag, std::string& replacement) const {
  const web::WebRequest* request = Request();
  if (!request) return;
  const std::string t = LowerCase(tag);
  if (t == "urlpath") replacement = request->scriptName;
  else if (t == "port") replacement = std::to_string(request->serverPort);
  else if (t == "host") replacement = request->Host();
  else if (t == "classname") replacement = "TNexoIViewREST";
  else if (t == "loginrequired") replacement = "false";
  else if (t == "serverfunctionsjs") replacement = request->scriptName + "/js/serverfunctions.js";
  else if (t == "servertime") {
    char buf[32];
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(buf, sizeof buf, "%d/%m/%Y %H:%M:%S", &tm);
    replacement = buf;
  } else if (t == "serverfunctioninvoker") {
    replacement = IsLocalAddress(request->remoteAddr)
                      ? "<div><a href=\"" + request->scriptName +
                            "/ServerFunctionInvoker\" target=\"_blank\">Server Functions</a></div>"
                      : "";
  }
}

}  // namespace qv

void qv::web::ExtensionStartup() {
  qv::SetServicesFolder(Application().ServicesDir());
  // The login checks a project against this library's own list of upgrade steps.
  qv::SetThisDeliverable(qv::TDeliverable::NexoIViewRest);
  qv::LoadReportServiceSettings();
  qv::RegisterNexoIView();
  qv::FillStructDefExpressionLinks();
  Application().Initialize();
  Application().SetWebModuleClass<qv::TWebModule1>();
  // The key-marker sweeper must not outlive the last library that uses it.
  qv::HoldKeyMarkerSweeper();
  Application().SetTerminateProc([] {
    // The API and call-log rows of the calls that ended are written before the stop.
    qv::StopLogWriter();
    qv::rest::SessionManager::Free();
    qv::rest::Scheduler::Free();
    qv::ReleaseKeyMarkerSweeper();
    // The process must not exit under a connect its calls left running.
    qv::sql::ConnectionPool::Shared().EndConnects();
  });
  Application().Run();
}
