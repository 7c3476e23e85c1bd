#include "apps/qvhost/HostMemory.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace qv::host {

namespace {

constexpr char kTunables[] = "GLIBC_TUNABLES";
constexpr char kCacheTunable[] = "glibc.malloc.tcache_count";
// Set for the second start: "=" and the tunables the host was given, or "-" when it was given none.
constexpr char kGiven[] = "QV_HOST_GIVEN_TUNABLES";

void PutBack(const char* given) {
  if (given[0] == '=') {
    ::setenv(kTunables, given + 1, 1);
  } else {
    ::unsetenv(kTunables);
  }
  ::unsetenv(kGiven);
}

}  // namespace

std::optional<std::string> TunablesWithThreadCache(const char* present) {
  const std::string_view given = present ? present : "";
  // Each tunable is "name=value", separated by colons; a name is matched whole.
  for (size_t at = 0; at <= given.size();) {
    const size_t end = std::min(given.find(':', at), given.size());
    const std::string_view item = given.substr(at, end - at);
    if (item.substr(0, item.find('=')) == kCacheTunable) return std::nullopt;
    at = end + 1;
  }
  std::string tunables(given);
  if (!tunables.empty()) tunables += ':';
  tunables += kCacheTunable;
  tunables += '=' + std::to_string(kThreadCachedBlocks);
  return tunables;
}

void StartWithThreadCache(char** argv) {
  if (const char* given = ::getenv(kGiven)) {
    const std::string kept = given;
    PutBack(kept.c_str());
    return;
  }
  const char* present = ::getenv(kTunables);
  const std::optional<std::string> tunables = TunablesWithThreadCache(present);
  if (!tunables) return;
  const std::string given = present ? std::string("=") + present : std::string("-");
  ::setenv(kGiven, given.c_str(), 1);
  ::setenv(kTunables, tunables->c_str(), 1);
  ::execv("/proc/self/exe", argv);
  // Not started again (no /proc, say): served as it is, with the allocator's own cache.
  PutBack(given.c_str());
}

void SetUpAllocator(int arenas) {
  if (arenas > 0) mallopt(M_ARENA_MAX, arenas);
  // A fixed threshold: the allocator's own one grows with every large block
  // freed, after which such blocks come from the arenas and stay there.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMappedBlockBytes));
}

void TrimAfterAnswer(size_t answerBytes, size_t threshold) {
  if (threshold > 0 && answerBytes >= threshold) malloc_trim(0);
}

}  // namespace qv::host
