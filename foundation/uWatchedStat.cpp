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
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qv {

namespace {

// A file's own folder tells of changes to its entries; a folder above it
// only of its entries coming, going and being renamed, and of itself. The
// entries of a folder above are needed: a folder removed while a process
// holds it (its working folder, an open descriptor) tells of itself only
// once the last holder lets go, while its folder above tells at once.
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

struct TNameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

struct TFolder {
  int wd = -1;
  uint32_t mask = 0;
  // The names of its entries that lead to a kept answer, a watched folder or
  // a path stat'ed every time: a notice about any other entry concerns
  // nothing kept. It may hold names no longer needed (a notice about them
  // is followed for nothing), and is made anew once it has doubled.
  std::unordered_set<std::string, TNameHash, std::equal_to<>> leads;
  uint64_t leadMarks = 0;  // a bit of each lead's LeadMark
  size_t leadsMade = 0;
};

// One of 64 bits from a name's length and its ends: most names that lead
// nowhere are told apart by it, without hashing the name.
uint64_t LeadMark(std::string_view name) {
  const auto front = static_cast<unsigned char>(name.front()), back = static_cast<unsigned char>(name.back());
  return uint64_t{1} << ((name.size() * 7 + front * 3 + back) & 63);
}

using TFolders = std::map<std::string, TFolder>;

// The step of `path` (beneath `folder`) right below `folder`.
std::string_view StepBelow(const std::string& folder, const std::string& path) {
  const size_t from = folder == "/" ? 1 : folder.size() + 1;
  const size_t to = path.find('/', from);
  return std::string_view(path).substr(from, to == std::string::npos ? std::string::npos : to - from);
}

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
        if (const auto own = Watched(path); own != folders_.end()) {
          TKept kept;
          kept.result = ::lstat(path.c_str(), &kept.st);
          kept.error = kept.result == 0 ? 0 : errno;
          // A link's target lies elsewhere: stat'ed every time.
          if (kept.result != 0 || !S_ISLNK(kept.st.st_mode)) {
            if (kept_.size() >= kMaxKept) kept_.clear();
            const TKept& answer = kept_[path] = kept;
            Lead(own, path);
            return Answer(answer, st);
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

  size_t Followed() {
    std::lock_guard<std::mutex> hold(lock_);
    if (fd_ >= 0) Drain();
    return followed_;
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
        const bool named = event->len > 0 && event->name[0] != '\0';
        const bool self = (event->mask & kGone) || !named;
        // Entries of others beside the watched ones (a shared /tmp) stop here.
        if (!self) {
          const TFolder& known = folder->second->second;
          const std::string_view name(event->name);
          if (!(known.leadMarks & LeadMark(name)) || !known.leads.contains(name)) continue;
        }
        ++followed_;
        // A copy: dropping the folder's own watch frees its name.
        folderPath_.assign(folder->second->first);
        if (named) {
          entryPath_.assign(folderPath_);
          if (folderPath_ != "/") entryPath_ += '/';
          entryPath_ += event->name;
          Drop(entryPath_);
        }
        // About the folder itself (gone, moved, its permissions changed).
        if (self) Drop(folderPath_);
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

  // Notes that `path`, now kept, watched or stat'ed every time, lies beneath
  // `folder` through its entry of that name.
  void Lead(TFolders::iterator folder, const std::string& path) {
    TFolder& known = folder->second;
    const std::string_view step = StepBelow(folder->first, path);
    known.leadMarks |= LeadMark(step);
    if (known.leads.emplace(step).second && known.leads.size() > 2 * known.leadsMade + 64) {
      // Made anew from what is kept now, so that names of answers let go of
      // (a session's marker) do not pile up.
      known.leads.clear();
      known.leadMarks = 0;
      const auto note = [&](auto it) {
        if (KeyOf(*it).size() <= folder->first.size()) return;
        const std::string_view below = StepBelow(folder->first, KeyOf(*it));
        known.leadMarks |= LeadMark(below);
        known.leads.emplace(below);
      };
      EachAtOrBeneath(kept_, folder->first, note);
      EachAtOrBeneath(plain_, folder->first, note);
      EachAtOrBeneath(folders_, folder->first, note);
      known.leadsMade = known.leads.size();
    }
  }

  // Watches every folder from the root down to `path`'s own, whose entry is
  // answered; none when the path cannot be watched so that no change goes
  // unseen.
  TFolders::iterator Watched(const std::string& path) {
    if (!PlainAbsolute(path)) return folders_.end();
    const std::string folder = path.substr(0, std::max<size_t>(path.rfind('/'), 1));
    if (plain_.count(folder)) return folders_.end();
    if (auto own = folders_.find(folder); own != folders_.end() && (own->second.mask & kOwnMask) == kOwnMask)
      return own;
    if (folders_.size() >= kMaxFolders) {
      // Many folders seen (one per session): start over rather than stat them all.
      Close();
      if (!Open()) return folders_.end();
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
    auto above = folders_.end(), own = folders_.end();
    size_t i = 0;
    for (; i < chain.size(); ++i) {
      own = Watch(chain[i], i + 1 == chain.size() ? kOwnMask : kAboveMask);
      if (own == folders_.end()) break;
      if (above != folders_.end()) Lead(above, chain[i]);
      above = own;
    }
    if (own != folders_.end()) {
      char* real = ::realpath(folder.c_str(), nullptr);
      if (real == nullptr || folder != real || !LocalFileSystem(folder)) own = folders_.end();
      std::free(real);
    }
    // Until a notice about the path comes (a missing folder made, a link
    // replaced), it is stat'ed as it was.
    if (own == folders_.end()) {
      plain_.insert(folder);
      if (above != folders_.end() && i < chain.size()) Lead(above, chain[i]);
    }
    return own;
  }

  TFolders::iterator Watch(const std::string& folder, uint32_t mask) {
    const auto it = folders_.try_emplace(folder).first;
    TFolder& known = it->second;
    if ((known.mask & mask) == mask && known.wd >= 0) return it;
    const int wd = ::inotify_add_watch(fd_, folder.c_str(), mask | (known.wd >= 0 ? IN_MASK_ADD : 0));
    // Two paths to one folder (a bind mount) would share notices: neither is watched.
    if (wd < 0 || (known.wd < 0 && folderOf_.count(wd))) {
      if (known.wd < 0) folders_.erase(it);
      return folders_.end();
    }
    known.wd = wd;
    known.mask |= mask;
    folderOf_[wd] = it;
    return it;
  }

  std::mutex lock_;
  int fd_ = -1;
  bool failed_ = false;  // no notices to be had: every stat goes to the file system
  TFolders folders_;
  std::unordered_map<int, TFolders::iterator> folderOf_;
  std::map<std::string, TKept> kept_;
  std::set<std::string> plain_;  // folders whose files are stat'ed every time
  // Reused for each notice followed, rather than built anew each time.
  std::string folderPath_, entryPath_;
  size_t followed_ = 0;  // notices that may have concerned something kept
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

size_t WatchedStatNoticesFollowed() { return Watch().Followed(); }

}  // namespace qv
