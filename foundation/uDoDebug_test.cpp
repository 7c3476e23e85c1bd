#include "foundation/uDoDebug.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/uFileUtils.h"
#include "testsupport/TestEnv.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

class DoDebugTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / qv::testing::UniqueName("dodebug");
    fs::create_directories(dir_);
    debug_.filename = (dir_ / "trace.txt").string();
    debug_.Qvp_logfname = (dir_ / "session.txt").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Read(const std::string& file) {
    std::string text;
    ReadFileText(file, text);
    return text;
  }
  fs::path dir_;
  TDoDebug debug_;
};

TEST_F(DoDebugTest, MsgWritesOnlyWhileActive) {
  debug_.writelog = true;
  debug_.Msg("off line");
  EXPECT_FALSE(fs::exists(debug_.filename));
  EXPECT_TRUE(debug_.tracefile.Empty());

  debug_.SetActive(true);
  auto handedOn = debug_.Msg;  // other objects keep it as their trace event
  debug_.Msg("Login starts...");
  handedOn("");
  debug_.Msg("Login ends.");
  EXPECT_EQ(Read(debug_.filename), "Login starts...\n\nLogin ends.\n");
  EXPECT_EQ(debug_.tracefile.Count(), 3u);

  debug_.bWriteFlag = false;
  debug_.Msg("kept only");
  EXPECT_EQ(debug_.tracefile.Count(), 4u);
  EXPECT_EQ(Read(debug_.filename), "Login starts...\n\nLogin ends.\n");
}

// A line need not be built only while it would go nowhere: tracing off
// and Msg still this logger's own writer. A hook put in its place, or
// another logger's writer, hears every line.
TEST_F(DoDebugTest, QuietOnlyWhileOffAndWritingItself) {
  EXPECT_TRUE(debug_.Quiet());
  debug_.SetActive(true);
  EXPECT_FALSE(debug_.Quiet());
  debug_.SetActive(false);
  const auto own = debug_.Msg;
  std::string heard;
  debug_.Msg = [&](const std::string& line) { heard += line; };
  EXPECT_FALSE(debug_.Quiet());
  TDoDebug other;
  debug_.Msg = other.Msg;
  EXPECT_FALSE(debug_.Quiet());
  debug_.Msg = own;
  EXPECT_TRUE(debug_.Quiet());

  // The own writer put back as a plain function still writes, but is no
  // longer known as the own one: lines are built, and dropped while off.
  const std::function<void(const std::string&)> plain = own;
  debug_.Msg = plain;
  EXPECT_FALSE(debug_.Quiet());
  debug_.writelog = true;
  debug_.Msg("off line");
  EXPECT_TRUE(debug_.tracefile.Empty());
  debug_.Msg = nullptr;
  EXPECT_FALSE(debug_.Quiet());
  EXPECT_FALSE(debug_.Writes());

  // A swap carries the mark with the writer; this logger's writer in
  // another logger is that logger's hook, which hears every line.
  TTraceEvent hook = [&](const std::string& line) { heard += line; };
  debug_.Msg = own;
  debug_.Msg.swap(hook);
  EXPECT_FALSE(debug_.Quiet());
  debug_.Msg("heard");
  EXPECT_EQ(heard, "heard");
  debug_.Msg.swap(hook);
  EXPECT_TRUE(debug_.Quiet());
  other.Msg = debug_.Msg;
  EXPECT_FALSE(other.Quiet());
  debug_.SetActive(true);
  other.Msg("through the other");
  ASSERT_EQ(debug_.tracefile.Count(), 1u);
  EXPECT_EQ(debug_.tracefile[0], "through the other");
}

// A caller who traces much (1 MB attributes, call after call) fills
// neither the disk nor the call's memory: the file is cut at its bound and
// says so, the kept lines stop there too, and a folder that holds the
// folder's bound of files gets no new trace file.
TEST_F(DoDebugTest, TracesAreBoundedPerFileAndPerFolder) {
  const std::string mega(1u << 20, 'x');
  debug_.SetActive(true);
  debug_.writelog = true;
  for (int i = 0; i < 10; ++i) debug_.Msg(mega);
  const std::string cut = "The trace is cut here: it reached 4 MB\n";
  const std::string text = Read(debug_.filename);
  EXPECT_LE(text.size(), TDoDebug::kMaxFileBytes + cut.size());
  EXPECT_TRUE(text.ends_with(cut));
  size_t kept = 0;
  for (size_t i = 0; i < debug_.tracefile.Count(); ++i) kept += debug_.tracefile[i].size();
  EXPECT_LE(kept, TDoDebug::kMaxFileBytes);

  const fs::path full = dir_ / "user";
  fs::create_directories(full);
  std::ofstream(full / "M_1.txt").close();
  fs::resize_file(full / "M_1.txt", TDoDebug::kMaxFolderBytes);
  TDoDebug next;
  next.SetActive(true);
  next.filename = (full / "M_2.txt").string();
  next.Msg("line");
  EXPECT_FALSE(fs::exists(next.filename));
  // Held lines released into that folder are not written either.
  TDoDebug held;
  held.SetActive(true);
  held.Hold();
  held.filename = (full / "M_3.txt").string();
  held.Msg("line");
  held.Release();
  EXPECT_FALSE(fs::exists(held.filename));
  // Once aged files leave room, the next call's trace is written.
  fs::remove(full / "M_1.txt");
  TDoDebug later;
  later.SetActive(true);
  later.filename = (full / "M_4.txt").string();
  later.Msg("line");
  EXPECT_EQ(Read(later.filename), "line\n");
}

TEST_F(DoDebugTest, FailuresNeverReachTheCaller) {
  debug_.SetActive(true);
  debug_.filename = (dir_ / "no such folder" / "trace.txt").string();
  debug_.Qvp_logfname = debug_.filename;
  EXPECT_NO_THROW(debug_.Msg("line"));
  EXPECT_NO_THROW(debug_.Log("line"));
}

TEST_F(DoDebugTest, LogWritesOutsideServiceModeOnly) {
  debug_.isservice = true;
  debug_.Log("in service");
  EXPECT_FALSE(fs::exists(debug_.Qvp_logfname));

  debug_.isservice = false;
  debug_.Log("\\uStructDef\\Load - failed");
  debug_.Log(">>next call");
  EXPECT_EQ(Read(debug_.Qvp_logfname), "\\uStructDef\\Load - failed\n\n>>next call\n");
}

}  // namespace
}  // namespace qv
