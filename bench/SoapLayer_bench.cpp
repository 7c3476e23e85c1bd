// Per-call overhead of the SOAP layer in-process: reading the envelope,
// creating the instance, invoking and writing the answer envelope.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <pugixml.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/uXmlEscape.h"
#include "base/uXmlRead.h"
#include "platform/soap/SoapDispatcher.h"
#include "platform/soap/SoapEnvelope.h"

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

// The echo interface registered, and its dispatcher.
struct EchoService {
  EchoService() {
    registry.RegisterInterface(
        qv::soap::InterfaceDefinition<Echo>("Echo", "uEcho").Operation("Call", {"xml", "sxml"}, &Echo::Call));
    registry.RegisterInvokableClass<Echo, EchoImpl>();
  }
  qv::soap::InvokeRegistry registry;
  qv::soap::SoapDispatcher dispatcher{registry};
};

void BM_SoapCall(benchmark::State& state) {
  EchoService service;
  qv::soap::SoapDispatcher& dispatcher = service.dispatcher;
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

// As the application serves a call now: through its module's request and
// response, filled over the room the last call left; BM_SoapCall (a new
// request and response for each call) is its anchor.
void BM_SoapCall_KeptRequest(benchmark::State& state) {
  EchoService service;
  qv::soap::SoapDispatcher& dispatcher = service.dispatcher;
  const std::string envelope = Envelope(static_cast<size_t>(state.range(0)));
  qv::web::WebRequest request;
  qv::web::WebResponse response;
  for (auto _ : state) {
    request.method = "POST";
    request.pathInfo = "/soap/Echo";
    request.content = envelope;
    response.Clear();
    dispatcher.DispatchRequest(request, response);
    benchmark::DoNotOptimize(response.content.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * envelope.size()));
}
BENCHMARK(BM_SoapCall_KeptRequest)->Arg(200)->Arg(4096)->Arg(65536);

// Reading the call alone: in one pass over the text, beside the anchor that
// reads it through the envelope's document, as every call did before.
void BM_ReadSoapCall(benchmark::State& state) {
  const std::string envelope = Envelope(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(qv::soap::ReadSoapCall(envelope));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * envelope.size()));
}
BENCHMARK(BM_ReadSoapCall)->Arg(200)->Arg(4096)->Arg(65536);

void BM_ReadSoapCall_DocumentAnchor(benchmark::State& state) {
  const std::string envelope = Envelope(static_cast<size_t>(state.range(0)));
  const qv::XmlLimits limits = qv::RequestXmlLimits();
  for (auto _ : state) benchmark::DoNotOptimize(qv::soap::ReadSoapCallByDocument(envelope, limits));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * envelope.size()));
}
BENCHMARK(BM_ReadSoapCall_DocumentAnchor)->Arg(200)->Arg(4096)->Arg(65536);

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

// Anchor: the escaping before its writers sized their text first, sixteen
// bytes at a time, every marked byte looked up in both passes, and an answer
// reserved for its text unescaped, so that escaping it grew the answer.
#if defined(__SSE2__)
unsigned AnchorSpecialBytes(const char* p) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1f)), bytes);
  const __m128i marks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('&')),
                                                  _mm_cmpeq_epi8(bytes, _mm_set1_epi8('<'))),
                                     _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('>')),
                                                  _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'))));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(control, marks)));
}
#endif

// kQuotesOnly: as the escaper was before it wrote in one pass, a block
// whose marks are all quotes sized and written without a look-up.
template <bool kQuotesOnly = false>
void BlockEscaped(std::string& out, std::string_view text) {
  constexpr size_t kBlock = 16;
  const char* in = text.data();
  const size_t n = text.size();
  size_t p = 0;
  size_t length = n;
  auto extraOf = [](char c) { return static_cast<size_t>(kEntity[static_cast<unsigned char>(c)].size) - 1; };
  const TEntity& quote = kEntity[static_cast<unsigned char>('"')];
#if defined(__SSE2__)
  auto quoteBytes = [&](size_t at) {
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at)), _mm_set1_epi8('"'))));
  };
  for (; p + kBlock <= n; p += kBlock) {
    unsigned m = AnchorSpecialBytes(in + p);
    if (kQuotesOnly && m && m == quoteBytes(p)) {
      length += (quote.size - 1) * static_cast<size_t>(__builtin_popcount(m));
      continue;
    }
    for (; m; m &= m - 1) length += extraOf(in[p + static_cast<size_t>(__builtin_ctz(m))]);
  }
#endif
  for (; p < n; ++p) length += extraOf(in[p]);
  const size_t at = out.size();
  out.resize(at + length + kBlock);
  char* write = out.data() + at;
  p = 0;
#if defined(__SSE2__)
  for (; p + kBlock <= n; p += kBlock) {
    unsigned m = AnchorSpecialBytes(in + p);
    if (!m) {
      std::memcpy(write, in + p, kBlock);
      write += kBlock;
      continue;
    }
    char block[2 * kBlock] = {};
    std::memcpy(block, in + p, kBlock);
    size_t from = 0;
    const bool quotesOnly = kQuotesOnly && m == quoteBytes(p);
    for (; m; m &= m - 1) {
      const size_t i = static_cast<size_t>(__builtin_ctz(m));
      std::memcpy(write, block + from, kBlock);
      write += i - from;
      const TEntity& e = quotesOnly ? quote : kEntity[static_cast<unsigned char>(block[i])];
      std::memcpy(write, e.text, sizeof e.text);
      write += e.size;
      from = i + 1;
    }
    std::memcpy(write, block + from, kBlock);
    write += kBlock - from;
  }
#endif
  for (; p < n; ++p) {
    const TEntity& e = kEntity[static_cast<unsigned char>(in[p])];
    std::memcpy(write, e.text, sizeof e.text);
    write += e.size;
  }
  out.resize(at + length);
}

void BM_AnswerXmlEscaped_BlockAnchor(benchmark::State& state) {
  const std::string json = AnswerJson(static_cast<size_t>(state.range(0)));
  std::string check, now;
  BlockEscaped(check, json);
  qv::AppendXmlEscaped(now, json);
  if (check != now) state.SkipWithError("the anchor writes another text");
  for (auto _ : state) {
    std::string out;
    BlockEscaped(out, json);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * json.size()));
}
BENCHMARK(BM_AnswerXmlEscaped_BlockAnchor)->Arg(2000)->Arg(65536);

// Into the room the call before left, as the host writes its answers;
// beside the escaping as it was before it wrote in one pass: sized first,
// then written.
void BM_AnswerXmlEscaped_Kept(benchmark::State& state) {
  const std::string json = AnswerJson(static_cast<size_t>(state.range(0)));
  std::string out;
  for (auto _ : state) {
    out.clear();
    qv::AppendXmlEscaped(out, json);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * json.size()));
}
BENCHMARK(BM_AnswerXmlEscaped_Kept)->Arg(800)->Arg(2000)->Arg(65536);

void BM_AnswerXmlEscaped_Kept_TwoPassAnchor(benchmark::State& state) {
  const std::string json = AnswerJson(static_cast<size_t>(state.range(0)));
  std::string out, now;
  BlockEscaped<true>(out, json);
  qv::AppendXmlEscaped(now, json);
  if (out != now) state.SkipWithError("the anchor writes another text");
  for (auto _ : state) {
    out.clear();
    BlockEscaped<true>(out, json);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * json.size()));
}
BENCHMARK(BM_AnswerXmlEscaped_Kept_TwoPassAnchor)->Arg(800)->Arg(2000)->Arg(65536);

constexpr std::string_view kAnswerOpen =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">";

std::string GrowingSoapResponse(std::string_view nameSpace, std::string_view operation, std::string_view result) {
  std::string out;
  out.reserve(kAnswerOpen.size() + result.size() + 2 * operation.size() + nameSpace.size() + 220);
  out += kAnswerOpen;
  out += "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><NS1:";
  out += operation;
  out += "Response xmlns:NS1=\"";
  BlockEscaped(out, nameSpace);
  out += "\"><return xsi:type=\"xsd:string\">";
  BlockEscaped(out, result);
  out += "</return></NS1:";
  out += operation;
  out += "Response>";
  out += "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
  return out;
}

// The answer envelope of a form call, its JSON about `size` bytes.
void BM_WriteSoapResponse(benchmark::State& state) {
  const std::string json = AnswerJson(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::string out = qv::soap::WriteSoapResponse("urn:uNexoTStruct-NexoTStruct", "DoFormLoad", json);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_WriteSoapResponse)->Arg(800)->Arg(2000)->Arg(65536);

void BM_WriteSoapResponse_GrowingAnchor(benchmark::State& state) {
  const std::string json = AnswerJson(static_cast<size_t>(state.range(0)));
  if (GrowingSoapResponse("urn:uNexoTStruct-NexoTStruct", "DoFormLoad", json) !=
      qv::soap::WriteSoapResponse("urn:uNexoTStruct-NexoTStruct", "DoFormLoad", json))
    state.SkipWithError("the anchor writes another answer");
  for (auto _ : state) {
    std::string out = GrowingSoapResponse("urn:uNexoTStruct-NexoTStruct", "DoFormLoad", json);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_WriteSoapResponse_GrowingAnchor)->Arg(800)->Arg(2000)->Arg(65536);

// As the host writes it: over the answer the call before left.
void BM_WriteSoapResponse_Kept(benchmark::State& state) {
  const std::string json = AnswerJson(static_cast<size_t>(state.range(0)));
  std::string out;
  for (auto _ : state) {
    qv::soap::WriteSoapResponse(out, "urn:uNexoTStruct-NexoTStruct", "DoFormLoad", json);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_WriteSoapResponse_Kept)->Arg(800)->Arg(2000)->Arg(65536);

// Anchor: the answer sized whole first, each escaped part sized and then
// written, as before the escaper wrote in one pass.
void SizedSoapResponse(std::string& out, std::string_view nameSpace, std::string_view operation,
                       std::string_view result) {
  constexpr std::string_view kBodyOpen =
      "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><NS1:";
  constexpr std::string_view kClose = "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
  out.clear();
  out.reserve(kAnswerOpen.size() + kBodyOpen.size() + 2 * operation.size() + qv::XmlEscapedSize(nameSpace) +
              qv::XmlEscapedSize(result) + 80 + kClose.size());
  out += kAnswerOpen;
  out += kBodyOpen;
  out += operation;
  out += "Response xmlns:NS1=\"";
  BlockEscaped<true>(out, nameSpace);
  out += "\"><return xsi:type=\"xsd:string\">";
  BlockEscaped<true>(out, result);
  out += "</return></NS1:";
  out += operation;
  out += "Response>";
  out += kClose;
}

void BM_WriteSoapResponse_Kept_SizedAnchor(benchmark::State& state) {
  const std::string json = AnswerJson(static_cast<size_t>(state.range(0)));
  std::string out;
  SizedSoapResponse(out, "urn:uNexoTStruct-NexoTStruct", "DoFormLoad", json);
  if (out != qv::soap::WriteSoapResponse("urn:uNexoTStruct-NexoTStruct", "DoFormLoad", json))
    state.SkipWithError("the anchor writes another answer");
  for (auto _ : state) {
    SizedSoapResponse(out, "urn:uNexoTStruct-NexoTStruct", "DoFormLoad", json);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_WriteSoapResponse_Kept_SizedAnchor)->Arg(800)->Arg(2000)->Arg(65536);

// The save request of the form service's load script, as the client sends it.
const std::string kSaveRequest =
    "<root axpapp=\"demo\" sessionid=\"fs1\" trace=\"\" appsessionkey=\"MzpmczE1OmFkbWluMjI6aGxYVTJvZmVFdzBBeGZGVU9vdGlLdw"
    ".20270101035347.sSx8pqU0ZvGci4kY.3AIykhs1Ttdi_iNk8DIZdSZm1ue5qALZ_zcw-gd_8II\" username=\"admin\" "
    "transid=\"fdord\" recordid=\"0\"><data transid=\"fdord\"><qvp_recid1>0</qvp_recid1><docno>L-1</docno>"
    "<customer id=\"1\">Alpha Stores</customer><custcity>Pune</custcity><amount>12.5</amount>"
    "<docdate>05/03/2024</docdate><status>Open</status><remarks>load</remarks><qvp_recid2>0</qvp_recid2>"
    "<item rowno=\"1\">bolt</item><qty rowno=\"1\">2</qty><qvp_recid2>0</qvp_recid2><item rowno=\"2\">nut</item>"
    "<qty rowno=\"2\">5</qty></data></root>";

void BM_ReadRequestXml(benchmark::State& state) {
  const std::string text = state.range(0) ? kSaveRequest : Envelope(600);
  const qv::XmlLimits limits{.maxBytes = 1u << 24, .maxDepth = 256};
  for (auto _ : state) {
    pugi::xml_document doc;
    std::string error;
    benchmark::DoNotOptimize(qv::LoadXmlWithin(doc, text, limits, error));
  }
}
BENCHMARK(BM_ReadRequestXml)->Arg(0)->Arg(1);

// Anchor: the read's depth checks as they were, the markup scanned a byte at
// a time and the tree walked through the node accessors, beside the same
// parse and look for references.
// The deepest element nesting below `root`, counted without recursion;
// stops once past `limit`.
int AnchorDepth(const pugi::xml_node& root, int limit) {
  int depth = 0, deepest = 0;
  pugi::xml_node n = root.first_child();
  while (n && deepest <= limit) {
    if (n.type() == pugi::node_element) deepest = std::max(deepest, depth + 1);
    if (n.first_child()) {
      n = n.first_child();
      ++depth;
      continue;
    }
    while (n && !n.next_sibling() && n != root) {
      n = n.parent();
      --depth;
    }
    if (!n || n == root) break;
    n = n.next_sibling();
  }
  return deepest;
}

// Whether the elements of `text` nest deeper than `limit`, read from the
// markup alone so that a text that deep is refused before its tree exists
// (pugixml frees a removed node's children recursively). Comments, CDATA,
// processing instructions, the document type and quoted attribute values
// are passed over; a text this scan misreads is left to the parser and the
// tree's own check.
bool AnchorMarkupDeeperThan(std::string_view text, int limit) {
  int depth = 0;
  size_t at = 0;
  const size_t n = text.size();
  auto skipPast = [&](std::string_view end) {
    const size_t found = text.find(end, at);
    at = found == std::string_view::npos ? n : found + end.size();
  };
  while ((at = text.find('<', at)) != std::string_view::npos) {
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("<!--")) {
      at += 4;
      skipPast("-->");
    } else if (rest.starts_with("<![CDATA[")) {
      at += 9;
      skipPast("]]>");
    } else if (rest.starts_with("<?")) {
      at += 2;
      skipPast("?>");
    } else if (rest.starts_with("<!")) {
      // A document type, with its internal subset in brackets.
      int brackets = 0;
      for (++at; at < n; ++at) {
        if (text[at] == '[') ++brackets;
        else if (text[at] == ']') --brackets;
        else if (text[at] == '>' && brackets <= 0) break;
      }
      ++at;
    } else if (rest.starts_with("</")) {
      --depth;
      at += 2;
      skipPast(">");
    } else {
      char quote = 0;
      bool selfClosing = false;
      for (++at; at < n; ++at) {
        const char c = text[at];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          selfClosing = text[at - 1] == '/';
          break;
        }
      }
      ++at;
      if (!selfClosing && ++depth > limit) return true;
    }
  }
  return false;
}

void BM_ReadRequestXml_ByteScanAnchor(benchmark::State& state) {
  const std::string text = state.range(0) ? kSaveRequest : Envelope(600);
  const int limit = 256;
  for (auto _ : state) {
    pugi::xml_document doc;
    std::string error;
    const std::string tooDeep = "The XML text is nested deeper than " + std::to_string(limit) + " levels";
    if (AnchorMarkupDeeperThan(text, limit)) error = tooDeep;
    doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
    if (AnchorDepth(doc, limit) > limit) error = tooDeep;
    benchmark::DoNotOptimize(text.find("&#"));
    benchmark::DoNotOptimize(error.data());
  }
}
BENCHMARK(BM_ReadRequestXml_ByteScanAnchor)->Arg(0)->Arg(1);

}  // namespace
