// A request refused for what it asks (a definition whose change would lose
// or alter stored values, a definition that names no choices): the same
// request is refused again, so no client is told to send it once more. The
// failure travels as any QvException; the handlers that put a message of
// their own around it keep its kind with ThrowLikeCurrent. Immutable; safe
// to read across threads.
#pragma once

#include <string>
#include <utility>

#include "base/uQvException.h"

namespace qv {

class QvRefusal : public QvException {
 public:
  using QvException::QvException;
};

// True when the exception being handled is a QvRefusal. Call it only
// inside a handler.
inline bool CurrentFailureIsRefusal() {
  try {
    throw;
  } catch (const QvRefusal&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Raises a failure of the kind of the one being handled (a refusal stays
// one) with another message. Call it only inside a handler.
[[noreturn]] inline void ThrowLikeCurrent(const std::string& message, std::string detail = {}) {
  if (CurrentFailureIsRefusal()) throw QvRefusal(message, std::move(detail));
  throw QvException(message, std::move(detail));
}

}  // namespace qv
