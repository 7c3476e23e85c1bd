/*
 * Takes print-markup commands apart with plain text searches. CommandAt cuts a command out of a
 * text, CommandWord tells which one it is, and CommandParams leaves the part that FirstValue and
 * KeyValue search for single values. ParseFontStyle and ColourOf turn such values into styles and
 * numbers. Nothing is kept between calls, and ColourOf is the one that raises its own exception
 * for text it cannot read.
 */
#include "output/uPrintMarkup.h"

#include "base/uHex.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "foundation/uNumberText.h"
#include "output/uColourText.h"

namespace qv::markup {


std::string CommandWord(std::string_view command) {
  const size_t blank = command.find(' ');
  if (blank != std::string_view::npos) return UpperCase(Trim(command.substr(0, blank)));
  const size_t close = command.find('}');
  if (close == std::string_view::npos) return "";
  return UpperCase(Trim(command.substr(0, close)));
}

std::string CommandAt(std::string_view text, size_t& at) {
  // A command without a closing brace takes the rest of the text. While text is left, `at` moves
  // forward either way, so a loop that walks a text command by command comes to an end.
  const size_t close = text.find('}', at);
  const size_t start = at;
  at = close == std::string_view::npos ? text.size() : close + 1;
  return std::string(text.substr(start, at - start));
}

std::string CommandParams(std::string_view command) {
  const size_t blank = command.find(' ');
  return blank == std::string_view::npos ? std::string() : std::string(command.substr(blank + 1));
}

std::string FirstValue(std::string_view params) {
  const size_t eq = params.find('=');
  if (eq == std::string_view::npos) return "";
  size_t end = params.find(';', eq + 1);
  if (end == std::string_view::npos) end = params.find('}', eq + 1);
  return UpperCase(Trim(params.substr(eq + 1, end == std::string_view::npos ? std::string_view::npos : end - eq - 1)));
}

size_t KeyAt(std::string_view params, std::string_view key, bool anyCase) {
  if (!anyCase) return params.find(key);
  // KeyValue uses this offset on the original text, so the upper-cased copy must keep every byte
  // in its place.
  return UpperCase(params).find(UpperCase(key));
}

std::optional<std::string> KeyValue(std::string_view params, std::string_view key, bool trim,
                                    bool anyCase) {
  const size_t at = KeyAt(params, key, anyCase);
  // An absent key gives nullopt, while a key with no "=" after it gives an empty value, so callers
  // can tell the two apart.
  if (at == std::string_view::npos) return std::nullopt;
  const size_t eq = params.find('=', at + key.size());
  if (eq == std::string_view::npos) return std::string();
  size_t end = params.find(';', eq + 1);
  if (end == std::string_view::npos) end = params.find('}', eq + 1);
  std::string_view value = params.substr(eq + 1, end == std::string_view::npos ? std::string_view::npos : end - eq - 1);
  return trim ? Trim(value) : std::string(value);
}

FontStyles ParseFontStyle(std::string_view text, bool anyCase) {
  const std::string t = anyCase ? UpperCase(text) : std::string(text);
  FontStyles s;
  s.bold = t.find("FSBOLD") != std::string::npos;
  s.italic = t.find("FSITALIC") != std::string::npos;
  s.underline = t.find("FSUNDERLINE") != std::string::npos;
  s.strikeout = t.find("FSSTRIKOUT") != std::string::npos;
  return s;
}

int ColourOf(std::string_view text) {
  if (int named = 0; NamedColourValue(text, named)) return named;
  std::string t(text);
  std::string digits = t;
  bool hex = false, negative = false;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    negative = digits[0] == '-';
    digits.erase(0, 1);
  }
  if (!digits.empty() && digits[0] == '$') {
    hex = true;
    digits.erase(0, 1);
  } else if (digits.size() > 1 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    hex = true;
    digits.erase(0, 2);
  }
  if (hex) {
    // Eight digits fill 32 bits, so a longer number is refused. "$1F" gives 1 * 16 + 15 = 31; a
    // bad digit counts as 0 while ok remembers the failure.
    bool ok = !digits.empty() && digits.size() <= 8;
    unsigned value = 0;
    for (char c : digits) {
      const int d = HexDigitValue(c);
      if (d < 0) ok = false;
      value = value * 16 + static_cast<unsigned>(d < 0 ? 0 : d);
    }
    if (!ok) throw QvException(NotAnIntegerMessage(t));
    const int v = static_cast<int>(value);
    return negative ? -v : v;
  }
  int value = 0;
  // Blanks are refused before the conversion, so "1 2" raises whatever TryTextToInt would make of
  // it.
  if (t.empty() || t.find_first_of(" \t") != std::string::npos || !TryTextToInt(t, value))
    throw QvException(NotAnIntegerMessage(t));
  return value;
}

// The qv:: is needed: a plain ColourName here would find this function and call itself.
std::string ColourName(int colour) { return qv::ColourName(colour); }

}  // namespace qv::markup
