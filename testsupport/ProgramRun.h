// Test support: a program run to its end as an operator runs it, with what
// it wrote to standard output and standard error and its exit status;
// standard output may be a terminal (a pseudo-terminal the test reads).
// Safe across threads (each call runs its own process).
#pragma once

#include <sys/types.h>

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
// Starts `argv` (argv[0] the program's path) in the background with the
// test's environment, its standard streams on /dev/null: a server a test
// runs. Answers its process id, -1 when it did not start.
pid_t StartProgram(const std::vector<std::string>& argv);
// Ends process `pid` that StartProgram started: SIGTERM, then SIGKILL when
// it has not ended within `grace`; waits for it.
void StopProgram(pid_t pid, std::chrono::seconds grace);

// The program's path: the first of PATH and the system folders that has it;
// `name` itself when none has.
std::string ProgramPath(const std::string& name);

ProgramRun RunProgram(const std::vector<std::string>& argv, bool onTerminal = false,
                      std::chrono::seconds timeout = std::chrono::seconds(240));

}  // namespace qv::testing
