// Per-call overhead of the SOAP layer in-process: reading the envelope,
// creating the instance, invoking and writing the answer envelope.
#include <benchmark/benchmark.h>

#include "platform/soap/SoapDispatcher.h"

namespace {

class Echo : public qv::soap::Invokable {
 public:
  virtual std::string Call(const std::string& xml, const std::string& sxml) = 0;
};

class EchoImpl : public Echo {
 public:
  std::string Call(const std::string& xml, const std::string&) override { return xml; }
};

std::string Envelope(size_t payload) {
  std::string xml = "&lt;root sessionid=&quot;abc&quot; qvpapp=&quot;demo&quot;&gt;";
  while (xml.size() < payload) xml += "&lt;row a=&quot;1&quot;&gt;text &amp; more&lt;/row&gt;";
  xml += "&lt;/root&gt;";
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
         "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
         "<soap:Body><q1:Call xmlns:q1=\"urn:uEcho-Echo\"><xml xsi:type=\"xsd:string\">" +
         xml + "</xml><sxml xsi:type=\"xsd:string\"></sxml></q1:Call></soap:Body></soap:Envelope>";
}

void BM_SoapCall(benchmark::State& state) {
  qv::soap::InvokeRegistry registry;
  registry.RegisterInterface(
      qv::soap::InterfaceDefinition<Echo>("Echo", "uEcho").Operation("Call", {"xml", "sxml"}, &Echo::Call));
  registry.RegisterInvokableClass<Echo, EchoImpl>();
  qv::soap::SoapDispatcher dispatcher(registry);
  const std::string envelope = Envelope(static_cast<size_t>(state.range(0)));
  qv::web::WebRequest request{.method = "POST", .pathInfo = "/soap/Echo", .content = envelope};
  for (auto _ : state) {
    qv::web::WebResponse response;
    dispatcher.DispatchRequest(request, response);
    benchmark::DoNotOptimize(response.content.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * envelope.size()));
}
BENCHMARK(BM_SoapCall)->Arg(200)->Arg(4096)->Arg(65536);

}  // namespace
