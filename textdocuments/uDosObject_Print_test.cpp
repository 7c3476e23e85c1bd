// Printing prepared text documents outside service mode: the site's batch
// files rewritten for the document, and the document queued with lp on the
// print queue or on the share PrinterDetails.txt names, against a
// throw-away CUPS scheduler whose printer is a socket in the test.
#include "textdocuments/uDosObject.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "foundation/uFileUtils.h"
#include "platform/print/CupsTestServer.h"
#include "platform/print/PrintSettings.h"
#include "testsupport/TestEnv.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own as the site folder. The print queue setting and CUPS_SERVER
// outlive a single test, so both are cleared again afterwards.
class DosPrintTest : public ::testing::Test {
 protected:
  // Service mode is off because Print throws in it before writing anything. StartPath ends in "/",
  // so ModifyHandleFile adds no separator of its own to the path in the network print line.
  void SetUp() override {
    folder = fs::temp_directory_path() / qv::testing::UniqueName("qvdosprint");
    fs::create_directories(folder);
    dbm.gf.IsService = false;
    dbm.gf.StartPath = folder.string() + "/";
    qv::print::SetPrintQueue("");
  }
  void TearDown() override {
    qv::print::SetPrintQueue("");
    unsetenv("CUPS_SERVER");
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the teardown.
    fs::remove_all(folder, ec);
  }
  // Replaces the whole file. Binary mode keeps "\r\n" as given, and the temporary stream closes at
  // the end of the statement, so the text is on disk before the code under test reads it.
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(folder / name, std::ios::binary) << text;
  }
  // "<missing>" keeps an absent file apart from an empty one in the comparisons.
  std::string Read(const std::string& name) {
    std::string text;
    return ReadFileText((folder / name).string(), text) ? text : "<missing>";
  }
  // The service name goes into the dbm that all documents of the test share, so the latest call
  // decides it for earlier documents too. The document only points to dbm and must not outlive the
  // fixture.
  std::unique_ptr<TDosObject> Doc(const std::string& service = "") {
    dbm.gf.CallService = service;
    auto doc = std::make_unique<TDosObject>();
    doc->dbm = &dbm;
    return doc;
  }
  // Starts the scheduler, or skips (fails under CI) without cups.
  bool StartCups() {
    if (!qv::print::testing::CupsInstalled()) return false;
    cups = std::make_unique<qv::print::testing::CupsTestServer>();
    return true;
  }
  std::string Messages(const TDosObject& doc) {
    std::string out;
    for (const std::string& m : doc.Messages.Items()) out += m + "|";
    return out;
  }

  fs::path folder;
  TDBManager dbm;
  // Null until StartCups succeeds, so tests touch it only after QV_REQUIRE_CUPS.
  std::unique_ptr<qv::print::testing::CupsTestServer> cups;
};

// A macro rather than a function because FAIL and GTEST_SKIP return from the function they stand
// in, which has to be the test body itself.
#define QV_REQUIRE_CUPS()                                                     \
  do {                                                                        \
    if (!StartCups()) {                                                       \
      if (qv::testing::UnderCi()) FAIL() << "cups is not installed";          \
      GTEST_SKIP() << "cups is not installed (scripts/install installs it)"; \
    }                                                                         \
  } while (0)

TEST_F(DosPrintTest, TheBatchFilesNameTheDocument) {
  const std::string start = folder.string() + "/";
  struct Case {
    std::string handle;   // Handle.bat before
    std::string details;  // PrinterDetails.txt ("-" for none)
    std::string service;
    std::string batch;    // answered
    std::string handleAfter;
    std::string networkAfter;
    std::string messages;
  } cases[] = {
      {"@echo off\r\nTYPE C:\\QV\\DPFILE12.TXT >PRN\r\nexit\r\n", "-", "", "Handle.bat",
       "@echo off\r\ntype c:\\qv\\DPfile57.txt >prn\r\nexit\r\n", "@echo off\r\nold\r\n", ""},
      {"@echo off\r\ncopy x y\r\n", "-", "", "Handle.bat", "@echo off\r\ntype DPfile57.txt >prn\r\n",
       "@echo off\r\nold\r\n", ""},
      // An old name that cannot be read (".txt" before "dpfile") makes the local command.
      {"@echo off\r\ncopy a.txt dpfile\r\n", "-", "", "Handle.bat", "@echo off\r\ntype DPfile57.txt >prn\r\n",
       "@echo off\r\nold\r\n", ""},
      {"@echo off\r\ntype dpfile1.txt >prn\r\n", "srv01\r\nlaser\r\n", "", "HandleNetworkPrint.bat",
       "@echo off\r\ntype DPfile57.txt >prn\r\n", "@echo off\r\nprint /d:\\\\srv01\\laser " + start + "DPfile57.txt\r\n",
       ""},
      {"a\r\nb\r\n", "  \r\nlaser\r\n", "", "", "a\r\ntype DPfile57.txt >prn\r\n", "@echo off\r\nold\r\n",
       "Please provide the computer name or the IP address where the printer is located in the file "
       "'PrinterDetails.txt'|"},
      {"a\r\nb\r\n", "srv01\r\n \r\n", "", "", "a\r\ntype DPfile57.txt >prn\r\n", "@echo off\r\nold\r\n",
       "Please provide the share name of the printer in the file ''PrinterDetails.txt'|"},
      {"a\r\nb\r\n", "srv01\r\n", "", "Handle.bat", "a\r\ntype DPfile57.txt >prn\r\n", "@echo off\r\nold\r\n", ""},
      // The action service: always the local command, and no network print.
      {"a\r\ntype dpfile1.txt >prn\r\n", "srv01\r\nlaser\r\n", "NexoAction", "Handle.bat",
       "a\r\ntype DPfile57.txt >prn\r\n", "@echo off\r\nold\r\n", ""},
  };
  for (const Case& c : cases) {
    Write("Handle.bat", c.handle);
    // Known old content shows whether the call rewrote this file: it must survive each case that
    // does not end in a network print.
    Write("HandleNetworkPrint.bat", "@echo off\r\nold\r\n");
    fs::remove(folder / "PrinterDetails.txt");
    if (c.details != "-") Write("PrinterDetails.txt", c.details);
    auto doc = Doc(c.service);
    // With 57 the new name is DPfile57.txt. In the first case the line is lowered to "type
    // c:\qv\dpfile12.txt >prn" and only "dpfile12.txt" is exchanged, so the folder stays, in lower
    // case.
    EXPECT_EQ(doc->ModifyHandleFile(57), c.batch) << c.handle;
    EXPECT_EQ(Read("Handle.bat"), c.handleAfter) << c.handle;
    EXPECT_EQ(Read("HandleNetworkPrint.bat"), c.networkAfter) << c.handle;
    EXPECT_EQ(Messages(*doc), c.messages) << c.handle;
  }
  // Batch files must be there, with a second line.
  for (const char* handle : {"", "only one line\r\n"}) {
    fs::remove(folder / "Handle.bat");
    // The empty string stands for no file at all, as the old one has just been removed.
    if (*handle) Write("Handle.bat", handle);
    EXPECT_THROW(Doc()->ModifyHandleFile(1), QvException) << handle;
  }
}

TEST_F(DosPrintTest, ADocumentIsQueuedOnThePrintQueueByteForByte) {
  QV_REQUIRE_CUPS();
  setenv("CUPS_SERVER", cups->Server().c_str(), 1);
  Write("Handle.bat", "@echo off\r\ntype dpfile1.txt >prn\r\n");
  auto doc = Doc();
  // The literal is split because C and B are hex digits and would otherwise be read as part of the
  // \x escape.
  doc->PrintString.Add("\x1B" "CB");
  // E9 and 80 are single code-page bytes and not valid UTF-8 here, so any conversion on the way to
  // the printer would change the job.
  doc->PrintString.Add("Caf\xE9 \x80 total");
  doc->PrintString.Add("\f");
  const std::string bytes = "\x1B" "CB\r\nCaf\xE9 \x80 total\r\n\f\r\n";

  // Without a print queue no job opens; the site files are rewritten already.
  try {
    doc->Print();
    ADD_FAILURE() << "no failure";
  } catch (const QvException& e) {
    EXPECT_STREQ(e.what(), "No printer is configured for text prints (set QV_PRINT_QUEUE)");
  }
  // Print draws the file number itself, so the test learns the document's name from the rewritten
  // line: the text between "type " and the next blank.
  const std::string named = Read("Handle.bat").substr(std::string("@echo off\r\ntype ").size());
  ASSERT_EQ(named.rfind("DPfile", 0), 0u) << named;
  const std::string file = named.substr(0, named.find(' '));
  EXPECT_EQ(Read(file), bytes);

  qv::print::SetPrintQueue(cups->Queue());
  // Print leaves PrintString as it is, so the same document can be printed again after the failure
  // and gives the same bytes.
  doc->Print();
  EXPECT_EQ(cups->NextJob(), bytes) << cups->ErrorLog();

  // In service mode nothing is printed.
  dbm.gf.IsService = true;
  EXPECT_THROW(doc->Print(), QvException);
}

TEST_F(DosPrintTest, ANetworkPrinterIsTheShareOnItsComputer) {
  QV_REQUIRE_CUPS();
  Write("Handle.bat", "@echo off\r\ntype dpfile1.txt >prn\r\n");
  Write("HandleNetworkPrint.bat", "@echo off\r\nprint x\r\n");
  // The first line is the computer and the second the share, here the test scheduler and its
  // queue. CUPS_SERVER stays unset, so the job can reach the scheduler only through these two
  // lines.
  Write("PrinterDetails.txt", cups->Server() + "\r\n" + cups->Queue() + "\r\n");
  auto doc = Doc();
  doc->PrintString.Add("to the share");
  doc->Print();  // no print queue set: the share is enough
  EXPECT_EQ(cups->NextJob(), "to the share\r\n") << cups->ErrorLog();
  EXPECT_NE(Read("HandleNetworkPrint.bat").find("print /d:\\\\" + cups->Server() + "\\" + cups->Queue()),
            std::string::npos);
  // A share that is not named prints nothing.
  Write("PrinterDetails.txt", cups->Server() + "\r\n\r\n");
  auto unnamed = Doc();
  unnamed->PrintString.Add("nothing");
  // The blank share makes ModifyHandleFile report and answer an empty batch name, at which Print
  // returns without throwing and before queueing.
  unnamed->Print();
  EXPECT_EQ(Messages(*unnamed), "Please provide the share name of the printer in the file ''PrinterDetails.txt'|");
  EXPECT_EQ(cups->NextJob(1500), "");
}

// The four prints share one folder, one Handle.bat and one dbm, while each thread has its own
// document. A lost, doubled or mixed-up file would show in the set of jobs.
TEST_F(DosPrintTest, PrintsOfOneFolderRunOneAtATime) {
  QV_REQUIRE_CUPS();
  setenv("CUPS_SERVER", cups->Server().c_str(), 1);
  qv::print::SetPrintQueue(cups->Queue());
  Write("Handle.bat", "@echo off\r\ntype dpfile1.txt >prn\r\n");
  std::vector<std::thread> prints;
  std::vector<std::string> failures(4);
  for (int i = 0; i < 4; ++i) {
    // The index is captured by value because the loop goes on changing it. Each thread writes only
    // its own slot of the presized vector, so no lock is needed.
    prints.emplace_back([&, i] {
      try {
        TDosObject doc;
        doc.dbm = &dbm;
        doc.PrintString.Add("document " + std::to_string(i));
        doc.Print();
      } catch (const std::exception& e) {
        // An exception leaving a thread would end the whole test program, so its text is kept and
        // checked after the join.
        failures[i] = e.what();
      }
    });
  }
  for (std::thread& t : prints) t.join();
  // A set, because the order in which the threads get their turn is open. A document queued twice
  // would leave fewer than four entries.
  std::set<std::string> jobs;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(failures[i], "");
    jobs.insert(cups->NextJob());
  }
  EXPECT_EQ(jobs, (std::set<std::string>{"document 0\r\n", "document 1\r\n", "document 2\r\n", "document 3\r\n"}));
}

}  // namespace
}  // namespace qv
