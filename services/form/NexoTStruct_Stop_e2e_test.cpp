// The form service's stop, end to end through qvhost on every test engine:
// the call-log rows, written just after the answers, are all in the table
// once a stopped host has ended.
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

QV_ON_EVERY_ENGINE(StopE2E);

}  // namespace
}  // namespace qv::testing
