/*
 * Splits SQL text into statements, reading it line by line. Lines gather in a buffer until one
 * ends with the current end mark; then the buffer goes out as a statement. The file form reads the
 * whole file as bytes and hands it to the same splitter.
 */
#include "database/uSqlScript.h"

#include <fstream>
#include <sstream>

#include "base/uQvException.h"
#include "base/uStrUtils.h"

namespace qv {

std::vector<std::string> SqlScriptStatements(std::string_view script) {
  std::vector<std::string> statements;
  std::istringstream in{std::string(script)};
  std::string delimiter = ";", current, line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed.rfind("--", 0) == 0) continue;
    if (LowerCase(trimmed).rfind("delimiter ", 0) == 0) {
      delimiter = Trim(trimmed.substr(10));
      continue;
    }
    current += line + "\n";
    if (trimmed.size() >= delimiter.size() &&
        trimmed.compare(trimmed.size() - delimiter.size(), delimiter.size(), delimiter) == 0) {
      // The line was kept with any blanks after its end mark, so these go before the mark is cut
      // by length: "select 1 // " leaves "select 1".
      current = Trim(current);
      current.erase(current.size() - delimiter.size());
      current = Trim(current);
      if (!current.empty()) statements.push_back(current);
      current.clear();
    }
  }
  return statements;
}

std::vector<std::string> SqlScriptFileStatements(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw QvException("Cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return SqlScriptStatements(text.str());
}

}  // namespace qv
