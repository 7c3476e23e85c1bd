#include "platform/rest/ServerSingletons.h"

#include <memory>
#include <mutex>
#include <random>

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
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(32);
  for (int word = 0; word < 4; ++word) {
    unsigned int bits = source();
    for (int nibble = 0; nibble < 8; ++nibble, bits >>= 4) id += kHex[bits & 0xF];
  }
  return id;
}

Scheduler& Scheduler::Instance() { return InstanceOf(gScheduler); }
void Scheduler::Free() { FreeSlot(gScheduler); }

}  // namespace qv::rest
