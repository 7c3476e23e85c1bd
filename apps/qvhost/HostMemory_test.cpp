/*
 * Checks how the thread cache setting is joined to a given string of glibc tunables: appended
 * after a colon, or standing alone when nothing was given.
 */
#include "apps/qvhost/HostMemory.h"

#include <gtest/gtest.h>

namespace qv::host {
namespace {

TEST(HostMemory, TheThreadCacheJoinsTheTunablesGivenUnlessTheyNameIt) {
  const std::string cache = "glibc.malloc.tcache_count=" + std::to_string(kThreadCachedBlocks);
  struct Case {
    const char* given;
    // Empty when the given string already names the tunable, whatever its value and even without
    // one.
    std::optional<std::string> startWith;
  };
  const Case cases[] = {
      {nullptr, cache},
      {"", cache},
      {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:" + cache},
      {"glibc.malloc.tcache_count=7", std::nullopt},
      {"glibc.malloc.arena_max=2:glibc.malloc.tcache_count=0", std::nullopt},
      {"glibc.malloc.tcache_count", std::nullopt},
      // Only a whole name counts.
      {"glibc.malloc.tcache_count_x=1", "glibc.malloc.tcache_count_x=1:" + cache},
      {"x.glibc.malloc.tcache_count=1", "x.glibc.malloc.tcache_count=1:" + cache},
  };
  for (const Case& c : cases) EXPECT_EQ(TunablesWithThreadCache(c.given), c.startWith) << (c.given ? c.given : "(unset)");
}

}  // namespace
}  // namespace qv::host
