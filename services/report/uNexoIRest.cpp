#include "services/report/uNexoIRest.h"

#include "base/uJson.h"

#include "platform/soap/InvokeRegistry.h"
#include "services/report/uNexoIViewRestObj.h"

namespace qv {

std::string TNexoIViewREST::EchoString(const std::string& Value) { return Value; }

std::string TNexoIViewREST::ReverseString(const std::string& Value) {
  // By character, so that UTF-8 sequences stay whole.
  std::string out;
  size_t end = Value.size();
  while (end > 0) {
    size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(Value[start]) & 0xC0) == 0x80) --start;
    out.append(Value, start, end - start);
    end = start;
  }
  return out;
}

rest::RestAnswer TNexoIViewREST::updateGetIView(const Json& S) {
  try {
    return TNexoIViewObj().GetIView(S);
  } catch (const std::exception& e) {
    return Json{{"Exception", e.what()}};
  }
}

rest::RestAnswer TNexoIViewREST::updateGetLView(const Json& S) { return TNexoIViewObj().GetLView(S); }
Json TNexoIViewREST::updateGetParams(const Json& S) { return TNexoIViewObj().GetParams(S); }
Json TNexoIViewREST::updateGetDependParamsValues(const Json& S) {
  return TNexoIViewObj().GetDependParamsValues(S);
}

std::string TNexoIViewREST::updatePOSTAvailable(const std::string& s) {
  return TNexoIViewObj().POSTAvailable(s);
}

// Published report API.
rest::RestAnswer TNexoIViewREST::updateGetReport(const Json& S) { return TNexoIViewObj().GetReport(S); }
Json TNexoIViewREST::updateGetReportParams(const Json& S) { return TNexoIViewObj().GetReportParams(S); }

const rest::RestServer& NexoIViewServer() {
  static const rest::RestServer server = [] {
    rest::RestClass restClass("TNexoIViewREST");
    // Published in the declared order; the generated proxy script follows it.
    // A body an operation cannot take is answered in the operation's own
    // error form (the status rule then makes it a 400).
    auto failed = [](const std::string& message) { return Json::parse(TNexoIViewObj().FailedJSON(message)); };
    auto published = [](const std::string& message) {
      return TNexoIViewObj().StatusResultJSON(true, message, "");
    };
    restClass.Method("EchoString", &TNexoIViewREST::EchoString)
        .Method("ReverseString", &TNexoIViewREST::ReverseString)
        .Method("updateGetIView", &TNexoIViewREST::updateGetIView, failed)
        .Method("updateGetLView", &TNexoIViewREST::updateGetLView, failed)
        .Method("updateGetParams", &TNexoIViewREST::updateGetParams, failed)
        .Method("updateGetDependParamsValues", &TNexoIViewREST::updateGetDependParamsValues, failed)
        .Method("updatePOSTAvailable", &TNexoIViewREST::updatePOSTAvailable)
        .Method("updateGetReportParams", &TNexoIViewREST::updateGetReportParams, published)
        .Method("updateGetReport", &TNexoIViewREST::updateGetReport, published);
    rest::RestServer built;
    built.AddClass(std::move(restClass));
    return built;
  }();
  return server;
}

namespace {

// The worker's public methods as an interface (twelve of them); registered,
// but the module holds no SOAP dispatcher, so it answers no request.
class NexoIView : public soap::Invokable {};

}  // namespace

void RegisterNexoIView() {
  soap::InvokeRegistry::Instance().RegisterInterface(
      soap::InterfaceDefinition<NexoIView>("NexoIView", "uNexoIViewRest"));
}

}  // namespace qv
