// TUpgradeProgress: what qvadmin shows of an upgrade run. On a terminal the
// engine's steps move one progress bar, with the status line beside it, on
// one line that each step redraws; elsewhere (a file, a pipe) each new
// status line is printed as a plain line. Writes to the stream it borrows;
// not safe for concurrent use.
#pragma once

#include <ostream>
#include <string>

#include "upgrade/uUpgradeHost.h"

namespace qv::admin {

class TUpgradeProgress : public TUpgradeHost {
 public:
  // Shows on `out` (borrowed); as a bar when `terminal`.
  TUpgradeProgress(std::ostream& out, bool terminal) : out_(out), terminal_(terminal) {}
  TUpgradeProgress(const TUpgradeProgress&) = delete;
  TUpgradeProgress& operator=(const TUpgradeProgress&) = delete;

  void ExpectSteps(int steps) override;
  void Step() override;
  void SetStatus(const std::string& text) override;
  // The engine's messages are the run's result: qvadmin prints them itself.
  void ShowMessage(const std::string&) override {}
  // Ends the bar's line (a terminal only), drawn full when the run `completed`.
  void Finish(bool completed);

  // The bar's text for `done` of `total` steps: "[####....]  50% status".
  static std::string Bar(int done, int total, const std::string& status);

 private:
  void Draw();

  std::ostream& out_;
  const bool terminal_;
  int total_ = 0;
  int done_ = 0;
  std::string status_;
  bool drawn_ = false;
};

}  // namespace qv::admin
