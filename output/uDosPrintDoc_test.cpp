// The tag-dialect document: sections, page breaks with footers, headers and
// page numbers, the page length and paper feed, the command block's lines at
// page and report events, the end of the document, the file of service mode
// and the desktop print through Handle.bat on a throw-away CUPS queue.
#include "output/uDosPrintDoc.h"

#include <filesystem>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "foundation/uFileUtils.h"
#include "output/uTextPrintVisible.h"
#include "platform/print/CupsTestServer.h"
#include "platform/print/PrintSettings.h"
#include "testsupport/TestEnv.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using qv::testing::Visible;

class DosPrintDocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / qv::testing::UniqueName("qvdosdoc");
    fs::create_directories(folder);
    dbm.gf.StartPath = folder.string();
    dbm.gf.IsService = true;
  }
  void TearDown() override {
    qv::print::SetPrintQueue("");
    unsetenv("CUPS_SERVER");
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  // The saved document of `lines` handed in as the filler hands them, with
  // the command block `commands`.
  std::string Saved(const std::vector<std::string>& lines, const std::vector<std::string>& commands = {}) {
    TStringList block;
    for (const std::string& c : commands) block.Add(c);
    TDosPrintDoc doc(&dbm);
    doc.DosPrintFile = "doc.txt";
    doc.Commands = &block;
    doc.ProcessCommand("<reportstart>");
    for (const std::string& line : lines) doc.PrintString(line);
    doc.ProcessCommand("<reportend>");
    doc.StartPrint();
    std::string bytes;
    EXPECT_TRUE(ReadFileText((folder / "doc.txt").string(), bytes));
    return Visible(bytes);
  }
  static std::string Lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
  }
  fs::path folder;
  TDBManager dbm;
};

TEST_F(DosPrintDocTest, SectionsPagesAndPageNumbers) {
  std::vector<std::string> in = {"</LINESPERPAGE 12,z5>", "</PHSTART>", "Head", "</PHEND>", "</PFSTART>", "Foot",
                                 "</pfend>", "</PAGENO>", "</TABLESTART>"};
  for (int i = 1; i <= 8; ++i) in.push_back("r" + std::to_string(i));
  in.insert(in.end(), {"</TABLEEND>", "</ENDOFFILE>"});
  // Inside the table the page is full after 12 - 1 - 6 lines; the next line
  // still goes on it, then the footer, the page end, the header and the page
  // number of the new page.
  EXPECT_EQ(Saved(in), Lines({"<27>C<12>", "<27>j<5>", "Head", "Page No 1", "r1", "r2", "r3", "r4", "r5", "r6",
                              "Foot", "<12>", "Head", "Page No 2", "r7", "r8", "Foot", "<12>"}));
  // Without a feed item only the page length is set; without page skips no
  // page ends.
  EXPECT_EQ(Saved({"</LINESPERPAGE 60>", "</NOPAGESKIP>", "a", "</NEWPAGE>", "b", "</ENDOFFILE>"}),
            Lines({"<27>C<", "a", "b"}));
  // Numbers that are none leave the document.
  EXPECT_THROW(Saved({"</LINESPERPAGE sixty>"}), QvException);
  EXPECT_THROW(Saved({"</LINESPERPAGE 60,zfive>"}), QvException);
  EXPECT_THROW(Saved({"a"}, {"<pageend>", "#27 #"}), QvException);
}

TEST_F(DosPrintDocTest, CommandBlockReportFooterAndTheEndOfTheDocument) {
  const std::vector<std::string> block = {"{commandstart}", "<pagestart>", "#27 #69", "<pageend>", "#27 #70",
                                          "<reportend>",   "A #66 C",     "{commandend}", "<pagestart>", "ignored"};
  // The page-end commands come before every form feed and the page-start
  // ones after it; the last page's start commands are taken back. The report
  // end's line is the last line the end of the document removes, so the
  // "</ENDOFFILE>" line is written as an empty line.
  EXPECT_EQ(Saved({"one", "</NEWPAGE>", "two", "</RFSTART>", "total", "</RFEND>", "</ENDOFFILE>"}, block),
            Lines({"one", "<27>F", "<12>", "<27>E", "two", "", "total", "<27>F", "<12>"}));
  // A "</NEWPAGE>" just before the end is undone, so the report footer
  // stays on the last page.
  EXPECT_EQ(Saved({"one", "</RFSTART>", "total", "</RFEND>", "</NEWPAGE>", "</ENDOFFILE>"},
                  {"<pagestart>", "#27 #69", "<pageend>", "#27 #70"}),
            Lines({"one", "<27>F", "total", "<27>F", "<12>"}));
  // Items: "#" and digits is that character; two blanks end the line.
  TStringList items;
  for (const char* l : {"<pagestart>", "#27  #69", "A #66 C"}) items.Add(l);
  TDosPrintDoc doc(&dbm);
  EXPECT_FALSE(doc.ProcessCommand("<pagestart>"));  // no block yet
  doc.Commands = &items;
  EXPECT_TRUE(doc.ProcessCommand("<PageStart>"));
  EXPECT_FALSE(doc.ProcessCommand("<pageend>"));
  EXPECT_EQ(doc.Output().Text(), "\x1B\nABC\n");
  // In the services a print file outside the folder fails clearly.
  doc.DosPrintFile = "../elsewhere.txt";
  EXPECT_THROW(doc.StartPrint(), QvException);
}

TEST_F(DosPrintDocTest, TheDesktopPrintGoesThroughHandleBat) {
  if (!qv::print::testing::CupsInstalled()) {
    if (qv::testing::UnderCi()) FAIL() << "cups is not installed";
    GTEST_SKIP() << "cups is not installed (scripts/install installs it)";
  }
  qv::print::testing::CupsTestServer cups;
  setenv("CUPS_SERVER", cups.Server().c_str(), 1);
  qv::print::SetPrintQueue(cups.Queue());
  dbm.gf.IsService = false;
  std::ofstream(folder / "Handle.bat", std::ios::binary) << "@echo off\r\ntype DPfile3.txt > LPT1\r\nexit\r\n";
  {
    TDosPrintDoc doc(&dbm);
    doc.PrintString("Caf\xC3\xA9");
    doc.PrintString("</ENDOFFILE>");
    doc.StartPrint();
  }
  EXPECT_EQ(Visible(cups.NextJob()), "Caf<xE9>\n<12>\n") << cups.ErrorLog();
  std::string handle, handedIn;
  ASSERT_TRUE(ReadFileText((folder / "Handle.bat").string(), handle));
  EXPECT_TRUE(std::regex_match(handle, std::regex("@echo off\r\ntype DPfile[0-9]+\\.txt > LPT1\r\nexit\r\n"))) << handle;
  ASSERT_TRUE(ReadFileText((folder / "DPFile1.txt").string(), handedIn));
  EXPECT_EQ(Visible(handedIn), "Caf<xE9>\n</ENDOFFILE>\n");
  const std::string name = handle.substr(handle.find("DPfile"), handle.find(".txt") + 4 - handle.find("DPfile"));
  EXPECT_TRUE(fs::exists(folder / name)) << name;
  // A PrinterDetails.txt with a blank line gives its message and prints nothing.
  std::ofstream(folder / "PrinterDetails.txt", std::ios::binary) << "\r\nshare\r\n";
  TDosPrintDoc doc(&dbm);
  doc.PrintString("x");
  doc.StartPrint();
  EXPECT_EQ(doc.Messages.Text(), std::string() +
                                     "Please provide the computer name or the IP address where the printer is "
                                     "located in the file 'PrinterDetails.txt'\n");
  EXPECT_EQ(cups.NextJob(2000), "");
}

}  // namespace
}  // namespace qv
