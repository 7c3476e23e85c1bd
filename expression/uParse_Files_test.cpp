// The file, folder and spreadsheet functions, confined to the services' folder.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "expression/uParse.h"
#include "expression/uSpreadsheet.h"
#include "expression/XlsReader.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uSettings.h"
#include "testsupport/TestEnv.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

class ExprFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / qv::testing::UniqueName("qvfiles");
    work = root / "s1";
    fs::create_directories(work);
    gf.exepath = root.string();
    gf.StartPath = work.string() + "/";
    gf.DoDebug.SetActive(true);
    gf.DoDebug.bWriteFlag = false;
    gf.DoDebug.writelog = true;
  }
  void TearDown() override { fs::remove_all(root); }
  static std::string Text(const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void Write(const fs::path& f, const std::string& text) {
    fs::create_directories(f.parent_path());
    std::ofstream(f, std::ios::binary) << text;
  }
  bool Traced(const std::string& part) const {
    for (const auto& line : gf.DoDebug.tracefile.Items())
      if (line.find(part) != std::string::npos) return true;
    return false;
  }
  fs::path root, work;
  TGeneralFunctions gf;
  TEVAL ev{nullptr, gf};
};

TEST_F(ExprFiles, CreateFileAppendsOverwritesAndTakesVariables) {
  ev.CreateFile("notes.txt", "one", "false");
  ev.CreateFile("notes.txt", "two", "false");
  EXPECT_EQ(Text(work / "notes.txt"), "one\r\ntwo\r\n");
  ev.RegisterVar("mode", 'c', "true");
  ev.RegisterVar("body", 'c', "three");
  ev.CreateFile("sub/notes.txt", ":body", ":mode");
  ev.CreateFile("sub/notes.txt", ":body", ":mode");
  EXPECT_EQ(Text(work / "sub" / "notes.txt"), "three\r\n");
}

TEST_F(ExprFiles, PathsOutsideTheServicesFolderAreRefused) {
  const fs::path outside = fs::temp_directory_path() / qv::testing::UniqueName("qvoutside");
  Write(outside / "keep.txt", "keep");
  const std::string escapes[] = {"../../" + outside.filename().string() + "/new.txt", (outside / "new.txt").string()};
  for (const std::string& path : escapes) {
    ev.CreateFile(path, "x", "true");
    EXPECT_FALSE(fs::exists(outside / "new.txt")) << path;
  }
  EXPECT_TRUE(Traced("lies outside the services' folder"));
  ev.RemoveFile((outside / "keep.txt").string());
  ev.DeleteDir(outside.string());
  ev.CloneFile((outside / "keep.txt").string(), "copy.txt", "");
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  EXPECT_FALSE(fs::exists(work / "copy.txt"));
  EXPECT_EQ(ev.GetCsvHeader((outside / "keep.txt").string()), "");
  EXPECT_THROW(ev.CloneDir(outside.string(), "copy"), QvException);
  // An absolute path inside the folder is fine.
  ev.CreateFile((root / "inside.txt").string(), "in", "true");
  EXPECT_EQ(Text(root / "inside.txt"), "in\r\n");
  fs::remove_all(outside);
}

TEST_F(ExprFiles, CopiesAndMoves) {
  Write(work / "a.txt", "A");
  Write(work / "b.txt", "B");
  ev.CloneFile("a.txt", "c/copy.txt", "");
  EXPECT_EQ(Text(work / "c" / "copy.txt"), "A");
  ev.CloneFile("b.txt", "c/copy.txt", "true");  // keep the existing target
  EXPECT_EQ(Text(work / "c" / "copy.txt"), "A");
  ev.CloneFile("b.txt", "c/copy.txt", "");
  EXPECT_EQ(Text(work / "c" / "copy.txt"), "B");
  ev.CloneFile("none.txt", "x.txt", "");
  EXPECT_TRUE(Traced("Source file :none.txt deos not exits"));
  const std::string name255 = "d/" + std::string(253, 'n'), name256 = "d/" + std::string(254, 'n');
  ev.CloneFile("a.txt", name255, "");
  EXPECT_TRUE(fs::exists(work / name255));
  ev.CloneFile("a.txt", name256, "");
  EXPECT_FALSE(fs::exists(work / name256));
  EXPECT_TRUE(Traced("lesss than 255 characters."));

  ev.XCopy("a.txt", "b.txt", "");  // no replacing without "false"
  EXPECT_EQ(Text(work / "a.txt"), "A");
  EXPECT_EQ(Text(work / "b.txt"), "B");
  ev.XCopy("a.txt", "b.txt", "false");
  EXPECT_FALSE(fs::exists(work / "a.txt"));
  EXPECT_EQ(Text(work / "b.txt"), "A");
  ev.XCopy("gone.txt", "moved/x.txt", "");
  EXPECT_TRUE(Traced("Source file (gone.txt) does not exists."));

  ev.XCopyDir("c", "");
  EXPECT_TRUE(Traced("TargetDir () does not exist."));
  ev.XCopyDir("c", "e");
  EXPECT_EQ(Text(work / "e" / "copy.txt"), "B");
  EXPECT_FALSE(fs::exists(work / "c" / "copy.txt"));
  ev.RemoveFile("missing.txt");
  ev.DeleteDir("e/");
  EXPECT_FALSE(fs::exists(work / "e"));
}

TEST_F(ExprFiles, AFailedFolderCopyRemovesOnlyWhatItWrote) {
  Write(work / "src" / "a.txt", "A");
  Write(work / "src" / "b.txt", "B");
  Write(work / "dst" / "old.txt", "old");
  fs::create_directories(work / "dst" / "b.txt");  // the copy of b.txt cannot land
  ev.CloneDir("src\\", "dst");
  EXPECT_TRUE(Traced("Error in CloneDir : "));
  EXPECT_EQ(Text(work / "dst" / "old.txt"), "old");
  EXPECT_FALSE(fs::exists(work / "dst" / "a.txt"));
  EXPECT_THROW(ev.CloneDir("nosuch", "dst"), QvException);
  fs::remove_all(work / "dst" / "b.txt");
  ev.CloneDir("src", "dst");
  EXPECT_EQ(Text(work / "dst" / "b.txt"), "B");
}

TEST_F(ExprFiles, CsvHeadersConversionsAndEnciphering) {
  Write(work / "h.csv", "\xEF\xBB\xBF" "code,qty\r\nA,1\r\n");
  EXPECT_EQ(ev.GetCsvHeader("h.csv"), "code,qty");
  Write(work / "data.csv", "code,qty,note\r\nA,10,\"x, y\"\r\nB,2.5,\"say \"\"hi\"\"\"\r\n");
  ev.ConvertFile("data.csv", "data.xlsx", "");
  ASSERT_TRUE(fs::exists(work / "data.xlsx"));
  ev.ConvertFile("data.xlsx", "back.csv", "");
  EXPECT_EQ(Text(work / "back.csv"), "code,qty,note\r\nA,10,\"x, y\"\r\nB,2.5,\"say \"\"hi\"\"\"\r\n");
  ev.ConvertFile("data.csv", "data.txt", "");
  EXPECT_EQ(Text(work / "data.txt"), Text(work / "data.csv"));
  ev.ConvertFile("a.doc", "b.csv", "");
  EXPECT_FALSE(fs::exists(work / "b.csv"));
  // An Excel 97-2003 workbook both ways, the numbers as numbers.
  ev.ConvertFile("data.csv", "data.xls", "");
  EXPECT_NE(qv::testing::FileKind((work / "data.xls").string()).find("Excel"), std::string::npos);
  EXPECT_EQ(qv::testing::ReadWithXlrd((work / "data.xls").string()).rows,
            (std::vector<std::string>{"t:code\tt:qty\tt:note", "t:A\tn:10.0\tt:x, y", "t:B\tn:2.5\tt:say \"hi\""}));
  ev.ConvertFile("data.xls", "back.xls.csv", "");
  EXPECT_EQ(Text(work / "back.xls.csv"), Text(work / "back.csv"));
  ev.ConvertExcelToCSVFile(work.string(), "data.xls", work.string(), "o.xls.csv");
  EXPECT_EQ(Text(work / "o.xls.csv"), Text(work / "back.csv"));
  ev.ConvertFile("data", "x.csv", "");
  EXPECT_TRUE(Traced("SourceFile should be given with extension"));
  ev.ConvertExcelToCSVFile(work.string(), "data.xlsx", (work / "out").string(), "o.csv");
  EXPECT_TRUE(Traced("ConvertExcelToCSVFile Error : "));  // the target folder is missing
  fs::create_directories(work / "out");
  ev.ConvertExcelToCSVFile(work.string(), "data.xlsx", (work / "out").string(), "o.csv");
  EXPECT_EQ(Text(work / "out" / "o.csv"), Text(work / "back.csv"));

  SetFieldEncryptionKey("test-key");
  const std::string cipher = ev.EncryptStr("secret text");
  EXPECT_NE(cipher, "secret text");
  EXPECT_EQ(ev.DecryptStr(cipher), "secret text");
  ev.RegisterVar("c", 'c', cipher);
  EXPECT_EQ(ev.DecryptStr(":c"), "secret text");
}

}  // namespace
}  // namespace qv
