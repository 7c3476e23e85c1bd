// Mail attachments against the SMTP test server, each message read back:
// the documents a form offers (listed by bound SQL on both engines) made
// through the print events, stored attachments from the table and from the
// attachment folder, plain files confined to the session folder, report
// grids, images, the work folder of each send, and failures that send
// nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/uHex.h"
#include "expression/uDunmereEval.h"
#include "mail/uXSMTPTestFixture.h"
#include "reports/uDunmereQuery.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

class MailAttachmentTest : public MailAttachTest {
 protected:
  void SetUp() override {
    MailAttachTest::SetUp();
    if (IsSkipped()) return;
    for (const char* row : {"'invoice', 'Invoice', 'tsorder', 'M'", "'dn', 'Delivery Note', 'tsorder', 'D'",
                            "'other', 'Other', 'tcust', 'M'"})
      Exec(std::string("INSERT INTO prints (name, caption, sname, printdoctype, blobno) VALUES (") + row + ", 1)");
    for (const char* row : {"'sorder', 'lay1', 'Lay One'", "'sorder', 'lay2', 'Lay Two'", "'cust', 'lay3', 'Lay Three'"})
      Exec(std::string("INSERT INTO pdfprops (transid, name, caption, props, blobno) VALUES (") + row + ", '', 1)");
    for (const char* row : {"'sorder', 'Summary', 'pdf'", "'sorder', 'Sheet', 'xls'"})
      Exec(std::string("INSERT INTO qvfastlink (transid, caption, output, efont) VALUES (") + row + ", 'F')");
    Stored("5", "Notes.txt", "stored notes");
    Stored("6", "Other.txt", "not this record's");
    FormKeepsAttachments(true);
    WriteFile(InStartPath("readme.txt"), "read me");
  }
  // A stored attachment row; without `key`, under the older key (record id,
  // "-", lower-case name).
  void Stored(const std::string& recordid, const std::string& name, const std::string& bytes,
              const std::string& key = "") {
    const std::string hex = HexText(bytes, true);
    Exec("INSERT INTO sorderattach (recordid, recid, filename, template, blobno) VALUES ('" + recordid + "', '" +
         (key.empty() ? recordid + "-" + LowerCase(name) : key) + "', '" + name + "', " +
         (GetParam() == "postgre" ? "decode('" + hex + "', 'hex')" : "X'" + hex + "'") + ", 1)");
  }
  void FormKeepsAttachments(bool keeps) {
    pugi::xml_document doc;
    doc.load_string(("<root><t cat=\"tstruct\"><a18>" + std::string(keeps ? "True" : "False") + "</a18></t></root>").c_str());
    provider->SetStructure("tstructs", "sorder", "Sales order", doc, false);
  }
};

TEST_P(MailAttachmentTest, AFormMailCarriesTheDocumentsItsListNames) {
  // The record's images: a folder the image event fills.
  const std::string images = InStartPath("imgs/sorder_5");
  struct Case {
    std::string list, attachments, calls;
  } cases[] = {
      // Patterns: print forms by name, every PDF layout, report templates by output.
      {"w__Invoice;p__*;f__*.pdf;a__notes.txt;readme.txt",
       "invoice=print:invoice\nlay one.pdf=pdf:lay one\nlay two.pdf=pdf:lay two\nsummary.pdf=pdf:summary\n"
       "notes.txt=stored notes\nreadme.txt=read me\n",
       "print R invoice;pdf 5 lay one;pdf 5 lay two;pdf 5 summary;"},
      // Without a pattern every document is listed and found by its caption, in any case.
      {"w__Delivery NOTE; a__Notes.txt ; p__lay two",
       "delivery note=print:delivery note\nNotes.txt=stored notes\nlay two.pdf=pdf:lay two\n",
       "print R delivery note;pdf 5 lay two;"},
      // Everything the form offers, and every image of the record.
      {"*.*",
       "a.png=A\nb.jpg=BB\ndelivery note=print:delivery note\ninvoice=print:invoice\nlay one.pdf=pdf:lay one\n"
       "lay two.pdf=pdf:lay two\nsheet.pdf=pdf:sheet\nsummary.pdf=pdf:summary\nnotes.txt=stored notes\n",
       "print R delivery note;print R invoice;pdf 5 lay one;pdf 5 lay two;pdf 5 sheet;pdf 5 summary;"},
  };
  for (const Case& c : cases) {
    WriteFile(images + "/a.png", "A");
    WriteFile(images + "/b.jpg", "BB");
    calls.clear();
    EXPECT_EQ(Send(Node(c.list), [&](TXSMTP& s) {
                s.OnGetImagesForAttachment = [&](const std::string& attached, const std::string& referred) {
                  EXPECT_EQ(attached + "|" + referred, "i__*.*|r__*.*");
                  return images;
                };
              }),
              "")
        << c.list;
    const Received mail = Only();
    EXPECT_EQ(mail.message.getContentType().rfind("multipart/mixed", 0), 0u);
    ASSERT_FALSE(mail.parts.empty());
    EXPECT_EQ(mail.parts[0].type, "text/plain; charset=UTF-8");
    EXPECT_EQ(mail.parts[0].text, "See");
    EXPECT_EQ(mail.Attachments(), c.attachments) << c.list;
    EXPECT_EQ(calls, c.calls) << c.list;
    // Nothing of the send stays: neither its work folder nor the collected images.
    EXPECT_EQ(LeftInTemp(), "") << c.list;
    EXPECT_EQ(fs::exists(images + "/a.png"), c.list != "*.*") << c.list;
    EXPECT_TRUE(fs::exists(InStartPath("readme.txt")));
    Smtp().Forget();
  }

  // Patterns reach the listing SQL bound: a quote in one changes no query and finds nothing.
  EXPECT_EQ(Send(Node("w__x' or 'b'>'a;a__x' or 'b'>'a;p__x' or 'b'>'a;p__none*")), "");
  EXPECT_EQ(Only().Attachments(), "");
  Smtp().Forget();

  // A form that keeps no attachments lists none: the item is then a file of that name.
  FormKeepsAttachments(false);
  EXPECT_EQ(Send(Node("w__invoice;a__notes.txt")), "raised: Cannot find file a__notes.txt");
  EXPECT_TRUE(Smtp().Messages().empty());
}

TEST_P(MailAttachmentTest, ReportTemplatePrintsTakeTheirNamesFromTheEventAndTheRecord) {
  std::string asked;
  auto templates = [&](TXSMTP& s) {
    s.OnPrintPDFaws = [&](double id, const std::string& name, const std::string& file) {
      asked += std::to_string(static_cast<int>(id)) + " " + FileNameOfPath(FolderOfPath(file)) + "/" +
               FileNameOfPath(file) + ";";
      // A template engine that names its output by the record.
      WriteFile(FolderOfPath(file) + "/5-" + name + ".pdf", "pdf:" + name);
      WriteFile(file + ".pdf", "plain:" + name);
      return std::string();
    };
  };
  Var("qvp_fastreportwithrecid", "True");
  EXPECT_EQ(Send(Node("f__summary.pdf"), templates), "");
  EXPECT_EQ(Only().Attachments(), "5-summary.pdf=pdf:summary\n");
  Smtp().Forget();
  // The desktop route names no file by the record.
  EXPECT_EQ(Send(Node("f__summary.pdf", "", "true"), templates), "The mail has been sent");
  EXPECT_EQ(Only().Attachments(), "summary.pdf=plain:summary\n");
  Smtp().Forget();
  EXPECT_EQ(asked, "5 PDF/summary;5 PDF/summary;");
  Var("qvp_fastreportwithrecid", "");

  // A report-template event of its own makes them in FastAttachments, with the link's extension.
  EXPECT_EQ(Send(Node("f__sheet"), [&](TXSMTP& s) {
              s.OnPrintPDF = [&](const std::string& name, const std::string& file) {
                asked = FileNameOfPath(FolderOfPath(file)) + "/" + FileNameOfPath(file);
                WriteFile(file + ".xls", "xls:" + name);
              };
            }),
            "");
  EXPECT_EQ(Only().Attachments(), "sheet.xls=xls:sheet\n");
  EXPECT_EQ(asked, "FastAttachments/sheet");
}

// Stored attachments are the rows of the form's attachment table, under the
// key the form service stores them with, also where the attachment path is
// set: files of that folder are none.
TEST_P(MailAttachmentTest, StoredAttachmentsComeFromTheAttachmentTableWhateverTheAttachmentPath) {
  const std::string folder = InStartPath("att");
  WriteFile(folder + "/sorder/5-b.txt", "bee");
  WriteFile(folder + "/sorder/5-notes.txt", "the folder's notes");
  Var("QvpAttachmentPath", folder);
  Stored("5", "Report.TXT", "report", "5$Report.TXT");
  EXPECT_EQ(Send(Node("a__report.txt;a__notes.txt")), "");
  EXPECT_EQ(Only().Attachments(), "report.txt=report\nnotes.txt=stored notes\n");
  Smtp().Forget();
  EXPECT_EQ(Send(Node("*.*")), "");
  const std::string listed = Only().Attachments();
  EXPECT_NE(listed.find("report.txt=report\n"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("b.txt"), std::string::npos) << listed;
  Smtp().Forget();
  EXPECT_EQ(Send(Node("a__b.txt")), "raised: Cannot find file a__b.txt");
  EXPECT_TRUE(Smtp().Messages().empty());
  EXPECT_TRUE(fs::exists(folder + "/sorder/5-b.txt"));
}

TEST_P(MailAttachmentTest, PlainFilesStayInsideTheSessionFolderAndAreNeverTheServersOwn) {
  const fs::path outside = startPath.parent_path() / (startPath.filename().string() + "-outside.txt");
  WriteFile(outside.string(), "secret");
  WriteFile(InStartPath("qvapps.xml"), "<connections/>");
  WriteFile(InStartPath("Docs/QVPROPS.XML"), "<root/>");
  WriteFile(InStartPath("redisconns.xml"), "<root/>");
  WriteFile(InStartPath("dbpwd.txt"), "pw");
  const std::string escape = "../" + outside.filename().string();
  for (const std::string& item :
       {escape, "Docs/../" + escape, "Docs\\..\\" + escape, outside.string(), std::string("/etc/hostname"),
        std::string("qvapps.xml"), std::string("Docs/QVPROPS.XML"), std::string("redisconns.xml"),
        std::string("dbpwd.txt"), std::string("nosuch.txt")}) {
    EXPECT_EQ(Send(Node(item)), "raised: Cannot find file " + item) << item;
    EXPECT_EQ(Send(Node(item, "", "true")), "raised: Cannot find file " + item) << item;
    EXPECT_TRUE(Smtp().Messages().empty()) << item;
  }
  // Inside the folder, by a relative or an absolute name.
  WriteFile(InStartPath("Docs/x.txt"), "x");
  EXPECT_EQ(Send(Node("Docs\\x.txt;" + InStartPath("readme.txt"))), "");
  EXPECT_EQ(Only().Attachments(), "x.txt=x\nreadme.txt=read me\n");
  Smtp().Forget();
  // edAttach wins over attach.
  EXPECT_EQ(Send(Node("nosuch.txt", "<edAttach>readme.txt</edAttach>")), "");
  EXPECT_EQ(Only().Attachments(), "readme.txt=read me\n");
}

TEST_P(MailAttachmentTest, AnAttachmentThatCannotBeMadeFailsTheMailAndSendsNothing) {
  struct Case {
    std::string list;
    std::function<void(TXSMTP&)> setup;
    std::string answer;
  } cases[] = {
      {"w__invoice;readme.txt",
       [](TXSMTP& s) {
         s.OnPrintDocForm = [&s](bool, const std::string&, const std::string&, const std::string&) {
           s.PrintDocFormError = "Print Document Not Found.";
         };
       },
       "raised: Print Document Not Found."},
      {"w__invoice", [](TXSMTP& s) { s.OnPrintDocForm = {}; },
       "raised: Print form attachments cannot be made here: invoice"},
      // An event that makes no file.
      {"readme.txt;w__invoice",
       [](TXSMTP& s) { s.OnPrintDocForm = [](bool, const std::string&, const std::string&, const std::string&) {}; },
       "raised: Cannot find file invoice"},
      {"p__lay one",
       [](TXSMTP& s) {
         s.OnPrintPDFaws = [](double, const std::string&, const std::string&) -> std::string {
           throw QvException("PDF Doc Not Found.");
         };
       },
       "raised: PDF Doc Not Found."},
      {"a__notes.txt", [](TXSMTP& s) { s.RecId = "7"; }, "raised: Cannot find file a__notes.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Send(Node(c.list), c.setup), c.answer) << c.list;
    EXPECT_TRUE(Smtp().Messages().empty()) << c.list;
    EXPECT_EQ(LeftInTemp(), "") << c.list;
  }
}

TEST_P(MailAttachmentTest, AReportMailGoesOutOnceWithItsGridAndRowDocuments) {
  TDunmereQuery run(provider.get());
  for (const char* align : {"Left", "Right"}) {
    run.Cols.push_back(std::make_unique<TColData>());
    run.AlignmentList.Add(align);
  }
  // The report's headings and caption go into its HTML.
  run.xml = std::make_unique<pugi::xml_document>();
  run.xml->load_string("<root><iview><b9>Q1 sales</b9><b11>West</b11></iview></root>");
  run.XMaster = run.xml->document_element().first_child();
  run.QueryCaption = "Sales by customer";
  TStringGrid grid;
  grid.Resize(4, 3);
  grid.FixedRows = 1;
  grid.ColWidths[3] = -1;  // the row markers are no column of the report
  const char* cells[3][4] = {{"", "recordid", "Customer", ""}, {"1", "5", "Ann & Co", "[v]"}, {"2", "6", "Bob", "[v]"}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) grid.Cells[c][r] = cells[r][c];
  std::string doclist;
  auto report = [&](bool withGrid, const std::string& idColumn) {
    return [&, withGrid, idColumn](TXSMTP& s) {
      s.StructType = "iview";
      s.StructName = "sales";
      s.AssTStruct = "sorder";
      s.CurRowno = 1;
      s.iview = &run;
      if (withGrid) s.sg = &grid;
      s.ColNames.Add(idColumn);
      s.ColNames.Add("customer");
      s.AlignList.Add("Left");
      s.AlignList.Add("Left");
      s.OnPrintDocForMail = [&](bool, int row, const std::vector<std::string>& list) {
        doclist = std::to_string(row);
        for (const std::string& item : list) doclist += "|" + FileNameOfPath(item);
        WriteFile(list.back(), "row print");
      };
    };
  };
  EXPECT_EQ(Send(Node("IVIEW AS HTML;iview as worddoc;w__invoice;a__notes.txt"), report(true, "recordid")), "") << trace;
  const Received mail = Only();
  ASSERT_EQ(mail.parts.size(), 5u) << mail.Attachments();
  std::string names;
  for (const auto& part : mail.parts) names += part.filename + ";";
  EXPECT_EQ(names, ";sales.htm;sales.doc;invoice;notes.txt;");
  EXPECT_EQ(mail.parts[1].text.substr(0, 2), "\xFF\xFE");  // the converter's UTF-16 document
  auto utf16 = [](const std::string& text) {
    std::string out;
    for (char c : text) out += std::string(1, c) + '\0';
    return out;
  };
  for (const char* text : {"Q1 sales", "West", "<title>Sales by customer</title>"})
    EXPECT_NE(mail.parts[1].text.find(utf16(text)), std::string::npos) << text;
  EXPECT_EQ(mail.parts[2].text.rfind("{\\rtf", 0), 0u);
  EXPECT_EQ(mail.parts[3].text, "row print");
  EXPECT_EQ(mail.parts[4].text, "stored notes");
  EXPECT_EQ(doclist, "1|sorder|5|invoice|invoice");
  EXPECT_EQ(LeftInTemp(), "");
  Smtp().Forget();

  // No grid, or no record id in it: the converter's message, or the record id's.
  struct Case {
    std::string list;
    bool grid;
    std::string column, answer;
  } cases[] = {
      {"IVIEW AS HTML", false, "recordid", "raised: Unable to create a html file"},
      {"IVIEW AS WORDDOC", false, "recordid", "raised: There is no report grid to write"},
      {"w__invoice", true, "code", "raised: Recordid column is not found"},
      {"w__invoice", false, "recordid", "raised: Recordid column is not found"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Send(Node(c.list), report(c.grid, c.column)), c.answer) << c.list;
    EXPECT_TRUE(Smtp().Messages().empty()) << c.list;
  }
}

TEST_P(MailAttachmentTest, TwoConcurrentMailsOfOneDocumentBothArriveWhole) {
  constexpr int kMails = 2;
  std::vector<std::unique_ptr<TDBManager>> managers;
  std::vector<std::unique_ptr<TQvProvider>> providers;
  std::vector<std::unique_ptr<TDunmereEVAL>> parsers;
  for (int i = 0; i < kMails; ++i) {
    managers.push_back(project->Manager(true, false));
    TGeneralFunctions& g = managers.back()->gf;
    g.IsService = true;
    g.StartPath = dbm->gf.StartPath;
    MailSettings(g);
    providers.push_back(std::make_unique<TQvProvider>(managers.back().get()));
    parsers.push_back(std::make_unique<TDunmereEVAL>(providers.back().get()));
  }
  std::vector<std::string> answers(kMails);
  std::vector<std::thread> threads;
  for (int i = 0; i < kMails; ++i)
    threads.emplace_back([&, i] {
      pugi::xml_document doc;
      doc.load_string(Node("w__invoice;p__lay one;a__notes.txt").c_str());
      doc.document_element().child("subject").text().set(("mail " + std::to_string(i)).c_str());
      TXSMTP sender;
      sender.Qvpro = providers[i].get();
      sender.Parser = parsers[i].get();
      sender.StructName = "sorder";
      sender.StructType = "tstruct";
      sender.RecId = "5";
      // Slow writers: a shared file would be overwritten or removed midway.
      auto slowly = [i](const std::string& file) {
        std::ofstream out(file, std::ios::binary);
        for (int part = 0; part < 5; ++part) {
          out << "mail " << i << " part " << part << ";" << std::flush;
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      };
      sender.OnPrintDocForm = [&](bool, const std::string&, const std::string&, const std::string& file) { slowly(file); };
      sender.OnPrintPDFaws = [&](double, const std::string&, const std::string& file) {
        slowly(file + ".pdf");
        return std::string();
      };
      try {
        answers[i] = sender.SendMail(doc.document_element());
      } catch (const std::exception& e) {
        answers[i] = e.what();
      }
    });
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kMails; ++i) EXPECT_EQ(answers[i], "") << i;
  const std::vector<std::string> messages = Smtp().Messages();
  ASSERT_EQ(messages.size(), static_cast<size_t>(kMails));
  for (const std::string& raw : messages) {
    const Received mail(raw);
    const std::string own = mail.message.getSubject();
    std::string whole;
    for (int part = 0; part < 5; ++part) whole += own + " part " + std::to_string(part) + ";";
    EXPECT_EQ(mail.Attachments(), "invoice=" + whole + "\nlay one.pdf=" + whole + "\nnotes.txt=stored notes\n");
  }
  EXPECT_EQ(LeftInTemp(), "");
}

QV_ON_EVERY_ENGINE(MailAttachmentTest);

// The print-document runner behind the email task: a PDF layout of the
// record made into the mail's own folder.
class MailTaskAttachmentTest : public MailAttachTest {};

TEST_P(MailTaskAttachmentTest, TheEmailTaskAttachesTheRecordsPdfThroughTheRunner) {
  PdfLayout("inv", "Invoice 5");
  StoreSalesOrderForm();
  SalesOrder(5, "SO5");
  engine->stype = "tstructs";
  engine->sName = "sorder";
  engine->transid = "sorder";
  engine->RecId = "5";
  Store();
  TGeneralFunctions& g = dbm->gf;
  g.AppXML = std::make_unique<pugi::xml_document>();
  g.AppXML->load_string(("<root><app><mail><host>127.0.0.1</host><port>" + Smtp().port +
                         "</port></mail></app></root>").c_str());
  g.GlobalProps = g.AppXML->document_element().first_child();
  EXPECT_EQ(Run(Task("email",
                     "<mailto>to@x.org</mailto><mailfrom>me@x.org</mailfrom><cc/><subject>Invoice</subject>"
                     "<attach>p__inv</attach><msoutlook>false</msoutlook>")),
            "");
  EXPECT_EQ(engine->errmsg, "");
  const Received mail = Only();
  const Received::Part* pdf = mail.Attachment("inv.pdf");
  ASSERT_NE(pdf, nullptr) << mail.Attachments().substr(0, 200);
  EXPECT_EQ(pdf->text.rfind("%PDF", 0), 0u);
  // Neither the services' PDF folder nor the mail's work folder keeps it.
  EXPECT_FALSE(fs::exists(InStartPath("PDF/inv.pdf")));
  EXPECT_EQ(LeftInTemp(), "");
}

QV_ON_ONE_ENGINE(MailTaskAttachmentTest);

}  // namespace
}  // namespace qv::testing
