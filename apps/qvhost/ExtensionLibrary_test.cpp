/*
 * Checks how a library file gets its mount name and how a request path is split into mount, script
 * name and path info. No real library is loaded: the path tests work on plain name lists.
 */
#include "apps/qvhost/ExtensionLibrary.h"

#include <gtest/gtest.h>

#include "base/uQvException.h"

namespace qv::host {
namespace {

TEST(ExtensionLibrary, NamesLibrariesByTheirFile) {
  EXPECT_EQ(ExtensionName("/opt/q/libNexoTStruct.so"), "NexoTStruct");
  EXPECT_EQ(ExtensionName("libNexoAction.so.1"), "NexoAction");
  EXPECT_EQ(ExtensionName("build/NexoIViewRest.so"), "NexoIViewRest");
  // dlopen fails on the absent file, so the constructor throws before it looks up an entry point.
  EXPECT_THROW(ExtensionLibrary("/nonexistent/libNothing.so", "/tmp"), QvException);
}

TEST(ExtensionLibrary, MountsAtNameAndNameDll) {
  const std::vector<std::string> names = {"NexoTStruct", "NexoAction"};
  struct Case {
    const char* path;
    bool found;
    size_t index;
    const char* scriptName;
    const char* pathInfo;
  };
  // The script name keeps the client's case and suffix, a lone trailing slash becomes path info,
  // and a longer name such as "NexoTStructX" must not match by its prefix.
  const Case cases[] = {
      {"/NexoTStruct.dll/soap/NexoTStruct", true, 0, "/NexoTStruct.dll", "/soap/NexoTStruct"},
      {"/NexoTStruct/soap", true, 0, "/NexoTStruct", "/soap"},
      {"/NexoTStruct", true, 0, "/NexoTStruct", ""},
      {"/NexoTStruct/", true, 0, "/NexoTStruct", "/"},
      {"/nexoaction.DLL/wsdl", true, 1, "/nexoaction.DLL", "/wsdl"},
      {"/NexoTStructX/soap", false, 0, "", ""},
      {"/Other.dll/soap", false, 0, "", ""},
      {"/", false, 0, "", ""},
      {"", false, 0, "", ""},
      {"/.dll", false, 0, "", ""},
  };
  for (const Case& c : cases) {
    std::optional<Mount> mount = FindMount(c.path, names);
    ASSERT_EQ(mount.has_value(), c.found) << c.path;
    // An expected miss has no mount to compare.
    if (!mount) continue;
    EXPECT_EQ(mount->index, c.index) << c.path;
    EXPECT_EQ(mount->scriptName, c.scriptName) << c.path;
    EXPECT_EQ(mount->pathInfo, c.pathInfo) << c.path;
  }
}

}  // namespace
}  // namespace qv::host
