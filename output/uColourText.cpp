/*
 * Translates colour texts between constant names, numbers and byte orders. ColourToRGB tries the
 * name table first, then a decimal or "$" hexadecimal number, and swaps red and blue last;
 * ColourName goes the other way, from a value to a name or a "$" text.
 */
#include "output/uColourText.h"

#include <cstdio>

#include "base/uQvException.h"
#include "base/uStrUtils.h"

namespace qv {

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

bool NamedColourValue(std::string_view name, int& colour) {
  for (const NamedColour& c : kColours)
    if (SameText(name, c.name)) {
      colour = c.value;
      return true;
    }
  return false;
}

// A value outside the table keeps its full 32 bits: 0x123456 gives "$00123456", and a negative
// value prints as its unsigned pattern.
std::string ColourName(int colour) {
  for (const NamedColour& c : kColours)
    if (c.value == colour) return c.name;
  char text[16];
  std::snprintf(text, sizeof text, "$%.8X", static_cast<unsigned>(colour));
  return text;
}

unsigned ColourToRGB(const std::string& colour) {
  const std::string text = Trim(colour);
  unsigned bgr = 0;
  int named = 0;
  // The two special constants are no colour to draw in.
  if (NamedColourValue(text, named) && named <= 0xFFFFFF) {
    bgr = static_cast<unsigned>(named);
  } else {
    long long value = -1;
    try {
      size_t used = 0;
      // stoll counts from after the "$", so used is raised by one to compare with the whole text:
      // "$FF" gives 2, then 3.
      if (!text.empty() && text[0] == '$') value = std::stoll(text.substr(1), &used, 16), ++used;
      else value = std::stoll(text, &used, 10);
      // Trailing characters make the text invalid: "12ab" stops at 2 of 4.
      if (used != text.size()) value = -1;
    } catch (const std::exception&) {
      value = -1;
    }
    if (value < 0 || value > 0xFFFFFF) throw QvException("'" + colour + "' is not a valid colour");
    bgr = static_cast<unsigned>(value);
  }
  // Swaps the outer bytes: clMaroon, 0x000080, becomes 0x800000.
  return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
}

}  // namespace qv
