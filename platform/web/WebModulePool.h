// The pool of web-module instances of an application: at most `maxActive`
// instances exist, idle ones are reused, and a request waits for a free one
// rather than failing. Safe across threads.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/web/WebModule.h"

namespace qv::web {

using WebModuleFactory = std::function<std::unique_ptr<WebModule>()>;

class WebModulePool {
 public:
  // A module lent to one request; goes back to the pool when destroyed.
  class Lease {
   public:
    Lease(WebModulePool& pool, std::unique_ptr<WebModule> module) : pool_(&pool), module_(std::move(module)) {}
    Lease(Lease&& other) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    WebModule& operator*() const { return *module_; }
    WebModule* operator->() const { return module_.get(); }

   private:
    WebModulePool* pool_;
    std::unique_ptr<WebModule> module_;
  };

  WebModulePool(WebModuleFactory factory, int maxActive);
  WebModulePool(const WebModulePool&) = delete;
  WebModulePool& operator=(const WebModulePool&) = delete;

  // An idle module, a new one while fewer than maxActive exist, or else the
  // next one given back. Throws what the factory throws.
  Lease Acquire();
  // Instances made so far (for tests and diagnostics).
  int Created() const;

 private:
  void GiveBack(std::unique_ptr<WebModule> module);

  WebModuleFactory factory_;
  const int maxActive_;
  mutable std::mutex mutex_;
  std::condition_variable available_;
  std::vector<std::unique_ptr<WebModule>> idle_;
  int created_ = 0;
};

}  // namespace qv::web
