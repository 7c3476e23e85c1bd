// Framing a request the host reads: the head of a SOAP call as curl and as
// a load tool send it, with its body, read in one pass that also fills the
// head's fields for the web library.
#include <benchmark/benchmark.h>

#include <array>
#include <charconv>
#include <optional>
#include <string>

#include "apps/qvhost/RequestFraming.h"
#include "base/uStrUtils.h"

// Anchor: the framing as it was, each field's name found, checked and
// compared with every framing name apart, its value read a byte at a time
// and the request line read twice.
namespace anchor {

using qv::SameText;
using qv::TrimView;
using qv::host::RequestFrame;
using qv::host::RequestHead;
using qv::host::RequestField;

namespace {

using State = RequestFrame::State;

// The end of the line that starts at `at` (past its "\n"), or npos.
size_t LineEnd(std::string_view bytes, size_t at) {
  const size_t lf = bytes.find('\n', at);
  return lf == std::string_view::npos ? lf : lf + 1;
}

std::string_view LineText(std::string_view bytes, size_t at, size_t end) {
  std::string_view line = bytes.substr(at, end - at);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// A chunked body starting at `at`: the frame's state and, when complete,
// where it ends.
State ChunkedEnd(std::string_view bytes, size_t at, size_t maxBodyBytes, size_t& end) {
  size_t body = 0;
  constexpr size_t kLongestSizeLine = 1024;
  constexpr size_t kMostSizeDigits = 8;  // as many as the request thread's reader takes
  for (;;) {
    const size_t lineEnd = LineEnd(bytes, at);
    if (lineEnd == std::string_view::npos) return bytes.size() - at > kLongestSizeLine ? State::Refuse : State::NeedMore;
    std::string_view line = TrimView(LineText(bytes, at, lineEnd));
    line = TrimView(line.substr(0, line.find(';')));  // chunk extensions
    unsigned long long size = 0;
    const auto [stop, error] = std::from_chars(line.data(), line.data() + line.size(), size, 16);
    if (line.empty() || line.size() > kMostSizeDigits || error != std::errc() || stop != line.data() + line.size())
      return State::Refuse;
    at = lineEnd;
    if (size == 0) {
      // Trailer fields up to a blank line.
      for (;;) {
        const size_t trailerEnd = LineEnd(bytes, at);
        if (trailerEnd == std::string_view::npos) return State::NeedMore;
        const bool blank = LineText(bytes, at, trailerEnd).empty();
        at = trailerEnd;
        if (blank) {
          end = at;
          return State::Complete;
        }
      }
    }
    if (size > maxBodyBytes - body) return State::HandOver;
    body += size;
    if (bytes.size() - at < size) return State::NeedMore;
    at += size;
    // The chunk's data ends where its size says: a size that lies is refused.
    const size_t dataEnd = LineEnd(bytes, at);
    if (dataEnd == std::string_view::npos) return bytes.size() - at > 2 ? State::Refuse : State::NeedMore;
    if (!LineText(bytes, at, dataEnd).empty()) return State::Refuse;
    at = dataEnd;
  }
}

// The bytes a token may hold: visible ASCII but the separators. A table,
// because every field name of every request is checked byte by byte.
constexpr std::array<bool, 256> kTokenByte = [] {
  std::array<bool, 256> token{};
  for (int c = '!'; c < 0x7F; ++c) token[c] = true;
  for (const char c : std::string_view("\"(),/:;<=>?@[\\]{}")) token[static_cast<unsigned char>(c)] = false;
  return token;
}();

// A field name is a token: no blank before its colon, none inside.
bool IsFieldName(std::string_view name) {
  if (name.empty()) return false;
  for (const unsigned char c : name)
    if (!kTokenByte[c]) return false;
  return true;
}

// A Content-Length value: digits only, no sign, no separators.
std::optional<unsigned long long> LengthValue(std::string_view value) {
  unsigned long long length = 0;
  if (value.empty() || value.front() < '0' || value.front() > '9') return std::nullopt;
  const auto [stop, error] = std::from_chars(value.data(), value.data() + value.size(), length);
  if (error != std::errc() || stop != value.data() + value.size()) return std::nullopt;
  return length;
}

// The target of "METHOD SP target SP version": the second of its words.
std::string_view RequestLineTarget(std::string_view line) {
  const size_t from = line.find(' ');
  if (from == std::string_view::npos) return {};
  line.remove_prefix(from);
  line = TrimView(line);
  return line.substr(0, line.find(' '));
}

// The web library's limits on a request line and its fields, each kept
// short of by one, so that a head near one is left to the library's reader.
constexpr size_t kLongestMethod = 31, kLongestTarget = 16383, kLongestName = 255, kLongestValue = 8000;

// Fills the request line of `head` when `line` reads "METHOD SP target SP
// HTTP/1.x", each word as the library takes it; false otherwise.
bool ReadRequestLine(std::string_view line, RequestHead& head) {
  const size_t first = line.find(' ');
  if (first == std::string_view::npos || first > kLongestMethod) return false;
  const size_t second = line.find(' ', first + 1);
  if (second == std::string_view::npos || second - first - 1 > kLongestTarget) return false;
  head.method = line.substr(0, first);
  head.target = line.substr(first + 1, second - first - 1);
  head.version = line.substr(second + 1);
  if (!IsFieldName(head.method) || head.target.empty() || (head.version != "HTTP/1.1" && head.version != "HTTP/1.0"))
    return false;
  for (const unsigned char c : head.target)
    if (c <= ' ' || c >= 0x7F) return false;
  return true;
}

// Whether a field's value (as it stands after its colon) reads the same to
// the library: no control byte, no encoded word it would decode, within its limit.
bool IsPlainValue(std::string_view raw) {
  if (raw.size() > kLongestValue) return false;
  unsigned char before = 0;
  for (const unsigned char c : raw) {
    if ((c < ' ' && c != '\t') || c == 0x7F || (c == '?' && before == '=')) return false;
    before = c;
  }
  return true;
}

}  // namespace

RequestFrame AnchorFrameRequest(std::string_view bytes, size_t maxBodyBytes, RequestHead* head) {
  RequestFrame frame;
  size_t start = 0;
  while (start < bytes.size() && (bytes[start] == '\r' || bytes[start] == '\n' || bytes[start] == ' ' || bytes[start] == '\t'))
    ++start;
  // The head ends at its first blank line.
  size_t at = LineEnd(bytes, start);
  std::optional<size_t> headEnd;
  bool unreadable = false;
  int encodings = 0;
  bool chunked = false;
  std::optional<unsigned long long> contentLength;
  bool plain = head != nullptr;
  bool connectionSeen = false;
  if (head) {
    head->fields.clear();
    head->plain = false;
  }
  while (at != std::string_view::npos) {
    const size_t end = LineEnd(bytes, at);
    if (end == std::string_view::npos) break;
    const std::string_view line = LineText(bytes, at, end);
    at = end;
    if (line.empty()) {
      headEnd = end;
      break;
    }
    const size_t colon = line.find(':');
    // A folded line continues the field before it, which a reader that does
    // not fold would take as it stands.
    if (colon == std::string_view::npos || line.front() == ' ' || line.front() == '\t' ||
        !IsFieldName(line.substr(0, colon))) {
      unreadable = true;
      continue;
    }
    const std::string_view name = line.substr(0, colon), value = TrimView(line.substr(colon + 1));
    if (plain) {
      if (head->fields.size() >= RequestHead::kMostFields || name.size() > kLongestName ||
          !IsPlainValue(line.substr(colon + 1)) || SameText(name, "Expect") || SameText(name, "Transfer-Encoding")) {
        plain = false;
      } else {
        head->fields.push_back({name, value});
        if (!connectionSeen && SameText(name, "Connection")) {
          connectionSeen = true;
          head->keepAlive = !SameText(value, "close");
        }
      }
    }
    if (SameText(name, "Transfer-Encoding")) {
      ++encodings;
      chunked = SameText(value, "chunked");
    } else if (SameText(name, "Content-Length")) {
      const std::optional<unsigned long long> length = LengthValue(value);
      if (!length || (contentLength && *contentLength != *length)) unreadable = true;
      contentLength = length;
    } else if (SameText(name, "Expect")) {
      frame.expectsContinue = SameText(value, "100-continue");
    }
  }
  if (!headEnd) return frame;
  frame.headLength = *headEnd;
  const std::string_view requestLine = LineText(bytes, start, LineEnd(bytes, start));
  frame.target = RequestLineTarget(requestLine);
  if (plain && ReadRequestLine(requestLine, *head)) {
    head->plain = true;
    if (!connectionSeen) head->keepAlive = head->version == "HTTP/1.1";
  }
  // One coding, chunked, and no length beside it: any other way a reader
  // may find another end of the body than the host's.
  if (unreadable || encodings > 1 || (encodings == 1 && (!chunked || contentLength))) {
    frame.state = State::Refuse;
    return frame;
  }
  if (chunked) {
    size_t end = 0;
    frame.state = ChunkedEnd(bytes, *headEnd, maxBodyBytes, end);
    if (frame.state == State::Complete) frame.length = end;
    return frame;
  }
  if (contentLength && *contentLength > maxBodyBytes) {
    frame.state = State::HandOver;
    return frame;
  }
  const size_t body = contentLength ? static_cast<size_t>(*contentLength) : 0;
  if (bytes.size() - *headEnd >= body) {
    frame.state = State::Complete;
    frame.length = *headEnd + body;
  }
  return frame;
}

}  // namespace anchor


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

void AnchorFrame(benchmark::State& state, const std::string& bytes) {
  qv::host::RequestHead head, now;
  const qv::host::RequestFrame expected = qv::host::FrameRequest(bytes, 1 << 20, &now);
  const qv::host::RequestFrame framed = anchor::AnchorFrameRequest(bytes, 1 << 20, &head);
  if (framed.length != expected.length || framed.target != expected.target || head.fields.size() != now.fields.size())
    state.SkipWithError("the anchor frames another request");
  for (auto _ : state) {
    const qv::host::RequestFrame frame = anchor::AnchorFrameRequest(bytes, 1 << 20, &head);
    benchmark::DoNotOptimize(frame.length);
    if (!head.plain) state.SkipWithError("the head did not read as plain");
  }
}

void BM_FrameRequestCurl_Anchor(benchmark::State& state) { AnchorFrame(state, CurlHead()); }
void BM_FrameRequestLoadTool_Anchor(benchmark::State& state) { AnchorFrame(state, LoadToolHead()); }

BENCHMARK(BM_FrameRequestCurl_Anchor);
BENCHMARK(BM_FrameRequestLoadTool_Anchor);

}  // namespace
