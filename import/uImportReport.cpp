/*
 * Collects report lines in memory between Open and Close and touches the disk in Close alone, so a
 * bad path or full disk shows up there and not while lines are added.
 */
#include "import/uImportReport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/uQvException.h"
#include "foundation/uFileUtils.h"

namespace qv {

namespace {

// Appends `data` to `file` with one write (O_APPEND), so that concurrent
// runs appending to the same log keep their blocks whole.
bool AppendWhole(const std::string& file, const std::string& data) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  // A write may take fewer bytes than asked: of 100 with 60 taken, the next turn sends the
  // remaining 40.
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      // Interrupted before any byte was taken, so the same range is tried again.
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close.
  if (::close(fd) != 0) ok = false;
  return ok;
}

}  // namespace

void TImportReport::Open(const std::string& path, bool append) {
  path_ = path;
  append_ = append;
  open_ = true;
  lines_.Clear();
}

void TImportReport::Line(const std::string& text) {
  if (!open_) throw QvException("The import report file is not open");
  lines_.Add(text);
}

void TImportReport::Prepend(const TStringList& lines) {
  TStringList all;
  for (size_t i = 0; i < lines.Count(); ++i) all.Add(lines[i]);
  for (size_t i = 0; i < lines_.Count(); ++i) all.Add(lines_[i]);
  // Replaced last, so `lines` may be this report's own list.
  lines_ = std::move(all);
}

void TImportReport::Close() {
  if (!open_) return;
  open_ = false;
  std::string text;
  // An empty report gives empty text, which is still written.
  for (size_t i = 0; i < lines_.Count(); ++i) text += lines_[i] + "\n";
  lines_.Clear();
  const std::string folder = FolderOfPath(path_);
  if (!folder.empty()) {
    std::error_code ec;
    // The error is not checked here: without the folder the write below fails and raises.
    std::filesystem::create_directories(NormalizePath(folder), ec);
  }
  const std::string file = NormalizePath(path_);
  const bool ok = append_ ? AppendWhole(file, text) : WriteFileAtomically(file, text);
  if (!ok) throw QvException("The import report " + FileNameOfPath(path_) + " could not be written");
}

}  // namespace qv
