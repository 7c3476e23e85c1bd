/*
 * Checks which header texts count as safe and which mount a raw request target lands on. The
 * target cases run MountOfTarget and MountIndexOfTarget side by side.
 */
#include "apps/qvhost/ExtensionRequestHandler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::host {
namespace {

// A line break inside a value would end the field and let the remainder pass for another header.
TEST(ExtensionRequestHandler, HeaderTextWithLineBreaksIsUnsafe) {
  EXPECT_TRUE(IsSafeHeaderText("text/html; charset=utf-8"));
  EXPECT_TRUE(IsSafeHeaderText(""));
  EXPECT_FALSE(IsSafeHeaderText("/x\r\nSet-Cookie: a=b"));
  EXPECT_FALSE(IsSafeHeaderText("a\nb"));
}

// A target's mount is that of its path, decoded, without the query.
TEST(ExtensionRequestHandler, TheMountOfATargetIsThatOfItsDecodedPath) {
  const std::vector<std::string> names = {"NexoTStruct", "NexoAction"};
  struct Case {
    const char* target;
    bool found;
    size_t index;
    const char* pathInfo;
  };
  // Escapes in the path are decoded but "+" is not turned into a blank, a mount name after the "?"
  // does not count, and a broken escape finds nothing.
  const Case cases[] = {
      {"/NexoAction/soap/NexoAction?wsdl", true, 1, "/soap/NexoAction"},
      {"/NexoTStruct.dll/soap?x=%41", true, 0, "/soap"},
      {"/Nexo%54Struct/soap%2FNexoTStruct", true, 0, "/soap/NexoTStruct"},
      {"/NexoAction/a+b", true, 1, "/a+b"},
      {"/Other?/NexoAction/", false, 0, ""},
      {"/NexoAction/%zz", false, 0, ""},
      {"?", false, 0, ""},
  };
  for (const Case& c : cases) {
    const std::optional<Mount> mount = MountOfTarget(c.target, names);
    ASSERT_EQ(mount.has_value(), c.found) << c.target;
    // The shortcut without texts must agree with the full lookup, also when neither finds a mount.
    EXPECT_EQ(MountIndexOfTarget(c.target, names), mount ? std::optional<size_t>(mount->index) : std::nullopt) << c.target;
    if (!mount) continue;
    EXPECT_EQ(mount->index, c.index) << c.target;
    EXPECT_EQ(mount->pathInfo, c.pathInfo) << c.target;
  }
}

}  // namespace
}  // namespace qv::host
