// The form and action services' request reading as a worker meets it: the
// bytes are a SOAP envelope, answered by the SOAP dispatcher through the
// operation it names (envelope, request XML, structure XML, required
// attributes, session check and the operation's work), against a scratch
// project on the PostgreSQL test server. "$KEY$" in the input stands for the
// current key of the fixed session fs1 (user admin), which no stored input
// could carry, so that mutations reach past the session check.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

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

int ServiceRequest(const uint8_t* data, size_t size, const char* pathInfo) {
  Services& s = TheServices();
  std::string envelope(reinterpret_cast<const char*>(data), size);
  if (s.project) {
    // A key is accepted for minutes: renew it well within that.
    const auto now = std::chrono::steady_clock::now();
    if (s.key.empty() || now - s.keyMade > std::chrono::minutes(5)) {
      const std::string session = s.project->Session();
      const size_t from = session.find("appsessionkey=\"") + 15;
      s.key = session.substr(from, session.find('"', from) - from);
      s.keyMade = now;
    }
    for (size_t at = envelope.find("$KEY$"); at != std::string::npos; at = envelope.find("$KEY$", at + s.key.size()))
      envelope.replace(at, 5, s.key);
  }
  std::string answer;
  (void)s.dispatcher->Invoke(envelope, pathInfo, answer);
  return 0;
}

}  // namespace

int FormRequest(const uint8_t* data, size_t size) { return ServiceRequest(data, size, "/soap/NexoTStruct"); }

int ActionRequest(const uint8_t* data, size_t size) { return ServiceRequest(data, size, "/soap/NexoAction"); }

}  // namespace qv::fuzz
