// Framing a request the host reads: the head of a SOAP call as curl and as
// a load tool send it, with its body, read in one pass that also fills the
// head's fields for the web library.
#include <benchmark/benchmark.h>

#include <string>

#include "apps/qvhost/RequestFraming.h"

namespace {

const std::string kBody(720, 'x');

std::string CurlHead() {
  return "POST /NexoTStruct/soap/NexoTStruct HTTP/1.1\r\nHost: 127.0.0.1:33401\r\nUser-Agent: curl/7.88.1\r\n"
         "Accept: */*\r\nContent-Type: text/xml; charset=utf-8\r\n"
         "SOAPAction: \"urn:uNexoTStruct-NexoTStruct#DoFormLoad\"\r\nContent-Length: 720\r\n\r\n" + kBody;
}

std::string LoadToolHead() {
  return "POST /NexoTStruct/soap/NexoTStruct HTTP/1.1\r\nHost: 127.0.0.1:33401\r\nContent-Length: 720\r\n"
         "Content-Type: text/xml; charset=utf-8\r\nSOAPAction: \"urn:uNexoTStruct-NexoTStruct#DoFormLoad\"\r\n\r\n" +
         kBody;
}

void Frame(benchmark::State& state, const std::string& bytes) {
  qv::host::RequestHead head;
  for (auto _ : state) {
    const qv::host::RequestFrame frame = qv::host::FrameRequest(bytes, 1 << 20, &head);
    benchmark::DoNotOptimize(frame.length);
    if (!head.plain) state.SkipWithError("the head did not read as plain");
  }
}

void BM_FrameRequestCurl(benchmark::State& state) { Frame(state, CurlHead()); }
void BM_FrameRequestLoadTool(benchmark::State& state) { Frame(state, LoadToolHead()); }

BENCHMARK(BM_FrameRequestCurl);
BENCHMARK(BM_FrameRequestLoadTool);

}  // namespace
