// The REST server's process-wide session manager and scheduler. They come
// into being on first use and live until the service's termination procedure
// frees them (session manager first, then scheduler). Safe across threads.
#pragma once

#include <string>

namespace qv::rest {

class SessionManager {
 public:
  static SessionManager& Instance();
  // Frees the instance; a later Instance() makes a new one.
  static void Free();
  // A new session id: 32 hex digits from the system's random source, unique
  // for all practical purposes and not guessable from earlier ones.
  std::string CreateSessionId();
};

// Holds the server's timed work. Nothing in the services schedules any (no
// subsystem starts a thread or timer), so it only keeps its place in the
// termination order.
class Scheduler {
 public:
  static Scheduler& Instance();
  static void Free();
};

}  // namespace qv::rest
