#include "reports/uReportSqlText.h"

#include <cctype>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uNumberText.h"
#include "foundation/uQvException.h"
#include "foundation/uStrUtils.h"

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
    const bool backslashEscapes = dbType == "mysql" || dbType == "mariadb";
    std::string out;
    out.reserve(value.size() + 2);
    for (char c : value) {
      if (c == '\'') out += '\'';
      if (c == '\\' && backslashEscapes) out += '\\';
      out += c;
    }
    return out;
  }
  std::string out;
  size_t start = 0;
  while (true) {
    const size_t comma = value.find(',', start);
    const std::string_view item = TrimView(value.substr(start, comma - start));
    double number = 0;
    if (!TryTextToFloat(item, number))
      throw QvException("The value of parameter " + std::string(name) +
                        " must be a number in the report SQL");
    if (!out.empty()) out += ',';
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

bool TableExists(TDBManager& dbm, const std::string& table) {
  const std::string dbType = dbm.Connection ? dbm.Connection->DbType : std::string();
  const std::string quoted =
      dbType == "access" || dbType == "ms sql" ? "[" + table + "]" : table;
  return dbm.TryUnderSavepoint([&] {
    std::unique_ptr<TXDS> q = dbm.GetXDS();
    q->SetSqlText("select * from " + quoted + " where 1 = 2");
    q->open();
  });
}

}  // namespace qv
