#include "apps/qvhost/HostMemory.h"

#include <malloc.h>

namespace qv::host {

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
