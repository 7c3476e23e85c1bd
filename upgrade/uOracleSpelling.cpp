/*
 * Rewrites the type words of a SQL statement by running a fixed list of regular expressions over
 * the text, one after another. MsSqlOrOracle decides whether the rewrite is needed at all.
 */
#include "upgrade/uOracleSpelling.h"

#include <regex>

#include "upgrade/uUpgradeStep.h"

namespace qv {

std::string OracleSpelling(std::string_view msSqlStatement) {
  struct TRule {
    std::regex from;
    const char* to;
  };
  // The order matters: the (max) rule must come before the varchar( rule, or VARCHAR(MAX) would
  // end as VARCHAR2(MAX). For example "add memo text, d datetime" becomes "add memo NCLOB, d
  // DATE". The patterns are compiled once, at the first call.
  static const TRule kRules[] = {
      {std::regex(R"(\b(n?varchar)\s*\(\s*max\s*\))", std::regex::icase), "NCLOB"},
      {std::regex(R"(\bvarbinary(\s*\(\s*(max|\d+)\s*\))?)", std::regex::icase), "BLOB"},
      // A type word stands after a blank and before a comma, ")" or a clause.
      {std::regex(R"((\s)(text|ntext)\b(?=\s*(,|\)|$|not\b|null\b|default\b)))",
                  std::regex::icase),
       "$1NCLOB"},
      {std::regex(R"((\s)image\b(?=\s*(,|\)|$|not\b|null\b)))", std::regex::icase), "$1BLOB"},
      {std::regex(R"((\s)datetime\b)", std::regex::icase), "$1DATE"},
      {std::regex(R"(\bvarchar\s*\()", std::regex::icase), "VARCHAR2("},
      {std::regex(R"(\bnumeric\s*\()", std::regex::icase), "NUMBER("},
  };
  std::string s(msSqlStatement);
  for (const TRule& rule : kRules) s = std::regex_replace(s, rule.from, rule.to);
  return s;
}

std::string MsSqlOrOracle(const TUpgradeStep& step, std::string_view msSqlStatement) {
  if (step.IsMsSql() || step.IsMySql()) return std::string(msSqlStatement);
  return OracleSpelling(msSqlStatement);
}

}  // namespace qv
