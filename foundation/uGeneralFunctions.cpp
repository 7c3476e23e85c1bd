// Construction and the string, list and name-test members of TGeneralFunctions.
#include "foundation/uGeneralFunctions.h"

#include <algorithm>
#include <array>

#include "base/uStrUtils.h"
#include "platform/sql/SqlResult.h"

namespace qv {

// DummyDate takes the date separator in force when the object is built, so "/" gives "01/01/1900";
// a later change of the separator does not reach it. Day and month are both 01, so the text reads
// the same in day-first and month-first order.
TGeneralFunctions::TGeneralFunctions() {
  const std::string sep(1, ShortDateFormat.DateSeparator);
  DummyDate = "01" + sep + "01" + sep + "1900";
}

TGeneralFunctions::~TGeneralFunctions() = default;

std::string TGeneralFunctions::GetNthString(std::string_view SrcString, int StrPos) {
  return GetNthString(SrcString, StrPos, ',');
}

// Items count from 1: item 2 of "a,b,c" skips one separator, starts at offset 2 and ends before
// offset 3, giving "b". A position below 1 or past the last item gives "", which a caller cannot
// tell from an item that is itself empty.
std::string TGeneralFunctions::GetNthString(std::string_view SrcString, int StrPos,
                                            char Separator) {
  if (StrPos < 1) return {};
  size_t start = 0;
  for (int item = 1; item < StrPos; ++item) {
    size_t next = SrcString.find(Separator, start);
    if (next == std::string_view::npos) return {};
    start = next + 1;
  }
  size_t end = SrcString.find(Separator, start);
  // With no further separator the npos count takes the rest of the text. After a trailing
  // separator `start` equals the size, which substr still accepts, so the last item of "a," is "".
  return std::string(SrcString.substr(start, end == std::string_view::npos ? end : end - start));
}

std::string TGeneralFunctions::GetNthString(std::string_view SrcString, int StrPos,
                                            std::string_view Separator) {
  if (Separator.size() == 1) return GetNthString(SrcString, StrPos, Separator[0]);
  if (StrPos < 1) return {};
  // An empty separator splits nothing, so the whole text is item 1. Without this test find would
  // match at `start` itself and item 1 would come out empty.
  if (Separator.empty()) return StrPos == 1 ? std::string(SrcString) : std::string();
  size_t start = 0;
  for (int item = 1; item < StrPos; ++item) {
    size_t next = SrcString.find(Separator, start);
    if (next == std::string_view::npos) return {};
    start = next + Separator.size();
  }
  size_t end = SrcString.find(Separator, start);
  return std::string(SrcString.substr(start, end == std::string_view::npos ? end : end - start));
}

// One pass from left to right; text put in is not searched again, and hits do not overlap: "aaa"
// with "aa" replaced by "b" gives "ba".
std::string TGeneralFunctions::FindAndReplace(std::string_view S, std::string_view FindWhat,
                                              std::string_view ReplaceWith) {
  // An empty search text would be found at the same place for ever, since `start` would not move
  // on.
  if (FindWhat.empty()) return std::string(S);
  std::string out;
  out.reserve(S.size());
  size_t start = 0;
  for (size_t hit; (hit = S.find(FindWhat, start)) != std::string_view::npos;
       start = hit + FindWhat.size()) {
    out.append(S.substr(start, hit - start));
    out.append(ReplaceWith);
  }
  out.append(S.substr(start));
  return out;
}

// Unlike FindAndReplace, this also replaces occurrences that a replacement brings together.
// Removing "ab" from "aabb" first leaves "ab", then "", where the single pass would stop at "ab".
std::string TGeneralFunctions::ReplaceStr(std::string_view S, std::string_view FindStr,
                                          std::string_view ReplStr) {
  // A replacement that holds the search text would be found again for ever:
  // such texts get one left-to-right pass instead.
  if (FindStr.empty() || ReplStr.find(FindStr) != std::string_view::npos)
    return FindAndReplace(S, FindStr, ReplStr);
  std::string out(S);
  // Text before a replacement held no occurrence, so a new one can begin at
  // most FindStr.size() - 1 characters ahead of the inserted text.
  size_t from = 0;
  for (size_t hit; (hit = out.find(FindStr, from)) != std::string::npos;) {
    out.replace(hit, FindStr.size(), ReplStr);
    // The search steps back far enough to see an occurrence that straddles the join. Near the
    // start it goes to 0, because the unsigned subtraction would wrap round.
    from = hit >= FindStr.size() - 1 ? hit - (FindStr.size() - 1) : 0;
  }
  return out;
}

std::string TGeneralFunctions::Pad(std::string_view S, int MaxLength, char c) {
  std::string out(S);
  // The size is compared as an int so that a negative MaxLength adds nothing; as an unsigned
  // number it would be a huge length. Text already long enough is returned whole, not cut, and
  // lengths are in bytes.
  if (static_cast<int>(out.size()) < MaxLength) out.append(MaxLength - out.size(), c);
  return out;
}

std::string TGeneralFunctions::LeftPad(std::string_view S, int MaxLength, char c) {
  std::string out(S);
  if (static_cast<int>(out.size()) < MaxLength) out.insert(0, MaxLength - out.size(), c);
  return out;
}

// What goes is LocThousandSeparator, which need not be a comma: with "." the text "1.234.567"
// becomes "1234567". An empty separator leaves the text as it is.
std::string TGeneralFunctions::RemoveCommas(std::string_view S) const {
  return FindAndReplace(S, LocThousandSeparator, "");
}

std::string TGeneralFunctions::RemoveSeparator(std::string_view S) const {
  return RemoveCommas(S);
}

// After trimming, a run of blanks shrinks to its first one. Only ' ' is collapsed; tabs and line
// breaks within the text stay.
std::string TGeneralFunctions::RemoveExtraSpaces(std::string_view text) {
  std::string out;
  for (char c : TrimView(text)) {
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

std::string TGeneralFunctions::RemoveSpace(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != ' ') out += c;
  return out;
}

// The result is one less than the number of items GetNthString sees with a comma: "a,b,c" gives 2.
int TGeneralFunctions::CountNumberOfComma(std::string_view text) {
  return static_cast<int>(std::count(text.begin(), text.end(), ','));
}

// The position counts from 1, with 0 for no separator: the last '.' of "a.b.c" is at 4. Used as an
// offset from 0, the result is where the text after the separator begins.
int TGeneralFunctions::PosOfLastSeperator(std::string_view text, char separator) {
  size_t pos = text.rfind(separator);
  return pos == std::string_view::npos ? 0 : static_cast<int>(pos) + 1;
}

// Splits at `delimiter` but joins with commas, doubling quotes inside an item: "a||it's" split at
// "|" gives 'a','','it''s'. Empty items are kept as '', yet an empty text gives an empty result
// rather than ''.
std::string TGeneralFunctions::GetQuotedStr(std::string_view text, std::string_view delimiter) {
  if (text.empty()) return {};
  // An empty delimiter would match at `start` each time and the loop would not end.
  if (delimiter.empty()) delimiter = ",";
  std::string out;
  size_t start = 0;
  while (true) {
    size_t end = text.find(delimiter, start);
    std::string_view item = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (!out.empty() || start > 0) out += ',';
    out += '\'' + FindAndReplace(item, "'", "''") + '\'';
    if (end == std::string_view::npos) break;
    start = end + delimiter.size();
  }
  return out;
}

// Each round pairs the first "{" with the first "}" of what is left, then drops the text up to
// that "}". So "a{x}b{y}" gives "x,y", "{a{b}" gives "a{b", and a "{" that is never closed adds
// nothing.
std::string TGeneralFunctions::getValueBetweenCurlyBraces(std::string_view text) {
  std::string out;
  bool first = true;
  while (true) {
    size_t open = text.find('{');
    size_t close = text.find('}');
    if (open == std::string_view::npos || close == std::string_view::npos) break;
    std::string_view kept = close > open ? text.substr(open + 1, close - open - 1) : "";
    // The flag, not an empty `out`, decides on the comma, so that an empty first pair keeps its
    // place: "{}{x}" gives ",x".
    if (!first) out += ',';
    out.append(kept);
    first = false;
    text.remove_prefix(close + 1);
  }
  return out;
}

bool TGeneralFunctions::CheckMatch(std::string_view pattern, std::string_view value) {
  return WildcardMatch(pattern, value);
}

// Letters and digits are the ASCII ones, and "_" passes too. Whitespace trimmed from the ends does
// not count against the text, and an empty text is true.
bool TGeneralFunctions::IsAlphaNumeric(std::string_view text) {
  for (char c : TrimView(text)) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// True for an empty text as well, so a caller about to convert the text must test for that itself.
// A sign or a decimal point makes it false.
bool TGeneralFunctions::Isnumeral(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool TGeneralFunctions::IsValidEmailid(std::string_view addr) {
  auto alnum = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  size_t at = addr.find('@');
  if (at == std::string_view::npos || at == 0 || addr.find('@', at + 1) != std::string_view::npos)
    return false;
  std::string_view local = addr.substr(0, at), domain = addr.substr(at + 1);
  // This must come before the front and back tests below: an empty domain has no dot and is turned
  // away here, and front() on an empty view is undefined. The local part is known not to be empty
  // from the "@" test.
  if (domain.find('.') == std::string_view::npos || addr.find("..") != std::string_view::npos)
    return false;
  if (local.front() == '.' || local.back() == '.' || domain.front() == '.' || domain.back() == '.' ||
      domain.front() == '-')
    return false;
  for (char c : local)
    if (!alnum(c) && std::string_view("._-+'").find(c) == std::string_view::npos) return false;
  for (char c : domain)
    if (!alnum(c) && c != '.' && c != '-') return false;
  return true;
}

namespace {

// Only `name` is put in lower case, so the list entries must be written in lower case or they will
// never match. N must equal the number of entries: a larger N leaves empty ones at the end, and an
// empty name would then be found.
template <size_t N>
bool InList(const std::array<std::string_view, N>& list, std::string_view name) {
  const std::string lower = LowerCase(name);
  return std::find(list.begin(), list.end(), lower) != list.end();
}

// Whole names are compared, so "Order" is a keyword and "order_no" is not. The order of the
// entries does not matter to the search.
constexpr std::array<std::string_view, 58> kKeywords = {
    "add",     "all",      "alter",   "and",      "any",    "as",       "asc",     "between",
    "by",      "case",     "check",   "column",   "constraint", "create", "cross", "default",
    "delete",  "desc",     "distinct", "drop",    "else",   "end",      "exists",  "foreign",
    "from",    "full",     "group",   "having",   "in",     "index",    "inner",   "insert",
    "into",    "is",       "join",    "key",      "left",   "like",     "not",     "null",
    "on",      "or",       "order",   "outer",    "primary", "references", "right", "select",
    "set",     "table",    "then",    "top",      "union",  "unique",   "update",  "values",
    "view",    "where"};

constexpr std::array<std::string_view, 19> kDefaultFields = {
    "cancel",        "sourceid",       "mapname",   "username",  "modifiedon",
    "createdby",     "createdon",      "wkid",      "app_level", "app_desc",
    "app_slevel",    "approval",       "approvalstatus", "maxapproved", "masterrecord",
    "secondaryrecord", "parentrecordid", "parentrow", "siteno"};

// "username" and "siteno" also stand in kDefaultFields, so IsSysVar and IsDefaultFldName are both
// true for them; where the two meanings differ, the order in which a caller asks decides.
constexpr std::array<std::string_view, 22> kSysVars = {
    "username",     "recordid",    "finyrst",     "finyred",    "afinyrst",     "afinyred",
    "usergroup",    "usergroupno", "activerow",   "_maincurr",  "rolename",     "responsibilities",
    "siteno",       "wf_applevel", "wf_status",   "wf_maxlevel", "qvp_language", "qvp_timezone",
    "qvp_service",  "qvp_apipath", "qvp_appschema", "qvp_devschema"};

}  // namespace

bool TGeneralFunctions::IsKeyword(std::string_view name) { return InList(kKeywords, name); }

bool TGeneralFunctions::IsDefaultFldName(std::string_view name) {
  return InList(kDefaultFields, name);
}

bool TGeneralFunctions::IsSysVar(std::string_view name) { return InList(kSysVars, name); }

// While no AppVars list is set, every name counts as an application variable.
bool TGeneralFunctions::IsAppVar(std::string_view name) const {
  return !AppVars || AppVars->IndexOfName(name) >= 0;
}

// Answers "T" or "F" as text. A blank value and the word null are empty for every type; a bare
// date mask is empty only for type "d", judged by the separator in force at the call.
std::string TGeneralFunctions::IsEmptyValue(std::string_view value,
                                            std::string_view typeLetter) const {
  std::string_view v = TrimView(value);
  if (v.empty() || SameText(v, "null")) return "T";
  if (SameText(typeLetter, "d")) {
    // The empty date mask "  /  /    " trims to its two separators with two blanks between.
    const char sep = ShortDateFormat.DateSeparator;
    if (v == std::string(1, sep) + "  " + sep) return "T";
  }
  return "F";
}

// Lower-case letters, unlike the "T" and "F" of IsEmptyValue, so an exact comparison must not mix
// the two.
std::string TGeneralFunctions::Bool2Str(bool b) { return b ? "t" : "f"; }

}  // namespace qv
