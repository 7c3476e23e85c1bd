// The one base class of the system's failures: every error that an operation
// catches at its boundary derives from it and carries the message text that
// the error answers show. It lives at the bottom of the build so that the
// platform layers and foundation/ raise the same class. An exception object
// is immutable once made; safe to read across threads.
#pragma once

#include <stdexcept>
#include <string>

namespace qv {

class QvException : public std::runtime_error {
 public:
  explicit QvException(const std::string& message) : std::runtime_error(message) {}
  // The message as the error answers show it.
  std::string Message() const { return what(); }
};

// The message of the exception being handled, for a catch (...) that traces
// what it does not raise: what() of a std::exception, else "unknown failure".
// Call it only inside a handler.
inline std::string CurrentFailureText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

}  // namespace qv
