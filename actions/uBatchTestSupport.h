// Test support of the batch jobs: a second run that holds a queue row while
// the job under test reaches it.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "metadata/uQvProvider.h"

namespace qv::testing {

// Session `other` locks the rows of `table` that `where` selects (as a
// claiming run does), runs `job` on a thread, expects it to wait, then marks
// the rows done (status 1) and commits; answers when the job has ended.
inline void RunWhileRowHeld(TDBManager& other, TQvProvider& otherProvider, const std::string& table,
                            const std::string& where, const std::function<void()>& job) {
  other.StartTransaction("proj");
  auto claim = other.GetXDS();
  claim->SetSqlText("select status from " + table + " where " + where + other.gf.forupdate);
  claim->open();
  auto running = std::async(std::launch::async, job);
  EXPECT_EQ(running.wait_for(std::chrono::milliseconds(700)), std::future_status::timeout);
  claim->close();
  otherProvider.ExecSQL("update " + table + " set status=1 where " + where, "", "", false);
  other.Commit("proj");
  running.get();
}

}  // namespace qv::testing
