// Work run in a child process that ends itself the way a kill would end it
// (no destructor, no commit, no rollback: the system closes its connections
// and the servers drop what was open) just before a chosen round trip to a
// database server, so that a test can see what such a run leaves behind and
// what a second run makes of it. The parent must not hold idle pooled
// connections: the child would share their sessions (RunKilled closes them),
// nor connects' threads, which the child cannot join (RunKilled ends them).
// One child at a time; POSIX only.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>

#include "platform/sql/SqlConnection.h"
#include "platform/sql/SqlPool.h"

namespace qv::testing {

// Where the child ends: after this many round trips; when `after` is set,
// after the round trip of the first statement that starts with it (as the
// observer handed to the work sees statements); when `before` is set, just
// before the first statement that starts with it.
struct TKillPoint {
  uint64_t roundTrips = std::numeric_limits<uint64_t>::max();
  std::string after, before;
};

enum class TChildEnd { Killed, Finished, Failed };

struct TChildRun {
  TChildEnd end = TChildEnd::Failed;
  uint64_t roundTrips = 0;  // the round trips the child made
};

namespace killed_run {
inline uint64_t limit = 0, made = 0;
inline int report = -1;  // the pipe's end the child writes its count to
constexpr int kKilled = 42, kFinished = 0, kFailed = 3;
[[noreturn]] inline void End(int status) {
  const ssize_t written = write(report, &made, sizeof made);
  (void)written;
  _exit(status);
}
inline void BeforeRoundTrip() {
  if (++made > limit) {
    --made;  // this one never went out
    End(kKilled);
  }
}
}  // namespace killed_run

// Runs work(observe) in a child process ended at `point`; observe takes the
// statements the work's upgrade engine hands to the database (its
// OnStatement). Answers how the child ended and how many round trips it made.
inline TChildRun RunKilled(const TKillPoint& point,
                           const std::function<void(const std::function<void(const std::string&)>& observe)>& work) {
  qv::sql::ConnectionPool::Shared().EndConnects();
  qv::sql::ConnectionPool::Shared().CloseIdle();
  std::fflush(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    killed_run::report = fds[1];
    killed_run::limit = point.roundTrips;
    killed_run::made = 0;
    qv::sql::SetThreadRoundTripHook(&killed_run::BeforeRoundTrip);
    bool armed = false;
    auto observe = [&](const std::string& sql) {
      if (!point.before.empty() && sql.rfind(point.before, 0) == 0) killed_run::End(killed_run::kKilled);
      if (armed || point.after.empty() || sql.rfind(point.after, 0) != 0) return;
      armed = true;
      killed_run::limit = killed_run::made + 1;  // its own round trip, then no more
    };
    try {
      work(observe);
    } catch (...) {
      killed_run::End(killed_run::kFailed);
    }
    killed_run::End(killed_run::kFinished);
  }
  close(fds[1]);
  TChildRun run;
  if (pid < 0) {
    close(fds[0]);
    return run;
  }
  if (read(fds[0], &run.roundTrips, sizeof run.roundTrips) != sizeof run.roundTrips) run.roundTrips = 0;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.end = code == killed_run::kKilled     ? TChildEnd::Killed
            : code == killed_run::kFinished ? TChildEnd::Finished
                                            : TChildEnd::Failed;
  return run;
}

}  // namespace qv::testing
