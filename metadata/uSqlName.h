// The plain SQL names that the provider pastes into SQL text because a
// statement cannot bind them, and the checked table name the schema probes
// take. Constant-expression checks and a value type; safe across threads.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

namespace sqlnames_detail {

constexpr bool IsNamePart(std::string_view part) {
  if (part.empty()) return false;
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!letter(part[0])) return false;
  for (char c : part)
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '$') return false;
  return true;
}

}  // namespace sqlnames_detail

// True for a table name: a letter or "_" followed by letters, digits, "_" or
// "$", optionally behind a schema name of the same kind and a point.
constexpr bool IsSqlTableName(std::string_view name) {
  const size_t point = name.find('.');
  if (point == std::string_view::npos) return sqlnames_detail::IsNamePart(name);
  return sqlnames_detail::IsNamePart(name.substr(0, point)) &&
         sqlnames_detail::IsNamePart(name.substr(point + 1));
}
// True for a column name (or any other one-part name: a schema, a form id):
// the rule of IsSqlTableName without the schema part.
constexpr bool IsSqlColumnName(std::string_view name) { return sqlnames_detail::IsNamePart(name); }
// True when the engine of `dbType` ("postgre", "mysql", "mariadb", "ms sql",
// "oracle") reserves `name`, in any case, so that a table or column of that
// name written unquoted is a syntax error there. MySQL's schema is not
// counted: the DDL writer quotes it. Access has no list.
bool IsSqlReservedWord(std::string_view name, std::string_view dbType);
// A table name that passed IsSqlTableName. The schema probes take only this
// type, so that a text reaches them only through the check: a name written
// into the code is checked when it is compiled, any other through Of or
// Checked. Cheap to copy.
class TSqlName {
 public:
  // A name written into the code; one that is no plain name does not compile.
  consteval TSqlName(const char* literal) : literal_(literal) {
    if (!IsSqlTableName(literal)) throw "not a plain SQL table name";
  }
  // The name when `text` is a plain table name, else nothing.
  static std::optional<TSqlName> Of(std::string_view text);
  // The name; raises QvException "The <what> \"<text>\" is not a plain SQL
  // name" for any other text.
  static TSqlName Checked(std::string_view text, std::string_view what = "table");

  std::string_view Text() const { return literal_ ? std::string_view(literal_) : std::string_view(*owned_); }
  std::string String() const { return std::string(Text()); }

 private:
  explicit TSqlName(std::string text) : owned_(std::make_shared<const std::string>(std::move(text))) {}

  std::shared_ptr<const std::string> owned_;
  const char* literal_ = nullptr;
};

}  // namespace qv
