/*
 * Keeps one session manager and one scheduler in file-level slots that are filled on first use and
 * emptied on request. Both go through the same pair of templates and share one mutex, so building
 * and freeing cannot overlap. The lock covers the slot alone: a reference got from Instance() must
 * not be used after Free().
 */
#include "platform/rest/ServerSingletons.h"

#include <memory>
#include <mutex>
#include <random>

#include "base/uHex.h"

namespace qv::rest {

namespace {

std::mutex gMutex;
std::unique_ptr<SessionManager> gSessionManager;
std::unique_ptr<Scheduler> gScheduler;

template <class T>
T& InstanceOf(std::unique_ptr<T>& slot) {
  std::lock_guard lock(gMutex);
  if (!slot) slot = std::make_unique<T>();
  return *slot;
}

template <class T>
void FreeSlot(std::unique_ptr<T>& slot) {
  std::lock_guard lock(gMutex);
  slot.reset();
}

}  // namespace

SessionManager& SessionManager::Instance() { return InstanceOf(gSessionManager); }
void SessionManager::Free() { FreeSlot(gSessionManager); }

std::string SessionManager::CreateSessionId() {
  std::random_device source;  // the kernel's random source on Linux
  std::string bytes;
  // Four draws of four bytes make 16 bytes, hence the 32 hex digits. Each draw is taken low byte
  // first: 0x11223344 adds 44, 33, 22, 11.
  for (int word = 0; word < 4; ++word) {
    const unsigned int bits = source();
    for (int b = 0; b < 4; ++b) bytes += static_cast<char>((bits >> (8 * b)) & 0xFF);
  }
  return HexText(bytes, true);
}

Scheduler& Scheduler::Instance() { return InstanceOf(gScheduler); }
void Scheduler::Free() { FreeSlot(gScheduler); }

}  // namespace qv::rest
