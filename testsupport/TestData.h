// Where the tests find their fixtures and the programs they start. Free
// functions; thread-safe.
#pragma once

#include <string>

namespace qv::testing {

// The source tree's testdata folder.
std::string TestDataDir();

// The text of the fixture at `path` under the testdata folder ("/a/b.xml");
// "" when it cannot be read.
std::string TestDataText(const std::string& path);

// `relative` (a path relative to the folder of the running program, as the
// build passes it) made absolute.
std::string BesideProgram(const std::string& relative);

}  // namespace qv::testing
