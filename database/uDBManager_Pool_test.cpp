// Reused connections: what one call leaves on its connection never reaches
// the next, a connection that died while idle is replaced, concurrent calls
// share no more connections than the pool's size, a caller whose new
// connection is still opening takes one handed back meanwhile, and the
// connect it leaves is waited for before the process ends.
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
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

// A TCP relay on loopback in front of a database server: a connection it
// accepts is relayed to the server, kept waiting unrelayed while the relay
// holds, or closed at once while it refuses.
class Relay {
 public:
  Relay(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) == 0 && found) {
      server_.assign(reinterpret_cast<char*>(found->ai_addr), found->ai_addrlen);
      family_ = found->ai_family;
      ::freeaddrinfo(found);
    }
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    ::bind(listen_, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::listen(listen_, 16);
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&at), &length);
    port_ = ntohs(at.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }
  ~Relay() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      held_ = false;
    }
    changed_.notify_all();
    acceptor_.join();
    for (std::thread& t : relays_) t.join();
    ::close(listen_);
  }

  int Port() const { return port_; }
  void Hold(bool on) { Set(held_, on); }
  void Refuse(bool on) { Set(refused_, on); }
  // Connections accepted and connections relayed to the server so far.
  size_t Accepted() const { return accepted_; }
  size_t Relayed() const { return relayed_; }
  // Waits (up to 10 s) until `count` connections have come; false if not.
  bool WaitAccepted(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return accepted_ >= count; });
  }

 private:
  void Set(bool& flag, bool on) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      flag = on;
    }
    changed_.notify_all();
  }
  void AcceptLoop() {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
      }
      pollfd ready{listen_, POLLIN, 0};
      if (::poll(&ready, 1, 20) <= 0) continue;
      const int client = ::accept(listen_, nullptr, nullptr);
      if (client < 0) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      ++accepted_;
      changed_.notify_all();
      if (refused_) {
        ::close(client);
        continue;
      }
      relays_.emplace_back([this, client] { RelayOne(client); });
    }
  }
  void RelayOne(int client) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return !held_; });
      if (stopping_) {
        ::close(client);
        return;
      }
    }
    const int server = ::socket(family_, SOCK_STREAM, 0);
    if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(server_.data()),
                                static_cast<socklen_t>(server_.size())) != 0) {
      ::close(client);
      if (server >= 0) ::close(server);
      return;
    }
    ++relayed_;
    pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    char bytes[16384];
    for (bool open = true; open;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) break;
      }
      if (::poll(ends, 2, 20) <= 0) continue;
      for (int i = 0; i < 2 && open; ++i) {
        if (!ends[i].revents) continue;
        const ssize_t n = ::recv(ends[i].fd, bytes, sizeof bytes, 0);
        open = n > 0 && ::send(ends[1 - i].fd, bytes, static_cast<size_t>(n), MSG_NOSIGNAL) == n;
      }
    }
    ::close(client);
    ::close(server);
  }

  std::string server_;
  int family_ = AF_INET;
  int listen_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  bool held_ = false;
  bool refused_ = false;
  std::atomic<size_t> accepted_{0};
  std::atomic<size_t> relayed_{0};
  std::thread acceptor_;
  std::vector<std::thread> relays_;
};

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

  // The project's connection through a new relay_.
  qv::sql::ConnectionSpec Relayed() {
    qv::sql::ConnectionSpec spec = Call()->Connection->Spec;
    relay_ = std::make_unique<Relay>(spec.host.empty() ? "127.0.0.1" : spec.host, spec.port);
    spec.host = "127.0.0.1";
    spec.port = relay_->Port();
    spec.socket.clear();
    return spec;
  }

  PoolSettings saved_;
  std::unique_ptr<Relay> relay_;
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
                 {"advisory lock", {"select pg_advisory_lock(4712)"},
                  "select count(*) from pg_locks where locktype = 'advisory' and pid = pg_backend_pid()"},
                 {"held cursor", {"declare qv_left cursor with hold for select 1"},
                  // the unnamed portal is the check's own
                  "select count(*) from pg_cursors where name <> ''"},
                 {"listened channel", {"listen qv_left"}, "select count(*) from pg_listening_channels()"},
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

// A call that puts a statement of its own in the place of one the connection
// keeps prepared, after calls whose resets found the kept ones as they were:
// the next call on that connection answers as a new connection does.
TEST_P(PoolTest, AKeptStatementReplacedByACallIsGoneForTheNext) {
  if (!Pg()) GTEST_SKIP() << "statements are kept prepared on PostgreSQL only";
  const std::string kept = "select 41 + 1 as n";
  const std::string replace =
      "do $$ declare n text := (select name from pg_prepared_statements where statement like '%41 + 1%'); "
      "begin execute 'dealloc' || 'ate ' || n; execute 'prep' || 'are ' || n || ' as select 666 as n'; end $$";
  const std::string own = "select 1; select count(*) from pg_prepared_statements where from_sql";
  std::string id;
  for (int call = 0; call < 3; ++call) {
    auto dbm = Call();
    if (call == 0) id = BackendId(*dbm);
    EXPECT_EQ(BackendId(*dbm), id) << "call " << call;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Value(*dbm, kept), "42") << "call " << call;
  }
  {
    auto dbm = Call();
    ASSERT_EQ(BackendId(*dbm), id);
    dbm->Connection->Backend->Execute(replace);
    ASSERT_EQ(Value(*dbm, kept), "666") << "the statement was not replaced";
  }
  auto next = Call();
  EXPECT_EQ(BackendId(*next), id) << "the connection was not reused";
  EXPECT_EQ(Value(*next, own), "0");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Value(*next, kept), "42");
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
    kill(replacement);  // lost while in use
    id = replacement;
  }
  // Its reset, sent as it was handed back, fails when the next call takes
  // it: that call gets a new one, and the lost one is closed.
  auto last = Call(true);
  EXPECT_EQ(Value(*last, "select 1"), "1");
  EXPECT_NE(BackendId(*last), id);
  EXPECT_EQ(ConnectionPool::Shared().OpenCount(spec), 1u);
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

TEST_P(PoolTest, AWaiterTakesAConnectionHandedBackWhileItsOwnIsStillOpening) {
  const qv::sql::ConnectionSpec spec = Relayed();
  ConnectionPool pool;
  pool.Configure({3, std::chrono::seconds(60)});
  std::unique_ptr<qv::sql::Connection> first = pool.Acquire(spec);
  const qv::sql::Connection* handedBack = first.get();

  relay_->Hold(true);
  auto waiter = std::async(std::launch::async, [&] { return pool.Acquire(spec); });
  const bool opening = relay_->WaitAccepted(2);
  pool.Release(std::move(first));
  const bool served = waiter.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  const size_t relayedMeanwhile = relay_->Relayed();

  // The next caller (this thread, which holds none now) finds a connect
  // under way that no caller waits for: it waits for that one instead of
  // opening another.
  size_t openWhileWaiting = 0;
  std::thread watcher([&] {
    for (int i = 0; i < 1000 && pool.Waiting(spec) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    openWhileWaiting = pool.OpenCount(spec);
    relay_->Hold(false);
  });
  std::unique_ptr<qv::sql::Connection> third;
  std::string failure;
  try {
    third = pool.Acquire(spec);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  watcher.join();

  ASSERT_TRUE(opening) << "the second caller opened no connection";
  ASSERT_TRUE(served) << "the caller waited for its own connect instead of the one handed back";
  std::unique_ptr<qv::sql::Connection> second = waiter.get();
  EXPECT_EQ(second.get(), handedBack);
  EXPECT_EQ(relayedMeanwhile, 1u);
  EXPECT_EQ(openWhileWaiting, 2u) << "a connect was opened beyond the callers waiting";
  ASSERT_TRUE(third) << failure;
  EXPECT_NE(third.get(), handedBack);
  EXPECT_EQ(relay_->Accepted(), 2u);
  auto one = third->Query("select 1");
  EXPECT_EQ(one->Text(0), "1");
  pool.Release(std::move(second));
  pool.Release(std::move(third));
  EXPECT_EQ(pool.OpenCount(spec), 2u);
}

// The threads of this process that are running.
size_t RunningThreads() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// A connect that its caller left for a connection handed back goes on;
// EndConnects returns only once it has ended and its thread is gone, as a
// process that exits under one crashes in the driver's clean-up.
TEST_P(PoolTest, EndConnectsWaitsForAConnectItsCallerLeft) {
  const qv::sql::ConnectionSpec spec = Relayed();
  ConnectionPool pool;
  pool.Configure({3, std::chrono::seconds(60)});
  std::unique_ptr<qv::sql::Connection> first = pool.Acquire(spec);
  pool.EndConnects();
  const size_t threads = RunningThreads();

  relay_->Hold(true);
  auto waiter = std::async(std::launch::async, [&] { return pool.Acquire(spec); });
  ASSERT_TRUE(relay_->WaitAccepted(2));
  pool.Release(std::move(first));
  std::unique_ptr<qv::sql::Connection> second = waiter.get();
  size_t relayedAtEnd = 0;
  auto ending = std::async(std::launch::async, [&] {
    pool.EndConnects();
    relayedAtEnd = relay_->Relayed();
  });
  relay_->Hold(false);
  ending.get();

  EXPECT_EQ(relayedAtEnd, 2u) << "EndConnects returned while a connect was under way";
  // The connect's thread is gone; the relay's thread of the connection it opened stays.
  EXPECT_EQ(RunningThreads(), threads + 1);
  EXPECT_EQ(pool.OpenCount(spec), 2u);
  pool.Release(std::move(second));
}

TEST_P(PoolTest, AFailedConnectRaisesForItsCallerAndGivesUpItsPlace) {
  const qv::sql::ConnectionSpec spec = Relayed();
  ConnectionPool pool;
  pool.Configure({1, std::chrono::seconds(60)});
  relay_->Refuse(true);
  EXPECT_THROW(pool.Acquire(spec), qv::sql::SqlError);
  EXPECT_EQ(pool.OpenCount(spec), 0u);
  relay_->Refuse(false);
  // With its one place still counted this would wait and fail.
  std::unique_ptr<qv::sql::Connection> connection = pool.Acquire(spec);
  EXPECT_TRUE(connection->IsConnected());
  pool.Release(std::move(connection));
  EXPECT_EQ(pool.OpenCount(spec), 1u);
}

QV_ON_EVERY_ENGINE(PoolTest);

}  // namespace
}  // namespace qv
