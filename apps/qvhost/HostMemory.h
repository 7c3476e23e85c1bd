// How qvhost's allocator gives memory back after large answers: request
// threads share a few arenas instead of keeping a heap each, large blocks
// are always mapped on their own (so that they go back to the system when
// freed, whatever blocks were freed before), and after an answer of at least
// a threshold the free memory of every arena is returned. Safe across threads.
#pragma once

#include <cstddef>

namespace qv::host {

// Blocks of at least this size are mapped on their own.
inline constexpr size_t kMappedBlockBytes = 1 << 20;

// Bounds the arenas to `arenas` (0 leaves the allocator's own bound) and
// fixes the mapping threshold. Call before any thread starts.
void SetUpAllocator(int arenas);

// Returns the free memory of every arena to the system when `answerBytes`
// is at least `threshold` (0: never).
void TrimAfterAnswer(size_t answerBytes, size_t threshold);

}  // namespace qv::host
