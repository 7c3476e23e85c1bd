// TEVAL: text built-ins (case, trimming, parts of texts, padding).
#include "base/uStrUtils.h"
#include "expression/uParse_Packs.h"
#include "foundation/uGeneralFunctions.h"

namespace qv {

namespace {

// Byte length of the UTF-8 sequence starting with `lead`.
size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;  // a stray byte counts as one character
}

void BuiltinUpper(TEVAL& ev, TParamArray& p, std::string& r) { r = ev.Upper(Arg(p, 1)); }
void BuiltinLower(TEVAL& ev, TParamArray& p, std::string& r) { r = ev.Lower(Arg(p, 1)); }
void BuiltinTrim(TEVAL&, TParamArray& p, std::string& r) { r = Trim(Arg(p, 1)); }

void BuiltinTrimSpace(TEVAL&, TParamArray& p, std::string& r) {
  for (char c : Arg(p, 1))
    if (c != ' ') r += c;
}

void BuiltinSubStr(TEVAL& ev, TParamArray& p, std::string& r) {
  r = ev.SubStr(Arg(p, 1), ev.TextToInteger(Arg(p, 2)), ev.TextToInteger(Arg(p, 3)));
}

void BuiltinStuff(TEVAL& ev, TParamArray& p, std::string& r) {
  r = ev.Stuff(Arg(p, 1), Arg(p, 2), ev.TextToInteger(Arg(p, 3)));
}

constexpr TEVAL::Builtin kPack[] = {
    {"upper", BuiltinUpper}, {"lower", BuiltinLower},   {"trim", BuiltinTrim},
    {"trimspace", BuiltinTrimSpace}, {"substr", BuiltinSubStr}, {"stuff", BuiltinStuff},
};

}  // namespace

TEvalPack TextBuiltins() { return kPack; }

size_t Utf16Length(std::string_view s) {
  size_t units = 0;
  for (size_t i = 0; i < s.size();) {
    const size_t n = SequenceLength(static_cast<unsigned char>(s[i]));
    units += n == 4 ? 2 : 1;
    i += n;
  }
  return units;
}

std::string Utf16Copy(std::string_view s, size_t start, size_t count) {
  size_t unit = 0, from = s.size(), to = s.size();
  for (size_t i = 0; i < s.size();) {
    if (unit >= start && from == s.size()) from = i;
    if (unit >= start + count) {
      to = i;
      break;
    }
    const size_t n = SequenceLength(static_cast<unsigned char>(s[i]));
    unit += n == 4 ? 2 : 1;
    i += n;
  }
  if (from >= to) return {};
  return std::string(s.substr(from, to - from));
}

std::string TEVAL::Upper(std::string_view Str) const { return UpperCase(Str); }

std::string TEVAL::Lower(std::string_view Str) const { return LowerCase(Str); }

std::string TEVAL::SubStr(std::string_view S, int Sposn, int Num) const {
  if (SameText(TrimView(S), "null")) return {};
  if (Num < 0) return {};
  const size_t start = Sposn <= 1 ? 0 : static_cast<size_t>(Sposn - 1);
  return Utf16Copy(S, start, static_cast<size_t>(Num));
}

std::string TEVAL::Stuff(std::string_view Str1, std::string_view Str2, int P) {
  Trace("   Executing Stuff()");
  Trace("   Parameters :");
  Trace("   Param 1 - " + std::string(Str1));
  Trace("   Param 2 - " + std::string(Str2));
  const size_t length = Utf16Length(Str1);
  if (P >= 0 && length >= static_cast<size_t>(P) && !Str2.empty()) {
    const size_t head = P <= 1 ? 0 : static_cast<size_t>(P - 1);
    return Utf16Copy(Str1, 0, head) + std::string(Str2) + Utf16Copy(Str1, head, length);
  }
  Trace("   Position is out of focus or Param 2 is empty.");
  return {};
}

std::string TEVAL::Lpad(std::string_view str, int Width, char padChar) const {
  const size_t length = Utf16Length(str);
  if (Width <= 0 || length >= static_cast<size_t>(Width)) return std::string(str);
  return std::string(static_cast<size_t>(Width) - length, padChar ? padChar : ' ') + std::string(str);
}

std::string TEVAL::Rpad(std::string_view str, int Width, char padChar) const {
  const size_t length = Utf16Length(str);
  if (Width <= 0 || length >= static_cast<size_t>(Width)) return std::string(str);
  return std::string(str) + std::string(static_cast<size_t>(Width) - length, padChar ? padChar : ' ');
}

}  // namespace qv
