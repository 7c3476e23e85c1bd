#include "session/uKeyMarkers.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/uFileUtils.h"

namespace qv {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A folder is looked at again no sooner than this after its last sweep.
constexpr auto kSweepPause = std::chrono::minutes(1);
// Sweeps that fall due close together are done in one pass.
constexpr auto kGatherPause = std::chrono::milliseconds(100);
// Folders known at most; past it those issued in longest ago are forgotten
// (their markers age out once a key is issued there again).
constexpr size_t kMaxFolders = 20000;

constexpr size_t kNameDigits = 32;
using TMarkerName = std::array<char, kNameDigits>;

bool IsMarkerName(const std::string& name) {
  return name.size() == kNameDigits + 4 && name.compare(kNameDigits, 4, ".txt") == 0 &&
         name.find_first_not_of("0123456789ABCDEFabcdef") == kNameDigits;
}

// A refused key's log: "SesKeyInfo_" and the session id, ".txt".
bool IsKeyLogName(const std::string& name) {
  return name.size() > 15 && name.starts_with("SesKeyInfo_") && name.ends_with(".txt");
}

TMarkerName Digits(const std::string& name) {
  TMarkerName digits;
  std::memcpy(digits.data(), name.data(), kNameDigits);
  return digits;
}

struct TFolder {
  bool keyLogs = false;             // a log folder: its refusal logs are swept
  std::deque<TMarkerName> markers;  // this process's, the oldest first
  std::chrono::minutes maxAge{0};
  Clock::time_point lastIssued{};
  Clock::time_point due = Clock::time_point::max();  // the next sweep; max: none
};

class TSweeper {
 public:
  ~TSweeper() { Stop(); }

  void Note(const std::string& folder, const std::string& name, const std::string& consumed,
            std::chrono::minutes maxAge) {
    if (!IsMarkerName(name)) return;
    std::string evicted;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (folders_.size() >= kMaxFolders && !folders_.count(folder)) ForgetOldest();
      const auto [at, added] = folders_.try_emplace(folder);
      TFolder& f = at->second;
      if (IsMarkerName(consumed)) {
        const TMarkerName gone = Digits(consumed);
        const auto it = std::find(f.markers.begin(), f.markers.end(), gone);
        if (it != f.markers.end()) f.markers.erase(it);
      }
      f.markers.push_back(Digits(name));
      if (f.markers.size() > kMaxKeyMarkers) {
        evicted = JoinPath(folder, std::string(f.markers.front().data(), kNameDigits) + ".txt");
        f.markers.pop_front();
      }
      Schedule(f, added, maxAge);
    }
    // The oldest marker's key passes its grace time, then no more.
    if (!evicted.empty()) ::unlink(evicted.c_str());
  }

  void NoteLog(const std::string& folder, std::chrono::minutes maxAge) {
    std::lock_guard<std::mutex> hold(lock_);
    if (folders_.size() >= kMaxFolders && !folders_.count(folder)) ForgetOldest();
    const auto [at, added] = folders_.try_emplace(folder);
    at->second.keyLogs = true;
    Schedule(at->second, added, maxAge);
  }

  std::string Oldest(const std::string& folder) {
    std::lock_guard<std::mutex> hold(lock_);
    const auto it = folders_.find(folder);
    if (it == folders_.end() || it->second.markers.size() < kMaxKeyMarkers) return {};
    const std::string path = JoinPath(folder, std::string(it->second.markers.front().data(), kNameDigits) + ".txt");
    it->second.markers.pop_front();
    return path;
  }

  // After a file was noted in `f` (the folder new when `added`): its sweep
  // is due soon when the folder or its age is new, else a pause after now.
  void Schedule(TFolder& f, bool added, std::chrono::minutes maxAge) {
    f.lastIssued = Clock::now();
    if (maxAge.count() <= 0) return;
    // A new age (the setting changed) is applied by a sweep soon.
    const bool sweepSoon = added || f.maxAge != maxAge;
    f.maxAge = maxAge;
    if (sweepSoon || f.due == Clock::time_point::max()) {
      f.due = std::min(f.due, sweepSoon ? Clock::now() : f.lastIssued + kSweepPause);
      if (!thread_.joinable() && !stopping_) thread_ = std::thread([this] { Run(); });
      wake_.notify_one();
    }
  }

  void Stop() {
    std::thread running;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!thread_.joinable()) {
        folders_.clear();
        return;
      }
      stopping_ = true;
      running = std::move(thread_);
    }
    wake_.notify_all();
    running.join();
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = false;
    folders_.clear();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> hold(lock_);
    while (!stopping_) {
      Clock::time_point next = Clock::time_point::max();
      for (const auto& [name, f] : folders_) next = std::min(next, f.due);
      if (next == Clock::time_point::max()) {
        wake_.wait(hold);
        continue;
      }
      if (next > Clock::now()) {
        wake_.wait_until(hold, next);
        continue;
      }
      wake_.wait_for(hold, kGatherPause, [this] { return stopping_; });
      if (stopping_) break;
      const Clock::time_point now = Clock::now();
      struct TDue {
        std::string folder;
        std::chrono::minutes age;
        bool keyLogs;
      };
      std::vector<TDue> due;
      for (auto& [name, f] : folders_) {
        if (f.due > now) continue;
        due.push_back({name, f.maxAge, f.keyLogs});
        f.due = Clock::time_point::max();
      }
      hold.unlock();
      std::vector<TKeyMarkerSweep> swept;
      swept.reserve(due.size());
      for (const TDue& d : due)
        swept.push_back(d.keyLogs ? RemoveOldKeyLogs(d.folder, d.age) : RemoveOldKeyFiles(d.folder, d.age));
      hold.lock();
      for (size_t i = 0; i < due.size(); ++i) Swept(due[i].folder, due[i].age, swept[i], now);
    }
  }

  // After the sweep of `folder` that began at `began`: forgotten when it
  // left no marker and no key was issued there since, else looked at again
  // when the oldest marker it left reaches its age.
  void Swept(const std::string& folder, std::chrono::minutes age, const TKeyMarkerSweep& sweep,
             Clock::time_point began) {
    const auto it = folders_.find(folder);
    if (it == folders_.end()) return;
    TFolder& f = it->second;
    if (sweep.left == 0 && f.lastIssued < began) {
      folders_.erase(it);
      return;
    }
    const auto ages = sweep.left == 0 ? age : sweep.oldest + age - std::chrono::system_clock::now();
    const Clock::time_point when =
        Clock::now() + std::max<Clock::duration>(std::chrono::duration_cast<Clock::duration>(ages), kSweepPause);
    f.due = std::min(f.due, when);
  }

  void ForgetOldest() {
    std::vector<std::pair<Clock::time_point, const std::string*>> issued;
    issued.reserve(folders_.size());
    for (const auto& [name, f] : folders_) issued.emplace_back(f.lastIssued, &name);
    const size_t forget = folders_.size() / 10 + 1;
    std::nth_element(issued.begin(), issued.begin() + (forget - 1), issued.end());
    std::vector<std::string> names;
    for (size_t i = 0; i < forget; ++i) names.push_back(*issued[i].second);
    for (const std::string& name : names) folders_.erase(name);
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::unordered_map<std::string, TFolder> folders_;
  std::thread thread_;
  bool stopping_ = false;
};

TSweeper& Sweeper() {
  static TSweeper sweeper;
  return sweeper;
}

}  // namespace

void NoteIssuedKeyMarker(const std::string& folder, const std::string& name, const std::string& consumed,
                         std::chrono::minutes maxAge) {
  try {
    Sweeper().Note(folder, name, consumed, maxAge);
  } catch (const std::exception&) {
    // A marker not noted is aged out by a later sweep of its folder.
  }
}

std::string OldestKeyMarkerToReuse(const std::string& folder) {
  try {
    return Sweeper().Oldest(folder);
  } catch (const std::exception&) {
    return {};
  }
}

namespace {

// Removes the files of `folder` whose names `kind` accepts, last written
// more than `age` ago.
TKeyMarkerSweep RemoveOldFiles(const std::string& folder, std::chrono::minutes age,
                               bool (*kind)(const std::string&)) {
  TKeyMarkerSweep result;
  const auto cutoff = fs::file_time_type::clock::now() - age;
  fs::file_time_type oldest = fs::file_time_type::max();
  std::error_code ec;
  for (fs::directory_iterator entry(folder, ec), end; !ec && entry != end; entry.increment(ec)) {
    if (!kind(entry->path().filename().string())) continue;
    std::error_code e;
    if (!entry->is_regular_file(e) || e) continue;
    const fs::file_time_type written = fs::last_write_time(entry->path(), e);
    if (e) continue;
    if (written < cutoff) {
      fs::remove(entry->path(), e);
      if (!e) continue;
    }
    ++result.left;
    oldest = std::min(oldest, written);
  }
  if (result.left > 0)
    result.oldest = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        std::chrono::file_clock::to_sys(oldest));
  return result;
}

}  // namespace

TKeyMarkerSweep RemoveOldKeyFiles(const std::string& folder, std::chrono::minutes age) {
  return RemoveOldFiles(folder, age, IsMarkerName);
}

TKeyMarkerSweep RemoveOldKeyLogs(const std::string& folder, std::chrono::minutes age) {
  return RemoveOldFiles(folder, age, IsKeyLogName);
}

void NoteKeyLogWritten(const std::string& folder, std::chrono::minutes maxAge) {
  try {
    Sweeper().NoteLog(folder, maxAge);
  } catch (const std::exception&) {
    // An old log not swept now goes with a later sweep of its folder.
  }
}

void StopKeyMarkerSweeper() {
  try {
    Sweeper().Stop();
  } catch (const std::exception&) {
    // Nothing left to stop.
  }
}

namespace {
std::atomic<int> sweeperHolders{0};
}  // namespace

void HoldKeyMarkerSweeper() { ++sweeperHolders; }

void ReleaseKeyMarkerSweeper() {
  if (--sweeperHolders > 0) return;
  sweeperHolders = 0;
  StopKeyMarkerSweeper();
}

}  // namespace qv
