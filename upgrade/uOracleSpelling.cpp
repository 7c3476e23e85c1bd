#include "upgrade/uOracleSpelling.h"

#include <regex>

namespace qv {

std::string OracleSpelling(std::string_view statement) {
  struct TRule {
    std::regex pattern;
    const char* replacement;
  };
  static const TRule kRules[] = {
      {std::regex(R"(\bn?varchar\s*\(\s*max\s*\))", std::regex::icase), "NCLOB"},
      {std::regex(R"(\bvarbinary\s*\(\s*max\s*\))", std::regex::icase), "BLOB"},
      {std::regex(R"(\b(text|ntext)\b)", std::regex::icase), "NCLOB"},
      {std::regex(R"(\bimage\b)", std::regex::icase), "BLOB"},
      {std::regex(R"(\bdatetime\b)", std::regex::icase), "DATE"},
      {std::regex(R"(\b(n?)varchar\s*\()", std::regex::icase), "$1VARCHAR2("},
      {std::regex(R"(\bnumeric\s*\()", std::regex::icase), "NUMBER("},
  };
  std::string s(statement);
  for (const TRule& rule : kRules) s = std::regex_replace(s, rule.pattern, rule.replacement);
  return s;
}

}  // namespace qv
