#include "foundation/uFileClaim.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/uQvException.h"
#include "foundation/uFileUtils.h"

namespace qv {

namespace {

// The n-th name of `name` (1: the name itself, n: "<stem>-n<ext>").
std::string NthName(const std::string& name, int n) {
  if (n == 1) return name;
  const size_t point = name.rfind('.');
  const std::string stem = point == std::string::npos || point == 0 ? name : name.substr(0, point);
  const std::string ext = stem.size() == name.size() ? std::string() : name.substr(point);
  return stem + "-" + std::to_string(n) + ext;
}

}  // namespace

TFileClaim::TFileClaim(const std::string& file) {
  const std::string folder = FolderOfPath(file);
  const std::string name = FileNameOfPath(file);
  std::error_code ec;
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  for (int n = 1; n <= 99; ++n) {
    const std::string candidate = NthName(name, n);
    const std::string marker = JoinPath(folder, "." + candidate + ".claim");
    // The claim that ends removes its marker: one opened as it went is no
    // longer the name's, and a new one is made.
    for (bool held = false; !held;) {
      const int fd = open(marker.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd < 0)
        throw QvException("The file " + candidate + " cannot be claimed: " + std::strerror(errno));
      if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int reason = errno;
        close(fd);
        if (reason != EWOULDBLOCK)
          throw QvException("The file " + candidate + " cannot be claimed: " + std::strerror(reason));
        break;  // held by another writer: the next name
      }
      struct stat locked {}, named {};
      if (fstat(fd, &locked) != 0 || stat(marker.c_str(), &named) != 0 || locked.st_ino != named.st_ino ||
          locked.st_dev != named.st_dev) {
        close(fd);
        continue;
      }
      // Marked as in use now, so that the per-call files' sweep leaves it.
      futimens(fd, nullptr);
      marker_ = fd;
      markerPath_ = marker;
      path_ = folder.empty() ? candidate : JoinPath(folder, candidate);
      return;
    }
  }
  throw QvException("Too many prints of " + name + " are being made at once");
}

TFileClaim::~TFileClaim() {
  if (marker_ < 0) return;
  // Removed while it is held, so that no claim takes the name by a marker
  // that is gone.
  unlink(markerPath_.c_str());
  close(marker_);  // the lock goes with it
}

std::string TFileClaim::Name() const { return FileNameOfPath(path_); }

}  // namespace qv
