/*
 * Checks the pool's limit from both sides: modules are reused and a third caller waits while two
 * are lent, and a factory that fails gives its slot back. Created() shows how many slots are
 * taken.
 */
#include "platform/web/WebModulePool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "base/uQvException.h"

namespace qv::web {
namespace {

TEST(WebModulePool, ReusesIdleModulesAndWaitsAtTheLimit) {
  WebModulePool pool([] { return std::make_unique<WebModule>(); }, 2);
  WebModule* first;
  {
    auto a = pool.Acquire();
    first = &*a;
  }
  {
    auto again = pool.Acquire();
    EXPECT_EQ(&*again, first);
  }
  EXPECT_EQ(pool.Created(), 1);

  // The first Acquire reuses the idle module and the second builds one, so the count goes from 1
  // to 2.
  std::optional<WebModulePool::Lease> a(pool.Acquire()), b(pool.Acquire());
  EXPECT_EQ(pool.Created(), 2);
  std::atomic<bool> gotThird = false;
  std::thread waiter([&] {
    auto third = pool.Acquire();
    gotThird = true;
  });
  // Gives the waiter time to get a module if the limit did not hold.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(gotThird) << "a third module was lent while two were active";
  // Must come before join: the waiter cannot finish until a module is given back.
  a.reset();
  waiter.join();
  EXPECT_TRUE(gotThird);
  EXPECT_EQ(pool.Created(), 2);
}

TEST(WebModulePool, FailedCreationFreesItsSlot) {
  int calls = 0;
  WebModulePool pool(
      [&]() -> std::unique_ptr<WebModule> {
        // Call 1 throws, call 2 gives null and call 3 succeeds, all through the pool's single
        // slot.
        if (++calls == 1) throw QvException("no module");
        if (calls == 2) return nullptr;
        return std::make_unique<WebModule>();
      },
      1);
  EXPECT_THROW(pool.Acquire(), QvException);
  EXPECT_THROW(pool.Acquire(), QvException);
  auto lease = pool.Acquire();  // would wait forever if the slot were lost
  EXPECT_EQ(pool.Created(), 1);
}

}  // namespace
}  // namespace qv::web
