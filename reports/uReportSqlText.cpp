/*
 * Prepares request values for report SQL according to where the placeholder stands: text inside a
 * quoted literal is escaped, anything else must be numeric. InsideQuotedLiteral works out that
 * position, and SqlPlaceholderValue takes the answer as its `quoted` flag. IsPlainSqlName is a
 * separate check on table names.
 */
#include "reports/uReportSqlText.h"

#include <cctype>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDbDialect.h"
#include "foundation/uNumberText.h"

namespace qv {

bool InsideQuotedLiteral(std::string_view sql, size_t pos) {
  bool inside = false;
  for (size_t i = 0; i < pos && i < sql.size(); ++i)
    if (sql[i] == '\'') inside = !inside;  // a doubled quote toggles twice
  return inside;
}

std::string SqlPlaceholderValue(std::string_view dbType, std::string_view name,
                                std::string_view value, bool quoted) {
  if (quoted) {
    // The literal's own quotes stand in the statement already.
    const std::string literal = QuotedSqlText(dbType, value);
    // Drops only the outer quotes: 'it''s' becomes it''s.
    return literal.substr(1, literal.size() - 2);
  }
  std::string out;
  size_t start = 0;
  while (true) {
    const size_t comma = value.find(',', start);
    // Without a further comma the length is huge and substr stops at the end of the value.
    const std::string_view item = TrimView(value.substr(start, comma - start));
    double number = 0;
    // An empty item is no number, so "" and "1," raise too.
    if (!TryTextToFloat(item, number))
      throw QvException("The value of parameter " + std::string(name) +
                        " must be a number in the report SQL");
    if (!out.empty()) out += ',';
    // The trimmed item goes in as written, not reformatted from `number`.
    out += item;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

bool IsPlainSqlName(std::string_view name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])) || name[0] == '.')
    return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '$' && c != '#' && c != '.')
      return false;
  return true;
}

}  // namespace qv
