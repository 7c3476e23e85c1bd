// The form and action services' request reading as a worker meets it: the
// bytes are an operation's name, a line end and its request XML (after a
// form feed, the structure XML), which the client's envelope carries to the
// SOAP dispatcher and through the operation (request XML, structure XML,
// required attributes, session check and the operation's work), against a
// scratch project on the PostgreSQL test server. "$KEY$" in the request
// stands for the current key of the fixed session fs1 (user admin), which
// no stored input could carry, so that mutations reach past the session
// check.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/uXmlEscape.h"
#include "bench/FormServiceBench.h"
#include "expression/uStructExprLinks.h"
#include "fuzz/FuzzTargets.h"
#include "platform/soap/InvokeRegistry.h"
#include "platform/soap/SoapDispatcher.h"
#include "services/action/uNexoAction.h"
#include "services/form/uNexoTStruct.h"
#include "testsupport/TestData.h"

namespace qv::fuzz {

namespace {

struct Services {
  soap::InvokeRegistry registry;
  std::unique_ptr<soap::SoapDispatcher> dispatcher;
  std::unique_ptr<bench::FormServiceProject> project;  // none without the test server
  std::string key;                                     // fs1's key, renewed as it ages
  std::chrono::steady_clock::time_point keyMade;
};

// The order form fdord with a save action, as the services' tests store it.
void StoreOrderForm(bench::FormServiceProject& p) {
  std::string xml = testing::TestDataText("/formdata/fdord.xml");
  xml.insert(xml.rfind("</root>"), "<actions><saveorder localnum=\"1\"><s1 op=\"5\" id=\"1\" task=\"save\">"
                                   "<p op=\"7\"/></s1></saveorder></actions>");
  pugi::xml_document form;
  form.load_string(xml.c_str());
  p.provider->SetStructure("tstructs", "fdord", "fdord", form, false);
}

Services& TheServices() {
  static Services* services = [] {
    auto* s = new Services;
    RegisterNexoTStruct(s->registry);
    RegisterNexoAction(s->registry);
    FillStructDefExpressionLinks();
    s->dispatcher = std::make_unique<soap::SoapDispatcher>(s->registry);
    if (testing::PgServer()) {
      s->project = std::make_unique<bench::FormServiceProject>(
          "qvfuzzsoap", "fuzz secret",
          std::initializer_list<const char*>{"../posting/posting", "../formdata/formdata", "../formsvc/formsvc",
                                             "../actionsvc/actionsvc"});
      StoreOrderForm(*s->project);
    } else if (testing::UnderCi()) {
      std::fprintf(stderr, "qv_fuzz: the PostgreSQL test server is not running (CI=true)\n");
      std::exit(1);
    } else {
      std::fprintf(stderr, "qv_fuzz: no PostgreSQL test server; the calls stop at the project\n");
    }
    return s;
  }();
  return *services;
}

// The envelope a client sends for `operation` with the request and the
// structure XML as its parameters (in the interface's order).
std::string Envelope(const soap::InterfaceInfo& info, const soap::OperationInfo& operation, const std::string& request,
                     const std::string& sxml) {
  std::string envelope =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
      "<soap:Body><q1:" + operation.name + " xmlns:q1=\"" + info.nameSpace + "\">";
  for (size_t i = 0; i < operation.params.size() && i < 2; ++i)
    envelope += "<" + operation.params[i] + ">" + XmlEscaped(i == 0 ? request : sxml) + "</" + operation.params[i] + ">";
  return envelope + "</q1:" + operation.name + "></soap:Body></soap:Envelope>";
}

int ServiceRequest(const uint8_t* data, size_t size, const char* nameSpace, const char* pathInfo) {
  Services& s = TheServices();
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t lineEnd = input.find('\n');
  if (lineEnd == std::string::npos) return 0;
  const std::string operation = input.substr(0, lineEnd);
  std::string request = input.substr(lineEnd + 1), sxml;
  if (const size_t feed = request.find('\f'); feed != std::string::npos) {
    sxml = request.substr(feed + 1);
    request.resize(feed);
  }
  if (s.project) {
    // A key is accepted for minutes: renew it well within that.
    const auto now = std::chrono::steady_clock::now();
    if (s.key.empty() || now - s.keyMade > std::chrono::minutes(5)) {
      const std::string session = s.project->Session();
      const size_t from = session.find("appsessionkey=\"") + 15;
      s.key = session.substr(from, session.find('"', from) - from);
      s.keyMade = now;
    }
    for (size_t at = request.find("$KEY$"); at != std::string::npos; at = request.find("$KEY$", at + s.key.size()))
      request.replace(at, 5, s.key);
  }
  const soap::InterfaceInfo* info = s.registry.FindByNamespace(nameSpace);
  const soap::OperationInfo* op = info ? info->FindOperation(operation) : nullptr;
  if (!op) return 0;
  std::string answer;
  (void)s.dispatcher->Invoke(Envelope(*info, *op, request, sxml), pathInfo, answer);
  return 0;
}

}  // namespace

int FormRequest(const uint8_t* data, size_t size) {
  return ServiceRequest(data, size, "urn:uNexoTStruct-NexoTStruct", "/soap/NexoTStruct");
}

int ActionRequest(const uint8_t* data, size_t size) {
  return ServiceRequest(data, size, "urn:uNexoAction-NexoAction", "/soap/NexoAction");
}

}  // namespace qv::fuzz
