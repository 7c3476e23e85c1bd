// The PDF task up to the print runner, the selected report rows as record
// ids, and the attachment view (a provider failure is no file to open).
#include <gtest/gtest.h>

#include "actions/uPrintTestFixture.h"

namespace qv::testing {
namespace {

class PdfTaskTest : public PrintTest {
 protected:
  // A grid of the selected rows: the header row, then one row per entry.
  void Selected(const std::vector<std::vector<std::string>>& rows) {
    auto grid = std::make_unique<TStringGrid>();
    grid->Resize(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
    grid->FixedRows = 1;
    for (size_t r = 0; r < rows.size(); ++r)
      for (size_t c = 0; c < rows[r].size(); ++c) grid->Cells[c][r] = rows[r][c];
    engine->SelectedRowList = std::move(grid);
  }
};

TEST_P(PdfTaskTest, SelectedRowsGiveTheirKeysAndPrintForms) {
  engine->iviewtable = "SOrder";
  Selected({{"Sno", "sorderid", "F_PrintFormName"}, {"1", "5", "inv"}, {"2", "5", "inv"}, {"3", "7", "slip"}});
  TStringList ids, forms, distinct;
  engine->GetSelectedRecIdsAndForms(ids, forms);
  engine->GetSelectedRecIds(distinct);
  EXPECT_EQ(Joined(ids), "5|5|7");
  EXPECT_EQ(Joined(forms), "inv|inv|slip");
  EXPECT_EQ(Joined(distinct), "5|7");

  engine->iviewtable.clear();  // only "recordid" is a key then
  TStringList none;
  engine->GetSelectedRecIds(none);
  EXPECT_TRUE(none.Empty());
  Selected({{"RecordId"}, {"9"}, {"9"}});
  engine->GetSelectedRecIds(none);
  EXPECT_EQ(Joined(none), "9");
}

TEST_P(PdfTaskTest, EveryFailureOfThePdfTaskEndsAsAMessage) {
  LinkedTemplate("a");
  LinkedTemplate("b");
  Exec("INSERT INTO pdfprops (transid, name, caption, props, blobno) VALUES ('sorder', 'lay', 'lay', "
       "'<root name=\"lay\"/>', 1)");  // no bands: the renderer refuses it
  engine->transid = "sorder";
  Store();  // a form call: the record is the engine's
  struct Case {
    const char* recid;
    const char* params;
    const char* message;
  };
  const Case cases[] = {
      {"5", "<pdffilename>x</pdffilename>", "No PDF Template has been selected."},
      {"", "<pdfformlist>lay</pdfformlist>", "Recordid not defind to create PDF file"},
      {"5", "<pdfformlist>nosuch</pdfformlist><showpdf>t</showpdf>", "PDF Doc Not Found."},
      // A list of templates fails with its first failing template: no file is offered.
      {"5", "<pdfformlist>a,b</pdfformlist><showpdf>t</showpdf>",
       "Unable to read fast report template from the database."},
  };
  for (const Case& c : cases) {
    engine->RecId = c.recid;
    engine->msgnode = TDoCoreAction::kMessageOpening;
    std::string result = "unset";
    EXPECT_EQ(Run(Task("pdf", c.params), &result), "") << c.params;
    EXPECT_EQ(result, "");
    EXPECT_EQ(Messages(), std::string("{\"message\":[{\"msg\":\"") + c.message + "\"}]}") << c.params;
  }
  engine->msgnode = TDoCoreAction::kMessageOpening;
  Run(Task("pdf", "<pdfformlist>lay</pdfformlist><showpdf>t</showpdf>"));
  EXPECT_NE(Messages(), "");  // the renderer's own reason
  EXPECT_EQ(Commands(), "");
  EXPECT_TRUE(std::filesystem::is_directory(InStartPath("PDF")));
  EXPECT_FALSE(std::filesystem::exists(InStartPath("PDF/lay.pdf")));

  // A report call loads the record first: the form must be stored.
  engine->StoreData = nullptr;
  engine->msgnode = TDoCoreAction::kMessageOpening;
  Run(Task("pdf", "<pdfformlist>lay</pdfformlist>"));
  EXPECT_EQ(Messages(), "{\"message\":[{\"msg\":\"Form sorder is not in the definition store\"}]}");
  StoreSalesOrderForm();
  SalesOrder(5, "SO5");
  engine->msgnode = TDoCoreAction::kMessageOpening;
  Run(Task("pdf", "<pdfformlist>lay</pdfformlist>"));
  EXPECT_EQ(Messages(), "{\"message\":[{\"msg\":\"The PDF layout has no reportheader element\"}]}");
}

TEST_P(PdfTaskTest, APdfIsMadeInThePdfFolderSignedAndOffered) {
  PdfLayout("inv");
  engine->transid = "sorder";
  engine->RecId = "5";
  Store();
  Var("named", "");
  struct Case {
    const char* params;
    const char* file;     // in PDF
    const char* command;  // cmdval, "" for none
  };
  const Case cases[] = {
      {"<pdfformlist>inv</pdfformlist><showpdf>t</showpdf>", "inv.pdf", "PDF\\\\inv.pdf"},
      {"<pdfformlist>inv</pdfformlist><pdffilename>C:\\out\\Copy.PDF</pdffilename><showpdf>t</showpdf>",
       "Copy.PDF", "PDF\\\\Copy.PDF"},
      {"<pdfformlist>inv</pdfformlist><pdffilename>:named</pdffilename>", "inv.pdf", ""},
      {"<pdfformlist>inv</pdfformlist><pdffilename>../../up</pdffilename><showpdf>f</showpdf>", "up.pdf", ""},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(InStartPath("PDF"));
    engine->cmdnode = TDoCoreAction::kCommandOpening;
    std::string result;
    EXPECT_EQ(Run(Task("pdf", c.params), &result), "") << c.params;
    EXPECT_TRUE(IsPdf(InStartPath(std::string("PDF/") + c.file))) << c.params;
    const bool offered = *c.command != 0;
    EXPECT_EQ(result, offered ? InStartPath(std::string("PDF/") + c.file) : "") << c.params;
    EXPECT_EQ(Commands(), offered ? std::string("{\"command\":[{\"cmd\":\"openfile\",\"cmdval\":\"") +
                                        c.command + "\"}]}"
                                  : "")
        << c.params;
  }
  EXPECT_EQ(Messages(), "");
  engine->msgnode = TDoCoreAction::kMessageOpening;

  // The signature: a failure takes the offer back; no handler is a failure too.
  std::string signedFile;
  engine->OnUpdateDigiSign = [&](const std::string& t, const std::string& form, const std::string& file) {
    signedFile = t + ":" + form + ":" + file;
    return std::string(form == "inv" ? "" : "bad key");
  };
  engine->cmdnode = TDoCoreAction::kCommandOpening;
  Run(Task("pdf", "<pdfformlist>inv</pdfformlist><dsign>t</dsign><showpdf>t</showpdf>"));
  EXPECT_EQ(signedFile, "sorder:inv:" + InStartPath("PDF/inv.pdf"));
  EXPECT_NE(Commands(), "");
  PdfLayout("inv2");
  engine->cmdnode = TDoCoreAction::kCommandOpening;
  Run(Task("pdf", "<pdfformlist>inv2</pdfformlist><dsign>t</dsign><showpdf>t</showpdf>"));
  EXPECT_EQ(Commands(), "");
  engine->OnUpdateDigiSign = nullptr;
  Run(Task("pdf", "<pdfformlist>inv</pdfformlist><dsign>t</dsign><showpdf>t</showpdf>"));
  EXPECT_EQ(Messages(), "{\"message\":[{\"msg\":\"Error in Digital signature : bad key,Error in Digital "
                        "signature : no signature handler is set here\"}]}");
}

TEST_P(PdfTaskTest, SelectedRowsChooseTheRecord) {
  engine->transid = "sorder";
  engine->RecId = "1";
  Selected({{"recordid"}, {"8"}, {"9"}});
  Run(Task("pdf", "<pdfformlist>nosuch</pdfformlist>"));
  EXPECT_EQ(engine->RecId, "8");
  Selected({{"other"}, {"8"}});
  engine->msgnode = TDoCoreAction::kMessageOpening;
  Run(Task("pdf", "<pdfformlist>nosuch</pdfformlist>"));
  EXPECT_EQ(Messages(), "{\"message\":[{\"msg\":\"Recordid not defind to create PDF file\"}]}");
}

TEST_P(PdfTaskTest, AnAttachmentIsOfferedOnlyWhenItWasWritten) {
  Exec("INSERT INTO sorderattach (recordid, filename, template, blobno) VALUES ('5', 'note.txt', 'hello', 1)");
  Var("att", "note.txt");
  Var("gone", "other.txt");
  Var("up", "../note.txt");
  struct Case {
    const char* transid;
    const char* recid;
    const char* list;
    const char* failure;
  };
  const Case cases[] = {
      {"", "5", ":att", "Structure Name not found for view attachment task"},
      {"sorder", "", ":att", "Record Id not found for view attachment task"},
      {"sorder", "5", ":nosuch", "File Name not found for view attachment task"},
      {"sorder", "5", "gone", "The attachment other.txt of record 5 was not found"},
      {"sorder", "5", "up", "<provider>"},
      {"no such", "5", "att", "<provider>"},
  };
  for (const Case& c : cases) {
    engine->transid = c.transid;
    engine->RecId = c.recid;
    const std::string failure = Run(Task("view attachment", std::string("<attachmentformlist>") + c.list +
                                                                "</attachmentformlist>"));
    if (std::string(c.failure) == "<provider>") EXPECT_FALSE(failure.empty()) << c.list;
    else EXPECT_EQ(failure, c.failure) << c.list;
  }
  engine->cmdnode = TDoCoreAction::kCommandOpening;
  engine->transid = "sorder";
  engine->RecId = "5";
  std::string result;
  EXPECT_EQ(Run(Task("view attachment", "<attachmentformlist>att</attachmentformlist>"), &result), "");
  EXPECT_EQ(result, "note.txt");
  EXPECT_EQ(FileText(InStartPath("note.txt")), "hello");
  EXPECT_EQ(Commands(), "{\"command\":[{\"cmd\":\"openfile\",\"cmdval\":\"note.txt\"}]}");
}

QV_ON_EVERY_ENGINE(PdfTaskTest);

}  // namespace
}  // namespace qv::testing
