// The form service's stop, end to end through qvhost on every test engine:
// the call-log rows, written just after the answers, are all in the table
// once a stopped host has ended, and a stop while the database takes none
// of them ends within its bound, naming each.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "services/form/FormOpsFixture.h"

namespace qv::testing {
namespace {

class StopE2E : public FormOpsTest {};

// A host stopped (SIGTERM) right after a burst of calls from several clients
// has written the call-log row of every call it answered.
TEST_P(StopE2E, AStopRightAfterTheAnswersLosesNoCallLogRow) {
  constexpr int kClients = 4, kCalls = 15;
  // The requests are made here: the project's entry is not for several threads.
  std::vector<std::vector<std::string>> requests(kClients);
  for (std::vector<std::string>& mine : requests)
    for (int n = 0; n < kCalls; ++n) mine.push_back(Request("transid=\"fsord\" recordid=\"101\""));
  const std::string last = Request("transid=\"fsord\" recordid=\"101\"");
  std::atomic<int> answered{0};
  auto call = [&](const std::string& request) {
    const std::string answer = Call("LoadData", {{"s", request}, {"sxml", ""}});
    if (!answer.empty() && !answer.starts_with("FAULT:")) ++answered;
  };
  std::vector<std::thread> clients;
  for (const std::vector<std::string>& mine : requests)
    clients.emplace_back([&] {
      for (const std::string& request : mine) call(request);
    });
  for (std::thread& t : clients) t.join();
  // The last call's row is handed over a moment before its answer.
  call(last);
  host->Signal(SIGTERM);
  ASSERT_EQ(host->WaitExit(std::chrono::seconds(30)), 0) << host->Output();
  EXPECT_EQ(answered, kClients * kCalls + 1);
  EXPECT_EQ(Value("select count(*) from quvexlog where structname = 'fsord' and recordid = 101"),
            std::to_string(answered.load()))
      << host->Output();
  EXPECT_EQ(CallLogRows(), std::to_string(answered.load()));
}

// A host stopped while the database takes none of its call-log rows (their
// table is locked, the writer's insert waits) ends within the stop's bound
// and names in its log each row it did not write.
TEST_P(StopE2E, AStopWhileTheDatabaseTakesNoLogRowEndsWithinItsBound) {
  const std::unique_ptr<qv::sql::Connection> locker = project->Locked("quvexlog");
  constexpr int kCalls = 5;
  int answered = 0;
  for (int n = 0; n < kCalls; ++n) {
    const std::string answer = Call("LoadData", {{"s", Request("transid=\"fsord\" recordid=\"101\"")}, {"sxml", ""}});
    if (!answer.empty() && !answer.starts_with("FAULT:")) ++answered;
  }
  host->Signal(SIGTERM);
  // The stop's bound and a margin for a busy machine; without a bound it never ends.
  const int status = host->WaitExit(std::chrono::seconds(60));
  project->Unlock(*locker);
  ASSERT_EQ(status, 0) << host->Output();
  EXPECT_EQ(answered, kCalls);
  const std::string output = host->Output();
  int named = 0;
  for (size_t at = output.find("Log row of quvexlog"); at != std::string::npos;
       at = output.find("Log row of quvexlog", at + 1)) {
    const std::string line = output.substr(at, output.find('\n', at) - at);
    EXPECT_NE(line.find("The log row was not written"), std::string::npos) << line;
    EXPECT_NE(line.find("the host stopped before the database took it"), std::string::npos) << line;
    ++named;
  }
  EXPECT_EQ(named, kCalls) << output;
}

QV_ON_EVERY_ENGINE(StopE2E);

}  // namespace
}  // namespace qv::testing
