// A form's lock between the sessions of one project: writes share it, a
// publication takes it whole, each waits for the other's transaction, and a
// whole lock outlives the commits that schema statements make on MariaDB.
#include "database/uFormLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "database/uDBTestProject.h"
#include "database/uDbDialect.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using qv::testing::ProjectTest;

class FormLockTest : public ProjectTest {
 protected:
  // Whether `other`, in a transaction of its own, takes form `form`'s lock
  // in `mode` within a short wait; the transaction is rolled back.
  bool OtherTakes(TDBManager& other, const std::string& form, TFormLockMode mode) {
    other.StartTransaction("proj");
    bool taken = true;
    try {
      LockForm(other, form, mode, 300ms);
    } catch (const QvException& e) {
      EXPECT_EQ(e.Message(), "The form " + form + " is being published; try again later.");
      taken = false;
    }
    other.RollBack("proj");
    return taken;
  }
};

TEST_P(FormLockTest, WritesShareTheLockAndAPublicationWaitsForThemAndTheyForItUntilItsTransactionEnds) {
  auto holder = project->Manager();
  auto other = project->Manager();
  // Both forms published once, as every form is before its records are
  // written: each has its own row of the lock where one is kept.
  for (const char* form : {"visit", "order"}) EXPECT_TRUE(OtherTakes(*other, form, TFormLockMode::Whole));
  struct Case {
    TFormLockMode held, asked;
    bool waits;
  } cases[] = {
      {TFormLockMode::Shared, TFormLockMode::Shared, false},
      {TFormLockMode::Shared, TFormLockMode::Whole, true},
      {TFormLockMode::Whole, TFormLockMode::Shared, true},
      {TFormLockMode::Whole, TFormLockMode::Whole, true},
  };
  for (const Case& c : cases) {
    for (const bool commit : {true, false}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(c.held)) + " then " + std::to_string(static_cast<int>(c.asked)) +
                   (commit ? ", committed" : ", rolled back"));
      holder->StartTransaction("proj");
      EXPECT_EQ(LockForm(*holder, "Visit", c.held), nullptr) << "held by the transaction";
      EXPECT_EQ(OtherTakes(*other, "visit", c.asked), !c.waits);
      EXPECT_TRUE(OtherTakes(*other, "order", c.asked)) << "another form's lock is free";
      if (commit) holder->Commit("proj");
      else holder->RollBack("proj");
      EXPECT_TRUE(OtherTakes(*other, "visit", c.asked));
    }
  }
}

// The publication's schema statements commit as they run on MariaDB: its
// whole lock still holds the writes off, and taken again by its own
// transaction it does not wait for itself.
TEST_P(FormLockTest, AWholeLockOutlivesTheCommitsOfSchemaStatementsAndIsTakenOnce) {
  auto holder = project->Manager();
  auto other = project->Manager();
  holder->StartTransaction("proj");
  LockForm(*holder, "visit", TFormLockMode::Whole);
  std::unique_ptr<TXDS> ddl = holder->GetXDS();
  ddl->SetSqlText("create table qvlocktest (n numeric(5))");
  ddl->execsql();
  EXPECT_FALSE(OtherTakes(*other, "visit", TFormLockMode::Shared));
  const auto start = std::chrono::steady_clock::now();
  LockForm(*holder, "visit", TFormLockMode::Whole, 300ms);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 250ms);
  holder->Commit("proj");
  EXPECT_TRUE(OtherTakes(*other, "visit", TFormLockMode::Shared));
}

// What a publication leaves to its transaction's end where schema statements
// commit at once (the old table's drop, the old record column's) runs while
// its whole lock still holds the writes off, committed or rolled back; then
// the lock is free. PostgreSQL's transaction lock ends with the transaction
// itself, and nothing of the kind is left to its end there.
TEST_P(FormLockTest, TheWorkLeftToAPublicationsEndRunsUnderItsWholeLock) {
  auto holder = project->Manager();
  auto other = project->Manager();
  const bool endsWithCommit = DdlIsTransactional(holder->Connection->DbType);
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    holder->StartTransaction("proj");
    LockForm(*holder, "visit", TFormLockMode::Whole);
    std::optional<bool> takenAtEnd;
    const auto atEnd = [&] { takenAtEnd = OtherTakes(*other, "visit", TFormLockMode::Shared); };
    holder->OnTransactionEnd(atEnd, atEnd);
    if (commit) holder->Commit("proj");
    else holder->RollBack("proj");
    ASSERT_TRUE(takenAtEnd.has_value());
    EXPECT_EQ(*takenAtEnd, endsWithCommit);
    EXPECT_TRUE(OtherTakes(*other, "visit", TFormLockMode::Shared));
  }
}

// Outside a transaction a whole lock is held by the object the take
// answers; a shared one is refused there, since nothing would end it.
TEST_P(FormLockTest, OutsideATransactionAWholeLockIsHeldByItsObjectAndASharedOneIsRefused) {
  auto holder = project->Manager();
  auto other = project->Manager();
  {
    std::unique_ptr<TFormLock> held = LockForm(*holder, "visit", TFormLockMode::Whole);
    ASSERT_NE(held, nullptr);
    EXPECT_FALSE(OtherTakes(*other, "visit", TFormLockMode::Shared));
  }
  EXPECT_TRUE(OtherTakes(*other, "visit", TFormLockMode::Shared));
  EXPECT_THROW(LockForm(*holder, "visit", TFormLockMode::Shared), QvException);
}

QV_ON_EVERY_ENGINE(FormLockTest);

// The statements of the engines reached by ODBC: a whole lock of Oracle
// outlives the commits of schema statements, and is given back; MS SQL
// holds both for the transaction.
TEST(FormLockSql, TheOdbcEnginesTakeTheModeAndKeepItAsLongAsTheirSchemaStatementsNeed) {
  struct Case {
    const char* dbType;
    TFormLockMode mode;
    std::vector<std::string> holds;
    bool released;
  } cases[] = {
      {"ms sql", TFormLockMode::Shared, {"sp_getapplock", "@LockMode = 'Shared'", "@LockOwner = 'Transaction'"}, false},
      {"ms sql", TFormLockMode::Whole, {"@LockMode = 'Exclusive'", "@LockOwner = 'Transaction'", ":wait"}, false},
      {"oracle", TFormLockMode::Shared, {"dbms_lock.request(", "dbms_lock.s_mode, :wait, true)"}, true},
      {"oracle", TFormLockMode::Whole, {"dbms_lock.x_mode, :wait, false)", ":name"}, true},
  };
  for (const Case& c : cases) {
    const std::string sql = TFormLock::LockSql(c.dbType, c.mode);
    for (const std::string& part : c.holds) EXPECT_NE(sql.find(part), std::string::npos) << part << " in " << sql;
    EXPECT_EQ(!TFormLock::ReleaseSql(c.dbType).empty(), c.released) << c.dbType;
  }
  EXPECT_EQ(TFormLock::LockSql("access", TFormLockMode::Whole), "");
}

}  // namespace
}  // namespace qv
