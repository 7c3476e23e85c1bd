// The print and preview tasks: text and Word print forms into the services'
// folder with their open commands and failures as messages, the print
// archive, the source of a list named by a variable, and the report-template
// print of the print, preview and PDF tasks (files read back from disk).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "actions/uPrintTestFixture.h"
#include "foundation/uCompress.h"
#include "testsupport/TestData.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

class PrintTaskTest : public PrintTest {
 protected:
  void SetUp() override {
    PrintTest::SetUp();
    if (IsSkipped()) return;
    archive = startPath.parent_path() / (startPath.filename().string() + "-archive");
    engine->transid = "sorder";
  }
  void TearDown() override {
    if (!archive.empty()) fs::remove_all(archive);
    PrintTest::TearDown();
  }
  void Fresh() {
    engine->cmdnode = TDoCoreAction::kCommandOpening;
    engine->msgnode = TDoCoreAction::kMessageOpening;
  }
  static std::string Command(const std::string& entries) {
    return entries.empty() ? "" : "{\"command\":[" + entries + "]}";
  }
  static std::string Message(const std::string& text) {
    return text.empty() ? "" : "{\"message\":[{\"msg\":\"" + text + "\"}]}";
  }
  // A produced PDF: the report templates keep theirs in "PDF".
  std::string Produced(const std::string& name) const { return InStartPath("PDF/" + name); }
  fs::path archive;
};

TEST_P(PrintTaskTest, TextAndWordPrintFormsAreWrittenAndOffered) {
  PrintForm("slip", "D", "slip.txt");
  Template("slip", "Order {docno}\n");
  PrintForm("Invoice.DOCX", "M", "Invoice.DOCX");
  DocxTemplate("Invoice.DOCX", "Order ~docno");
  engine->stype = "tstructs";
  engine->RecId = "5";
  Store().SubmitValue("docno", 1, "SO5", "", 0, 0, 0);
  Var("pf", "slip");
  struct Case {
    const char* task;
    const char* params;
    const char* file;     // in the services' folder
    const char* command;  // the command entry's JSON
  };
  const Case cases[] = {
      // No extension: the text form is printed into <name>.txt; the client gets the name.
      {"print form", "<printformlist>slip</printformlist>", "slip.txt",
       R"({"cmd":"openfile","cmdval":"slip","print":"yes"})"},
      {"preview form", "<previewformlist>:pf</previewformlist><source>doc</source>", "slip.txt",
       R"({"cmd":"openfile","cmdval":"slip","preview":"yes"})"},
      {"print form", "<printformlist>Invoice.DOCX</printformlist>", "Invoice.DOCX",
       R"({"cmd":"openfile","cmdval":"Invoice.DOCX","print":"yes"})"},
  };
  for (const Case& c : cases) {
    fs::remove(InStartPath(c.file));
    Fresh();
    std::string result;
    EXPECT_EQ(Run(Task(c.task, c.params), &result), "") << c.params;
    EXPECT_EQ(result, "opendocument," + InStartPath(c.file)) << c.params;
    EXPECT_TRUE(fs::is_regular_file(InStartPath(c.file))) << c.params;
    EXPECT_EQ(Commands(), Command(c.command)) << c.params;
    EXPECT_EQ(Messages(), "") << c.params;
  }
  EXPECT_NE(FileText(InStartPath("slip.txt")).find("Order "), std::string::npos);
}

TEST_P(PrintTaskTest, AFailedPrintIsAMessageAndNoFile) {
  PrintForm("slip", "D", "slip.txt");
  Template("slip", "Order {docno}\n");
  engine->stype = "tstructs";
  Store();
  Var("up", "../../slip");
  struct Case {
    const char* task;
    const char* recid;
    const char* list;
    const char* message;
  };
  const Case cases[] = {
      {"print form", "5", "", "Print form Template should not be left empty"},
      {"print form", "", "slip", "Recordid not defind to create printform"},
      {"preview form", "", "slip", "Recordid not defind to create PDF file"},
      {"print form", "x1", "slip", "'x1' is not a valid record id"},
      {"print form", "5", ":up", "The print file ../../slip lies outside the session's folder"},
      {"print form", "5", "nosuch.doc", "Print Document Not Found."},
  };
  for (const Case& c : cases) {
    engine->RecId = c.recid;
    Fresh();
    const std::string child = std::string(c.task) == "print form" ? "printformlist" : "previewformlist";
    std::string result;
    EXPECT_EQ(Run(Task(c.task, "<" + child + ">" + c.list + "</" + child + ">"), &result), "") << c.list;
    EXPECT_EQ(result, "opendocument,") << c.list;
    EXPECT_EQ(Messages(), Message(c.message)) << c.list;
    EXPECT_EQ(Commands(), "") << c.list;
  }
  EXPECT_FALSE(fs::exists(InStartPath("slip.txt")));
}

TEST_P(PrintTaskTest, APreviewIsArchivedAndAReportReprintsItsFile) {
  PrintForm("slip", "D", "slip.txt");
  Template("slip", "Order {docno}\n");
  engine->RecId = "5";
  engine->stype = "iviews";  // a report action over a loaded record
  Store();
  WriteFileAtomically(InStartPath("slip.txt"), "stale");
  Var("Qvp_PrintFilePath", "");
  Fresh();
  Run(Task("preview form", "<previewformlist>slip</previewformlist>"));
  EXPECT_EQ(FileText(InStartPath("slip.txt")).find("stale"), std::string::npos);
  EXPECT_FALSE(fs::exists(archive));

  Var("Qvp_PrintFilePath", archive.string());
  Run(Task("preview form", "<previewformlist>slip</previewformlist>"));
  EXPECT_NE(FileText((archive / "sorder" / "5_slip.txt").string()).find("Order "), std::string::npos);
  // A print is not archived.
  fs::remove_all(archive);
  Run(Task("print form", "<printformlist>slip</printformlist>"));
  EXPECT_FALSE(fs::exists(archive / "sorder" / "5_slip.txt"));
  EXPECT_EQ(Messages(), "");
}

TEST_P(PrintTaskTest, AListNamedByAVariableGoesToItsSource) {
  ReportTemplate("bill");
  PrintForm("memo.doc", "M", "memo.doc");
  Var("pf", "bill.fr3");
  Var("doc", "memo.doc");
  EXPECT_EQ(engine->GetPrintSource(":pf"), "fastreport");
  EXPECT_EQ(engine->GetPrintSource(":doc"), "");
  EXPECT_EQ(engine->GetPrintSource(":nosuch"), "");
  EXPECT_EQ(TDoCoreAction::RemoveFileExt("a.b.doc"), "a");
  EXPECT_EQ(TDoCoreAction::RemoveFileExt("a"), "a");

  // Empty source and a template: the report-template print (no record: it fails).
  engine->stype = "tstructs";
  engine->RecId.clear();
  Fresh();
  EXPECT_EQ(Run(Task("print form", "<printformlist>:pf</printformlist>")),
            "Recordid not defind to create PDF file");
  // Source "doc" keeps it a Word print of the name the variable holds.
  Fresh();
  Run(Task("print form", "<printformlist>:pf</printformlist><source>doc</source>"));
  EXPECT_EQ(Messages(), Message("Recordid not defind to create printform"));
}

class ReportTemplateTaskTest : public PrintTaskTest {
 protected:
  void SetUp() override {
    PrintTaskTest::SetUp();
    if (IsSkipped()) return;
    StoreSalesOrderForm();
    SalesOrder(5, "SO5");
    ReportTemplate("order");
    engine->stype = "iviews";  // the printer loads the record itself
    engine->RecId = "5";
  }
};

TEST_P(ReportTemplateTaskTest, TheProducedFileIsShownPrintedOrSaved) {
  Var("Qvp_PrintFilePath", archive.string());
  struct Case {
    const char* params;
    const char* command;  // "" for none
    const char* answer;   // the task's result
    const char* message;
    bool archived;
  };
  const Case cases[] = {
      // No file name: the printer gets prv_frx_<form>; a PDF is shown even unasked.
      {"<pdfformlist>order</pdfformlist>", R"({"cmd":"openfile","cmdval":"PDF\\prv_frx_order.pdf"})",
       "prv_frx_order.pdf", "", true},
      {"<pdfformlist>order</pdfformlist><printpdf>t</printpdf>",
       R"({"cmd":"printfile","cmdval":"PDF\\prv_frx_order.pdf"})", "prv_frx_order.pdf", "", true},
      {"<pdfformlist>order</pdfformlist><savetodb>t</savetodb>", "", "",
       "File prv_frx_order.pdf saved in DB successfully.", false},
  };
  for (const Case& c : cases) {
    fs::remove_all(InStartPath("pdf"));
    fs::remove_all(archive);
    Fresh();
    engine->SavefrToDB = false;
    std::string result;
    EXPECT_EQ(Run(Task("pdf", std::string("<source>fastreport</source>") + c.params), &result), "") << c.params;
    EXPECT_EQ(result, c.answer) << c.params;
    EXPECT_EQ(Commands(), Command(c.command)) << c.params;
    EXPECT_EQ(Messages(), Message(c.message)) << c.params;
    EXPECT_TRUE(IsPdf(Produced("prv_frx_order.pdf"))) << c.params;
    EXPECT_EQ(fs::exists(archive / "sorder" / "5_prv_frx_order.pdf"), c.archived) << c.params;
  }
}

TEST_P(ReportTemplateTaskTest, NamesOfThePrintedFile) {
  // A print form gets the template's name, a number below 99 and its extension.
  Fresh();
  std::string result;
  EXPECT_EQ(Run(Task("print form", "<printformlist>order.fr3</printformlist><source>fastreport</source>"),
                &result), "");
  EXPECT_TRUE(std::regex_match(result, std::regex("opendocument,order[0-9]{1,2}\\.pdf"))) << result;
  EXPECT_TRUE(IsPdf(Produced("" + result.substr(13))));
  // Several selected rows in the action service: the file is named for the first record.
  engine->MultiDoc = true;
  Var("fn", "inv");
  Fresh();
  EXPECT_EQ(Run(Task("preview form", "<previewformlist>order</previewformlist><filename>:fn</filename>"
                                     "<source>fastreport</source>"), &result), "");
  EXPECT_EQ(result, "opendocument,5-inv.pdf");
  EXPECT_EQ(Commands(), Command(R"({"cmd":"openfile","cmdval":"PDF\\5-inv.pdf"})"));
  engine->MultiDoc = false;
  // No template or no record.
  Fresh();
  EXPECT_EQ(Run(Task("pdf", "<source>fastreport</source><pdffilename>x</pdffilename>"), &result), "");
  EXPECT_EQ(result, "No Print Doc Template has been selected.");
  engine->RecId.clear();
  EXPECT_EQ(Run(Task("pdf", "<source>fastreport</source><pdfformlist>order</pdfformlist>")),
            "Recordid not defind to create PDF file");
}

TEST_P(ReportTemplateTaskTest, SeveralDocumentsAndTheSignature) {
  ReportTemplate("slip");
  Var("Qvp_PrintFilePath", archive.string());
  std::string signedFile, refusal;
  engine->OnUpdateDigiSign = [&](const std::string& t, const std::string& form, const std::string& file) {
    signedFile = t + ":" + form + ":" + file;
    return refusal;
  };
  Fresh();
  std::string result = "unset";
  EXPECT_EQ(Run(Task("pdf", "<source>fastreport</source><pdfformlist>order,slip</pdfformlist><dsign>t</dsign>"),
                &result), "");
  EXPECT_EQ(result, "");
  EXPECT_EQ(signedFile, "");  // several documents are not signed
  EXPECT_EQ(Commands(), Command(R"({"cmd":"openfile","cmdval":"order.pdf|slip.pdf","multiprintdocs":"yes","directory":"PDF\\"})"));
  EXPECT_TRUE(IsPdf((archive / "sorder" / "5_order.pdf").string()));
  EXPECT_TRUE(IsPdf((archive / "sorder" / "5_slip.pdf").string()));

  Fresh();
  EXPECT_EQ(Run(Task("pdf", "<source>fastreport</source><pdfformlist>order</pdfformlist><dsign>t</dsign>"),
                &result), "");
  EXPECT_EQ(signedFile, "sorder:order:" + Produced("prv_frx_order.pdf"));
  refusal = "bad key";
  EXPECT_EQ(Run(Task("pdf", "<source>fastreport</source><pdfformlist>order</pdfformlist><dsign>t</dsign>")),
            "Error in Digital signature : bad key");
  engine->OnUpdateDigiSign = nullptr;  // as in the form service
  EXPECT_EQ(Run(Task("pdf", "<source>fastreport</source><pdfformlist>order</pdfformlist><dsign>t</dsign>")),
            "Error in Digital signature : no signature handler is set here");
}

QV_ON_EVERY_ENGINE(PrintTaskTest);
QV_ON_EVERY_ENGINE(ReportTemplateTaskTest);

}  // namespace
}  // namespace qv::testing
