// Word documents printed on the server, against the real office converter
// and the CUPS test server: a single print and a bulk run of three records
// arrive as PDF jobs with their pages, text and owner and leave no file; a
// Word 97-2003 template is filled and printed; a grown table's carried-
// forward rows end the printed pages and its brought-down rows begin them;
// the print dialog, a missing print queue, a converter that is missing or
// cannot read the template and a printer that refuses fail the print with
// their message and print nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "actions/uPrintTestFixture.h"
#include "expression/uWordValues.h"
#include "output/uMSWord.h"
#include "platform/print/CupsTestServer.h"
#include "platform/print/LpRunner.h"
#include "platform/print/PrintSettings.h"
#include "platform/word/WordConverter.h"
#include "platform/word/WordDocument.h"
#include "testsupport/TestData.h"
#include "transaction/UTprovideprintdata.h"
#include "transaction/uStoreData.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

// A print job as the printer got it: its pages and its text.
struct Job {
  int pages = 0;
  std::string text;
};

class MSWordPrintTest : public PrintTest {
 protected:
  void SetUp() override {
    PrintTest::SetUp();
    if (IsSkipped()) return;
    const bool ci = std::getenv("CI") && std::string(std::getenv("CI")) == "true";
    if (!print::testing::CupsInstalled() || access("/usr/bin/soffice", X_OK) != 0) {
      if (ci) FAIL() << "cups or soffice is not installed";
      GTEST_SKIP() << "cups or soffice is not installed (scripts/install installs them)";
    }
    cups = std::make_unique<print::testing::CupsTestServer>();
    setenv("CUPS_SERVER", cups->Server().c_str(), 1);
    print::SetPrintQueue(cups->Queue());
    dbm->gf.username = "clerk1";
  }
  void TearDown() override {
    print::SetPrintQueue("");
    unsetenv("CUPS_SERVER");
    word::SetConverterProgram("soffice");
    cups.reset();
    PrintTest::TearDown();
  }
  std::unique_ptr<TMSWord> Writer() {
    auto w = std::make_unique<TMSWord>();
    w->dbm = dbm.get();
    w->EngineValues = WordValuesOf(engine->CoreParser);
    w->SaveFile = InStartPath("out.docx");
    return w;
  }
  // A template of one paragraph `text` in the services' Docs folder.
  std::string OneLine(const std::string& text, const std::string& file) {
    word::Package p = word::Package::BlankDocument();
    p.SetPart("word/document.xml",
              "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
              "<w:p><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p></w:body></w:document>");
    fs::create_directories(InStartPath("Docs"));
    p.Save(InStartPath("Docs/" + file));
    return InStartPath("Docs/" + file);
  }
  std::string DocTemplate(const std::string& file) {
    fs::create_directories(InStartPath("Docs"));
    fs::copy_file(TestDataDir() + "/word/invoice.doc", InStartPath("Docs/" + file), fs::copy_options::overwrite_existing);
    return InStartPath("Docs/" + file);
  }
  void Record(const std::string& docno, const std::string& customer) {
    TStoreData& s = Store();
    s.SubmitValue("docno", 1, docno, "", 0, 0, 0);
    s.SubmitValue("customer", 1, customer, "", 0, 0, 0);
  }
  // The next job the printer got, read back; none within `ms`: 0 pages.
  Job NextJob(int ms = 30000) {
    const std::string bytes = cups->NextJob(ms);
    Job job;
    if (bytes.empty()) return job;
    const std::string pdf = InStartPath("job.pdf");
    std::ofstream(pdf, std::ios::binary) << bytes;
    const std::string info = print::RunProgram({"pdfinfo", pdf}).output;
    const size_t at = info.find("Pages:");
    if (at != std::string::npos) job.pages = std::atoi(info.c_str() + at + 6);
    job.text = print::RunProgram({"pdftotext", pdf, "-"}).output;
    while (!job.text.empty() && (job.text.back() == '\n' || job.text.back() == '\f')) job.text.pop_back();
    fs::remove(pdf);
    return job;
  }
  // True when the call's Temp folder holds nothing (the prints' work folders went).
  bool NoWorkFolders() const {
    std::error_code ec;
    return !fs::exists(startPath / "Temp", ec) || fs::is_empty(startPath / "Temp", ec);
  }
  std::unique_ptr<print::testing::CupsTestServer> cups;
};

TEST_P(MSWordPrintTest, ASingleWordPrintArrivesAtThePrinterForTheActingUser) {
  Record("SO-7", "Acme");
  auto w = Writer();
  SetWordRecord(*w, store.get());
  w->FillDoc(OneLine("Invoice ~docno for ~customer", "inv.docx"), true);
  ASSERT_EQ(w->PrintJobException, "");
  const Job job = NextJob();
  EXPECT_EQ(job.pages, 1) << cups->ErrorLog();
  EXPECT_EQ(job.text, "Invoice SO-7 for Acme");
  const std::vector<std::string> owners = cups->CompletedJobOwners(1);
  ASSERT_EQ(owners.size(), 1u);
  EXPECT_EQ(owners[0], "clerk1");
  // A print saves nothing and keeps no work file.
  EXPECT_FALSE(fs::exists(InStartPath("out.docx")));
  EXPECT_TRUE(NoWorkFolders());

  // The print dialog has no user here, and without a print queue there is
  // no printer: each fails the print, and nothing reaches the printer.
  auto dialog = Writer();
  SetWordRecord(*dialog, store.get());
  dialog->ShowPrintDialog = true;
  dialog->FillDoc(OneLine("Invoice ~docno", "inv.docx"), true);
  EXPECT_EQ(dialog->PrintJobException,
            "The print dialog cannot be shown on the server (the print form sets showprintdialog): "
            "the document was not printed");
  print::SetPrintQueue("");
  auto none = Writer();
  SetWordRecord(*none, store.get());
  none->FillDoc(OneLine("Invoice ~docno", "inv.docx"), true);
  EXPECT_EQ(none->PrintJobException, "No printer is configured for Word prints (set QV_PRINT_QUEUE)");
  auto bulk = Writer();
  EXPECT_FALSE(bulk->StartBulkPrint(OneLine("Invoice ~docno", "inv.docx"), true));
  EXPECT_EQ(bulk->PrintJobException, "No printer is configured for Word prints (set QV_PRINT_QUEUE)");
  EXPECT_EQ(NextJob(1500).pages, 0);
  EXPECT_FALSE(fs::exists(InStartPath("out.docx")));
}

TEST_P(MSWordPrintTest, ABulkRunPrintsEachRecordAndSavesNothing) {
  auto w = Writer();
  w->SaveFile.clear();
  ASSERT_TRUE(w->StartBulkPrint(OneLine("Order ~docno of ~customer", "run.docx"), true)) << w->PrintJobException;
  const char* records[][2] = {{"R-1", "Acme"}, {"R-2", "Brix"}, {"R-3", "Coda"}};
  for (const auto& r : records) {
    Var("docno", r[0]);
    Var("customer", r[1]);
    ASSERT_TRUE(w->DoBulkPrint()) << w->PrintJobException;
  }
  w->EndBulkPrint();
  for (const auto& r : records) {
    const Job job = NextJob();
    EXPECT_EQ(job.pages, 1);
    EXPECT_EQ(job.text, std::string("Order ") + r[0] + " of " + r[1]);
  }
  EXPECT_EQ(cups->CompletedJobOwners(3), (std::vector<std::string>{"clerk1", "clerk1", "clerk1"}));
  EXPECT_FALSE(fs::exists(w->PrvFile));
  EXPECT_TRUE(NoWorkFolders());
}

TEST_P(MSWordPrintTest, AWord97TemplateIsFilledAndPrintedFromItsConvertedCopy) {
  Record("SO-9", "Delta");
  const std::string doc = DocTemplate("invoice.doc");
  auto w = Writer();
  SetWordRecord(*w, store.get());
  w->FillDoc(doc, true);
  ASSERT_EQ(w->PrintJobException, "");
  EXPECT_EQ(NextJob().text, "Invoice SO-9 for Delta");
  // Saved as well, from the same kept copy beside the template.
  size_t kept = 0;
  for (const auto& e : fs::directory_iterator(InStartPath("Docs")))
    kept += e.path().filename().string().rfind("invoice.doc.", 0) == 0;
  EXPECT_EQ(kept, 1u);
  const int conversions = word::Converter::Host().Conversions();
  auto save = Writer();
  SetWordRecord(*save, store.get());
  save->FillDoc(doc, false);
  ASSERT_EQ(save->PrintJobException, "");
  EXPECT_EQ(word::ParagraphText(word::Document::Open(InStartPath("out.docx"), "out")->Start().paragraph),
            "Invoice SO-9 for Delta");
  EXPECT_EQ(word::Converter::Host().Conversions(), conversions);  // no second conversion
}

TEST_P(MSWordPrintTest, AFailingConverterOrPrinterFailsThePrintWithItsMessage) {
  Record("SO-1", "Acme");
  struct Case {
    std::string what, program, templateFile, error;
  };
  fs::create_directories(InStartPath("Docs"));
  std::ofstream(InStartPath("Docs/junk.doc"), std::ios::binary)
      << std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) << "no document here";
  const Case cases[] = {
      {"missing converter", "qv-no-such-office", OneLine("Invoice ~docno", "inv.docx"),
       "The Word converter qv-no-such-office is not installed (Debian's libreoffice-writer-nogui)"},
      {"missing converter, .doc template", "qv-no-such-office", DocTemplate("other.doc"),
       "The Word converter qv-no-such-office is not installed (Debian's libreoffice-writer-nogui)"},
      {"template it cannot read", "soffice", InStartPath("Docs/junk.doc"),
       "The Word converter could not convert the template junk.doc: it is not a Word 97-2003 document "
       "(read as Text)"},
  };
  for (const Case& c : cases) {
    word::SetConverterProgram(c.program);
    auto w = Writer();
    SetWordRecord(*w, store.get());
    w->FillDoc(c.templateFile, true);
    EXPECT_EQ(w->PrintJobException, c.error) << c.what;
  }
  EXPECT_EQ(NextJob(1500).pages, 0);

  // A printer that refuses jobs: lp's own words, for a single print and a run.
  word::SetConverterProgram("soffice");
  ASSERT_EQ(print::RunProgram({"cupsreject", "-h", cups->Server(), cups->Queue()}).exitCode, 0);
  auto single = Writer();
  SetWordRecord(*single, store.get());
  single->FillDoc(OneLine("Invoice ~docno", "inv.docx"), true);
  EXPECT_EQ(single->PrintJobException.rfind("The print was not queued: lp: ", 0), 0u) << single->PrintJobException;
  auto run = Writer();
  ASSERT_TRUE(run->StartBulkPrint(OneLine("Order ~docno", "run.docx"), true));
  Var("docno", "R-1");
  EXPECT_FALSE(run->DoBulkPrint());
  EXPECT_EQ(run->PrintJobException.rfind("The print was not queued: lp: ", 0), 0u) << run->PrintJobException;
  run->EndBulkPrint();
  EXPECT_TRUE(NoWorkFolders());
  EXPECT_FALSE(fs::exists(InStartPath("out.docx")));
}

// A template as Word makes them (theme fonts, a table style with borders,
// paragraph spacing by default) with an auto-grow table of 80 rows and
// totals carried between pages: on the printed pages, each page but the last
// ends with its carried-forward row and each but the first begins (after the
// heading row, where it repeats) with the brought-down row.
TEST_P(MSWordPrintTest, CarriedForwardRowsEndThePrintedPagesAndBroughtDownRowsBeginThem) {
  const std::string themed = TestDataDir() + "/word/themed/";
  for (const bool repeatHeading : {false, true}) {
    SCOPED_TRACE(repeatHeading ? "the heading row repeats" : "no heading row repeats");
    word::Package p = word::Package::BlankDocument();
    for (const char* part : {"[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels", "word/styles.xml",
                             "word/theme/theme1.xml", "word/document.xml"}) {
      std::ifstream in(themed + part, std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), {});
      if (repeatHeading && std::string(part) == "word/document.xml")
        text.replace(text.find("<w:tr>"), 6, "<w:tr><w:trPr><w:tblHeader/></w:trPr>");
      p.SetPart(part, text);
    }
    fs::create_directories(InStartPath("Docs"));
    p.Save(InStartPath("Docs/stock.docx"));
    TStoreData& s = Store();
    s.SubmitValue("docno", 1, "ST-4", "", 0, 0, 0);
    s.SubmitValue("customer", 1, "Acme", "", 0, 0, 0);
    Var("clerk", "Jo");
    for (int row = 1; row <= 80; ++row) {
      s.SubmitValue("item", row, "Item number " + std::to_string(row) + " of the month", "", 0, 0, 0);
      s.SubmitValue("qty", row, std::to_string(row), "", 0, 0, 0);
    }
    Var("cfcaption", "Carried forward");
    Var("bdcaption", "Brought down");
    Var("PrintBDTotal", "t");
    Var("TotalCaptionColumn", "1");
    auto w = Writer();
    SetWordRecord(*w, store.get());
    w->AutoGrow = true;
    w->GridTables = "1";
    w->FillDoc(InStartPath("Docs/stock.docx"), true);
    ASSERT_EQ(w->PrintJobException, "");
    const std::string bytes = cups->NextJob(60000);
    ASSERT_FALSE(bytes.empty()) << cups->ErrorLog();
    const std::string pdf = InStartPath("job.pdf");
    std::ofstream(pdf, std::ios::binary) << bytes;
    const std::string info = print::RunProgram({"pdfinfo", pdf}).output;
    const int pages = std::atoi(info.c_str() + info.find("Pages:") + 6);
    ASSERT_GE(pages, 2);
    int carried = 0;
    for (int page = 1; page <= pages; ++page) {
      SCOPED_TRACE("page " + std::to_string(page));
      std::vector<std::string> lines;
      std::istringstream text(
          print::RunProgram({"pdftotext", "-layout", "-f", std::to_string(page), "-l", std::to_string(page), pdf, "-"})
              .output);
      for (std::string line; std::getline(text, line);)
        if (line.find_first_not_of(" \f") != std::string::npos) lines.push_back(line.substr(line.find_first_not_of(" \f")));
      ASSERT_GE(lines.size(), 2u);
      if (page < pages) {
        EXPECT_EQ(lines.back().rfind("Carried forward", 0), 0u) << lines.back();
        ++carried;
      } else {
        EXPECT_EQ(lines.back(), "Checked by Jo");
      }
      if (page > 1) {
        const size_t first = repeatHeading ? 1 : 0;
        if (repeatHeading) {
          EXPECT_EQ(lines[0].rfind("Item", 0), 0u) << lines[0];
        }
        EXPECT_EQ(lines[first].rfind("Brought down", 0), 0u) << lines[first];
      }
    }
    EXPECT_EQ(carried, pages - 1);
    fs::remove(pdf);
  }
}

QV_ON_ONE_ENGINE(MSWordPrintTest);

}  // namespace
}  // namespace qv::testing
