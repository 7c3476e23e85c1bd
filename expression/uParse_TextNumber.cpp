// TEVAL: small text and integer built-ins (length, first number, replacement,
// MD5 digest, remainder).
#include <climits>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "expression/uParse_Packs.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uMD5.h"

namespace qv {

namespace {

void BuiltinGetLength(TEVAL&, TParamArray& p, std::string& r) { r = std::to_string(Utf16Length(Arg(p, 1))); }

void BuiltinExtractNum(TEVAL& ev, TParamArray& p, std::string& r) {
  const std::string& text = Arg(p, 1);
  const std::string& sep = ev.gf().LocDecimalSeparator;
  auto numberAt = [&](size_t i) -> size_t {  // length of the number character at i, 0 when none
    const char c = text[i];
    if ((c >= '0' && c <= '9') || c == '-') return 1;
    return !sep.empty() && text.compare(i, sep.size(), sep) == 0 ? sep.size() : 0;
  };
  size_t i = 0;
  while (i < text.size() && numberAt(i) == 0) ++i;
  while (i < text.size()) {
    const size_t n = numberAt(i);
    if (n == 0) break;
    r.append(text, i, n);
    i += n;
  }
}

void BuiltinFindAndReplace(TEVAL&, TParamArray& p, std::string& r) {
  r = TGeneralFunctions::FindAndReplace(Arg(p, 1), Arg(p, 2), Arg(p, 3));
}

void BuiltinConvertMD5(TEVAL&, TParamArray& p, std::string& r) {
  auto digest = NewMD5Digest();
  digest->Update(Arg(p, 1));
  r = LowerCase(digest->AsString());
}

void BuiltinMod(TEVAL& ev, TParamArray& p, std::string& r) {
  const int a = ev.TextToInteger(Arg(p, 1)), b = ev.TextToInteger(Arg(p, 2));
  if (b == 0) throw QvException("Division by zero");
  r = std::to_string(b == -1 ? 0 : a % b);  // INT_MIN % -1 would overflow
}

constexpr TEVAL::Builtin kPack[] = {
    {"getlength", BuiltinGetLength},
    {"extractnum", BuiltinExtractNum},
    {"findandreplace", BuiltinFindAndReplace},
    {"convertmd5", BuiltinConvertMD5},
    {"mod", BuiltinMod},
};

}  // namespace

TEvalPack TextNumberBuiltins() { return kPack; }

}  // namespace qv
