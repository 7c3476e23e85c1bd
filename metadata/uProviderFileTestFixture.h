// A provider scratch project with the attachment, image, print, language
// and design tables too, and the file helpers of tests that store and fetch
// files in the services' folder. Not safe for concurrent use.
#pragma once

#include <string>

#include "foundation/uFileUtils.h"
#include "metadata/uProviderTestFixture.h"

namespace qv::testing {

class ProviderFileTest : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    if (IsSkipped()) return;
    project->Load("../metadata2/provider2");
  }
  std::string PathOf(const std::string& name) const { return (startPath / name).string(); }
  // The file's text, or "<missing>".
  static std::string ReadFile(const std::string& path) {
    std::string text;
    return ReadFileText(path, text) ? text : "<missing>";
  }
};

}  // namespace qv::testing
