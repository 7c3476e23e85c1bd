#include "platform/soap/PlainEnvelope.h"

#include <array>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/uStrUtils.h"
#include "base/uUtf8.h"
#include "base/uXmlRead.h"

namespace qv::soap {

namespace {

// Deeper envelopes are left to the document reader: a call is four levels.
constexpr int kPlainDepth = 16;

constexpr std::array<bool, 256> kNameStart = [] {
  std::array<bool, 256> table{};
  for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
  table['_'] = table[':'] = true;
  return table;
}();

constexpr std::array<bool, 256> kNameChar = [] {
  std::array<bool, 256> table = kNameStart;
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  table['-'] = table['.'] = true;
  return table;
}();

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

#if defined(__SSE2__)
// The bytes of sixteen in [low, low + count): a bit each.
unsigned InRange(__m128i bytes, char low, char count) {
  const __m128i from = _mm_sub_epi8(bytes, _mm_set1_epi8(low));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(from, _mm_set1_epi8(static_cast<char>(count - 1))), from)));
}
#endif

// Where the name characters from `at` on end in `text`: sixteen bytes at a
// time while that many remain, as a name is mostly longer than a few.
size_t NameEnd(std::string_view text, size_t at) {
#if defined(__SSE2__)
  for (; at + 16 <= text.size(); at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    // Letters of either case as lower case; '-' and '.' stand side by side.
    const unsigned names = InRange(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), 'a', 26) | InRange(bytes, '0', 10) |
                           InRange(bytes, '-', 2) |
                           static_cast<unsigned>(_mm_movemask_epi8(
                               _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('_')),
                                            _mm_cmpeq_epi8(bytes, _mm_set1_epi8(':')))));
    if (names != 0xFFFF) return at + static_cast<size_t>(__builtin_ctz(~names));
  }
#endif
  while (at < text.size() && kNameChar[static_cast<unsigned char>(text[at])]) ++at;
  return at;
}

std::string_view LocalName(std::string_view name) {
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The character reference at `in` ('&', before `end`): its character at
// `write` (when not null; never longer than the reference), both moved past.
// False for a name other than the five, or a number that is no Unicode
// character other than NUL: the parser keeps those as they are, or writes
// what the reader refuses.
bool Reference(const char*& in, const char* end, char*& write) {
  const std::string_view rest(in + 1, static_cast<size_t>(end - in - 1));
  auto named = [&](std::string_view name, char c) {
    // Its first letter was matched: the rest compared whole.
    if (rest.size() < name.size() || std::memcmp(rest.data() + 1, name.data() + 1, name.size() - 1) != 0) return false;
    if (write) *write++ = c;
    in += 1 + name.size();
    return true;
  };
  switch (rest.empty() ? '\0' : rest[0]) {
    case 'l': return named("lt;", '<');
    case 'g': return named("gt;", '>');
    case 'q': return named("quot;", '"');
    case 'a': return named("amp;", '&') || named("apos;", '\'');
    case '#': break;
    default: return false;
  }
  const bool hex = rest.size() > 1 && rest[1] == 'x';
  size_t i = hex ? 2 : 1;
  const size_t first = i;
  unsigned code = 0;
  for (; i < rest.size() && rest[i] != ';'; ++i) {
    const char c = rest[i];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (hex && (c | ' ') >= 'a' && (c | ' ') <= 'f') {
      digit = static_cast<unsigned>((c | ' ') - 'a' + 10);
    } else {
      return false;
    }
    code = code * (hex ? 16 : 10) + digit;
    if (code > 0x10FFFF) return false;
  }
  if (i == first || i == rest.size() || code == 0 || (code >= 0xD800 && code <= 0xDFFF)) return false;
  if (write) write = WriteUtf8(write, code);
  in += 1 + i + 1;
  return true;
}

#if defined(__SSE2__)
// The bytes of sixteen that the text's reading stops at: '&', CR and NUL.
unsigned Stops(__m128i bytes) {
  const __m128i found = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('&')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))),
      _mm_cmpeq_epi8(bytes, _mm_setzero_si128()));
  return static_cast<unsigned>(_mm_movemask_epi8(found));
}
#endif

// Element text `run` as the parser reads it (references resolved, line ends
// as LF), appended to `out` when given. False for a NUL or a reference the
// plain form does not take. What it reads is never longer than the run, so
// it is written in place in room the size of the run.
bool Text(std::string_view run, std::string* out) {
  const size_t start = out ? out->size() : 0;
  if (out) out->resize(start + run.size());
  char* write = out ? out->data() + start : nullptr;
  const char* in = run.data();
  const char* const end = in + run.size();
  for (;;) {
#if defined(__SSE2__)
    // Sixteen bytes at a time, each block written whole ahead of the place
    // it is read up to (room the run's size holds it), up to its first stop.
    if (end - in >= 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
      const unsigned stops = Stops(bytes);
      if (write) _mm_storeu_si128(reinterpret_cast<__m128i*>(write), bytes);
      const unsigned skip = stops ? static_cast<unsigned>(__builtin_ctz(stops)) : 16;
      in += skip;
      if (write) write += skip;
      if (!stops) continue;
    } else
#endif
    {
      while (in < end && *in != '&' && *in != '\r' && *in != '\0') {
        if (write) *write++ = *in;
        ++in;
      }
      if (in == end) break;
    }
    if (*in == '\0') return false;
    if (*in == '&') {
      if (!Reference(in, end, write)) return false;
    } else {
      if (write) *write++ = '\n';
      if (++in < end && *in == '\n') ++in;
    }
  }
  if (out) out->resize(static_cast<size_t>(write - out->data()));
  return true;
}

// What follows an attribute's name at `at`: "=" and its quoted value,
// blanks around the "="; `at` moves past the closing quote.
bool QuotedValue(std::string_view text, size_t& at, std::string_view& value) {
  while (at < text.size() && IsSpace(text[at])) ++at;
  if (at >= text.size() || text[at] != '=') return false;
  ++at;
  while (at < text.size() && IsSpace(text[at])) ++at;
  if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) return false;
  const size_t close = text.find(text[at], at + 1);
  if (close == std::string_view::npos) return false;
  value = text.substr(at + 1, close - at - 1);
  at = close + 1;
  return true;
}

// The bytes of an attribute value the plain form does not read as they
// are: control bytes (blanks other than spaces become spaces, NUL ends the
// text), '<' (left to the parser's own judgement) and '&', which starts a
// reference.
constexpr std::array<bool, 256> kValueStop = [] {
  std::array<bool, 256> table{};
  for (unsigned c = 0; c < 0x20; ++c) table[c] = true;
  table['<'] = table['&'] = true;
  return table;
}();

// Whether an attribute value reads as its bytes, its references resolved.
bool PlainValue(std::string_view value) {
  bool references = false;
  size_t at = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time: a value is mostly a namespace's name.
  for (; at + 16 <= value.size(); at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(value.data() + at));
    const __m128i refused = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes),
                                         _mm_cmpeq_epi8(bytes, _mm_set1_epi8('<')));
    if (_mm_movemask_epi8(refused)) return false;
    references = references || _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('&')));
  }
#endif
  for (; at < value.size(); ++at) {
    const char c = value[at];
    if (!kValueStop[static_cast<unsigned char>(c)]) continue;
    if (c != '&') return false;
    references = true;
  }
  return !references || Text(value, nullptr);
}

// One start tag's attributes, as they stand in the text (between its name
// and its end), already read whole.
struct TTag {
  std::string_view name;
  std::string_view attributes;
};

// The value of the attribute `name` among the attributes of a start tag
// that StartTag has read, if there.
bool AttributeValue(std::string_view attributes, std::string_view name, std::string_view& value) {
  size_t at = 0;
  const size_t n = attributes.size();
  for (;;) {
    while (at < n && IsSpace(attributes[at])) ++at;
    const size_t from = at;
    at = NameEnd(attributes, at);
    if (at == from) return false;
    const std::string_view found = attributes.substr(from, at - from);
    const size_t open = attributes.find_first_of("\"'", at);
    if (open == std::string_view::npos) return false;
    const size_t close = attributes.find(attributes[open], open + 1);
    if (close == std::string_view::npos) return false;
    if (found == name) {
      value = attributes.substr(open + 1, close - open - 1);
      return true;
    }
    at = close + 1;
  }
}

class TPlainReader {
 public:
  TPlainReader(std::string_view text, int maxDepth) : t_(text), maxDepth_(maxDepth) {}

  bool Read(SoapCall& call);

 private:
  bool Declaration();
  // A start tag at p_ ('<'): its name and attributes, and whether it closes itself.
  bool StartTag(TTag& tag, bool& empty);
  bool EndTag();
  bool Namespace(SoapCall& call) const;

  std::string_view t_;
  size_t p_ = 0;
  int maxDepth_;
  std::array<std::string_view, kPlainDepth> open_{};
  int depth_ = 0;
  TTag envelope_, body_, operation_;
};

bool TPlainReader::Declaration() {
  if (!t_.starts_with("<?xml") || t_.size() < 6 || !IsSpace(t_[5])) return true;
  const size_t end = t_.find("?>", 5);
  if (end == std::string_view::npos) return false;
  const std::string_view declaration = t_.substr(5, end - 5);
  if (declaration.find('\0') != std::string_view::npos) return false;
  // The parser reads another encoding from the declaration: only UTF-8 is plain.
  if (const size_t named = declaration.find("encoding"); named != std::string_view::npos) {
    if (declaration.find("encoding", named + 1) != std::string_view::npos) return false;
    size_t at = named + 8;
    std::string_view value;
    if (!QuotedValue(declaration, at, value) || !SameText(value, "utf-8")) return false;
  }
  p_ = end + 2;
  return true;
}

bool TPlainReader::StartTag(TTag& tag, bool& empty) {
  size_t at = p_ + 1;
  if (at >= t_.size() || !kNameStart[static_cast<unsigned char>(t_[at])]) return false;
  const size_t nameFrom = at;
  at = NameEnd(t_, at);
  tag.name = t_.substr(nameFrom, at - nameFrom);
  const size_t attributesFrom = at;
  for (;;) {
    const size_t blanks = at;
    while (at < t_.size() && IsSpace(t_[at])) ++at;
    if (at >= t_.size()) return false;
    if (t_[at] == '>' || t_[at] == '/') break;
    // An attribute follows a blank.
    if (at == blanks || !kNameStart[static_cast<unsigned char>(t_[at])]) return false;
    at = NameEnd(t_, at);
    std::string_view value;
    if (!QuotedValue(t_, at, value)) return false;
    if (!PlainValue(value)) return false;
    if (at >= t_.size() || !(IsSpace(t_[at]) || t_[at] == '>' || t_[at] == '/')) return false;
  }
  tag.attributes = t_.substr(attributesFrom, at - attributesFrom);
  empty = t_[at] == '/';
  if (empty && (at + 1 >= t_.size() || t_[at + 1] != '>')) return false;
  p_ = at + (empty ? 2 : 1);
  return true;
}

bool TPlainReader::EndTag() {
  size_t at = p_ + 2;
  const std::string_view name = open_[static_cast<size_t>(depth_ - 1)];
  if (t_.substr(at, name.size()) != name) return false;
  at += name.size();
  if (at < t_.size() && kNameChar[static_cast<unsigned char>(t_[at])]) return false;
  while (at < t_.size() && IsSpace(t_[at])) ++at;
  if (at >= t_.size() || t_[at] != '>') return false;
  p_ = at + 1;
  --depth_;
  return true;
}

bool TPlainReader::Namespace(SoapCall& call) const {
  const std::string_view name = operation_.name;
  const size_t colon = name.find(':');
  // An empty prefix stands for the default namespace, as the document reader reads it.
  std::string attribute = "xmlns";
  if (colon != std::string_view::npos && colon > 0) attribute.append(":").append(name.substr(0, colon));
  std::string_view value;
  for (const TTag* tag : {&operation_, &body_, &envelope_}) {
    if (AttributeValue(tag->attributes, attribute, value)) return Text(value, &call.nameSpace);
  }
  return true;
}

bool TPlainReader::Read(SoapCall& call) {
  if (!Declaration()) return false;
  // Where the call's parts stand: the levels of the envelope, its Body, the
  // operation and its parameters; each is the first of its kind.
  bool rootRead = false, bodyRead = false, inBody = false, operationRead = false, inOperation = false;
  std::string* param = nullptr;  // the text of the parameter open now
  const size_t n = t_.size();
  while (p_ < n) {
    if (t_[p_] != '<') {
      size_t end = p_;
      if (depth_ == 0) {
        while (end < n && IsSpace(t_[end])) ++end;
        if (end < n && t_[end] != '<') return false;
      } else {
        const void* found = std::memchr(t_.data() + p_, '<', n - p_);
        if (!found) return false;
        end = static_cast<size_t>(static_cast<const char*>(found) - t_.data());
        if (!Text(t_.substr(p_, end - p_), depth_ == 4 ? param : nullptr)) return false;
      }
      p_ = end;
      continue;
    }
    if (p_ + 1 < n && t_[p_ + 1] == '/') {
      if (depth_ == 0 || !EndTag()) return false;
      if (depth_ == 3) param = nullptr;
      if (depth_ == 2) inOperation = false;
      if (depth_ == 1) inBody = false;
      continue;
    }
    TTag tag;
    bool empty = false;
    if ((depth_ == 0 && rootRead) || !StartTag(tag, empty)) return false;
    const int level = depth_ + 1;
    if (level > maxDepth_ || (!empty && level > kPlainDepth)) return false;
    if (level == 1) {
      if (LocalName(tag.name) != "Envelope") return false;
      rootRead = true;
      envelope_ = tag;
    } else if (level == 2 && !bodyRead && LocalName(tag.name) == "Body") {
      bodyRead = true;
      inBody = !empty;
      body_ = tag;
    } else if (level == 3 && inBody && !operationRead) {
      operationRead = true;
      inOperation = !empty;
      operation_ = tag;
    } else if (level == 4 && inOperation) {
      call.params.emplace_back(LocalName(tag.name), std::string());
      param = empty ? nullptr : &call.params.back().second;
    }
    if (!empty) open_[static_cast<size_t>(depth_++)] = tag.name;
  }
  if (!rootRead || depth_ != 0 || !operationRead) return false;
  call.operation = LocalName(operation_.name);
  return Namespace(call);
}

}  // namespace

bool ReadPlainSoapCall(std::string_view envelope, const XmlLimits& limits, SoapCall& call) {
  if (envelope.size() > limits.maxBytes) return false;
  // Room for the parameters of most calls, so that reading them moves none.
  call.params.reserve(4);
  return TPlainReader(envelope, limits.maxDepth).Read(call);
}

}  // namespace qv::soap
