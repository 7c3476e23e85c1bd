// TFormNotifications: the form notifications of the records of one engine,
// prepared during its saves, deletes and cancels and pushed by the host after
// its commit. The notification hook of the engine fills it; until then no
// engine prepares one (FormNotify stays null). One per engine; one thread;
// not copyable.
#pragma once

#include "base/uQvException.h"

namespace qv {

class TFormNotifications {
 public:
  TFormNotifications() = default;
  TFormNotifications(const TFormNotifications&) = delete;
  TFormNotifications& operator=(const TFormNotifications&) = delete;

  // Pushes the prepared messages to the queue API. The form notifications
  // fill it; until then it raises that it is not available.
  void PushMessagesToRMQ() {
    throw QvException("TFormNotifications.PushMessagesToRMQ is not available yet");
  }
};

}  // namespace qv
