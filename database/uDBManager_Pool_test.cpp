// Reused connections: what one call leaves on its connection never reaches
// the next, a connection that died while idle is replaced, and concurrent
// calls share no more connections than the pool's size.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "database/uDBTestProject.h"
#include "platform/sql/SqlPool.h"

namespace qv {
namespace {

using qv::sql::ConnectionPool;
using qv::sql::PoolSettings;

class PoolTest : public qv::testing::ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    saved_ = ConnectionPool::Shared().Settings();
  }
  void TearDown() override { ConnectionPool::Shared().Configure(saved_); }

  bool Pg() const { return GetParam() == "postgre"; }

  // A manager as a call connects it, without the call's own statements.
  std::unique_ptr<TDBManager> Call(bool service = false) const {
    auto dbm = std::make_unique<TDBManager>();
    dbm->conXML = project->Entry();
    dbm->remoteOpen = false;
    dbm->SetDefaultValues = false;
    dbm->GetServerDT = false;
    dbm->gf.IsService = service;
    dbm->ConnectToDatabase("proj");
    return dbm;
  }

  // The first value of `sql` on the manager's connection, or "failed: ...".
  static std::string Value(TDBManager& dbm, const std::string& sql) {
    try {
      auto q = dbm.GetXDS();
      q->SetSqlText(sql);
      q->open();
      return q->isempty() ? "<none>" : q->Fields(0).AsString();
    } catch (const QvException& e) {
      return "failed";
    }
  }

  std::string BackendId(TDBManager& dbm) const {
    return Value(dbm, Pg() ? "select pg_backend_pid()" : "select connection_id()");
  }

  PoolSettings saved_;
};

// The test server's own database, which the test user may use.
std::string ServerDatabase() {
  const char* name = std::getenv("QV_MY_DB");
  return name ? name : "qvtest";
}

struct Leak {
  const char* what;
  std::vector<std::string> leave;  // statements of the first call
  std::string check;               // the query whose value must be as on a new connection
};

TEST_P(PoolTest, StateOfOneCallIsInvisibleToTheNext) {
  const std::vector<Leak> leaks =
      Pg() ? std::vector<Leak>{
                 {"search path", {"set search_path to public"}, "show search_path"},
                 {"session variable", {"set application_name = 'left over'"},
                  "select current_setting('application_name')"},
                 {"date style", {"set datestyle to 'German'"}, "select cast(date '2024-05-01' as text)"},
                 {"temporary table", {"create temporary table qv_left (n int)", "insert into qv_left values (7)"},
                  "select count(*) from qv_left"},
                 {"prepared statement", {"prepare qv_left as select 1"}, "execute qv_left"},
             }
           : std::vector<Leak>{
                 {"current database", {"use " + ServerDatabase()}, "select database()"},
                 {"user variable", {"set @qv_left = 'left over'"}, "select coalesce(@qv_left, 'unset')"},
                 {"session variable", {"set session sql_mode = 'ANSI_QUOTES'"}, "select @@session.sql_mode"},
                 {"character set", {"set names latin1"}, "select @@character_set_client"},
                 {"temporary table", {"create temporary table qv_left (n int)", "insert into qv_left values (7)"},
                  "select count(*) from qv_left"},
             };
  for (const Leak& leak : leaks) {
    SCOPED_TRACE(leak.what);
    std::string fresh, id;
    {
      auto first = Call();
      fresh = Value(*first, leak.check);
      id = BackendId(*first);
      for (const std::string& sql : leak.leave) first->Connection->Backend->Execute(sql);
      ASSERT_NE(Value(*first, leak.check), fresh) << "the statements changed nothing";
    }
    auto next = Call();
    EXPECT_EQ(BackendId(*next), id) << "the connection was not reused";
    EXPECT_EQ(Value(*next, leak.check), fresh);
  }
}

TEST_P(PoolTest, OpenTransactionIsRolledBackNotCarriedOver) {
  std::string id;
  {
    auto first = Call();
    id = BackendId(*first);
    first->StartTransaction("proj");
    first->Connection->Backend->Execute("insert into qverrorlog (username, eventdate, errormsg) values ('left', current_timestamp, 'over')");
    first->Connection->Backend->Execute(Pg() ? "select pg_advisory_lock(4711)" : "select get_lock('qv_left', 0)");
  }
  auto next = Call();
  EXPECT_EQ(BackendId(*next), id);
  EXPECT_FALSE(next->InTransaction());
  auto r = project->Raw().Query("select count(*) from qverrorlog where username = 'left'");
  EXPECT_EQ(r->Text(0), "0");
  // The first call's lock went with it: another session takes it at once.
  auto other = project->Raw().Query(Pg() ? "select pg_try_advisory_lock(4711)" : "select get_lock('qv_left', 0)");
  EXPECT_EQ(other->Text(0), "1");
  project->Raw().Execute(Pg() ? "select pg_advisory_unlock(4711)" : "select release_lock('qv_left')");
}

TEST_P(PoolTest, ConnectionLostWhileIdleOrInUseIsClosedAndReplaced) {
  auto kill = [&](const std::string& id) {
    if (Pg()) {
      project->Raw().Execute("select pg_terminate_backend(" + id + ", 5000)");
      return;
    }
    project->Raw().Execute("kill " + id);
    for (int i = 0; i < 100; ++i) {
      auto r = project->Raw().Query("select count(*) from information_schema.processlist where id = " + id);
      if (r->Text(0) == "0") return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  };
  qv::sql::ConnectionSpec spec;
  std::string id;
  {
    auto first = Call();
    spec = first->Connection->Spec;
    id = BackendId(*first);
  }
  ASSERT_EQ(ConnectionPool::Shared().OpenCount(spec), 1u);
  kill(id);
  {
    // In service mode a lost connection raises instead of reconnecting:
    // the call must have been handed a live one.
    auto next = Call(true);
    EXPECT_EQ(Value(*next, "select 1"), "1");
    EXPECT_FALSE(next->gf.ServiceReconnected);
    const std::string replacement = BackendId(*next);
    EXPECT_NE(replacement, id);
    kill(replacement);  // lost while in use: not handed back
  }
  EXPECT_EQ(ConnectionPool::Shared().OpenCount(spec), 0u);
  auto last = Call(true);
  EXPECT_EQ(Value(*last, "select 1"), "1");
}

TEST_P(PoolTest, ConcurrentCallsShareAtMostThePoolSize) {
  ConnectionPool::Shared().Configure({4, std::chrono::seconds(60)});
  std::mutex mutex;
  std::set<std::string> backends;
  std::vector<std::string> failures;
  size_t mostOpen = 0;
  std::vector<std::thread> calls;
  for (int n = 0; n < 25; ++n) {
    calls.emplace_back([&] {
      try {
        auto dbm = Call();
        const std::string id = BackendId(*dbm);
        Value(*dbm, Pg() ? "select pg_sleep(0.02)" : "select sleep(0.02)");
        std::lock_guard<std::mutex> lock(mutex);
        backends.insert(id);
        mostOpen = std::max(mostOpen, ConnectionPool::Shared().OpenCount(dbm->Connection->Spec));
      } catch (const std::exception& e) {
        std::lock_guard<std::mutex> lock(mutex);
        failures.push_back(e.what());
      }
    });
  }
  for (std::thread& t : calls) t.join();
  EXPECT_TRUE(failures.empty()) << failures.front();
  EXPECT_LE(backends.size(), 4u);
  EXPECT_LE(mostOpen, 4u);

  // Size 0: every call opens and closes its own.
  ConnectionPool::Shared().Configure({0, std::chrono::seconds(60)});
  std::string first;
  {
    auto dbm = Call();
    first = BackendId(*dbm);
    EXPECT_EQ(ConnectionPool::Shared().OpenCount(dbm->Connection->Spec), 0u);
  }
  auto dbm = Call();
  EXPECT_NE(BackendId(*dbm), first);
}

QV_ON_EVERY_ENGINE(PoolTest);

}  // namespace
}  // namespace qv
