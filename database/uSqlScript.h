// The statements of an SQL script file: ";" at the end of a line ends a
// statement, unless a "DELIMITER x" line has set another end mark (for the
// bodies of functions and procedures, which hold ";" of their own). Blank
// lines and lines starting with "--" are skipped; each statement comes back
// trimmed, without its end mark. Text after the last end mark is dropped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

std::vector<std::string> SqlScriptStatements(std::string_view script);
// The statements of the script file at `path`; raises QvException "Cannot
// read <path>" when it cannot be read.
std::vector<std::string> SqlScriptFileStatements(const std::string& path);

}  // namespace qv
