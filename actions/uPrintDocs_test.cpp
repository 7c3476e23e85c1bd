// The print runner's single prints: the props text, the printprops
// definition, ":" names, the Word and text paths up to their engines, the
// kept failure of PrintDocForm and the printer settings.
#include "actions/uPrintDocs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "actions/uPrintTestFixture.h"
#include "output/uTPrinterSettings.h"
#include "platform/word/WordDocument.h"
#include "transaction/uStoreData.h"

namespace qv::testing {
namespace {

// Each row reads one text into fresh props and checks a single member, so a row shows one rule of
// the parser.
TEST(PrintProps, OnlyPairsEndedByACommaAreRead) {
  struct Case {
    const char* text;
    // Turns the member under test into text, which lets flags and strings share one table.
    std::function<std::string(const TPrintProps&)> field;
    const char* want;
  };
  // Takes a pointer to a flag member and returns a reader that gives "on" or "off"; the text
  // helper below does the same for string members.
  auto flag = [](bool TPrintProps::*member) {
    return [member](const TPrintProps& p) { return std::string(p.*member ? "on" : "off"); };
  };
  auto text = [](std::string TPrintProps::*member) {
    return [member](const TPrintProps& p) { return p.*member; };
  };
  // Keys match in any case and may have a blank before "=", while a blank after it stays in the
  // value, so " true" is not true. Values come out in lower case, ";" in a table list becomes ",",
  // the last of two equal keys wins, and unknown keys or items without "=" are passed over.
  const Case cases[] = {
      {"autosize=true,autogrow=true", flag(&TPrintProps::AutoSize), "on"},
      {"autosize=true,autogrow=true", flag(&TPrintProps::AutoGrow), "off"},  // no closing comma
      {"AutoSize =TRUE,", flag(&TPrintProps::AutoSize), "on"},
      {"autosize= true,", flag(&TPrintProps::AutoSize), "off"},  // the value keeps its blank
      {"gridtables=t1;t2,", text(&TPrintProps::GridTables), "t1,t2"},
      {"printername=Front Desk,", text(&TPrintProps::PrinterName), "front desk"},
      {"customPaperheight=12.5,", text(&TPrintProps::CustomPaperHeight), "12.5"},
      {"linesperpage=60,linesperpage=66,", text(&TPrintProps::LinesPerPage), "66"},
      {"colour=red,pageheadtable=Head,", text(&TPrintProps::PageHeadTable), "head"},
      {"showprintdialog,defaultdecimals=2,", text(&TPrintProps::DefaultDecimals), "2"},
  };
  for (const Case& c : cases) {
    TPrintProps props;
    ReadPrintProps(c.text, props);
    EXPECT_EQ(c.field(props), c.want) << c.text;
  }
}

// Reading does not reset the props: the second text sets autogrow and leaves the 60 lines and
// autosize of the first.
TEST(PrintProps, LaterFormsKeepWhatTheyDoNotSetAndJobsReadTheirFiveKeys) {
  TPrintProps props;
  ReadPrintProps("linesperpage=60,autosize=true,", props);
  ReadPrintProps("autogrow=true,", props);
  EXPECT_EQ(props.LinesPerPage, "60");
  EXPECT_TRUE(props.AutoSize);
  EXPECT_TRUE(props.AutoGrow);

  TPrintProps job;
  // With the third argument true, as for jobs, the lines per page and the printer name stay empty
  // although the text sets them, while the grid tables and autosize are read.
  ReadPrintProps("linesperpage=60,printername=x,gridtables=a;b,autosize=true,", job, true);
  EXPECT_EQ(job.LinesPerPage, "");
  EXPECT_EQ(job.PrinterName, "");
  EXPECT_EQ(job.GridTables, "a,b");
  EXPECT_TRUE(job.AutoSize);
}

class PrintDocsTest : public PrintTest {
 protected:
  // A file that cannot be read gives "<missing>", so a comparison fails with a readable text.
  std::string Docs(const std::string& file) { return FileText(InStartPath("Docs/" + file)); }
};

// PrintDocForm does not throw but leaves its failure in PrintDocFormError, which callers must read
// after each print; PrintDocument throws the same text.
TEST_P(PrintDocsTest, AFailedPrintIsKeptForItsCaller) {
  TPrintDocs& r = Runner();
  EXPECT_NO_THROW(r.PrintDocForm(true, "", "nosuch", InStartPath("x.doc")));
  EXPECT_EQ(r.PrintDocFormError, "Print Document Not Found.");
  // The next print starts clean: another doctype prints nothing and reports nothing.
  for (const char* doctype : {"X", "m", "d", ""}) {
    // Each doctype gets a definition of its own, since a missing one would be reported as not
    // found. Lower-case "m" and "d" count as other doctypes: only "M" and "D" print.
    PrintForm(std::string("other") + doctype, doctype, "o.doc");
    r.PrintDocForm(true, "", std::string("other") + doctype, InStartPath("o.doc"));
    EXPECT_EQ(r.PrintDocFormError, "") << doctype;
  }
  // A direct caller hears of it.
  try {
    r.PrintDocument(1, "nosuch", InStartPath("x.doc"), true);
    // Reached only when PrintDocument returns without throwing.
    ADD_FAILURE() << "no failure";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Print Document Not Found.");
  }
}

// Follows a Word print up to the point where values are needed: the definition is read, the
// template is written out and the settings are handed over.
TEST_P(PrintDocsTest, TheWordPathWritesTheStoredTemplateAndHandsTheWriterItsSettings) {
  // Of the definition's file name only the last part, inv.doc, is used for the template's file.
  PrintForm("inv", "M", "c:\\templates\\inv.doc",
            "<datasource><s1>select 1</s1></datasource><props>pageheadtable=Head1,autosize=true,</props>");
  Template("inv", "template v2");
  std::filesystem::create_directories(InStartPath("Docs"));
  // Stands for another print's leftover of the same name, which must be neither read nor
  // overwritten.
  ASSERT_TRUE(WriteFileAtomically(InStartPath("Docs/inv.doc"), "old"));
  TPrintDocs& r = Runner();
  // The form is stored as "inv" and asked for as "Inv", so the lookup has to ignore case.
  r.PrintDocForm(true, "", "Inv", InStartPath("inv.doc"));
  // The stored template in a file of its own, named by its bytes: a file of
  // the same name that another print left is not read.
  EXPECT_EQ(Docs("inv.doc"), "old");
  // The folder's name depends on the template's bytes, so changing the text "template v2" means
  // changing this value too.
  EXPECT_EQ(Docs("efd37e6eaf6f2a34c2c34e8fe9626c7b/inv.doc"), "template v2");
  // The props value "Head1" arrives in the parser variable in lower case.
  EXPECT_EQ(engine->CoreParser->GetVarValue("pageheadtable"), "head1");
  EXPECT_TRUE(r.Props().AutoSize);
  // Without a record there is nothing to print: the print is reported as not made.
  EXPECT_EQ(r.PrintDocFormError, "There are no values to print: neither a record nor a report grid was given");
}

// Values come from two places: ~customer from the store, and ~region from the definition's query,
// whose :code takes the variable A1 and finds the row with North. Together they give "Acme of
// North".
TEST_P(PrintDocsTest, AWordPrintFillsTheStoredDocxTemplateIntoThePrintFile) {
  PrintForm("inv", "M", "inv.docx", "<datasource><s1>select region from printrows where code = :code</s1></datasource>");
  Exec("INSERT INTO printrows VALUES ('A1', 'North', 5, 'x')");
  DocxTemplate("inv", "~customer of ~region");
  Store().SubmitValue("customer", 1, "Acme", "", 0, 0, 0);
  Var("code", "A1");
  TPrintDocs& r = Runner();
  r.storedata = store.get();
  // With false the document is only written to the file; with true, as further down, it also needs
  // a print queue.
  r.PrintDocForm(false, "", "inv", InStartPath("inv-1.docx"));
  ASSERT_EQ(r.PrintDocFormError, "");
  auto d = word::Document::Open(InStartPath("inv-1.docx"), "inv-1.docx");
  EXPECT_EQ(word::ParagraphText(d->Start().paragraph), "Acme of North");
  // Printing without a print queue is refused, and nothing is left behind.
  r.PrintDocForm(true, "", "inv", InStartPath("inv-2.docx"));
  EXPECT_EQ(r.PrintDocFormError, "No printer is configured for Word prints (set QV_PRINT_QUEUE)");
  EXPECT_FALSE(std::filesystem::exists(InStartPath("inv-2.docx")));
}

// The runner gets no store here; the records come from RecidList, in list order, through the form
// named by Transid.
TEST_P(PrintDocsTest, ARemoteWordPrintPutsEveryRecordIntoOneDocument) {
  StoreSalesOrderForm();
  SalesOrder(101, "SO-1");
  SalesOrder(201, "SO-2");
  PrintForm("inv", "M", "inv.docx");
  DocxTemplate("inv", "Order ~docno: ~qty x ~item");
  TPrintDocs& r = Runner();
  r.FromRemoteDoAction = true;
  r.Transid = "sorder";
  for (const char* id : {"101", "201"}) r.RecidList.Add(id);
  r.PrintDocForm(false, "", "inv", InStartPath("all.docx"));
  ASSERT_EQ(r.PrintDocFormError, "");
  auto d = word::Document::Open(InStartPath("all.docx"), "all.docx");
  std::string texts;
  // A paragraph holding a break is written as "#" and any other as its text and "|", so the
  // expected text shows one break between the two orders and none after the last.
  for (pugi::xml_node n = d->Start().paragraph; n; n = word::NextParagraph(d->Body(), n))
    texts += n.select_node(".//w:br") ? std::string("#") : word::ParagraphText(n) + "|";
  EXPECT_EQ(texts, "Order SO-1: 2.000 x pen|#Order SO-2: 2.000 x pen|");  // qty keeps its form's 3 decimals
}

// The variable doprint can veto a print: "T" or an empty value lets it go on, here to the error
// about missing values, while any other text stops it and becomes the error in lower case.
TEST_P(PrintDocsTest, DoprintRefusesTheWordPrintWithItsText) {
  PrintForm("inv", "M", "inv.doc");
  Template("inv", "t");
  struct Case {
    const char* doprint;
    const char* error;
  };
  const Case cases[] = {{"Credit limit exceeded", "credit limit exceeded"},
                        {"T", "There are no values to print: neither a record nor a report grid was given"},
                        {"", "There are no values to print: neither a record nor a report grid was given"}};
  TPrintDocs& r = Runner();
  for (const Case& c : cases) {
    Var("doprint", c.doprint);
    r.PrintDocForm(true, "", "inv", InStartPath("inv.doc"));
    EXPECT_EQ(r.PrintDocFormError, c.error) << c.doprint;
  }
}

// The store and the variable hold different values under the same name, so the error tells which
// was used: "inv" is found but lacks a template, "nosuch" is not found at all.
TEST_P(PrintDocsTest, AColonNameIsAFieldOnAFormCallAndAVariableOnAReportCall) {
  PrintForm("inv", "M", "inv.doc");
  Store().SubmitValue("customer", 1, "inv", "", 0, 0, 0);
  Var("customer", "nosuch");
  TPrintDocs& r = Runner();
  r.storedata = store.get();
  r.PrintDocForm(true, "", ":customer", InStartPath("inv.doc"));
  EXPECT_EQ(r.PrintDocFormError, "The file inv.doc does not exist");  // found "inv", which has no template
  r.CallFromIview = true;
  r.PrintDocForm(true, "", ":customer", InStartPath("inv.doc"));
  EXPECT_EQ(r.PrintDocFormError, "Print Document Not Found.");  // looked for "nosuch"
}

// Tries a relative path, an absolute one and one that comes out of a field, so the check has to
// see the name after ":" is resolved.
TEST_P(PrintDocsTest, APrintFileStaysInTheServicesFolder) {
  PrintForm("inv", "M", "inv.doc");
  Store().SubmitValue("customer", 1, "../../etc/cron.d/x", "", 0, 0, 0);
  TPrintDocs& r = Runner();
  r.storedata = store.get();
  for (const std::string& file : {std::string("../outside.doc"), std::string("/tmp/outside.doc"),
                                  std::string(":customer")}) {
    r.PrintDocForm(true, "", "inv", file);
    // Only part of the text is compared, as the three cases name different files.
    EXPECT_NE(r.PrintDocFormError.find("lies outside the session's folder"), std::string::npos)
        << file << ": " << r.PrintDocFormError;
  }
  r.PrintDocForm(true, "", "inv", "inside.doc");  // a plain name is a file of the folder
  EXPECT_EQ(r.PrintDocFormError, "The file inv.doc does not exist");
}

// Removes one obstacle at a time on the same runner: first no record, then a record without a
// template, then both present.
TEST_P(PrintDocsTest, TheTextPathNeedsARecordAndItsTemplate) {
  PrintForm("slip", "D", "slip.txt", "<props>linesperpage=60,</props>");
  TPrintDocs& r = Runner();
  r.PrintDocForm(true, "", "slip", InStartPath("slip.out"));
  EXPECT_EQ(r.PrintDocFormError, "No record is loaded to print slip");
  r.storedata = &Store();
  r.PrintDocForm(true, "", "slip", InStartPath("slip.out"));
  EXPECT_NE(r.PrintDocFormError.find("Cannot open file"), std::string::npos) << r.PrintDocFormError;
  Template("slip", "Order {docno}\n");
  // Takes away any template file an earlier attempt left, so the next print has to write the
  // stored one.
  std::filesystem::remove(InStartPath("Docs/slip.txt"));
  r.PrintDocForm(true, "", "slip", InStartPath("slip.out"));
  EXPECT_EQ(r.PrintDocFormError, "");
  // The document is the file the caller named, as on the Word road.
  EXPECT_NE(FileText(InStartPath("slip.out")).find("Order "), std::string::npos);
  // The definition's own file name, slip.txt, must not appear as a second document in the start
  // folder.
  EXPECT_FALSE(std::filesystem::exists(InStartPath("slip.txt")));
}

// The rows follow the order of the checks: names, record id, Transid, the form's definition, and
// last the print form. Each row passes the checks before its own.
TEST_P(PrintDocsTest, PrintDocumentChecksItsNamesAndTheReportCallsRecord) {
  struct Case {
    double id;
    const char* form;
    const char* file;
    bool report;
    const char* transid;
    const char* error;
  };
  const Case cases[] = {
      {1, "", "x.doc", false, "", "Form/File Name not defined for printing the document"},
      {1, "inv", "", true, "sorder", "Form/File Name not defined for printing the document"},
      {0, "inv", "x.doc", true, "sorder", "Recordid not defind for printing the document"},
      {5, "inv", "x.doc", true, "", "Transaction is not attached."},
      {5, "inv", "x.doc", true, "nosuch", "Form nosuch is not in the definition store"},
      // The record loads; the print form is then looked up.
      {5, "inv", "x.doc", true, "sorder", "Print Document Not Found."},
  };
  StoreSalesOrderForm();
  SalesOrder(5, "SO5");
  for (const Case& c : cases) {
    // A new runner for each row, so that no form engine or flag carries over from the row before.
    TPrintDocs& r = Runner();
    r.CallFromIview = c.report;
    r.Transid = c.transid;
    try {
      r.PrintDocument(c.id, c.form, c.file, true);
      ADD_FAILURE() << "no failure for " << c.error;
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

// Three record ids lead to one failure text, that of the missing print queue.
TEST_P(PrintDocsTest, ARemoteWordPrintPreparesOneRunForItsRecords) {
  PrintForm("inv", "M", "inv.doc");
  Template("inv", "t");
  StoreSalesOrderForm();
  TPrintDocs& r = Runner();
  r.FromRemoteDoAction = true;
  r.Transid = "sorder";
  for (const char* id : {"1", "2", "3"}) r.RecidList.Add(id);
  r.PrintDocForm(true, "", "inv", InStartPath("inv.doc"));
  EXPECT_EQ(r.PrintDocFormError, "No printer is configured for Word prints (set QV_PRINT_QUEUE)");
}

// Doctype "X" prints nothing, yet its props are read and serve the printer settings afterwards.
TEST_P(PrintDocsTest, PrinterSettingsTakeTheLastFormsNumbers) {
  PrintForm("setup", "X", "s.doc",
            "<props>noofcopies=3,leftmargin=1.5,topmargin=x,custompaperwidth=21,papersize=A4,</props>");
  TPrintDocs& r = Runner();
  r.PrintDocForm(true, "", "setup", "");
  TPrinterSettings ps;
  // Turns the props texts into numbers: "3" gives 3 copies and "1.5" a left margin of 1.5, while
  // "x" gives 0 instead of a failure.
  r.LoadPrintSettings(ps);
  EXPECT_EQ(ps.NoOfCopies, 3);
  EXPECT_FLOAT_EQ(ps.Left, 1.5f);
  EXPECT_FLOAT_EQ(ps.Top, 0.0f);  // not a number
  EXPECT_DOUBLE_EQ(ps.CustomPaperWidth, 21);
  EXPECT_EQ(ps.Size, "a4");
  // The runner's own count goes before the props: 5 replaces the 3 of the definition.
  r.noofcopies = 5;
  r.LoadPrintSettings(ps);
  EXPECT_EQ(ps.NoOfCopies, 5);
}

// Creates the parameterised tests for the database engines; without it the TEST_P bodies above
// would have no instances to run.
QV_ON_EVERY_ENGINE(PrintDocsTest);

}  // namespace
}  // namespace qv::testing
