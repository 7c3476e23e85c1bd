// TPDFPrint: placeholders in control texts ({name} and the column total
// {#name}) and in data-source SQLs ({name} by the record's value, as data),
// and the digits-only test of a control's text.
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uSqlClauses.h"
#include "pdfprint/uPDFPrint.h"
#include "transaction/uStoreData.h"

namespace qv {

namespace {

// A plain decimal number: an optional minus, digits, an optional point with
// digits. Nothing else may stand outside quotes in the SQL.
bool IsPlainNumber(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  const size_t digitsFrom = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i == digitsFrom) return false;
  if (i < s.size() && s[i] == '.') {
    const size_t decimalsFrom = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == decimalsFrom) return false;
  }
  return i == s.size();
}

}  // namespace

void TPDFPrint::ReplacePlaceholders(std::string& Text) {
  // The expansion is the text itself: a blank after it would keep the
  // zero-label rule from ever seeing "0" and shift right-aligned texts.
  const std::string scanned = Text;
  std::string work = scanned;
  size_t from = 0;
  while (true) {
    const size_t open = scanned.find('{', from);
    if (open == std::string::npos) break;
    const size_t close = scanned.find('}', open + 1);
    if (close == std::string::npos) break;
    const std::string name = scanned.substr(open + 1, close - open - 1);
    const std::string value = !name.empty() && name[0] == '#' ? GetColumnTotal(name.substr(1), "")
                                                              : GetControlValue(Trim(name));
    work = TGeneralFunctions::FindAndReplace(work, "{" + name + "}", value);
    from = close + 1;
  }
  Text = work;
}

std::string TPDFPrint::ReplaceFieldTags(const std::string& Text) {
  // Record values go into the SQL as data only: inside a quoted literal
  // escaped as the engine reads literals, outside quotes only as a number.
  const std::string dbType = dbm && dbm->Connection ? dbm->Connection->DbType : "";
  std::string done;
  size_t from = 0;
  while (true) {
    const size_t open = Text.find('{', from);
    if (open == std::string::npos) break;
    const size_t close = Text.find('}', open + 1);
    if (close == std::string::npos) break;
    const std::string name = Trim(Text.substr(open + 1, close - open - 1));
    const std::string value = storedata ? storedata->GetFieldValue(name, 1) : std::string();
    done.append(Text, from, open - from);
    if (OddQuotes(done)) {
      const std::string literal = QuotedSqlText(dbType, value);
      done += literal.substr(1, literal.size() - 2);
    } else if (IsPlainNumber(Trim(value))) {
      done += Trim(value);
    } else {
      throw QvException("The value of " + name + " stands outside quotes in the SQL and is not a number: '" +
                        value + "'");
    }
    from = close + 1;
  }
  return done + Text.substr(from);
}

bool TPDFPrint::IsNumeric(const std::string& S) const {
  const std::string s = LowerCase(Trim(S));
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace qv
