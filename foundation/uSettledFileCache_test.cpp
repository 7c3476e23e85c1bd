// Reads of server files kept between calls: every change is seen.
#include "foundation/uSettledFileCache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "testsupport/TestEnv.h"
#include "testsupport/TestFiles.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

using qv::testing::WriteInPlace;

// The file's text; its parsed form must follow the same text.
std::string Read(const fs::path& file) {
  std::string text = "untouched";
  EXPECT_TRUE(ReadSettledFileText(file.string(), text)) << file;
  const std::shared_ptr<const TSettledXml> xml = ReadSettledXmlFile(file.string());
  EXPECT_TRUE(xml && xml->parsed && xml->text == text) << file;
  if (xml && text.size() == 10) {
    EXPECT_EQ(xml->doc.child("a").text().get(), text.substr(3, 3)) << file;
  }
  return text;
}

class SettledFileCache : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / qv::testing::UniqueName("settled");
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

// Each change keeps the size, so only the file's times and identity tell it.
TEST_F(SettledFileCache, EveryChangeOfAKeptFileIsSeen) {
  const fs::path file = folder_ / "qvapps.xml";
  WriteInPlace(file, "<a>one</a>");
  EXPECT_EQ(Read(file), "<a>one</a>");
  // Changed at once, within the same tick of the file system's clock.
  WriteInPlace(file, "<a>two</a>");
  EXPECT_EQ(Read(file), "<a>two</a>");

  // Settled, the text is kept; a rewrite in place is seen at once...
  std::this_thread::sleep_for(std::chrono::milliseconds(3100));
  EXPECT_EQ(Read(file), "<a>two</a>");
  EXPECT_EQ(Read(file), "<a>two</a>");
  WriteInPlace(file, "<a>tri</a>");
  EXPECT_EQ(Read(file), "<a>tri</a>");
  WriteInPlace(file, "<a>for</a>");
  EXPECT_EQ(Read(file), "<a>for</a>");

  // ...so is a file renamed over it, one given back an old modification
  // time, and its removal.
  std::this_thread::sleep_for(std::chrono::milliseconds(3100));
  EXPECT_EQ(Read(file), "<a>for</a>");
  const auto stamp = fs::last_write_time(file);
  WriteInPlace(folder_ / "new.xml", "<a>fiv</a>");
  fs::last_write_time(folder_ / "new.xml", stamp);
  fs::rename(folder_ / "new.xml", file);
  EXPECT_EQ(Read(file), "<a>fiv</a>");
  std::this_thread::sleep_for(std::chrono::milliseconds(3100));
  EXPECT_EQ(Read(file), "<a>fiv</a>");
  WriteInPlace(file, "<a>six</a>");
  fs::last_write_time(file, stamp);
  EXPECT_EQ(Read(file), "<a>six</a>");
  fs::remove(file);
  std::string text;
  EXPECT_FALSE(ReadSettledFileText(file.string(), text));
  EXPECT_EQ(ReadSettledXmlFile(file.string()), nullptr);
}

TEST_F(SettledFileCache, FilesAreKeptApart) {
  const fs::path a = folder_ / "a.xml", b = folder_ / "b.xml";
  WriteInPlace(a, "<a/>");
  WriteInPlace(b, "<b/>");
  std::this_thread::sleep_for(std::chrono::milliseconds(3100));
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(Read(a), "<a/>");
    EXPECT_EQ(Read(b), "<b/>");
  }
  std::string text;
  EXPECT_FALSE(ReadSettledFileText((folder_ / "missing.xml").string(), text));
}

}  // namespace
}  // namespace qv
