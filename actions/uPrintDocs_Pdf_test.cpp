// The runner's PDF layouts and report templates: the names it resolves,
// the files it writes in the PDF folder, the template loop (which fails with
// its first failing template) and the form engine of report calls.
#include <gtest/gtest.h>

#include "actions/uPrintTestFixture.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"

namespace qv::testing {
namespace {

class PdfPrintTest : public PrintTest {
 protected:
  void SetUp() override {
    PrintTest::SetUp();
    if (IsSkipped()) return;
    PdfLayout("inv");
    LinkedTemplate("a");
    LinkedTemplate("b");
  }
  std::string Failure(const std::function<void()>& print) {
    try {
      print();
      return "";
    } catch (const std::exception& e) {
      return e.what();
    }
  }
};

TEST_P(PdfPrintTest, ALayoutIsDrawnIntoThePdfFolderUnderItsResolvedName) {
  Store().SubmitValue("customer", 1, "17", "", 0, 0, 0);
  store->SubmitValue("remark", 1, "inv", "", 0, 0, 0);
  TPrintDocs& r = Runner();
  r.storedata = store.get();
  const std::pair<const char*, const char*> cases[] = {
      {"inv", "inv.pdf"},
      {"c:\\docs\\Copy.PDF", "Copy.PDF"},     // no second extension
      {"a.pdf.old", "a.pdf.old"},
      {"INVOICE_:customer", "INVOICE_17.pdf"},  // a prefix and a field
      {":customer", "17.pdf"},
      {"../../x/out", "out.pdf"},               // only the name counts
  };
  for (const auto& [file, want] : cases) {
    EXPECT_EQ(FileNameOfPath(r.PDFPrint(1, "inv", file)), want) << file;
    EXPECT_TRUE(IsPdf(InStartPath(std::string("PDF/") + want))) << file;
  }
  // A form name from an empty field falls back to the variable of that name.
  Var("printname", "inv");
  EXPECT_EQ(FileNameOfPath(r.PDFPrint(1, ":printname", "viavar")), "viavar.pdf");
  EXPECT_TRUE(IsPdf(InStartPath("PDF/viavar.pdf")));
  EXPECT_EQ(FileNameOfPath(r.PDFPrint(1, ":remark", "viafield")), "viafield.pdf");
  EXPECT_TRUE(IsPdf(InStartPath("PDF/viafield.pdf")));
}

TEST_P(PdfPrintTest, NamesAndDefinitionsAreCheckedBeforeAnythingIsMade) {
  struct Case {
    bool fast;
    bool report;
    double id;
    const char* form;
    const char* file;
    const char* failure;
  };
  const Case cases[] = {
      {false, false, 1, "", "x", "Form/File Name not defined to create PDF file"},
      {true, false, 1, "inv", "", "Form/File Name not defined to create PDF file"},
      {false, true, 0, "inv", "x", "Recordid not defind to create PDF file"},
      {true, true, 0, "a", "x", "Recordid not defined to create print document."},
      {false, false, 1, ":nosuchfield", "x", "Form/File Name not defined to create PDF file"},
      {false, false, 1, "nosuch", "x", "PDF Doc Not Found."},
      {true, false, 1, "inv", "x", "Document Not Found."},
      // Templates missing from the database: the list fails with its first.
      {false, false, 1, "a,b", "x", "Unable to read fast report template from the database."},
      {true, false, 1, "a.pdf", "x", "Unable to read fast report template from the database."},
  };
  for (const Case& c : cases) {
    TPrintDocs& r = Runner();
    r.CallFromIview = c.report;
    r.Transid = "sorder";
    EXPECT_EQ(Failure([&] { c.fast ? r.FastReportPrint(c.id, c.form, c.file) : r.PDFPrint(c.id, c.form, c.file); }),
              c.failure)
        << c.form;
    if (std::string(c.form) == "a,b") {
      EXPECT_TRUE(r.MultiPrintDocs);  // two templates, two files
    } else if (std::string(c.form) == "a.pdf") {
      EXPECT_FALSE(r.MultiPrintDocs);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(InStartPath("PDF/x.pdf")));
}

TEST_P(PdfPrintTest, ReportCallsLoadTheirRecordThroughOneFormEnginePerForm) {
  TPrintDocs& r = Runner();
  r.CallFromIview = true;
  r.Transid = "sorder";
  StoreSalesOrderForm();
  SalesOrder(5, "SO5");
  SalesOrder(7, "SO7");
  // The record loads, then the renderer is asked for.
  const char* const printing = "Unable to read fast report template from the database.";
  EXPECT_EQ(Failure([&] { r.FastReportPrint(5, "a", "x"); }), printing);
  TDbCall* first = r.dbCall;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Failure([&] { r.FastReportPrint(7, "a", "x"); }), printing);
  EXPECT_EQ(r.dbCall, first);
  EXPECT_EQ(Failure([&] { r.FastReportPrint(6, "a", "x"); }), "Record 6 of form sorder does not exist");
  r.Transid = "other";
  EXPECT_EQ(Failure([&] { r.FastReportPrint(5, "a", "x"); }),
            "Form other is not in the definition store");
  EXPECT_EQ(Failure([&] { r.PDFPrint(5, "inv", "x"); }), "Form other is not in the definition store");
}

TEST_P(PdfPrintTest, AReportFileStaysInTheServicesFolder) {
  TPrintDocs& r = Runner();
  r.SaveFastRepAsHtml = true;
  EXPECT_EQ(Failure([&] { r.FastReportPrint(1, "a", "/etc/cron.d/x.html"); }),
            "The report file /etc/cron.d/x.html lies outside the services' folder");
  EXPECT_EQ(Failure([&] { r.FastReportPrint(1, "a", "x.html"); }), "Unable to read fast report template from the database.");
  EXPECT_TRUE(std::filesystem::is_directory(InStartPath("Printdocs")));
}

QV_ON_EVERY_ENGINE(PdfPrintTest);

}  // namespace
}  // namespace qv::testing
