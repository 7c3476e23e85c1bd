#include "testsupport/TestData.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qv::testing {

// The build passes the folder to this unit alone, so that a clone in another
// folder recompiles only this one when it reuses the compiler cache.
std::string TestDataDir() { return QV_TESTDATA_DIR; }

std::string TestDataText(const std::string& path) {
  std::ifstream in(TestDataDir() + path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string BesideProgram(const std::string& relative) {
  static const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  return (folder / relative).lexically_normal().string();
}

}  // namespace qv::testing
