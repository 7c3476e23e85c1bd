// Word print forms printed on the server, end to end: qvhost with the print
// queue of a CUPS test server, the order form fdord with a print task on a
// Word print form (a name without extension prints), run by RemoteDoAction
// on a saved order and on the selected rows of the report rpord; each job is
// read back from the printer (its pages, text and owner), and a printer that
// refuses reaches the client as the task's message; the host's converter
// ends with the host.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "base/uHex.h"
#include "foundation/uFileUtils.h"
#include "platform/print/CupsTestServer.h"
#include "platform/print/LpRunner.h"
#include "platform/word/WordPackage.h"
#include "services/action/RemoteActionFixture.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

class WordPrintE2E : public RemoteActionE2E {
 protected:
  void SetUp() override {
    const bool ci = std::getenv("CI") && std::string(std::getenv("CI")) == "true";
    if (!print::testing::CupsInstalled() || access("/usr/bin/soffice", X_OK) != 0) {
      if (ci) FAIL() << "cups or soffice is not installed";
      GTEST_SKIP() << "cups or soffice is not installed (scripts/install installs them)";
    }
    // The host takes its print queue and CUPS server from its environment.
    cups = std::make_unique<print::testing::CupsTestServer>();
    setenv("CUPS_SERVER", cups->Server().c_str(), 1);
    setenv("QV_PRINT_QUEUE", cups->Queue().c_str(), 1);
    RemoteActionE2E::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    project->Load("../actionsvc/prints");
    // The Word print form inv: its name has no extension, so a print task prints it.
    Exec("INSERT INTO printprops (name, caption, props, blobno) VALUES ('inv', 'inv', "
         "'<root name=\"inv\" doctype=\"M\" filename=\"inv.docx\"/>', 1)");
    word::Package p = word::Package::BlankDocument();
    p.SetPart("word/document.xml",
              "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
              "<w:p><w:r><w:t xml:space=\"preserve\">Invoice ~docno for ~customer</w:t></w:r></w:p></w:body></w:document>");
    const std::string docx = folder + "/inv.template.docx";
    p.Save(docx);
    std::string bytes;
    ReadFileText(docx, bytes);
    fs::remove(docx);
    const std::string hex = HexText(bytes, true);
    Exec("INSERT INTO prints (name, caption, sname, template, blobno) VALUES ('inv', 'inv', 'tfdord', " +
         (GetParam() == "postgre" ? "decode('" + hex + "', 'hex')" : "X'" + hex + "'") + ", 1)");
  }
  void TearDown() override {
    RemoteActionE2E::TearDown();
    unsetenv("CUPS_SERVER");
    unsetenv("QV_PRINT_QUEUE");
    cups.reset();
  }
  static std::string PrintTask() {
    return "<s1 op=\"5\" id=\"1\" task=\"print form\"><p op=\"7\"><printformlist>inv</printformlist></p></s1>";
  }
  // The text of the next job the printer got, with its page count in front
  // ("1|Invoice ..."); "" when none came within `ms`.
  std::string NextJob(int ms = 60000) {
    const std::string bytes = cups->NextJob(ms);
    if (bytes.empty()) return "";
    const std::string pdf = folder + "/job.pdf";
    std::ofstream(pdf, std::ios::binary) << bytes;
    const std::string info = print::RunProgram({"pdfinfo", pdf}).output;
    const size_t at = info.find("Pages:");
    std::string text = print::RunProgram({"pdftotext", pdf, "-"}).output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\f')) text.pop_back();
    fs::remove(pdf);
    return std::to_string(at == std::string::npos ? 0 : std::atoi(info.c_str() + at + 6)) + "|" + text;
  }
  static std::string RecordRows(const std::vector<std::string>& ids) {
    std::string rows = "<varlist>";
    for (const std::string& id : ids) rows += "<row><RECORDID>" + id + "</RECORDID><custname>x</custname></row>";
    return rows + "</varlist>";
  }
  std::unique_ptr<print::testing::CupsTestServer> cups;
};

TEST_P(WordPrintE2E, APrintTaskOfAFormActionPrintsTheOrderForTheSessionsUser) {
  const std::string id = SavedOrder("W-1");
  StoreOrderForm("<printinv localnum=\"1\">" + PrintTask() + "</printinv>");
  // The client sends the open record's id and values.
  const std::string answer = Body(Remote(FormAction("printinv") + " recordid=\"" + id + "\"", OrderRow("W-1")));
  EXPECT_NE(answer.find(R"({"cmd":"openfile","cmdval":"inv","print":"yes"})"), std::string::npos) << answer;
  EXPECT_EQ(NextJob(), "1|Invoice W-1 for Alpha Stores") << cups->ErrorLog();
  EXPECT_EQ(cups->CompletedJobOwners(1), std::vector<std::string>{"admin"});

  // The host's kept converter does not outlive the host, even one killed.
  const std::string office = "name=qvoffice-" + std::to_string(host->Pid()) + "-";
  EXPECT_EQ(print::RunProgram({"pgrep", "-f", office}).exitCode, 0);
  host.reset();
  int running = 0;
  for (int i = 0; i < 100 && (running = print::RunProgram({"pgrep", "-f", office}).exitCode == 0); ++i) usleep(100 * 1000);
  EXPECT_FALSE(running) << "an office of the killed host still runs";
}

TEST_P(WordPrintE2E, TheSelectedRowsOfAReportArePrintedOneRecordAfterTheOther) {
  const std::string first = SavedOrder("W-2"), second = SavedOrder("W-3");
  StoreReport("rpord", "fdord", "<prall localnum=\"1\" apply=\"All Selected Rows\">" + PrintTask() + "</prall>");
  const std::string answer =
      Body(Remote("stype=\"iviews\" sname=\"rpord\" actname=\"prall\"", RecordRows({first, second})));
  EXPECT_NE(answer.find(R"("print":"yes")"), std::string::npos) << answer;
  EXPECT_EQ(NextJob(), "1|Invoice W-2 for Alpha Stores") << cups->ErrorLog();
  EXPECT_EQ(NextJob(), "1|Invoice W-3 for Alpha Stores");

  // A printer that refuses jobs: the client hears lp's words, and no print
  // is offered as made.
  ASSERT_EQ(print::RunProgram({"cupsreject", "-h", cups->Server(), cups->Queue()}).exitCode, 0);
  const std::string refused =
      Body(Remote("stype=\"iviews\" sname=\"rpord\" actname=\"prall\"", RecordRows({first})));
  EXPECT_NE(refused.find("The print was not queued: lp: "), std::string::npos) << refused;
  EXPECT_EQ(refused.find(R"("print":"yes")"), std::string::npos) << refused;
  EXPECT_EQ(NextJob(1500), "");
}

// The prints touch no engine's own SQL: one engine keeps the converter's share small.
INSTANTIATE_TEST_SUITE_P(Engines, WordPrintE2E, ::testing::Values(std::string("postgre")), EngineName);

}  // namespace
}  // namespace qv::testing
