#include "apps/qvhost/ExtensionRequestHandler.h"

#include <gtest/gtest.h>

namespace qv::host {
namespace {

TEST(ExtensionRequestHandler, HeaderTextWithLineBreaksIsUnsafe) {
  EXPECT_TRUE(IsSafeHeaderText("text/html; charset=utf-8"));
  EXPECT_TRUE(IsSafeHeaderText(""));
  EXPECT_FALSE(IsSafeHeaderText("/x\r\nSet-Cookie: a=b"));
  EXPECT_FALSE(IsSafeHeaderText("a\nb"));
}

}  // namespace
}  // namespace qv::host
