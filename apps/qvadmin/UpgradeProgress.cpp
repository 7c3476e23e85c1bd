#include "apps/qvadmin/UpgradeProgress.h"

#include <algorithm>

namespace qv::admin {

namespace {
constexpr int kBarWidth = 30;
// The status beside the bar is cut so that the line fits 80 columns.
constexpr size_t kStatusWidth = 42;
}  // namespace

std::string TUpgradeProgress::Bar(int done, int total, const std::string& status) {
  const int percent = total <= 0 ? 0 : std::min(100, done * 100 / total);
  const int filled = total <= 0 ? 0 : std::min(kBarWidth, done * kBarWidth / total);
  std::string percentText = std::to_string(percent);
  percentText.insert(0, 3 - percentText.size(), ' ');
  std::string out = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "] " + percentText + "%";
  if (!status.empty()) out += " " + status.substr(0, kStatusWidth);
  return out;
}

void TUpgradeProgress::ExpectSteps(int steps) {
  total_ = steps;
  done_ = 0;
}

void TUpgradeProgress::Step() {
  ++done_;
  if (terminal_) Draw();
}

void TUpgradeProgress::SetStatus(const std::string& text) {
  if (text == status_) return;
  status_ = text;
  if (terminal_)
    Draw();
  else
    out_ << text << "\n" << std::flush;
}

void TUpgradeProgress::Finish(bool completed) {
  if (!terminal_ || !drawn_) return;
  if (completed) {
    if (total_ <= 0) total_ = 1;
    done_ = std::max(done_, total_);
    status_.clear();
    Draw();
  }
  out_ << "\n" << std::flush;
  drawn_ = false;
}

void TUpgradeProgress::Draw() {
  // Back to the line's start, the bar, and the rest of the old line cleared.
  out_ << "\r" << Bar(done_, total_, status_) << "\x1b[K" << std::flush;
  drawn_ = true;
}

}  // namespace qv::admin
