#include "metadata/uSqlName.h"

#include "base/uQvException.h"

namespace qv {

std::optional<TSqlName> TSqlName::Of(std::string_view text) {
  if (!IsSqlTableName(text)) return std::nullopt;
  return TSqlName(std::string(text));
}

TSqlName TSqlName::Checked(std::string_view text, std::string_view what) {
  if (std::optional<TSqlName> name = Of(text)) return *name;
  throw QvException("The " + std::string(what) + " \"" + std::string(text) + "\" is not a plain SQL name");
}

}  // namespace qv
