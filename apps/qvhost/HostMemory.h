// How qvhost's allocator gives memory back after large answers: request
// threads share a few arenas instead of keeping a heap each, large blocks
// are always mapped on their own (so that they go back to the system when
// freed, whatever blocks were freed before), and after an answer of at least
// a threshold the free memory of every arena is returned. Each thread keeps
// more freed small blocks of a size than the allocator's own 7, since a call
// builds and frees thousands of them. Safe across threads.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace qv::host {

// Blocks of at least this size are mapped on their own.
inline constexpr size_t kMappedBlockBytes = 1 << 20;
// Freed blocks of each small size a thread keeps for its next allocations.
inline constexpr int kThreadCachedBlocks = 64;

// The C library reads its thread cache's bound only as a process starts,
// from GLIBC_TUNABLES, so the host starts itself once more with it. Call
// first in main, before any thread starts: it returns only in the process
// that is to serve, with the environment as it was given (what the host's
// own children inherit).
void StartWithThreadCache(char** argv);

// The GLIBC_TUNABLES to start again with, given the present one (null when
// unset); none when it names the thread cache's bound already.
std::optional<std::string> TunablesWithThreadCache(const char* present);

// Bounds the arenas to `arenas` (0 leaves the allocator's own bound) and
// fixes the mapping threshold. Call before any thread starts.
void SetUpAllocator(int arenas);

// Returns the free memory of every arena to the system when `answerBytes`
// is at least `threshold` (0: never).
void TrimAfterAnswer(size_t answerBytes, size_t threshold);

}  // namespace qv::host
