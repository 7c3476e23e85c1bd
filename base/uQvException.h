// The one base class of the system's failures: every error that an operation
// catches at its boundary derives from it and carries the message text that
// the error answers show and, apart, a detail for the operator (the driver's
// message, the SQL state, the statement's first line; never a password or
// key), which only the host's log shows. It lives at the bottom of the build so that the
// platform layers and foundation/ raise the same class. An exception object
// is immutable once made; safe to read across threads.
#pragma once

#include <stdexcept>
#include <string>

namespace qv {

class QvException : public std::runtime_error {
 public:
  explicit QvException(const std::string& message, std::string detail = {})
      : std::runtime_error(message), detail_(std::move(detail)) {}
  // The message as the error answers show it.
  std::string Message() const { return what(); }
  // The operator's detail; empty when the message says it all.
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

// The operator's detail of the exception being handled: Detail() of a
// QvException, else empty. Call it only inside a handler.
inline std::string CurrentFailureDetail() {
  try {
    throw;
  } catch (const QvException& e) {
    return e.Detail();
  } catch (...) {
    return {};
  }
}

}  // namespace qv
