// TFormNotifications: the form notifications of the records of one engine,
// prepared during its saves, deletes and cancels and pushed by the host after
// its commit. The notification hook of the engine fills it; until then no
// engine prepares one. One per engine; one thread; not copyable.
#pragma once

namespace qv {

class TFormNotifications {
 public:
  TFormNotifications() = default;
  TFormNotifications(const TFormNotifications&) = delete;
  TFormNotifications& operator=(const TFormNotifications&) = delete;
};

}  // namespace qv
