#include "foundation/uDoDebug.h"

#include <gtest/gtest.h>

#include <filesystem>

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
