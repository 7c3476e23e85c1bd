#include "apps/qvhost/RequestFraming.h"

#include <array>
#include <charconv>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/uStrUtils.h"

namespace qv::host {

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

// The colon after a field's name at the start of `line`, its name checked on
// the way: npos when the line has no colon or a byte before it that no
// token holds (a blank, say), or nothing before it.
size_t NameColon(std::string_view line) {
  size_t at = 0;
  while (at < line.size() && kTokenByte[static_cast<unsigned char>(line[at])]) ++at;
  return at > 0 && at < line.size() && line[at] == ':' ? at : std::string_view::npos;
}

// The fields that frame a request or that the library handles itself, told
// apart by their length first, so that a field is compared with one name at most.
enum class FramingField { Other, Expect, Connection, ContentLength, TransferEncoding };

FramingField FramingFieldOf(std::string_view name) {
  switch (name.size()) {
    case 6: return SameText(name, "Expect") ? FramingField::Expect : FramingField::Other;
    case 10: return SameText(name, "Connection") ? FramingField::Connection : FramingField::Other;
    case 14: return SameText(name, "Content-Length") ? FramingField::ContentLength : FramingField::Other;
    case 17: return SameText(name, "Transfer-Encoding") ? FramingField::TransferEncoding : FramingField::Other;
    default: return FramingField::Other;
  }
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
  size_t at = 0;
  unsigned char before = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time: a control or DEL, or a '?' after a '='.
  unsigned equalsBefore = 0;  // the last block ended in '='
  for (; at + 16 <= raw.size(); at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw.data() + at));
    const __m128i control = _mm_andnot_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t')),
                                             _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1f)), bytes));
    if (_mm_movemask_epi8(_mm_or_si128(control, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x7f))))) return false;
    const unsigned equals = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('='))));
    const unsigned question = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('?'))));
    if (((equals << 1) | equalsBefore) & question) return false;
    equalsBefore = equals >> 15;
  }
  if (at > 0) before = static_cast<unsigned char>(raw[at - 1]);
#endif
  for (; at < raw.size(); ++at) {
    const unsigned char c = static_cast<unsigned char>(raw[at]);
    if ((c < ' ' && c != '\t') || c == 0x7F || (c == '?' && before == '=')) return false;
    before = c;
  }
  return true;
}

}  // namespace

RequestFrame FrameRequest(std::string_view bytes, size_t maxBodyBytes, RequestHead* head) {
  RequestFrame frame;
  size_t start = 0;
  while (start < bytes.size() && (bytes[start] == '\r' || bytes[start] == '\n' || bytes[start] == ' ' || bytes[start] == '\t'))
    ++start;
  // The head ends at its first blank line.
  const size_t requestLineEnd = LineEnd(bytes, start);
  size_t at = requestLineEnd;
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
    // A folded line (one that starts with a blank) continues the field
    // before it, which a reader that does not fold would take as it stands.
    const size_t colon = NameColon(line);
    if (colon == std::string_view::npos) {
      unreadable = true;
      continue;
    }
    const std::string_view name = line.substr(0, colon), value = TrimView(line.substr(colon + 1));
    const FramingField field = FramingFieldOf(name);
    if (plain) {
      if (head->fields.size() >= RequestHead::kMostFields || name.size() > kLongestName ||
          !IsPlainValue(line.substr(colon + 1)) || field == FramingField::Expect ||
          field == FramingField::TransferEncoding) {
        plain = false;
      } else {
        head->fields.push_back({name, value});
        if (!connectionSeen && field == FramingField::Connection) {
          connectionSeen = true;
          head->keepAlive = !SameText(value, "close");
        }
      }
    }
    if (field == FramingField::TransferEncoding) {
      ++encodings;
      chunked = SameText(value, "chunked");
    } else if (field == FramingField::ContentLength) {
      const std::optional<unsigned long long> length = LengthValue(value);
      if (!length || (contentLength && *contentLength != *length)) unreadable = true;
      contentLength = length;
    } else if (field == FramingField::Expect) {
      frame.expectsContinue = SameText(value, "100-continue");
    }
  }
  if (!headEnd) return frame;
  frame.headLength = *headEnd;
  const std::string_view requestLine = LineText(bytes, start, requestLineEnd);
  if (plain && ReadRequestLine(requestLine, *head)) {
    head->plain = true;
    if (!connectionSeen) head->keepAlive = head->version == "HTTP/1.1";
    // A line read as plain holds its target between its first two blanks.
    frame.target = head->target;
  } else {
    frame.target = RequestLineTarget(requestLine);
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

}  // namespace qv::host
