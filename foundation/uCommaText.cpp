#include "foundation/uCommaText.h"

namespace qv {

namespace {
bool NeedsQuotes(std::string_view entry) {
  for (unsigned char c : entry)
    if (c <= ' ' || c == '"' || c == ',') return true;
  return false;
}
}  // namespace

std::string CommaText(const TStringList& list) {
  if (list.Count() == 1 && list[0].empty()) return "\"\"";
  std::string out;
  for (size_t i = 0; i < list.Count(); ++i) {
    if (i) out += ',';
    const std::string& entry = list[i];
    if (!NeedsQuotes(entry)) {
      out += entry;
      continue;
    }
    out += '"';
    for (char c : entry) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

void SetCommaText(TStringList& list, std::string_view text) {
  list.Clear();
  size_t i = 0;
  auto skipBlanks = [&] {
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') ++i;
  };
  skipBlanks();
  while (i < text.size()) {
    std::string entry;
    if (text[i] == '"') {
      ++i;
      while (i < text.size()) {
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            entry += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        entry += text[i++];
      }
    } else {
      while (i < text.size() && text[i] != ',' && static_cast<unsigned char>(text[i]) > ' ')
        entry += text[i++];
    }
    list.Add(std::move(entry));
    skipBlanks();
    if (i < text.size() && text[i] == ',') {
      ++i;
      skipBlanks();
      if (i >= text.size()) list.Add("");  // a trailing comma ends with an empty entry
    }
  }
}

size_t CommaTextEnd(std::string_view text, size_t from) {
  bool quoted = false;
  for (size_t i = from; i < text.size(); ++i) {
    if (text[i] == '"') quoted = !quoted;  // a doubled quote toggles twice
    if (text[i] == '\n' && !quoted) return i;
  }
  return text.size();
}

}  // namespace qv
