// Files a test writes for the code it tests. Free functions; safe across
// threads on distinct files.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace qv::testing {

// Writes `text` to `file` in place: a file already there keeps its identity
// (its inode), its old content truncated.
inline void WriteInPlace(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace qv::testing
