/*
 * Opens a trace file under the first of a few names that works and appends flushed lines to it.
 * With both trace switches off, or with no name working, the file stays closed, and Line and the
 * destructor return at once.
 */
#include "definitions/uMirrorLog.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"

namespace qv {

TMirrorLog::TMirrorLog(TGeneralFunctions& gf, std::string baseName) {
  if (!gf.DoDebug.writelog && !gf.DoDebug.Active()) return;
  for (int attempt = 0; attempt < kNames; ++attempt) {
    // The counter is added to the already changed name: "x", "x1", "x12", "x123", "x1234".
    if (attempt > 0) baseName += std::to_string(attempt);
    gf.DoDebug.Msg("Rewirte - RetryCount : " + std::to_string(attempt));
    const std::string path = JoinPath(gf.StartPath, baseName + "_" + gf.NowString() + ".txt");
    file_.open(path, std::ios::out | std::ios::trunc);
    if (file_.is_open()) {
      path_ = path;
      return;
    }
    openError_ = "Error in importstructure " + std::string(std::strerror(errno));
    gf.DoDebug.Msg(openError_);
    file_.clear();
  }
}

TMirrorLog::~TMirrorLog() {
  if (!file_.is_open()) return;
  // Closed first, since Windows does not remove a file that is still open.
  file_.close();
  std::error_code ignored;
  if (!written_) std::filesystem::remove(path_, ignored);
}

void TMirrorLog::Line(const std::string& text) {
  if (!file_.is_open()) return;
  file_ << text << '\n';
  file_.flush();
  written_ = true;
}

}  // namespace qv
