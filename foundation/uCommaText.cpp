/*
 * Writes a string list as one line of comma text and scans delimited text back into items. Writer
 * and scanner have to agree: CommaText quotes exactly the characters at which the scanner, run by
 * SetCommaText with the default rules, would split or start a quoted item. CommaTextEnd only finds
 * where such text stops inside a longer one and builds no items. No state outlives a call; the
 * scanner's lambdas advance one local index.
 */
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
  // Without the quotes this list would be written as an empty text, which reads back as no
  // entries. Longer lists need no such case, since their commas keep empty entries apart.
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

std::vector<std::string> DelimitedItems(std::string_view text, const TDelimitedTextRules& rules) {
  const char delim = rules.Delimiter;
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  // A blank used as the delimiter still ends one item per occurrence.
  auto separates = [&](char c) { return rules.DelimiterLikeBlank ? blank(c) || c == delim : blank(c) && c != delim; };
  std::vector<std::string> items;
  size_t i = 0;
  auto skipSeparators = [&] {
    while (i < text.size() && separates(text[i])) ++i;
  };
  auto readPlain = [&](std::string& item) {
    while (i < text.size() && text[i] != delim && !blank(text[i])) item += text[i++];
  };
  skipSeparators();
  while (i < text.size()) {
    std::string item;
    if (text[i] == '"') {
      ++i;
      while (i < text.size()) {
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += text[i++];
      }
      if (rules.JoinAfterQuote) readPlain(item);
    } else {
      readPlain(item);
    }
    items.push_back(std::move(item));
    skipSeparators();
    // This also moves the loop on when an item was empty and consumed nothing. For "a, " the comma
    // is passed, the blank skipped and the end reached, so the items are "a" and "".
    if (!rules.DelimiterLikeBlank && i < text.size() && text[i] == delim) {
      ++i;
      skipSeparators();
      if (i >= text.size()) items.emplace_back();  // a trailing delimiter ends with an empty item
    }
  }
  return items;
}

void SetCommaText(TStringList& list, std::string_view text) {
  list.Clear();
  for (std::string& entry : DelimitedItems(text, {})) list.Add(std::move(entry));
}

// For the text "a⏎b",c⏎rest, quotes included, the break inside the quotes is passed over and 7,
// the position of the second one, is returned.
size_t CommaTextEnd(std::string_view text, size_t from) {
  bool quoted = false;
  for (size_t i = from; i < text.size(); ++i) {
    if (text[i] == '"') quoted = !quoted;  // a doubled quote toggles twice
    if (text[i] == '\n' && !quoted) return i;
  }
  return text.size();
}

}  // namespace qv
