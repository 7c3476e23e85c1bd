/*
 * Tests the argument list and the program runner by themselves, then whole print jobs against a
 * scheduler of their own. The CupsTest fixture starts a server for each test; the test queues a
 * job through SpoolWithLp or CupsPrinter and compares what the server's receiver got.
 */
#include "platform/print/LpRunner.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/uQvException.h"
#include "platform/print/CupsTestServer.h"
#include "platform/print/Printer.h"

namespace qv::print {
namespace {

namespace fs = std::filesystem;

// The jobs are written by position: server, destination, raw, title, file, copies, options, user.
// A field added in the middle of LpJob shifts the values here and in the tests below.
TEST(LpRunner, ArgumentsReachLpAsTheyAre) {
  struct Case {
    LpJob job;
    std::vector<std::string> argv;
  } cases[] = {
      {{"", "", false, "", "/f.txt", 1, {}, ""}, {"lp", "--", "/f.txt"}},
      {{"h:631", "q", true, "", "/f.txt", 1, {}, ""}, {"lp", "-h", "h:631", "-d", "q", "-o", "raw", "--", "/f.txt"}},
      // The page settings of a job: copies and options.
      {{"", "q", false, "", "/f.pdf", 3, {"orientation-requested=4", "media=A4"}, ""},
       {"lp", "-d", "q", "-n", "3", "-o", "orientation-requested=4", "-o", "media=A4", "--", "/f.pdf"}},
      // A value that looks like an option or holds shell words stays one argument.
      {{"", "-o x; rm -rf /", false, "a b", "/f", 1, {}, ""}, {"lp", "-d", "-o x; rm -rf /", "-t", "a b", "--", "/f"}},
      // The job's owner.
      {{"h", "q", false, "", "/f", 1, {}, "clerk 1"}, {"lp", "-h", "h", "-U", "clerk 1", "-d", "q", "--", "/f"}},
  };
  for (const Case& c : cases) EXPECT_EQ(LpArguments(c.job), c.argv);
}

TEST(LpRunner, RunsWithoutAShellAndEndsHangingPrograms) {
  // printf repeats its format for each argument left over, so the output shows where one argument
  // ends and the next begins. A shell would have replaced $(echo no) by "no".
  ProgramResult r = RunProgram({"printf", "%s|", "a b", "$(echo no)"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, "a b|$(echo no)|");
  EXPECT_EQ(RunProgram({"false"}).exitCode, 1);
  EXPECT_THROW(RunProgram({"qv-no-such-program"}), QvException);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(RunProgram({"sleep", "20"}, 300), QvException);
  // A bound well under the 20 seconds of the sleep shows that the program was killed and not
  // waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// The printing tests that need a scheduler share one per test.
class CupsTest : public ::testing::Test {
 protected:
  // FAIL and GTEST_SKIP both return from here, and the test body is then not run. A missing
  // scheduler is a failure only where CI is "true".
  void SetUp() override {
    if (!testing::CupsInstalled()) {
      if (std::getenv("CI") && std::string(std::getenv("CI")) == "true") FAIL() << "cups is not installed";
      GTEST_SKIP() << "cups is not installed (scripts/install installs it)";
    }
    cups = std::make_unique<testing::CupsTestServer>();
    folder = fs::temp_directory_path() / ("qvlp_" + std::to_string(getpid()));
    fs::create_directories(folder);
  }
  // This also runs after a skipped SetUp, when cups is still null and folder empty.
  void TearDown() override {
    cups.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  // The temporary stream is closed at the end of its statement, so the bytes are on disk before lp
  // is given the path.
  std::string File(const std::string& name, const std::string& bytes) {
    const std::string path = (folder / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::unique_ptr<testing::CupsTestServer> cups;
  fs::path folder;
};

TEST_F(CupsTest, ARawJobReachesThePrinterByteForByte) {
  std::string bytes;
  // Every byte value occurs once, zero and line ends included, so a conversion on the way would
  // show.
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  const std::string reply = SpoolWithLp({cups->Server(), cups->Queue(), true, "t", File("raw.bin", bytes), 1, {}, ""});
  EXPECT_NE(reply.find("request id is " + cups->Queue()), std::string::npos) << reply;
  EXPECT_EQ(cups->NextJob(), bytes) << cups->ErrorLog();
  // A job keeps the owner it was queued for.
  SpoolWithLp({cups->Server(), cups->Queue(), true, "t", File("owned.bin", "x"), 1, {}, "clerk1"});
  // Waiting for the second job's bytes makes sure it has reached the device before the owners are
  // asked for.
  EXPECT_FALSE(cups->NextJob().empty());
  const std::vector<std::string> owners = cups->CompletedJobOwners(2);
  ASSERT_EQ(owners.size(), 2u) << cups->ErrorLog();
  // The owners come in the order of the job numbers, so index 1 is the second job.
  EXPECT_EQ(owners[1], "clerk1");
  // An unknown queue is lp's failure, with lp's words.
  try {
    SpoolWithLp({cups->Server(), "nosuchqueue", true, "", File("x.txt", "x"), 1, {}, ""});
    ADD_FAILURE() << "no failure";
  } catch (const QvException& e) {
    EXPECT_NE(std::string(e.what()).find("The print was not queued: lp:"), std::string::npos) << e.what();
  }
}

TEST_F(CupsTest, APrinterJobArrivesAsOnePdfOfItsPages) {
  CupsPrinter none("");
  // The refusal comes before any document is started, so the printer is not left in the printing
  // state.
  EXPECT_THROW(none.BeginDoc("x"), QvException);
  EXPECT_FALSE(none.Printing());

  CupsPrinter printer(cups->Queue(), cups->Server());
  printer.BeginDoc("two pages");
  printer.GetCanvas().TextOut(100, 100, "First page");
  printer.NewPage();
  printer.GetCanvas().font.underline = true;
  printer.GetCanvas().TextOut(100, 100, "Second page");
  printer.GetCanvas().Rectangle(50, 50, 500, 300);
  printer.EndDoc();
  EXPECT_FALSE(printer.Printing());
  const std::string job = cups->NextJob();
  // rfind with position 0 can match only at the start, so this checks how the job begins.
  ASSERT_EQ(job.rfind("%PDF", 0), 0u) << job.substr(0, 200) << cups->ErrorLog();
  size_t pages = 0;
  // The search text is also found inside "/Type /Pages", the page tree's node. Comparing 12
  // characters, one more than were searched for, leaves that node out of the count.
  for (size_t at = job.find("/Type /Page"); at != std::string::npos; at = job.find("/Type /Page", at + 1))
    pages += job.compare(at, 12, "/Type /Pages") != 0;
  EXPECT_EQ(pages, 2u);
}

}  // namespace
}  // namespace qv::print
