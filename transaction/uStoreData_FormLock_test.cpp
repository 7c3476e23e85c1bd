// The save's check, under the form's lock, that the stored definition is
// still the one its form was built from, on every engine: a change made by
// another connection after the build is found however it leaves the
// stored parts, even when the transaction read the old parts before.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/sql/SqlTypes.h"
#include "transaction/uStoreTestFixture.h"

namespace qv::testing {

namespace {

class StoreFormLockTest : public StoreTest {
 protected:
  // The form's stored definition as the parts `parts`, blobno 1 up.
  void StoreParts(const std::vector<std::string>& parts) {
    Exec("delete from tstructs where name = 'sorder'");
    for (size_t i = 0; i < parts.size(); ++i)
      Exec("insert into tstructs (name, caption, props, blobno) values ('sorder', 'Sales order', '" + parts[i] +
           "', " + std::to_string(i + 1) + ")");
  }
};

TEST_P(StoreFormLockTest, AChangeOfTheStoredPartsSinceTheBuildRefusesTheWriteAsADeadlocksVictim) {
  struct Case {
    std::string name;
    std::string change;  // "" for none
    bool refused;
  } const cases[] = {
      {"unchanged", "", false},
      {"a part changed, its length kept", "update tstructs set props = 'BBBC' where name = 'sorder' and blobno = 2",
       true},
      {"the first part changed, its length kept",
       "update tstructs set props = 'aAAA' where name = 'sorder' and blobno = 1", true},
      {"a part added", "insert into tstructs (name, caption, props, blobno) values ('sorder', 'Sales order', 'CCCC', 3)",
       true},
      {"a part removed", "delete from tstructs where name = 'sorder' and blobno = 2", true},
      {"the parts' order changed", "update tstructs set blobno = 3 - blobno where name = 'sorder'", true},
      {"the form removed", "delete from tstructs where name = 'sorder'", true},
      {"another form changed", "insert into tstructs (name, caption, props, blobno) values ('other', 'O', 'X', 1)",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("delete from tstructs where name = 'other'");
    StoreParts({"AAAA", "BBBB"});
    std::string refusal;
    InTransaction([&] {
      // The build's read, inside the transaction: on MySQL and MariaDB the
      // transaction's own reads keep answering from this view.
      ASSERT_EQ(provider->ReadStoredDefinition("tstructs", "sorder", ""), "AAAABBBB");
      ASSERT_NE(provider->StoredFormDigests("sorder"), nullptr);
      TStoreData& store = NewStore();
      if (!c.change.empty()) Exec(c.change);
      try {
        store.TakeFormLock();
      } catch (const qv::sql::SqlError& e) {
        refusal = e.SqlState();
      }
    });
    EXPECT_EQ(refusal, c.refused ? "40001" : "");
  }
}

QV_ON_EVERY_ENGINE(StoreFormLockTest);

}  // namespace
}  // namespace qv::testing
