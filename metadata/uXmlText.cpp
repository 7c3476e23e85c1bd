#include "metadata/uXmlText.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "base/uQvException.h"
#include "base/uStrUtils.h"

namespace qv {

std::unique_ptr<pugi::xml_document> ParseXmlText(std::string_view text) {
  auto doc = std::make_unique<pugi::xml_document>();
  pugi::xml_parse_result parsed =
      doc->load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) {
    throw QvException(std::string("XML parse error: ") + parsed.description() + " at offset " +
                      std::to_string(parsed.offset));
  }
  return doc;
}

std::string XmlText(const pugi::xml_node& node) {
  // Written straight into the text: a stream would copy it once more.
  struct Written : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
  } out;
  node.print(out, "", pugi::format_raw | pugi::format_no_declaration);
  return std::move(out.text);
}

namespace {

char LoweredAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The words searched for, with what a search needs of them at once.
struct TWords {
  explicit TWords(const std::vector<std::string>& words) : list(words) {
    common = words.front().size();
    for (const std::string& word : words) {
      starts[static_cast<unsigned char>(word[0])] = true;
      size_t n = 0;
      while (n < common && n < word.size() && word[n] == words.front()[n]) ++n;
      common = n;
    }
  }
  const std::vector<std::string>& list;  // none empty
  std::array<bool, 256> starts{};         // the words' first bytes
  size_t common = 0;                      // the length of the prefix all words share
};

// Whether one of the words stands at `at`, where the lowered byte is `c`.
bool HoldsAt(std::string_view text, size_t at, char c, const TWords& words) {
  if (words.common > text.size() - at) return false;
  const std::string& first = words.list.front();
  size_t shared = 1;
  while (shared < words.common && LoweredAscii(text[at + shared]) == first[shared]) ++shared;
  if (shared < words.common) return false;
  for (const std::string& word : words.list) {
    if (word[0] != c || word.size() > text.size() - at) continue;
    size_t i = shared;
    while (i < word.size() && LoweredAscii(text[at + i]) == word[i]) ++i;
    if (i == word.size()) return true;
  }
  return false;
}

// One pass over `text`, lowered a byte at a time where it is compared: no
// lowered copy, and no pass per word. Where all words share a prefix, a
// place is tried for them only where that prefix stands; its first byte, in
// either case, is found by memchr rather than byte by byte.
bool LoweredHolds(std::string_view text, const TWords& words) {
  if (text.empty()) return false;
  if (words.common == 0) {
    for (size_t at = 0; at < text.size(); ++at) {
      const char c = LoweredAscii(text[at]);
      if (words.starts[static_cast<unsigned char>(c)] && HoldsAt(text, at, c, words)) return true;
    }
    return false;
  }
  const char c = words.list.front()[0];
  if (c >= 'A' && c <= 'Z') return false;  // no byte lowers to it
  const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const auto next = [end](char b, const char* from) {
    const void* p = std::memchr(from, b, static_cast<size_t>(end - from));
    return p ? static_cast<const char*>(p) : end;
  };
  const char* low = next(c, begin);
  const char* up = upper == c ? end : next(upper, begin);
  for (;;) {
    const char* at = std::min(low, up);
    if (at == end) return false;
    if (HoldsAt(text, static_cast<size_t>(at - begin), c, words)) return true;
    if (at == low) low = next(c, at + 1);
    else up = next(upper, at + 1);
  }
}

// The answer a search needs no text for: none without words, yes when a
// word is empty (every text holds it).
std::optional<bool> AnswerOfWordsAlone(const std::vector<std::string>& words) {
  if (words.empty()) return false;
  for (const std::string& word : words)
    if (word.empty()) return true;
  return std::nullopt;
}

}  // namespace

bool LoweredTextHolds(std::string_view text, const std::vector<std::string>& words) {
  if (const std::optional<bool> alone = AnswerOfWordsAlone(words)) return *alone;
  return LoweredHolds(text, TWords(words));
}

bool LoweredXmlTextHolds(const pugi::xml_node& node, const std::vector<std::string>& words) {
  if (const std::optional<bool> alone = AnswerOfWordsAlone(words)) return *alone;
  // Searched part by part as the print is written, so that no text of the
  // whole print is made; a word begun in one part is tried on the bytes
  // kept from its end joined to the next part's start.
  struct Searched : pugi::xml_writer {
    explicit Searched(const std::vector<std::string>& list) : words(list) {
      for (const std::string& word : list) keep = std::max(keep, word.size() - 1);
    }
    void write(const void* data, size_t size) override {
      if (found || size == 0) return;
      const std::string_view part(static_cast<const char*>(data), size);
      if (!tail.empty()) {
        joined.assign(tail).append(part.substr(0, keep));
        if ((found = LoweredHolds(joined, words))) return;
      }
      if ((found = LoweredHolds(part, words)) || keep == 0) return;
      if (part.size() >= keep) {
        tail.assign(part.substr(part.size() - keep));
      } else {
        tail.append(part);
        if (tail.size() > keep) tail.erase(0, tail.size() - keep);
      }
    }
    const TWords words;
    size_t keep = 0;  // the bytes a word longer than one part may need from the parts before
    std::string tail, joined;
    bool found = false;
  } searched(words);
  node.print(searched, "", pugi::format_raw | pugi::format_no_declaration);
  return searched.found;
}

bool IsXmlName(std::string_view name) {
  if (name.empty()) return false;
  auto letter = [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
  };
  if (!letter(static_cast<unsigned char>(name[0]))) return false;
  for (unsigned char c : name) {
    if (!(letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.')) return false;
  }
  return true;
}

pugi::xml_node AppendElement(pugi::xml_node parent, std::string_view name) {
  if (!IsXmlName(name)) {
    throw QvException("'" + std::string(name) + "' is not a valid XML element name");
  }
  return parent.append_child(std::string(name).c_str());
}

pugi::xml_node ChildOrAdded(pugi::xml_node parent, const char* name) {
  pugi::xml_node child = parent.child(name);
  return child ? child : parent.append_child(name);
}

pugi::xml_node AppendTextElement(pugi::xml_node parent, const char* name, const std::string& text) {
  pugi::xml_node node = parent.append_child(name);
  if (!text.empty()) node.text() = text.c_str();
  return node;
}

void SetElementText(pugi::xml_node node, const std::string& text) {
  while (node.first_child()) node.remove_child(node.first_child());
  if (!text.empty()) node.text() = text.c_str();
}

void SetAttribute(pugi::xml_node node, const char* name, std::string_view value) {
  pugi::xml_attribute attr = node.attribute(name);
  if (!attr) attr = node.append_attribute(name);
  attr.set_value(std::string(value).c_str());
}

}  // namespace qv
