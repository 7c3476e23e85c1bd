// Per-call overhead of the SOAP layer in-process: reading the envelope,
// creating the instance, invoking and writing the answer envelope.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>

#include "base/uXmlEscape.h"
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

// A form answer's JSON as the envelope carries it, about `size` bytes.
std::string AnswerJson(size_t size) {
  std::string json = "{\"data\":[";
  for (int i = 0; json.size() < size; ++i)
    json += "{\"n\":\"field" + std::to_string(i) + "\",\"v\":\"Alpha ^^dqStores^^dq\",\"r\":\"0\",\"t\":\"s\"},";
  return json + "]}";
}

void BM_AnswerXmlEscaped(benchmark::State& state) {
  const std::string json = AnswerJson(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::string out;
    qv::AppendXmlEscaped(out, json);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * json.size()));
}
BENCHMARK(BM_AnswerXmlEscaped)->Arg(2000)->Arg(65536);

// Anchor: the escaping as it was, every byte looked up and its padded entity
// copied, in both passes.
struct TEntity {
  char text[8];
  unsigned char size;
};
constexpr std::array<TEntity, 256> kEntity = [] {
  std::array<TEntity, 256> entity{};
  for (unsigned c = 0; c < 256; ++c) entity[c] = {{static_cast<char>(c)}, 1};
  entity[static_cast<unsigned char>('&')] = {"&amp;", 5};
  entity[static_cast<unsigned char>('<')] = {"&lt;", 4};
  entity[static_cast<unsigned char>('>')] = {"&gt;", 4};
  entity[static_cast<unsigned char>('"')] = {"&quot;", 6};
  entity[static_cast<unsigned char>('\r')] = {"&#13;", 5};
  for (unsigned c = 0; c < 0x20; ++c)
    if (c != '\t' && c != '\n' && c != '\r') entity[c] = {{}, 0};
  return entity;
}();

void ByteTableEscaped(std::string& out, std::string_view text) {
  size_t length = 0;
  for (unsigned char c : text) length += kEntity[c].size;
  const size_t at = out.size();
  out.resize(at + length + sizeof(TEntity::text));
  char* write = out.data() + at;
  for (unsigned char c : text) {
    const TEntity& e = kEntity[c];
    std::memcpy(write, e.text, sizeof e.text);
    write += e.size;
  }
  out.resize(at + length);
}

void BM_AnswerXmlEscaped_ByteTableAnchor(benchmark::State& state) {
  const std::string json = AnswerJson(static_cast<size_t>(state.range(0)));
  std::string check, now;
  ByteTableEscaped(check, json);
  qv::AppendXmlEscaped(now, json);
  if (check != now) state.SkipWithError("the anchor writes another text");
  for (auto _ : state) {
    std::string out;
    ByteTableEscaped(out, json);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * json.size()));
}
BENCHMARK(BM_AnswerXmlEscaped_ByteTableAnchor)->Arg(2000)->Arg(65536);

}  // namespace
