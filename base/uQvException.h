// The one base class of the system's failures: every error that an operation
// catches at its boundary derives from it and carries the message text that
// the error answers show and, apart, a detail for the operator. It lives at the bottom of the build so that the
// platform layers and foundation/ raise the same class. An exception object
// is immutable once made; safe to read across threads.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace qv {

class QvException : public std::runtime_error {
 public:
  explicit QvException(const std::string& message) : std::runtime_error(message) {}
  // A failure whose client message is `message` and whose `detail` (what the
  // operator needs: a driver's text, a server path; never a secret) goes to
  // the host's log only.
  QvException(const std::string& message, std::string detail)
      : std::runtime_error(message), detail_(std::move(detail)) {}
  // The message as the error answers show it.
  std::string Message() const { return what(); }
  // The operator's detail; empty when the message says all.
  const std::string& Detail() const { return detail_; }

 private:
  std::string detail_;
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
