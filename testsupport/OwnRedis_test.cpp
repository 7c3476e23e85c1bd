#include "testsupport/OwnRedis.h"

#include <gtest/gtest.h>

#include "testsupport/TestEnv.h"

namespace qv::testing {
namespace {

// A second server started on the port of a first cannot bind it: it is not
// up, though the first answers there, and so no test pauses or stops
// another's server for its own.
TEST(OwnRedis, AServerOnAPortAnotherHoldsIsNotUp) {
  OwnRedis first;
  QV_REQUIRE_SERVER(first.Up(), "Redis (" + first.Failure() + ")");
  const OwnRedis second(first.Port());
  EXPECT_FALSE(second.Up()) << "the first server was taken for the second's own";
  EXPECT_EQ(second.Failure(), "redis-server did not answer on port " + std::to_string(first.Port()));
}

}  // namespace
}  // namespace qv::testing
