#include "foundation/uDoDebug.h"

#include <cstdio>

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
    if (bWriteFlag) AppendLines(filename, text + "\n");
  } catch (...) {
    // A trace line must never fail the routine that traces it.
  }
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
