#include "foundation/uWatchedStat.h"

#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

namespace qv {

namespace {

// A file's own folder tells of changes to its entries; a folder above it
// only of its entries coming, going and being renamed, and of itself.
constexpr uint32_t kAboveMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                                IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
constexpr uint32_t kOwnMask = kAboveMask | IN_MODIFY | IN_CLOSE_WRITE;
constexpr uint32_t kGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;
constexpr size_t kMaxFolders = 1024;
constexpr size_t kMaxKept = 8192;

struct TKept {
  int result = 0;
  int error = 0;
  struct stat st {};
};

struct TFolder {
  int wd = -1;
  uint32_t mask = 0;
};

// File systems whose every change goes through this kernel.
bool LocalFileSystem(const std::string& folder) {
  struct statfs fs {};
  if (::statfs(folder.c_str(), &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

// "/a/b/c" is absolute and names each step plainly: no empty, "." or ".." step.
bool PlainAbsolute(const std::string& path) {
  if (path.size() < 2 || path[0] != '/' || path.back() == '/') return false;
  size_t from = 1;
  while (from <= path.size()) {
    size_t to = path.find('/', from);
    if (to == std::string::npos) to = path.size();
    const std::string_view step(path.data() + from, to - from);
    if (step.empty() || step == "." || step == "..") return false;
    from = to + 1;
  }
  return true;
}

const std::string& KeyOf(const std::string& key) { return key; }
template <class Pair>
const std::string& KeyOf(const Pair& entry) {
  return entry.first;
}

// The entries of an ordered map or set that are `path` or lie beneath it,
// found in one walk: the keys that begin with `path` lie together, and those
// that only begin with its letters ("/a/bc" for "/a/b") are passed over.
template <class Map, class Each>
void EachAtOrBeneath(Map& map, const std::string& path, Each each) {
  const bool root = path == "/";
  for (auto it = map.lower_bound(path); it != map.end() && KeyOf(*it).starts_with(path);) {
    const std::string& key = KeyOf(*it);
    if (root || key.size() == path.size() || key[path.size()] == '/') {
      each(it++);
    } else {
      ++it;
    }
  }
}

class TWatch {
 public:
  int Stat(const std::string& path, struct stat& st, TStatRound* round) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (Open()) {
        if (!round || !round->drained) Drain();
        if (round) round->drained = true;
        if (auto it = kept_.find(path); it != kept_.end()) return Answer(it->second, st);
        if (Watched(path)) {
          TKept kept;
          kept.result = ::lstat(path.c_str(), &kept.st);
          kept.error = kept.result == 0 ? 0 : errno;
          // A link's target lies elsewhere: stat'ed every time.
          if (kept.result != 0 || !S_ISLNK(kept.st.st_mode)) {
            if (kept_.size() >= kMaxKept) kept_.clear();
            return Answer(kept_[path] = kept, st);
          }
        }
      }
    }
    return ::stat(path.c_str(), &st);
  }

  void Forget() {
    std::lock_guard<std::mutex> hold(lock_);
    Close();
  }

  size_t Kept() {
    std::lock_guard<std::mutex> hold(lock_);
    if (fd_ >= 0) Drain();
    return kept_.size();
  }

  bool Kept(const std::string& path) {
    std::lock_guard<std::mutex> hold(lock_);
    if (fd_ >= 0) Drain();
    return kept_.count(path) > 0;
  }

 private:
  static int Answer(const TKept& kept, struct stat& st) {
    st = kept.st;
    errno = kept.error;
    return kept.result;
  }

  bool Open() {
    if (fd_ < 0 && !failed_) {
      fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      failed_ = fd_ < 0;
    }
    return fd_ >= 0;
  }

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    failed_ = false;
    folders_.clear();
    folderOf_.clear();
    kept_.clear();
    plain_.clear();
  }

  // Every notice queued so far, each dropping what it may concern.
  void Drain() {
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->mask & IN_Q_OVERFLOW) {
          // Notices were lost: nothing kept can be trusted.
          kept_.clear();
          plain_.clear();
          continue;
        }
        const auto folder = folderOf_.find(event->wd);
        if (folder == folderOf_.end()) continue;
        // A copy: dropping the folder's own watch frees its name.
        folderPath_.assign(folder->second);
        if (event->len > 0 && event->name[0] != '\0') {
          entryPath_.assign(folderPath_);
          if (folderPath_ != "/") entryPath_ += '/';
          entryPath_ += event->name;
          Drop(entryPath_);
        }
        // About the folder itself (gone, moved, its permissions changed).
        if ((event->mask & kGone) || event->len == 0) Drop(folderPath_);
      }
    }
  }

  // What was kept of `path` and beneath it goes, and so do the watches of
  // folders there: the path may now lead to another folder, or none.
  void Drop(const std::string& path) {
    EachAtOrBeneath(kept_, path, [&](auto it) { kept_.erase(it); });
    EachAtOrBeneath(plain_, path, [&](auto it) { plain_.erase(it); });
    EachAtOrBeneath(folders_, path, [&](auto it) {
      ::inotify_rm_watch(fd_, it->second.wd);
      folderOf_.erase(it->second.wd);
      folders_.erase(it);
    });
  }

  // Watches every folder from the root down to `path`'s own; false when the
  // path cannot be watched so that no change goes unseen.
  bool Watched(const std::string& path) {
    if (!PlainAbsolute(path)) return false;
    const std::string folder = path.substr(0, std::max<size_t>(path.rfind('/'), 1));
    if (plain_.count(folder)) return false;
    if (auto own = folders_.find(folder); own != folders_.end() && (own->second.mask & kOwnMask) == kOwnMask)
      return true;
    if (folders_.size() >= kMaxFolders) {
      // Many folders seen (one per session): start over rather than stat them all.
      Close();
      if (!Open()) return false;
    }
    std::vector<std::string> chain{"/"};
    for (size_t to = folder.find('/', 1);; to = folder.find('/', to + 1)) {
      if (to == std::string::npos) {
        if (folder != "/") chain.push_back(folder);
        break;
      }
      chain.push_back(folder.substr(0, to));
    }
    // From the top down, so that a step changed after its folder above is
    // watched is told by that folder, and one changed before is seen below.
    bool watched = true;
    for (size_t i = 0; watched && i < chain.size(); ++i)
      watched = Watch(chain[i], i + 1 == chain.size() ? kOwnMask : kAboveMask);
    if (watched) {
      char* real = ::realpath(folder.c_str(), nullptr);
      watched = real != nullptr && folder == real && LocalFileSystem(folder);
      std::free(real);
    }
    // Until a notice about the path comes (a missing folder made, a link
    // replaced), it is stat'ed as it was.
    if (!watched) plain_.insert(folder);
    return watched;
  }

  bool Watch(const std::string& folder, uint32_t mask) {
    TFolder& known = folders_[folder];
    if ((known.mask & mask) == mask && known.wd >= 0) return true;
    const int wd = ::inotify_add_watch(fd_, folder.c_str(), mask | (known.wd >= 0 ? IN_MASK_ADD : 0));
    // Two paths to one folder (a bind mount) would share notices: neither is watched.
    if (wd < 0 || (known.wd < 0 && folderOf_.count(wd))) {
      if (known.wd < 0) folders_.erase(folder);
      return false;
    }
    known.wd = wd;
    known.mask |= mask;
    folderOf_[wd] = folder;
    return true;
  }

  std::mutex lock_;
  int fd_ = -1;
  bool failed_ = false;  // no notices to be had: every stat goes to the file system
  std::map<std::string, TFolder> folders_;
  std::unordered_map<int, std::string> folderOf_;
  std::map<std::string, TKept> kept_;
  std::set<std::string> plain_;  // folders whose files are stat'ed every time
  // Reused for each notice: a busy folder above the watched ones (a shared
  // /tmp) sends hundreds between two calls, each of which would otherwise
  // build its paths anew.
  std::string folderPath_, entryPath_;
};

TWatch& Watch() {
  // Never destroyed: calls may stat during the process's exit.
  static TWatch* watch = new TWatch;
  return *watch;
}

}  // namespace

int WatchedStat(const std::string& path, struct stat& st, TStatRound* round) {
  return Watch().Stat(path, st, round);
}

bool FolderMade(const std::string& path, TStatRound* round) {
  struct stat st {};
  if (WatchedStat(path, st, round) == 0 && S_ISDIR(st.st_mode)) return true;
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return std::filesystem::is_directory(path, ec);
}

void ForgetWatchedStats() { Watch().Forget(); }

size_t WatchedStatsKept() { return Watch().Kept(); }

bool WatchedStatKept(const std::string& path) { return Watch().Kept(path); }

}  // namespace qv
