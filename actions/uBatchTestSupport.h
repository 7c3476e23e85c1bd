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
#include "foundation/uDoDebug.h"
#include "metadata/uQvProvider.h"

namespace qv::testing {

// Session `other` locks the rows of `table` that `where` selects (as a
// claiming run does), runs `job` on a thread, expects it to wait, then gives
// the rows their final status (`done`) and commits; answers when the job has
// ended.
inline void RunWhileRowHeld(TDBManager& other, TQvProvider& otherProvider, const std::string& table,
                            const std::string& where, const std::function<void()>& job,
                            const std::string& done = "1") {
  other.StartTransaction("proj");
  auto claim = other.GetXDS();
  claim->SetSqlText("select status from " + table + " where " + where + other.gf.forupdate);
  claim->open();
  auto running = std::async(std::launch::async, job);
  EXPECT_EQ(running.wait_for(std::chrono::milliseconds(700)), std::future_status::timeout);
  claim->close();
  otherProvider.ExecSQL("update " + table + " set status=" + done + " where " + where, "", "", false);
  other.Commit("proj");
  running.get();
}

// Runs `job` with the trace kept in memory; answers how many transaction
// engines it made (its "Creating dbcall." lines).
inline size_t EnginesMade(TDoDebug& trace, const std::function<void()>& job) {
  trace.SetActive(true);
  trace.bWriteFlag = false;
  trace.writelog = true;
  trace.tracefile.Clear();
  job();
  trace.SetActive(false);
  size_t engines = 0;
  for (const std::string& line : trace.tracefile.Items()) engines += line == "Creating dbcall.";
  return engines;
}

}  // namespace qv::testing
