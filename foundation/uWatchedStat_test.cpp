// A stat answered from change notices answers as stat does after every kind
// of change, however the file or a folder above it was changed.
#include "foundation/uWatchedStat.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/TestEnv.h"
#include "testsupport/TestFiles.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

using qv::testing::WriteInPlace;

// What a caller reads of a stat.
std::string Seen(int result, int error, const struct stat& st) {
  if (result != 0) return "error " + std::to_string(error);
  return std::to_string(st.st_ino) + " size " + std::to_string(st.st_size) + " mode " + std::to_string(st.st_mode) +
         " mtime " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

std::string Watched(const fs::path& file, TStatRound* round = nullptr) {
  struct stat st {};
  errno = 0;
  const int result = WatchedStat(file.string(), st, round);
  return Seen(result, errno, st);
}

std::string Plain(const fs::path& file) {
  struct stat st {};
  errno = 0;
  const int result = ::stat(file.c_str(), &st);
  return Seen(result, errno, st);
}

class WatchedStatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ForgetWatchedStats();
    root_ = fs::canonical(fs::temp_directory_path()) / qv::testing::UniqueName("watched");
    fs::create_directories(root_ / "up" / "d");
  }
  void TearDown() override {
    ForgetWatchedStats();
    fs::remove_all(root_);
  }
  fs::path root_;
};

// What there is of root/up/d/qvapps.xml before the change.
enum class First { File, Folder, Above };

struct Change {
  const char* name;
  First first;
  bool keptAfter;  // the path is one the notices can follow after the change
  std::function<void(const fs::path& root, const fs::path& file)> change;
};

// Holds a folder open, as a process whose working folder it is would, so
// that its removal tells of itself only when it is let go.
struct Held {
  explicit Held(const fs::path& folder) : fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY)) {}
  ~Held() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
};

// Each change keeps the size where it can, so that the times and the
// identity alone tell it.
TEST_F(WatchedStatTest, EveryChangeIsSeenByTheNextStat) {
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
  std::vector<std::unique_ptr<Held>> held;  // let go at the end of each change's checks
  const auto hold = [&](const fs::path& folder) {
    held.push_back(std::make_unique<Held>(folder));
    ASSERT_GE(held.back()->fd, 0);
  };
  const std::vector<Change> changes = {
      {"rewritten in place", First::File, true, [](auto&, auto& f) { WriteInPlace(f, "<a>two</a>"); }},
      {"given back an old time", First::File, true, [&](auto&, auto& f) { fs::last_write_time(f, old); }},
      {"its permissions changed", First::File, true,
       [](auto&, auto& f) { fs::permissions(f, fs::perms::owner_read, fs::perm_options::replace); }},
      {"truncated", First::File, true, [](auto&, auto& f) { fs::resize_file(f, 3); }},
      {"replaced by a rename", First::File, true,
       [](auto&, auto& f) {
         WriteInPlace(f.parent_path() / "new.xml", "<a>two</a>");
         fs::rename(f.parent_path() / "new.xml", f);
       }},
      {"saved aside and written anew, as editors do", First::File, true,
       [](auto&, auto& f) {
         fs::rename(f, f.string() + "~");
         WriteInPlace(f, "<a>two</a>");
       }},
      {"removed", First::File, true, [](auto&, auto& f) { fs::remove(f); }},
      {"made where it was missing", First::Folder, true, [](auto&, auto& f) { WriteInPlace(f, "<a>two</a>"); }},
      {"its folder removed and made again", First::File, true,
       [](auto&, auto& f) {
         fs::remove_all(f.parent_path());
         fs::create_directories(f.parent_path());
         WriteInPlace(f, "<a>two</a>");
       }},
      {"its folder renamed away and another moved in", First::File, true,
       [](auto&, auto& f) {
         const fs::path folder = f.parent_path();
         fs::create_directories(folder.string() + ".new");
         WriteInPlace(folder.string() + ".new/qvapps.xml", "<a>two</a>");
         fs::rename(folder, folder.string() + ".old");
         fs::rename(folder.string() + ".new", folder);
       }},
      {"a folder above renamed away and another moved in", First::File, true,
       [](auto& root, auto&) {
         fs::create_directories(root / "up.new" / "d");
         WriteInPlace(root / "up.new" / "d" / "qvapps.xml", "<a>two</a>");
         fs::rename(root / "up", root / "up.old");
         fs::rename(root / "up.new", root / "up");
       }},
      {"a folder above replaced by a link", First::File, false,
       [](auto& root, auto&) {
         fs::create_directories(root / "elsewhere" / "d");
         WriteInPlace(root / "elsewhere" / "d" / "qvapps.xml", "<a>two</a>");
         fs::rename(root / "up", root / "up.old");
         fs::create_directory_symlink(root / "elsewhere", root / "up");
       }},
      {"replaced by a link", First::File, false,
       [](auto&, auto& f) {
         WriteInPlace(f.parent_path() / "target.xml", "<a>two</a>");
         fs::remove(f);
         fs::create_symlink(f.parent_path() / "target.xml", f);
       }},
      {"changed by another process", First::File, true,
       [](auto&, auto& f) {
         const std::string command = "printf '<a>two</a>' > '" + f.string() + ".tmp' && mv '" + f.string() +
                                     ".tmp' '" + f.string() + "'";
         ASSERT_EQ(std::system(command.c_str()), 0);
       }},
      {"its missing folder made", First::Above, true,
       [](auto&, auto& f) {
         fs::create_directory(f.parent_path());
         WriteInPlace(f, "<a>two</a>");
       }},
      {"its empty folder renamed over", First::Folder, true,
       [](auto& root, auto& f) {
         fs::create_directory(root / "new");
         WriteInPlace(root / "new" / "qvapps.xml", "<a>two</a>");
         fs::rename(root / "new", f.parent_path());
       }},
      {"its folder replaced by a link", First::File, false,
       [](auto& root, auto& f) {
         fs::create_directories(root / "elsewhere");
         WriteInPlace(root / "elsewhere" / "qvapps.xml", "<a>two</a>");
         fs::rename(f.parent_path(), root / "d.old");
         fs::create_directory_symlink(root / "elsewhere", f.parent_path());
       }},
      {"a folder above removed and made again", First::File, true,
       [](auto& root, auto& f) {
         fs::remove_all(root / "up");
         fs::create_directories(f.parent_path());
         WriteInPlace(f, "<a>two</a>");
       }},
      {"its empty folder removed and made again while held", First::Folder, true,
       [&](auto&, auto& f) {
         hold(f.parent_path());
         fs::remove(f.parent_path());
         fs::create_directory(f.parent_path());
         WriteInPlace(f, "<a>two</a>");
       }},
      {"the folders above removed and made again while held", First::Folder, true,
       [&](auto& root, auto& f) {
         hold(root / "up");
         hold(f.parent_path());
         fs::remove_all(root / "up");
         fs::create_directories(f.parent_path());
         WriteInPlace(f, "<a>two</a>");
       }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_);
    fs::create_directories(root_ / "up");
    const fs::path file = root_ / "up" / "d" / "qvapps.xml";
    if (c.first != First::Above) fs::create_directory(file.parent_path());
    if (c.first == First::File) WriteInPlace(file, "<a>one</a>");
    EXPECT_EQ(Watched(file), Plain(file));
    EXPECT_EQ(WatchedStatKept(file.string()), c.first != First::Above);
    EXPECT_EQ(Watched(file), Plain(file));
    c.change(root_, file);
    EXPECT_EQ(Watched(file), Plain(file));
    EXPECT_EQ(Watched(file), Plain(file));
    EXPECT_EQ(WatchedStatKept(file.string()), c.keptAfter);
    // A later change is seen too: the watches follow what the path is now.
    if (c.keptAfter) {
      WriteInPlace(file.string() + ".new", "<a>three three</a>");
      fs::rename(file.string() + ".new", file);
      EXPECT_EQ(Watched(file), Plain(file));
    }
    held.clear();
  }
}

// Entries of other programs coming and going beside the watched paths, in
// the folders above and in the files' own, concern nothing kept: their
// notices are read but not followed, and what is kept stays kept. Those
// that lead to a kept answer are still followed, however many are kept in
// one folder.
TEST_F(WatchedStatTest, EntriesBesideTheWatchedPathsAreNotFollowed) {
  const fs::path own = root_ / "up" / "d";
  std::vector<fs::path> files;  // as a session's markers, half of them there
  for (int i = 0; i < 300; ++i) {
    files.push_back(own / ("k" + std::to_string(i) + ".txt"));
    if (i % 2 == 0) WriteInPlace(files.back(), "k");
  }
  for (const fs::path& f : files) EXPECT_EQ(Watched(f), Plain(f));
  const size_t followed = WatchedStatNoticesFollowed();
  for (const fs::path& folder : {root_, root_ / "up", own}) {
    for (int i = 0; i < 20; ++i) {
      const fs::path passing = folder / ("passing" + std::to_string(i));
      WriteInPlace(passing, "x");
      fs::permissions(passing, fs::perms::owner_read, fs::perm_options::replace);
      fs::rename(passing, passing.string() + "~");
      fs::remove(passing.string() + "~");
      fs::create_directory(passing);
      fs::remove(passing);
    }
  }
  EXPECT_EQ(WatchedStatNoticesFollowed(), followed);
  EXPECT_EQ(WatchedStatsKept(), files.size());
  for (const fs::path& f : files) {
    if (fs::exists(f)) {
      fs::remove(f);
    } else {
      WriteInPlace(f, "kk");
    }
  }
  for (const fs::path& f : files) EXPECT_EQ(Watched(f), Plain(f)) << f;
  EXPECT_GE(WatchedStatNoticesFollowed(), followed + files.size());
}

// A folder's permissions decide whether a caller may stat beneath it: their
// change lets go of what was kept there.
TEST_F(WatchedStatTest, AFoldersPermissionsChangedLetGoOfWhatWasKeptBeneath) {
  const fs::path file = root_ / "up" / "d" / "qvapps.xml";
  WriteInPlace(file, "<a>one</a>");
  EXPECT_EQ(Watched(file), Plain(file));
  ASSERT_TRUE(WatchedStatKept(file.string()));
  fs::permissions(root_ / "up", fs::perms::owner_all, fs::perm_options::replace);
  EXPECT_FALSE(WatchedStatKept(file.string()));
  EXPECT_EQ(Watched(file), Plain(file));
}

// A notice about a folder lets go of what lies beneath that folder alone,
// not of a folder beside it whose name begins with the same letters.
TEST_F(WatchedStatTest, ANoticeLetsGoOfItsOwnFolderAloneNotOfOneNamedLikeIt) {
  const fs::path mine = root_ / "up" / "d" / "qvapps.xml", beside = root_ / "up" / "d-x" / "qvapps.xml";
  fs::create_directories(beside.parent_path());
  WriteInPlace(mine, "<a>one</a>");
  WriteInPlace(beside, "<a>two</a>");
  EXPECT_EQ(Watched(mine), Plain(mine));
  EXPECT_EQ(Watched(beside), Plain(beside));
  ASSERT_TRUE(WatchedStatKept(mine.string()));
  ASSERT_TRUE(WatchedStatKept(beside.string()));
  fs::permissions(root_ / "up" / "d", fs::perms::owner_all, fs::perm_options::replace);
  EXPECT_FALSE(WatchedStatKept(mine.string()));
  EXPECT_TRUE(WatchedStatKept(beside.string()));
  EXPECT_EQ(Watched(mine), Plain(mine));
  EXPECT_EQ(Watched(beside), Plain(beside));
}

// A call's stats answer as of its first: every change made before it is
// seen, by the files it looks at first or later, and the next call sees
// what changed during this one.
TEST_F(WatchedStatTest, ACallSeesEveryChangeMadeBeforeItsFirstStat) {
  const fs::path apps = root_ / "up" / "d" / "qvapps.xml";
  const fs::path props = root_ / "up" / "d" / "qvprops.xml";
  WriteInPlace(apps, "<a>one</a>");
  WriteInPlace(props, "<a>one</a>");
  {
    TStatRound call;
    EXPECT_EQ(Watched(apps, &call), Plain(apps));
    EXPECT_EQ(Watched(props, &call), Plain(props));
  }
  WriteInPlace(apps.string() + ".new", "<a>two two</a>");
  fs::rename(apps.string() + ".new", apps);
  fs::remove(props);
  {
    TStatRound call;
    EXPECT_EQ(Watched(props, &call), Plain(props));
    EXPECT_EQ(Watched(apps, &call), Plain(apps));
    WriteInPlace(props, "<a>three three</a>");
  }
  TStatRound next;
  EXPECT_EQ(Watched(apps, &next), Plain(apps));
  EXPECT_EQ(Watched(props, &next), Plain(props));
}

// A path the notices cannot follow whole is stat'ed every time, and still
// answers right after a change.
TEST_F(WatchedStatTest, PathsTheNoticesCannotFollowAreNeverKept) {
  fs::create_directory_symlink(root_ / "up", root_ / "link");
  WriteInPlace(root_ / "up" / "d" / "qvapps.xml", "<a>one</a>");
  const std::vector<fs::path> paths = {
      root_ / "link" / "d" / "qvapps.xml",        // a link on the way
      root_ / "up" / "." / "d" / "qvapps.xml",    // not canonical
      root_ / "up" / "d" / ".." / "d" / "qvapps.xml",
      fs::path("qvapps.xml"),                      // relative
      fs::path("/proc/version"),                   // not a local file system
  };
  for (const fs::path& path : paths) {
    SCOPED_TRACE(path.string());
    EXPECT_EQ(Watched(path), Plain(path));
    EXPECT_FALSE(WatchedStatKept(path.string()));
  }
  WriteInPlace(root_ / "up" / "d" / "qvapps.xml", "<a>two two</a>");
  EXPECT_EQ(Watched(paths[0]), Plain(paths[0]));
}

// Threads that stat while another changes the file each see every change
// made before their stat began.
TEST_F(WatchedStatTest, AChangeIsSeenByEveryThreadThatStatsAfterIt) {
  const fs::path file = root_ / "up" / "d" / "qvapps.xml";
  const auto length = [](int i) { return static_cast<off_t>(7 + i); };
  WriteInPlace(file, "<a>" + std::string(0, 'x') + "</a>");
  std::vector<std::thread> threads;
  std::atomic<int> done{0};  // the renames that have returned
  std::atomic<int> wrong{0};
  std::atomic<bool> stop{false};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      while (!stop) {
        // Each rename brings a longer file: a stat begun after one has
        // returned must tell a file at least that long.
        const int before = done.load();
        struct stat seen {};
        if (WatchedStat(file.string(), seen) != 0 || seen.st_size < length(before)) ++wrong;
      }
    });
  for (int i = 1; i < 300; ++i) {
    WriteInPlace(file.string() + ".tmp", "<a>" + std::string(static_cast<size_t>(i), 'x') + "</a>");
    fs::rename(file.string() + ".tmp", file);
    done = i;
  }
  stop = true;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(Watched(file), Plain(file));
}

}  // namespace
}  // namespace qv
