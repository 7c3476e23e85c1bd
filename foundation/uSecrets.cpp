#include "foundation/uSecrets.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <sstream>
#include <vector>

#include "base/uByteScan.h"
#include "base/uHex.h"
#include "base/uJson.h"
#include "base/uStrUtils.h"
#include "base/uUtf8.h"
#include "foundation/uJsonEscape.h"

namespace qv {

namespace {

// wfmaillink: the signed action link of a workflow mail acts without a login.
constexpr std::array<std::string_view, 10> kSecretNames = {"password", "pwd",   "dbpwd",       "redispwd",
                                                           "seed",     "token", "userauthkey", "appsessionkey",
                                                           "authorization", "wfmaillink"};

constexpr bool NameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// `text` with JSON escapes of printable ASCII characters (not of the quote or
// the backslash, which keep their meaning) written as the characters.
std::string WithPlainEscapesRead(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out.append(text.substr(i, 2));
      ++i;
      continue;
    }
    if (text[i] == '\\' && i + 5 < text.size() && text[i + 1] == 'u' && text[i + 2] == '0' && text[i + 3] == '0') {
      const int high = HexDigitValue(text[i + 4]), low = HexDigitValue(text[i + 5]);
      const int c = high < 0 || low < 0 ? -1 : high * 16 + low;
      if (c > 0x20 && c < 0x7f && c != '"' && c != '\\') {
        out += static_cast<char>(c);
        i += 5;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// The end of the value starting at text[i]: a quoted value ends at its
// closing quote, an element's at the next tag, any other at a list or line
// end or at the double quote that closes the JSON text or XML attribute it
// stands in (kept, so the masked text stays whole; a quote escaped with a
// backslash is the secret's own and is masked with it).
size_t ValueEnd(std::string_view text, size_t i, bool element) {
  if (element) {
    size_t end = text.find('<', i);
    return end == std::string_view::npos ? text.size() : end;
  }
  if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
    const char quote = text[i];
    size_t j = i + 1;
    while (j < text.size() && text[j] != quote) j += text[j] == '\\' ? 2 : 1;
    return std::min(j + 1, text.size());
  }
  size_t j = i;
  while (j < text.size() && std::string_view(",&;}]\r\n<\"").find(text[j]) == std::string_view::npos)
    j += text[j] == '\\' ? 2 : 1;
  return std::min(j, text.size());
}

// Whether `c` is the last letter, in either case, of a secret name.
constexpr bool EndsSecretName(char c) {
  for (std::string_view name : kSecretNames)
    if ((c | 0x20) == name.back()) return true;
  return false;
}

// Per byte: whether it is a name character, whether it ends a secret name.
constexpr unsigned char kNameChar = 1, kEndsSecret = 2;
constexpr std::array<unsigned char, 256> kByteKinds = [] {
  std::array<unsigned char, 256> kinds{};
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    if (!NameChar(ch)) continue;
    kinds[c] = static_cast<unsigned char>(kNameChar | (EndsSecretName(ch) ? kEndsSecret : 0));
  }
  return kinds;
}();

unsigned char KindOf(char c) { return kByteKinds[static_cast<unsigned char>(c)]; }

constexpr bool IsQuote(char c) { return c == '"' || c == '\''; }

constexpr size_t kLongestName = [] {
  size_t most = 0;
  for (std::string_view name : kSecretNames) most = std::max(most, name.size());
  return most;
}();
// Per length: bit n for each secret name kSecretNames[n] of that many
// letters, so that a name is compared with those of its length only.
constexpr std::array<uint16_t, kLongestName + 1> kNamesOfLength = [] {
  static_assert(kSecretNames.size() <= 16);
  std::array<uint16_t, kLongestName + 1> names{};
  for (size_t n = 0; n < kSecretNames.size(); ++n) names[kSecretNames[n].size()] |= static_cast<uint16_t>(1u << n);
  return names;
}();
constexpr size_t kShortestName = [] {
  size_t least = kLongestName;
  for (std::string_view name : kSecretNames) least = std::min(least, name.size());
  return least;
}();
static_assert(kShortestName >= 2);

// The place of a pair of letters, either case, in kNamesEndingIn.
constexpr size_t EndingPlace(char last, char before) {
  return static_cast<size_t>(last & 0x1F) << 5 | static_cast<size_t>(before & 0x1F);
}
// Per last two letters of a word: bit n for each secret name kSecretNames[n]
// that ends in them (other bytes share places with letters: a name found
// there is read again whole).
constexpr std::array<uint16_t, 1024> kNamesEndingIn = [] {
  static_assert(kSecretNames.size() <= 16);
  std::array<uint16_t, 1024> names{};
  for (size_t n = 0; n < kSecretNames.size(); ++n) {
    const std::string_view name = kSecretNames[n];
    names[EndingPlace(name.back(), name[name.size() - 2])] |= static_cast<uint16_t>(1u << n);
  }
  return names;
}();

// Where the secret's name that ends at text[wordEnd - 1] starts, as a whole
// word that starts no earlier than `from` (npos when none ends there): most
// words that end in a name's last letter end in no name's last two.
size_t SecretNameStart(std::string_view text, size_t from, size_t wordEnd) {
  if (wordEnd - from < kShortestName) return std::string_view::npos;
  for (unsigned names = kNamesEndingIn[EndingPlace(text[wordEnd - 1], text[wordEnd - 2])]; names; names &= names - 1) {
    const std::string_view name = kSecretNames[static_cast<size_t>(__builtin_ctz(names))];
    if (name.size() > wordEnd - from) continue;
    const size_t start = wordEnd - name.size();
    if (start > from && (KindOf(text[start - 1]) & kNameChar)) continue;
    if (SameText(text.substr(start, name.size()), name)) return start;
  }
  return std::string_view::npos;
}

// The place of the first mark a secret's value follows, ':' '=' or an
// element's '>', at or after `from` (the text's size if none); `kOrHigh`:
// or of the first byte that is no ASCII.
template <bool kOrHigh = false>
size_t NextValueMark(std::string_view text, size_t from) {
  return FirstOfThree<kOrHigh>(text, from, ':', '=', '>');
}

// A secret's name is a whole word followed by a quote or not, spaces and ':'
// or '=', or an element's whole name between '<' and '>'. The scan stops at
// those marks only, far fewer than a text's words, and reads the word before
// each; the words are met in the text's order, so a mark inside a value
// already masked, or a word that starts in one, is passed over.
// `kValid`: the scan stops at bytes that are no ASCII as well, and writes
// each that starts no well-formed sequence as U+FFFD, as ValidUtf8 does the
// masked text: the text kept on either side of a mask, or of such a byte,
// ends and starts next to ASCII, so the sequences read are the same.
// `whole`, when given, is the string `text` views, handed over: returned
// as it is when the scan changes nothing, rather than copied.
template <bool kValid = false>
std::string ScanForSecrets(std::string_view text, std::string* whole = nullptr) {
  std::string out;
  size_t copied = 0;
  for (size_t p = NextValueMark<kValid>(text, 0); p < text.size(); p = NextValueMark<kValid>(text, p + 1)) {
    if constexpr (kValid) {
      if (static_cast<unsigned char>(text[p]) >= 0x80) {
        size_t next = p;
        if (NextCodePoint(text, next) != kIllFormedUtf8) {
          p = next - 1;
          continue;
        }
        // No name character: a word after it starts there, as it would have.
        out.append(text.substr(copied, p - copied));
        out.append("\xEF\xBF\xBD");
        copied = p + 1;
        continue;
      }
    }
    const bool element = text[p] == '>';
    size_t wordEnd = p;
    if (!element) {
      while (wordEnd > copied && text[wordEnd - 1] == ' ') --wordEnd;
      if (wordEnd > copied && IsQuote(text[wordEnd - 1])) --wordEnd;
    }
    // Most words before a mark end in a letter no secret name ends in.
    if (wordEnd == copied || !(KindOf(text[wordEnd - 1]) & kEndsSecret)) continue;
    // A masked value ends before a character that is no name character, or
    // at its quote: a word is never cut where a masked value ended.
    const size_t wordStart = SecretNameStart(text, copied, wordEnd);
    if (wordStart == std::string_view::npos || (element && (wordStart == 0 || text[wordStart - 1] != '<'))) continue;
    size_t j = p + 1;
    if (!element)
      while (j < text.size() && text[j] == ' ') ++j;
    const size_t end = ValueEnd(text, j, element);
    const bool quoted = !element && j < text.size() && IsQuote(text[j]);
    out.append(text.substr(copied, j - copied));
    if (quoted) out += text[j];
    out.append(kSecretMask);
    if (quoted && end > j + 1 && text[end - 1] == text[j]) out += text[j];
    copied = end;
    p = end - 1;
  }
  if (whole && copied == 0) return std::move(*whole);
  out.append(text.substr(copied));
  return out;
}

}  // namespace

bool IsSecretName(std::string_view name) {
  if (name.size() > kLongestName) return false;
  for (unsigned names = kNamesOfLength[name.size()]; names; names &= names - 1) {
    const std::string_view secret = kSecretNames[static_cast<size_t>(__builtin_ctz(names))];
    // The first letter first: most names of a secret's length are another word.
    if ((name[0] | 0x20) == secret[0] && SameText(name, secret)) return true;
  }
  return false;
}

bool IsCredentialHeader(std::string_view name) {
  static constexpr std::string_view kParts[] = {"auth",   "key",        "token",  "secret", "passw",
                                                "pwd",    "cookie",     "credential", "session"};
  const std::string lower = LowerCase(name);
  for (std::string_view part : kParts)
    if (lower.find(part) != std::string::npos) return true;
  return false;
}

namespace {

// Whether masking leaves `text` as it is: it has no mark a secret's value
// follows, and no escape the masking reads first.
bool MaskedAsItIs(std::string_view text) {
  return NextValueMark(text, 0) == text.size() && text.find("\\u00") == std::string_view::npos;
}

// MaskSecrets of a text MaskedAsItIs does not pass.
std::string MaskedMarked(std::string_view text) {
  if (text.find("\\u00") != std::string_view::npos) return ScanForSecrets(WithPlainEscapesRead(text));
  return ScanForSecrets(text);
}

}  // namespace

std::string MaskSecrets(std::string_view text) {
  if (MaskedAsItIs(text)) return std::string(text);
  return MaskedMarked(text);
}

std::string MaskSecretsAsValidUtf8(std::string_view text) {
  if (text.find("\\u00") != std::string_view::npos) {
    std::string read = WithPlainEscapesRead(text);
    return ScanForSecrets<true>(read, &read);
  }
  return ScanForSecrets<true>(text);
}

std::string MaskSecretsAsValidUtf8(std::string&& text) {
  if (text.find("\\u00") != std::string::npos) return MaskSecretsAsValidUtf8(std::string_view(text));
  return ScanForSecrets<true>(text, &text);
}

void MaskJsonSecrets(Json& value) {
  // Iterative: the documents come from outside.
  std::vector<Json*> pending{&value};
  while (!pending.empty()) {
    Json* v = pending.back();
    pending.pop_back();
    if (v->is_object()) {
      for (auto it = v->begin(); it != v->end(); ++it) {
        if (IsSecretName(it.key())) {
          it.value() = std::string(kSecretMask);
        } else {
          pending.push_back(&it.value());
        }
      }
    } else if (v->is_array()) {
      for (Json& item : *v) pending.push_back(&item);
    } else if (v->is_string()) {
      const std::string& text = v->get_ref<const std::string&>();
      std::string masked = MaskSecrets(text);
      if (masked != text) *v = std::move(masked);
    }
  }
}

namespace {

// Writes the masked document while it is read, until the limit is reached.
class MaskingWriter : public nlohmann::json_sax<Json> {
 public:
  explicit MaskingWriter(size_t limit) : limit_(limit) {}

  bool null() override { return Scalar("null"); }
  bool boolean(bool value) override { return Scalar(value ? "true" : "false"); }
  bool number_integer(number_integer_t value) override { return Scalar(std::to_string(value)); }
  bool number_unsigned(number_unsigned_t value) override { return Scalar(std::to_string(value)); }
  bool number_float(number_float_t, const string_t& text) override { return Scalar(text); }
  bool string(string_t& value) override {
    if (Skipped()) return true;
    BeforeValue();
    const std::string masked = MaskSecrets(value);
    if (!AppendJsonStringAsDumped(out_, masked)) out_ += Json(masked).dump(-1, ' ', false, Json::error_handler_t::replace);
    return Room();
  }
  bool binary(binary_t&) override { return Scalar("null"); }
  bool start_object(std::size_t) override { return Open('{'); }
  bool end_object() override { return Close('}'); }
  bool start_array(std::size_t) override { return Open('['); }
  bool end_array() override { return Close(']'); }
  bool key(string_t& name) override {
    if (skipDepth_ > 0) return true;
    if (counts_.back()++ > 0) out_ += ',';
    out_ += Json(name).dump(-1, ' ', false, Json::error_handler_t::replace);
    out_ += ':';
    if (IsSecretName(name)) {
      out_ += "\"***\"";
      skipNext_ = true;
    }
    return Room();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    failed_ = true;
    return false;
  }

  std::string& Out() { return out_; }
  bool Failed() const { return failed_; }

 private:
  bool Room() const { return out_.size() < limit_; }
  // A value that a secret's name masks is passed over, with all it holds.
  bool Skipped() {
    if (skipDepth_ > 0) return true;
    if (!skipNext_) return false;
    skipNext_ = false;
    return true;
  }
  void BeforeValue() {
    if (!counts_.empty() && !inObject_.back() && counts_.back()++ > 0) out_ += ',';
  }
  bool Scalar(const std::string& text) {
    if (Skipped()) return true;
    BeforeValue();
    out_ += text;
    return Room();
  }
  bool Open(char bracket) {
    if (Skipped()) {
      ++skipDepth_;
      return true;
    }
    BeforeValue();
    out_ += bracket;
    counts_.push_back(0);
    inObject_.push_back(bracket == '{');
    return Room();
  }
  bool Close(char bracket) {
    if (skipDepth_ > 0) {
      --skipDepth_;
      return true;
    }
    out_ += bracket;
    counts_.pop_back();
    inObject_.pop_back();
    return Room();
  }

  size_t limit_;
  std::string out_;
  std::vector<size_t> counts_;  // items written in each open container
  std::vector<bool> inObject_;
  bool skipNext_ = false;
  int skipDepth_ = 0;
  bool failed_ = false;
};

// `text` cut to at most `limit` bytes, at the start of a character.
void CutAt(std::string& text, size_t limit) {
  if (text.size() <= limit) return;
  size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
}

}  // namespace

std::string MaskedJsonPrefix(std::string_view jsonText, size_t limit) {
  MaskingWriter writer(limit);
  Json::sax_parse(jsonText.begin(), jsonText.end(), &writer);
  if (writer.Failed() && writer.Out().size() < limit) {
    std::string masked = MaskSecrets(jsonText.substr(0, limit));
    CutAt(masked, limit);
    return masked;
  }
  std::string prefix = std::move(writer.Out());
  CutAt(prefix, limit);
  return prefix;
}

namespace {

// Appends `text` as the compact dump writes a string (broken UTF-8 replaced).
void AppendDumpedString(std::string& out, std::string_view text) {
  if (!AppendJsonStringAsDumped(out, text))
    out += Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Appends what a masked copy of `value` dumps to, compact, without the copy.
void AppendMasked(const Json& value, std::string& out) {
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (it != value.begin()) out += ',';
        AppendDumpedString(out, it.key());
        out += ':';
        if (IsSecretName(it.key())) {
          AppendDumpedString(out, kSecretMask);
        } else {
          AppendMasked(it.value(), out);
        }
      }
      out += '}';
      return;
    }
    case Json::value_t::array: {
      out += '[';
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (it != value.begin()) out += ',';
        AppendMasked(*it, out);
      }
      out += ']';
      return;
    }
    case Json::value_t::string: {
      // Most values hold nothing to mask: written without a masked copy.
      const std::string& text = value.get_ref<const std::string&>();
      if (MaskedAsItIs(text)) {
        AppendDumpedString(out, text);
      } else {
        AppendDumpedString(out, MaskedMarked(text));
      }
      return;
    }
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::null:
      out += "null";
      return;
    default:
      out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

}  // namespace

std::string MaskedJsonText(const Json& value) {
  std::string out;
  out.reserve(256);  // a request's whole text, mostly: grown once at most
  AppendMasked(value, out);
  return out;
}

void MaskXmlSecrets(pugi::xml_node node) {
  auto maskValue = [](auto item) {
    const std::string text = item.value();
    std::string masked = MaskSecrets(text);
    if (masked != text) item.set_value(masked.c_str());
  };
  std::vector<pugi::xml_node> pending{node};
  while (!pending.empty()) {
    pugi::xml_node n = pending.back();
    pending.pop_back();
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
      maskValue(n);
      continue;
    }
    for (pugi::xml_attribute a : n.attributes()) {
      if (IsSecretName(a.name())) {
        a.set_value(std::string(kSecretMask).c_str());
      } else {
        maskValue(a);
      }
    }
    if (n.type() == pugi::node_element && IsSecretName(n.name())) {
      while (n.first_child()) n.remove_child(n.first_child());
      n.text().set(std::string(kSecretMask).c_str());
      continue;
    }
    for (pugi::xml_node child : n.children()) pending.push_back(child);
  }
}

std::unique_ptr<pugi::xml_document> MaskedXmlCopy(const pugi::xml_node& node) {
  auto copy = std::make_unique<pugi::xml_document>();
  if (node) MaskXmlSecrets(copy->append_copy(node));
  return copy;
}

std::string MaskedXmlText(const pugi::xml_node& node) {
  if (!node) return {};
  std::ostringstream text;
  MaskedXmlCopy(node)->document_element().print(text, "", pugi::format_raw);
  return text.str();
}

}  // namespace qv
