#include "foundation/uDoDebug.h"

#include <cstdio>
#include <filesystem>

namespace qv {

namespace {

// Appends lines to a file, creating it when missing; failures lose the lines.
void AppendLines(const std::string& file, const std::string& text) {
  if (file.empty()) return;
  if (std::FILE* f = std::fopen(file.c_str(), "ab")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

}  // namespace

TDoDebug::TDoDebug() : Msg([this](const std::string& text) { WriteMsg(text); }) {}

void TDoDebug::WriteMsg(const std::string& text) {
  if (!active_) return;
  try {
    if (writelog) tracefile.Add(text);
    if (!bWriteFlag) return;
    if (!held_) {
      AppendLines(filename, text + "\n");
    } else if (heldLines_.size() + text.size() < kHeldBytes) {
      heldLines_ += text + "\n";
    }
  } catch (...) {
    // A trace line must never fail the routine that traces it.
  }
}

void TDoDebug::Release() {
  if (!held_) return;
  held_ = false;
  try {
    if (active_ && bWriteFlag && !heldLines_.empty() && !filename.empty()) {
      std::error_code ec;
      const std::filesystem::path folder = std::filesystem::path(filename).parent_path();
      if (!folder.empty()) std::filesystem::create_directories(folder, ec);
      AppendLines(filename, heldLines_);
    }
  } catch (...) {
    // As for a line: the trace never fails its call.
  }
  heldLines_.clear();
}

void TDoDebug::Log(const std::string& text) {
  if (isservice) return;
  try {
    if (writelog) tracefile.Add(text);
    std::string lines = text.rfind(">>", 0) == 0 ? "\n" + text + "\n" : text + "\n";
    AppendLines(Qvp_logfname, lines);
  } catch (...) {
    // The error log is the last resort: its own failures go nowhere.
  }
}

}  // namespace qv
