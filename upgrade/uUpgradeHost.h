// TUpgradeHost: what the upgrade engine asks of the administration host that
// runs it: a progress indicator to advance, a status line to show and a
// message box for the operator. TNullUpgradeHost shows nothing. The host
// owns the object; the engine borrows it.
#pragma once

#include <string>

namespace qv {

class TUpgradeHost {
 public:
  virtual ~TUpgradeHost() = default;
  // Advances the progress indicator by one.
  virtual void Step() = 0;
  // Shows `text` as the status line.
  virtual void SetStatus(const std::string& text) = 0;
  // Shows `text` to the operator.
  virtual void ShowMessage(const std::string& text) = 0;
  // How many Step calls to expect, when the host's run knows it beforehand
  // (the progress indicator's maximum; a run may step past it).
  virtual void ExpectSteps(int /*steps*/) {}
};

class TNullUpgradeHost : public TUpgradeHost {
 public:
  void Step() override {}
  void SetStatus(const std::string&) override {}
  void ShowMessage(const std::string&) override {}
};

}  // namespace qv
