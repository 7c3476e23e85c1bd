#include "base/uServiceScope.h"

#include <gtest/gtest.h>

#include <thread>

namespace qv {
namespace {

TEST(ServiceScope, EachThreadHasItsOwnAndAGuardPutsTheOneBeforeBack) {
  const TServiceScope form{"NexoTStruct", "/x/libNexoTStruct.so"}, action{"NexoAction", "/x/libNexoAction.so"};
  {
    const TServiceScopeGuard in(&form);
    {
      // A call of another service on the same thread, then back.
      const TServiceScopeGuard nested(&action);
      EXPECT_EQ(CurrentServiceScope(), &action);
    }
    EXPECT_EQ(CurrentServiceScope(), &form);
    // Another thread is in no scope until it enters one.
    std::thread([&] {
      EXPECT_EQ(CurrentServiceScope(), nullptr);
      const TServiceScopeGuard other(&action);
      EXPECT_EQ(CurrentServiceScope(), &action);
    }).join();
    EXPECT_EQ(CurrentServiceScope(), &form);
  }
  EXPECT_EQ(CurrentServiceScope(), nullptr);
}

}  // namespace
}  // namespace qv
