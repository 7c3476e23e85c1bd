#include "output/uColourText.h"

#include <map>

#include "base/uQvException.h"
#include "base/uStrUtils.h"

namespace qv {

unsigned ColourToRGB(const std::string& colour) {
  static const std::map<std::string, unsigned> kNames = {
      {"clblack", 0x000000},   {"clmaroon", 0x000080}, {"clgreen", 0x008000},     {"clolive", 0x008080},
      {"clnavy", 0x800000},    {"clpurple", 0x800080}, {"clteal", 0x808000},      {"clgray", 0x808080},
      {"clsilver", 0xC0C0C0},  {"clred", 0x0000FF},    {"cllime", 0x00FF00},      {"clyellow", 0x00FFFF},
      {"clblue", 0xFF0000},    {"clfuchsia", 0xFF00FF}, {"claqua", 0xFFFF00},     {"clwhite", 0xFFFFFF},
      {"clmoneygreen", 0xC0DCC0}, {"clskyblue", 0xF0CAA6}, {"clcream", 0xF0FBFF}, {"clmedgray", 0xA4A0A0}};
  const std::string text = Trim(colour);
  unsigned bgr = 0;
  if (const auto named = kNames.find(LowerCase(text)); named != kNames.end()) {
    bgr = named->second;
  } else {
    long long value = -1;
    try {
      size_t used = 0;
      if (!text.empty() && text[0] == '$') value = std::stoll(text.substr(1), &used, 16), ++used;
      else value = std::stoll(text, &used, 10);
      if (used != text.size()) value = -1;
    } catch (const std::exception&) {
      value = -1;
    }
    if (value < 0 || value > 0xFFFFFF) throw QvException("'" + colour + "' is not a valid colour");
    bgr = static_cast<unsigned>(value);
  }
  return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
}

}  // namespace qv
