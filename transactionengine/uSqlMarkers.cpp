/*
 * Expands list markers in one forward pass over the original text: if the callback gives 1,2 for
 * ids, "in (:ids)" becomes "in (1,2)", and text without markers comes back unchanged.
 */
#include "transactionengine/uSqlMarkers.h"

namespace qv {

std::string ReplaceListMarkers(const std::string& sql,
                               const std::function<std::string(const std::string& name)>& value) {
  std::string done;
  size_t at = 0;
  while (true) {
    const size_t open = sql.find("(:", at);
    if (open == std::string::npos) break;
    const size_t close = sql.find(')', open + 2);
    if (close == std::string::npos) break;
    const std::string text = value(sql.substr(open + 2, close - open - 2));
    done.append(sql, at, open - at);
    done += "(" + text + ")";
    at = close + 1;
  }
  return done + sql.substr(at);
}

}  // namespace qv
