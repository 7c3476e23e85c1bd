#include "foundation/uSecrets.h"

#include <array>
#include <vector>

#include "base/uHex.h"
#include "base/uJson.h"
#include "base/uStrUtils.h"

namespace qv {

namespace {

constexpr std::array<std::string_view, 9> kSecretNames = {"password", "pwd",   "dbpwd",       "redispwd",
                                                          "seed",     "token", "userauthkey", "appsessionkey",
                                                          "authorization"};

bool NameChar(char c) {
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
// closing quote, an element's at the next tag, any other at a list or line end.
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
  while (j < text.size() && std::string_view(",&;}]\r\n<").find(text[j]) == std::string_view::npos) ++j;
  return j;
}

std::string ScanForSecrets(std::string_view text) {
  std::string out;
  size_t copied = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i > 0 && NameChar(text[i - 1])) continue;
    for (std::string_view name : kSecretNames) {
      if (i + name.size() > text.size() || !SameText(text.substr(i, name.size()), name)) continue;
      size_t j = i + name.size();
      if (j < text.size() && NameChar(text[j])) continue;
      const bool element = i > 0 && text[i - 1] == '<' && j < text.size() && text[j] == '>';
      if (element) {
        ++j;
      } else {
        if (j < text.size() && (text[j] == '"' || text[j] == '\'')) ++j;
        while (j < text.size() && text[j] == ' ') ++j;
        if (j >= text.size() || (text[j] != ':' && text[j] != '=')) continue;
        ++j;
        while (j < text.size() && text[j] == ' ') ++j;
      }
      size_t end = ValueEnd(text, j, element);
      bool quoted = !element && j < text.size() && (text[j] == '"' || text[j] == '\'');
      out.append(text.substr(copied, j - copied));
      if (quoted) out += text[j];
      out.append(kSecretMask);
      if (quoted && end > j + 1 && text[end - 1] == text[j]) out += text[j];
      copied = end;
      i = end > 0 ? end - 1 : end;
      break;
    }
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace

bool IsSecretName(std::string_view name) {
  for (std::string_view secret : kSecretNames)
    if (SameText(name, secret)) return true;
  return false;
}

std::string MaskSecrets(std::string_view text) {
  if (text.find("\\u00") != std::string_view::npos) return ScanForSecrets(WithPlainEscapesRead(text));
  return ScanForSecrets(text);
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

std::string MaskedJsonText(const Json& value) {
  Json copy = value;
  MaskJsonSecrets(copy);
  return copy.dump(-1, ' ', false, Json::error_handler_t::replace);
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

}  // namespace qv
