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

// The bytes of the files directly in `folder`.
uintmax_t FolderBytes(const std::filesystem::path& folder) {
  uintmax_t total = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    std::error_code e;
    if (it->is_regular_file(e)) total += it->file_size(e);
  }
  return total;
}

}  // namespace

bool TDoDebug::FolderFull(const std::string& folder) {
  return FolderBytes(std::filesystem::path(folder)) >= kMaxFolderBytes;
}

std::string TDoDebug::CutLine() {
  return "The trace is cut here: it reached " + std::to_string(kMaxFileBytes >> 20) + " MB";
}

TDoDebug::TDoDebug() : Msg(TOwnWriter{this}) { Msg.owner_ = this; }

void TDoDebug::WriteMsg(const std::string& text) {
  if (!active_) return;
  try {
    if (writelog && keptBytes_ + text.size() <= kMaxFileBytes) {
      tracefile.Add(text);
      keptBytes_ += text.size() + 1;
    }
    if (!bWriteFlag) return;
    if (!held_) {
      AppendBounded(text + "\n");
    } else if (heldLines_.size() + text.size() < kHeldBytes) {
      heldLines_ += text + "\n";
    }
  } catch (...) {
    // A trace line must never fail the routine that traces it.
  }
}

void TDoDebug::AppendBounded(const std::string& text) {
  if (filename.empty()) return;
  if (filename != boundedFile_) {
    boundedFile_ = filename;
    fileBytes_ = 0;
    fileClosed_ = FolderFull(std::filesystem::path(filename).parent_path().string());
  }
  if (fileClosed_) return;
  if (fileBytes_ + text.size() > kMaxFileBytes) {
    fileClosed_ = true;
    AppendLines(filename, CutLine() + "\n");
    return;
  }
  fileBytes_ += text.size();
  AppendLines(filename, text);
}

void TDoDebug::Release() {
  if (!held_) return;
  held_ = false;
  try {
    if (active_ && bWriteFlag && !heldLines_.empty() && !filename.empty()) {
      std::error_code ec;
      const std::filesystem::path folder = std::filesystem::path(filename).parent_path();
      if (!folder.empty()) std::filesystem::create_directories(folder, ec);
      AppendBounded(heldLines_);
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
