// A named lock between two sessions of one project: the second waits its
// bound and is told the name is busy; the lock goes when its holder goes,
// or, taken inside a transaction, only when that transaction ends.
#include "database/uNamedLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "database/uDBTestProject.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using qv::testing::ProjectTest;

class NamedLockTest : public ProjectTest {
 protected:
  // Whether the other session takes `name` within a short wait.
  bool OtherTakes(TDBManager& other, const std::string& name) {
    try {
      TNamedLock lock(other, name, 200ms, "busy");
      return true;
    } catch (const QvException& e) {
      EXPECT_EQ(e.Message(), "busy");
      return false;
    }
  }
};

TEST_P(NamedLockTest, AHeldNameWaitsTheOthersUntilItsHolderOrItsTransactionEnds) {
  auto holder = project->Manager();
  auto other = project->Manager();
  {
    TNamedLock lock(*holder, "publish/forma", 1s, "busy");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(OtherTakes(*other, "publish/forma"));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
    EXPECT_TRUE(OtherTakes(*other, "publish/formb"));
  }
  EXPECT_TRUE(OtherTakes(*other, "publish/forma"));

  for (const bool commit : {true, false}) {
    holder->StartTransaction("proj");
    { TNamedLock lock(*holder, "publish/forma", 1s, "busy"); }
    EXPECT_FALSE(OtherTakes(*other, "publish/forma")) << "held to the end of the transaction";
    if (commit) holder->Commit("proj");
    else holder->RollBack("proj");
    EXPECT_TRUE(OtherTakes(*other, "publish/forma")) << commit;
  }
}

QV_ON_EVERY_ENGINE(NamedLockTest);

}  // namespace
}  // namespace qv
