/*
 * Lends modules under one mutex: Acquire takes an idle module or builds one, and the Lease's
 * destructor returns it through GiveBack, waking a waiter. `created_` counts lent, idle and
 * still-building modules alike. Leases point back to the pool, so it must outlive them.
 */
#include "platform/web/WebModulePool.h"

#include "base/uQvException.h"

namespace qv::web {

WebModulePool::Lease::~Lease() {
  // A moved-from lease holds null and returns nothing, so a module goes back once.
  if (module_) pool_->GiveBack(std::move(module_));
}

WebModulePool::WebModulePool(WebModuleFactory factory, int maxActive)
    : factory_(std::move(factory)), maxActive_(maxActive) {}

WebModulePool::Lease WebModulePool::Acquire() {
  std::unique_lock lock(mutex_);
  // With maxActive 0 or less this never becomes true and Acquire waits forever.
  available_.wait(lock, [&] { return !idle_.empty() || created_ < maxActive_; });
  if (!idle_.empty()) {
    std::unique_ptr<WebModule> module = std::move(idle_.back());
    idle_.pop_back();
    return Lease(*this, std::move(module));
  }
  ++created_;  // reserve the slot, then build outside the lock
  // Building unlocked lets other threads give back and acquire meanwhile; the slot counted above
  // keeps them within the limit.
  lock.unlock();
  try {
    std::unique_ptr<WebModule> module = factory_();
    // Thrown inside the try, so a null module frees its slot too.
    if (!module) throw QvException("The web module class gave no module");
    return Lease(*this, std::move(module));
  } catch (...) {
    lock.lock();
    --created_;
    available_.notify_one();
    throw;
  }
}

int WebModulePool::Created() const {
  std::lock_guard lock(mutex_);
  return created_;
}

void WebModulePool::GiveBack(std::unique_ptr<WebModule> module) {
  {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(module));
  }
  available_.notify_one();
}

}  // namespace qv::web
