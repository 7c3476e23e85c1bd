// Test support: a program run to its end as an operator runs it, with what
// it wrote to standard output and standard error and its exit status;
// standard output may be a terminal (a pseudo-terminal the test reads).
// Safe across threads (each call runs its own process).
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace qv::testing {

struct ProgramRun {
  int status = -1;  // the exit status; -1 when it did not start, ended by a signal or ran out of time
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs `argv` (argv[0] the program's path) with the test's environment;
// kills it after `timeout`.
ProgramRun RunProgram(const std::vector<std::string>& argv, bool onTerminal = false,
                      std::chrono::seconds timeout = std::chrono::seconds(240));

}  // namespace qv::testing
