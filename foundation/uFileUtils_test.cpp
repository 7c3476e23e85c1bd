// The file helpers and the file members of TGeneralFunctions.
#include "foundation/uFileUtils.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <thread>

#include "base/uQvException.h"
#include "foundation/uGeneralFunctions.h"
#include "testsupport/TestEnv.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(FileUtils, JoinPathKeepsOneSeparator) {
  struct Case {
    std::string folder, name, want;
  };
  const Case cases[] = {
      {"/srv/qv/", "Structures\\App\\x.cds", "/srv/qv/Structures/App/x.cds"},
      {"/srv/qv", "Structures\\", "/srv/qv/Structures/"},
      {"/srv/qv\\", "\\temp", "/srv/qv/temp"},
      {"/srv/qv//", "a", "/srv/qv/a"},
      {"", "a/b", "a/b"},
      {"/srv", "", "/srv/"},
      {"/", "x", "/x"},
      {"rel", "x", "rel/x"},
      {"\\", "x", "/x"},
      {"//", "//", "/"},
      {"a", "/\\", "a/"},
      {"", "\\a", "/a"},
  };
  for (const auto& c : cases) EXPECT_EQ(JoinPath(c.folder, c.name), c.want) << c.folder << " + " << c.name;
}

TEST(FileUtils, FileAndFolderPartsTakeEitherSeparator) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"C:\\docs\\inv.doc", "inv.doc", "C:\\docs"},
      {"/srv/qv/a/b.txt", "b.txt", "/srv/qv/a"},
      {"mixed/dir\\x", "x", "mixed/dir"},
      {"plain", "plain", ""},
      {"dir/", "", "dir"},
  };
  for (const auto& [path, file, folder] : cases) {
    EXPECT_EQ(FileNameOfPath(path), file) << path;
    EXPECT_EQ(FolderOfPath(path), folder) << path;
  }
}

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::path(::testing::TempDir()) / qv::testing::UniqueName("files");
    root_ = base_ / "services";
    fs::create_directories(root_ / "temp" / "sub");
    gf_.exepath = root_.string() + "/";
    gf_.StartPath = gf_.exepath;
  }
  void TearDown() override { fs::remove_all(base_); }
  void Touch(const fs::path& p) { ASSERT_TRUE(WriteFileAtomically(p.string(), "x")); }
  // Runs `write` while files may not grow past 4096 bytes, as on a full disk.
  template <class Write>
  void UnderSmallFileLimit(Write write) {
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    auto* handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    write();
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, handler);
  }
  fs::path base_, root_;
  TGeneralFunctions gf_;
};

// A write that fails leaves the target as it was and nothing beside it: the
// rename onto a folder, and a full disk (a file-size limit cuts the write).
TEST_F(FilesTest, AFailedWriteReportsFailureAndLeavesNoShortFile) {
  const fs::path target = root_ / "temp" / "kept.xml";
  ASSERT_TRUE(WriteFileAtomically(target.string(), "old"));
  fs::create_directories(root_ / "temp" / "folder.xml" / "inside");
  EXPECT_FALSE(WriteFileAtomically((root_ / "temp" / "folder.xml").string(), "new"));

  bool written = true;
  UnderSmallFileLimit([&] { written = WriteFileAtomically(target.string(), std::string(100000, 'x')); });
  EXPECT_FALSE(written);

  std::string text;
  EXPECT_TRUE(ReadFileText(target.string(), text));
  EXPECT_EQ(text, "old");
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(root_ / "temp")) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u) << "a temporary file was left behind";
  EXPECT_EQ(NameInFolder(target.string(), root_.string()), "temp/kept.xml");
  EXPECT_EQ(NameInFolder((base_ / "elsewhere" / "x.lst").string(), root_.string()), "x.lst");
}

// The raising write says a full disk is full, and any other failure as its
// caller says it; the disk is a small one of the test's own (a memory file
// system in a mount namespace of the process).
TEST_F(FilesTest, ARaisingWriteSaysAFullDiskIsFull) {
  const auto failure = [](const std::string& file, const std::string& data) {
    try {
      WriteFileAtomically(file, data, "the file x", "Cannot write x");
      return std::string("written");
    } catch (const QvException& e) {
      return std::string(e.what());
    }
  };
  fs::create_directories(root_ / "temp" / "folder.xml" / "inside");
  EXPECT_EQ(failure((root_ / "temp" / "folder.xml").string(), "new"), "Cannot write x");
  const fs::path disk = root_ / "disk";
  fs::create_directories(disk);
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16k") != 0)
    GTEST_SKIP() << "no disk of the test's own can be mounted here";
  EXPECT_EQ(failure((disk / "x").string(), std::string(100000, 'x')), "The disk is full: the file x cannot be written");
  EXPECT_EQ(failure((disk / "y").string(), "small"), "written");
  EXPECT_FALSE(fs::exists(disk / "x"));
  umount(disk.c_str());
}

// A file written in pieces is the pieces joined once committed; until then,
// and for ever when a piece fails or nothing commits, the old file stays
// and no temporary file remains.
TEST_F(FilesTest, AFileWrittenInPiecesIsWholeOnlyWhenCommitted) {
  const fs::path target = root_ / "temp" / "kept.xml";
  ASSERT_TRUE(WriteFileAtomically(target.string(), "old"));
  auto text = [&] {
    std::string t;
    EXPECT_TRUE(ReadFileText(target.string(), t));
    return t;
  };
  auto files = [&] {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(root_ / "temp")) n += e.is_regular_file() ? 1 : 0;
    return n;
  };
  {
    TAtomicFileWriter writer(target.string());
    EXPECT_TRUE(writer.Write("one "));
    EXPECT_TRUE(writer.Write(""));
    EXPECT_TRUE(writer.Write(std::string(70000, 'x')));
    EXPECT_EQ(text(), "old");
    EXPECT_TRUE(writer.Commit());
    EXPECT_FALSE(writer.Commit());
  }
  EXPECT_EQ(text(), "one " + std::string(70000, 'x'));
  {
    TAtomicFileWriter writer(target.string());
    EXPECT_TRUE(writer.Write("never committed"));
  }
  EXPECT_EQ(text(), "one " + std::string(70000, 'x'));
  EXPECT_EQ(files(), 1u) << "a temporary file was left behind";

  bool written = true, committed = true;
  UnderSmallFileLimit([&] {
    TAtomicFileWriter writer(target.string());
    for (int piece = 0; piece < 4; ++piece) written = writer.Write(std::string(30000, 'y')) && written;
    committed = writer.Commit();
  });
  EXPECT_FALSE(written);
  EXPECT_FALSE(committed);
  EXPECT_EQ(text(), "one " + std::string(70000, 'x'));
  EXPECT_EQ(files(), 1u) << "a temporary file was left behind";

  TAtomicFileWriter nowhere((root_ / "missing" / "kept.xml").string());
  EXPECT_FALSE(nowhere.Write("x"));
  EXPECT_FALSE(nowhere.Commit());
}

TEST_F(FilesTest, DeletionsStayInsideTheServicesFolder) {
  Touch(root_ / "temp" / "a.pdf");
  Touch(root_ / "temp" / "b.PDF");
  Touch(root_ / "temp" / "c.txt");
  Touch(base_ / "outside.pdf");

  gf_.DeleteFilesFromFolder((root_ / "temp" / "*.pdf").string());
  EXPECT_FALSE(fs::exists(root_ / "temp" / "a.pdf"));
  EXPECT_FALSE(fs::exists(root_ / "temp" / "b.PDF"));
  EXPECT_TRUE(fs::exists(root_ / "temp" / "c.txt"));

  gf_.DeleteFilesFromFolder((root_ / "temp" / ".." / ".." / "*.pdf").string());
  gf_.DeleteFilesFromFolder("../outside.pdf");
  gf_.DeleteFilesFromFolder(root_.string());
  gf_.DeleteReadOnlyFile((base_ / "outside.pdf").string());
  EXPECT_TRUE(fs::exists(base_ / "outside.pdf"));
  EXPECT_TRUE(fs::exists(root_));

  gf_.DeleteFilesFromFolder("temp\\sub");  // relative to StartPath, folder and all
  EXPECT_FALSE(fs::exists(root_ / "temp" / "sub"));

  Touch(root_ / "ro.txt");
  fs::permissions(root_ / "ro.txt", fs::perms::owner_read, fs::perm_options::replace);
  gf_.DeleteReadOnlyFile((root_ / "ro.txt").string());
  EXPECT_FALSE(fs::exists(root_ / "ro.txt"));
}

// A file that another call removes and writes again while it is looked at
// lies inside its folder all the same: the confinement test does not take
// the moment it was gone for a path that leads out.
TEST_F(FilesTest, AFileRemovedWhileItIsResolvedStillLiesInsideItsFolder) {
  const fs::path folder = root_ / "run";
  fs::create_directories(folder);
  const std::string file = (folder / "report.xml").string();
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    while (!stop) {
      WriteFileAtomically(file, "x");
      std::error_code ec;
      fs::remove(file, ec);
    }
  });
  int refused = 0;
  for (int i = 0; i < 20000; ++i) refused += IsInsideFolder(file, folder.string()) ? 0 : 1;
  stop = true;
  churn.join();
  EXPECT_EQ(refused, 0);
}

TEST_F(FilesTest, FolderAndFileTests) {
  const fs::path folder = root_ / "viewimg";
  fs::create_directories(folder);
  EXPECT_TRUE(TGeneralFunctions::IsDirectoryEmpty(folder.string()));
  Touch(folder / "Thumbs.db");
  EXPECT_TRUE(TGeneralFunctions::IsDirectoryEmpty(folder.string()));
  EXPECT_FALSE(fs::exists(folder / "Thumbs.db"));
  Touch(folder / "img.png");
  EXPECT_FALSE(TGeneralFunctions::IsDirectoryEmpty(folder.string()));

  EXPECT_FALSE(TGeneralFunctions::IsFileInUse((folder / "img.png").string()));
  EXPECT_FALSE(TGeneralFunctions::IsFileInUse((folder / "missing").string()));
  EXPECT_TRUE(gf_.IsAccessiblePath(folder.string()));
  EXPECT_FALSE(gf_.IsAccessiblePath((folder / "missing").string()));

  EXPECT_TRUE(CopyFileTo((folder / "img.png").string(), (root_ / "copy.png").string()));
  EXPECT_TRUE(CopyFileTo((folder / "img.png").string(), (root_ / "copy.png").string()));
  EXPECT_FALSE(CopyFileTo((folder / "missing").string(), (root_ / "copy2.png").string()));
}

// A folder is made with every folder above it; one that cannot be made is
// named for the client below the services' folder, and the operator's
// detail says where and why.
TEST_F(FilesTest, AFolderIsMadeWholeOrItsFailureSaysWhy) {
  const fs::path nested = root_ / "MobileLog" / "s1";
  MakeFolder(nested.string(), root_.string());
  EXPECT_TRUE(fs::is_directory(nested));
  MakeFolder(nested.string(), root_.string());  // there already

  Touch(root_ / "Quvex");  // a file where the folder should be
  try {
    MakeFolder((root_ / "Quvex" / "s1").string(), root_.string());
    ADD_FAILURE() << "no failure";
  } catch (const QvException& e) {
    EXPECT_EQ(e.Message(), "Cannot make the folder Quvex/s1");
    EXPECT_EQ(e.Detail().rfind("folder " + (root_ / "Quvex" / "s1").string() + ": ", 0), 0u) << e.Detail();
    EXPECT_GT(e.Detail().size(), ("folder " + (root_ / "Quvex" / "s1").string() + ": ").size()) << e.Detail();
  }
}

TEST_F(FilesTest, ProgramVersionAndDayLog) {
  const std::string exe = TGeneralFunctions::GetRealExeName();
  EXPECT_TRUE(fs::exists(exe)) << exe;
  const std::string version = gf_.GetVersion(exe);
  EXPECT_EQ(version.rfind("[Compiled on ", 0), 0u);
  EXPECT_NE(version.find("] [File Version : " + gf_.exeverno + "] [Product Version : "), std::string::npos);
  EXPECT_EQ(TGeneralFunctions::GetNthString(gf_.exeverno, 4, '.').empty(), false);

  WriteTraceLog("not written", root_.string());
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);  // temp only
  Touch(root_ / "traceequaltotrue.txt");
  WriteTraceLog("written", root_.string());
  bool found = false;
  for (const auto& e : fs::directory_iterator(root_))
    found = found || e.path().filename().string().rfind("dLog", 0) == 0;
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace qv
