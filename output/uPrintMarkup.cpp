#include "output/uPrintMarkup.h"

#include <cstdio>

#include "base/uHex.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "foundation/uNumberText.h"

namespace qv::markup {

namespace {

struct NamedColour {
  const char* name;
  int value;
};

// The named colours of the component library, in its order.
constexpr NamedColour kColours[] = {
    {"clBlack", 0x000000},      {"clMaroon", 0x000080}, {"clGreen", 0x008000},     {"clOlive", 0x008080},
    {"clNavy", 0x800000},       {"clPurple", 0x800080}, {"clTeal", 0x808000},      {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},     {"clRed", 0x0000FF},    {"clLime", 0x00FF00},      {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},       {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00},     {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6}, {"clCream", 0xF0FBFF},    {"clMedGray", 0xA4A0A0},
    {"clNone", 0x1FFFFFFF},     {"clDefault", 0x20000000},
};

}  // namespace

std::string CommandWord(std::string_view command) {
  const size_t blank = command.find(' ');
  if (blank != std::string_view::npos) return UpperCase(Trim(command.substr(0, blank)));
  const size_t close = command.find('}');
  if (close == std::string_view::npos) return "";
  return UpperCase(Trim(command.substr(0, close)));
}

std::string CommandParams(std::string_view command) {
  const size_t blank = command.find(' ');
  return blank == std::string_view::npos ? std::string() : std::string(command.substr(blank + 1));
}

size_t KeyAt(std::string_view params, std::string_view key, bool anyCase) {
  if (!anyCase) return params.find(key);
  return UpperCase(params).find(UpperCase(key));
}

std::optional<std::string> KeyValue(std::string_view params, std::string_view key, bool trim,
                                    bool anyCase) {
  const size_t at = KeyAt(params, key, anyCase);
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
  for (const NamedColour& c : kColours)
    if (SameText(text, c.name)) return c.value;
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
  if (t.empty() || t.find_first_of(" \t") != std::string::npos || !TryTextToInt(t, value))
    throw QvException(NotAnIntegerMessage(t));
  return value;
}

std::string ColourName(int colour) {
  for (const NamedColour& c : kColours)
    if (c.value == colour) return c.name;
  char text[16];
  std::snprintf(text, sizeof text, "$%.8X", static_cast<unsigned>(colour));
  return text;
}

}  // namespace qv::markup
