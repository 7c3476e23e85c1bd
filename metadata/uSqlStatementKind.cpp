/*
 * Sorts SQL text by its leading words without parsing it. IsSelectIntoStatement first asks
 * IsSelectStatement, then scans once from left to right, skipping quoted text and comments, until
 * a top-level "into" or "from" decides.
 */
#include "metadata/uSqlStatementKind.h"

#include <cctype>
#include <string>

#include "base/uStrUtils.h"

namespace qv {

bool IsSelectStatement(std::string_view sql) {
  return sql.size() >= 7 && LowerCase(sql.substr(0, 7)) == "select ";
}

bool IsSelectIntoStatement(std::string_view sql) {
  if (!IsSelectStatement(sql)) return false;
  auto wordChar = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '#' || c == '@' ||
           c == '$';
  };
  int depth = 0;
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\'' || c == '"' || c == '[') {
      const char close = c == '[' ? ']' : c;
      for (++i; i < sql.size(); ++i) {
        if (sql[i] != close) continue;
        if (close != ']' && i + 1 < sql.size() && sql[i + 1] == close) {
          ++i;  // a doubled quote inside the literal
          continue;
        }
        break;
      }
      ++i;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      while (i < sql.size() && sql[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      // A comment that is never closed runs to the end of the text, which ends the scan with
      // false.
      const size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? sql.size() : end + 2;
    } else if (c == '(') {
      ++depth;
      ++i;
    } else if (c == ')') {
      --depth;
      ++i;
    } else if (wordChar(c)) {
      const size_t start = i;
      while (i < sql.size() && wordChar(sql[i])) ++i;
      // Nested words do not count: in "select (select max(x) from y) into z from t" the inner
      // "from" must not end the search before "into".
      if (depth != 0) continue;
      const std::string word = LowerCase(sql.substr(start, i - start));
      if (word == "into") return true;
      if (word == "from") return false;
    } else {
      ++i;
    }
  }
  return false;
}

}  // namespace qv
