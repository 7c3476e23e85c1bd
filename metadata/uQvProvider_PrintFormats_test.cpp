/*
 * Checks what the provider answers about printing: the lists of print formats, where a format
 * comes from, how templates are stored and fetched, and which fonts and mail settings apply. Each
 * test fills the project tables with Exec, calls the provider and compares the XML, text or files
 * that come back. Steps within a test build on each other, as later expectations rely on rows,
 * flags and files left by earlier ones. Names are often given in another case than the stored one,
 * because the lookups are expected to ignore case.
 */
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uFileUtils.h"
#include "foundation/uMD5.h"
#include "metadata/uProviderFileTestFixture.h"
#include "metadata/uXmlText.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

// Adds two helpers to the provider fixture: one works out the folder name expected for a fetched
// template, the other flattens an XML list so that one string comparison covers names, texts,
// sources and order.
class PrintFormatTest : public ProviderFileTest {
 protected:
  static std::string Md5(const std::string& text) {
    std::shared_ptr<IMD5> digest = NewMD5Digest();
    digest->Update(text);
    // Lower case matters, since the digest is compared as part of a file path.
    return LowerCase(digest->AsString());
  }
  // "name=text(source)" of every element after the transid one.
  static std::string Listed(const TXmlDoc& doc) {
    std::string out;
    // The loop starts at the first child, so transid itself leads the text, as in
    // "transid=sales;inv=A invoice(pdf);". An element without a source attribute gets no
    // parentheses, as in "letter=Letter;".
    for (pugi::xml_node n : doc->document_element().children()) {
      out += std::string(n.name()) + "=" + n.text().get();
      if (pugi::xml_attribute source = n.attribute("source")) out += "(" + std::string(source.value()) + ")";
      out += ";";
    }
    return out;
  }
};

TEST_P(PrintFormatTest, PrintListsOfPdfLayoutsDocumentsAndReportTemplates) {
  Exec("insert into pdfprops (transid, name, caption) values ('sales', 'inv', 'A invoice')");
  // This row repeats inv under the same transid in another case; the lists below must show inv
  // once, with the caption "A invoice".
  Exec("insert into pdfprops (transid, name, caption) values ('SALES', 'inv', 'B invoice')");
  Exec("insert into pdfprops (transid, name, caption) values ('sales', 'note', 'C note')");
  Exec("insert into prints (name, caption, sname, blobno) values ('letter', 'Letter', 'tsales', 1)");
  Exec("insert into qvfastlink (transid, caption, output) values ('sales', 'Summary', null)");
  // An empty output is not treated like null: Summary, with null, is listed as a pdf, while Blank
  // appears in neither list below.
  Exec("insert into qvfastlink (transid, caption, output) values ('sales', 'Blank', '')");
  Exec("insert into qvfastlink (transid, caption, output) values ('sales', 'Memo', 'MSWord')");
  Exec("insert into qvfastlink (transid, caption, output) values ('sales', 'Sheet', 'xlsx')");

  EXPECT_EQ(Listed(provider->GetPDFs("Sales")),
            "transid=sales;inv=A invoice(pdf);note=C note(pdf);Summary.pdf=Summary.pdf(fastreport);");
  EXPECT_EQ(Listed(provider->GetPrintDocs("sales")),
            "transid=sales;letter=Letter(doc);Memo.doc=Memo.doc(fastreport);"
            "Sheet.xlsx=Sheet.xlsx(fastreport);");
  dbm->gf.IsService = false;  // report templates are listed for service calls only
  EXPECT_EQ(Listed(provider->GetPDFs("sales")), "transid=sales;inv=A invoice(pdf);note=C note(pdf);");
  EXPECT_TRUE(provider->CheckForPDF("SALES"));
  EXPECT_FALSE(provider->CheckForPDF("stock"));
  EXPECT_EQ(Listed(provider->GetPrintForms("TSALES")), "letter=Letter;");

  // The report name is matched to a caption without its .fr3 ending and without regard to case, so
  // memo.fr3 finds Memo, whose output MSWord gives .doc. A report with no row falls back to .pdf.
  EXPECT_EQ(provider->GetFastReportFileExt("Sales", "memo.fr3"), ".doc");
  EXPECT_EQ(provider->GetFastReportFileExt("sales", "Sheet"), ".xlsx");
  EXPECT_EQ(provider->GetFastReportFileExt("sales", "unlinked.fr3"), ".pdf");
  // This has to come last, because the calls above read the table. Without it the answer is an
  // empty string, not the .pdf fallback and not an exception.
  Exec("drop table qvfastlink");
  EXPECT_EQ(provider->GetFastReportFileExt("sales", "memo.fr3"), "");
}

TEST_P(PrintFormatTest, SourceFormatsAndFileNameParts) {
  Exec("insert into pdfprops (transid, name, caption) values ('sales', 'inv', 'Invoice')");
  Exec("insert into quvexreports values ('stock')");
  Exec("insert into quvexreports values ('a')");
  // With true as the last argument the name is compared with captions in pdfprops: "invoice" finds
  // the caption Invoice, although the row is named inv. With false, as below, the names are looked
  // up in quvexreports.
  EXPECT_EQ(provider->FindPrintSourceFormat("SALES", "invoice", true), "pdf");
  EXPECT_EQ(provider->FindPrintSourceFormat("sales", "other", true), "");
  // One match in a comma-separated list is enough: sales has no row, but STOCK.fr3 finds stock.
  EXPECT_EQ(provider->FindPrintSourceFormat("", "sales.fr3,STOCK.fr3", false), "direro");
  EXPECT_EQ(provider->FindPrintSourceFormat("", "sales.fr3", false), "");
  // The list cuts at the first point, so a.b.fr3 looks for a; a quote stays text.
  EXPECT_EQ(provider->FindPrintSourceFormat("", "a.b.fr3", false), "direro");
  EXPECT_EQ(provider->FindPrintSourceFormat("", "x') or ('1'='1.fr3", false), "");

  struct Case {
    const char* name;
    const char* expected;
  };
  // Only the last point of the file name itself ends the name, so a.b.fr3 gives a.b. The point in
  // dir.x belongs to a folder, so that path comes back whole.
  for (const Case& c : {Case{"a.b.fr3", "a.b"}, Case{"report", "report"},
                        Case{"c:\\dir.x\\file", "c:\\dir.x\\file"}, Case{"dir/r.fr3", "dir/r"}})
    EXPECT_EQ(TQvProvider::ExtractFilenameWithoutExtension(c.name), c.expected) << c.name;
}

TEST_P(PrintFormatTest, TemplatesAreSavedAndFetchedIntoTheDocsFolder) {
  const fs::path source = startPath / "import";
  fs::create_directories(source);
  ASSERT_TRUE(WriteFileAtomically((source / "x$Invoice.doc").string(), "template v1"));
  ASSERT_TRUE(WriteFileAtomically((source / "Invoice.doc").string(), "no dollar"));

  // In import mode the template is read from the full path in the filename attribute; with the
  // flag off, further down, only the file name counts and the file is looked for in docs.
  provider->bImportPrintDoc = true;
  auto plain = ParseXmlText("<root filename=\"" + (source / "Invoice.doc").string() + "\"/>");
  provider->SetPrintTemplate("other", "tsales", "word", *plain);
  EXPECT_EQ(Scalar("select count(*) from printprops"), "0");  // nothing without "$"

  auto imported = ParseXmlText("<root filename=\"" + (source / "x$Invoice.doc").string() + "\"/>");
  provider->SetPrintTemplate("Inv", "tsales", "word", *imported);
  // The call rewrites the attribute in the caller's document: x$Invoice.doc becomes Invoice, the
  // part after the dollar sign without its extension.
  EXPECT_STREQ(imported->document_element().attribute("filename").value(), "Invoice");
  EXPECT_EQ(Scalar("select printdoctype from prints where name = 'Inv'"), "WORD");
  EXPECT_EQ(Scalar("select template from prints where name = 'Inv'"), "template v1");

  // A normal save reads the template from Docs; a missing file keeps the old one.
  provider->bImportPrintDoc = false;
  auto edited = ParseXmlText("<root filename=\"c:\\templates\\gone.doc\"/>");
  EXPECT_ANY_THROW(provider->SetPrintTemplate("Inv", "tsales", "word", *edited));
  EXPECT_EQ(Scalar("select template from prints where name = 'Inv'"), "template v1");

  fs::create_directories(startPath / "docs");
  ASSERT_TRUE(WriteFileAtomically(PathOf("docs/inv2.doc"), "template v2"));
  auto fromDocs = ParseXmlText("<root filename=\"c:\\templates\\inv2.doc\"/>");
  provider->SetPrintTemplate("Inv2", "tsales", "html", *fromDocs);
  EXPECT_EQ(Scalar("select template from prints where name = 'Inv2'"), "template v2");

  // Reading the definition fetches its stored template into a folder of
  // Docs named by the template's bytes: a file of the same name in Docs is
  // not read, nor written.
  fs::remove(PathOf("docs/inv2.doc"));
  // On a case-sensitive file system this is a second folder beside docs; elsewhere it is the same
  // one and the call changes nothing.
  fs::create_directories(startPath / "Docs");
  // A decoy with the template's own file name: if the fetch used it or wrote over it, one of the
  // last two checks would fail.
  ASSERT_TRUE(WriteFileAtomically(PathOf("Docs/inv2.doc"), "local"));
  provider->GetStructure("printprops", "inv2", "", "");
  const std::string v2 = provider->PrintTemplateFile("Inv2", "inv2.doc");
  EXPECT_EQ(v2, PathOf("Docs/" + Md5("template v2") + "/inv2.doc"));
  EXPECT_EQ(ReadFile(v2), "template v2");
  EXPECT_EQ(ReadFile(PathOf("Docs/inv2.doc")), "local");
}

// Print formats whose templates share a file name each get their own bytes;
// a template stored anew is fetched anew, and one fetched again is marked
// as used, so that the per-call files' sweep leaves it.
TEST_P(PrintFormatTest, EachStoredTemplateIsFetchedIntoAFileOfItsOwn) {
  fs::create_directories(startPath / "docs");
  for (const auto& [name, text] : {std::pair{"tpa", "Text form A"}, std::pair{"tpb", "Text form B"}}) {
    // Both passes overwrite the same file, so each text has to be stored before the next pass.
    // Afterwards the file holds only form B, and form A can come only from the database.
    ASSERT_TRUE(WriteFileAtomically(PathOf("docs/sharedt.txt"), text));
    auto props = ParseXmlText("<root name=\"" + std::string(name) + "\" filename=\"sharedt.txt\"/>");
    provider->SetPrintTemplate(name, "tsales", "text", *props);
  }
  const std::string a = provider->PrintTemplateFile("tpa", "sharedt.txt");
  const std::string b = provider->PrintTemplateFile("TPB", "sharedt.txt");
  EXPECT_NE(a, b);
  EXPECT_EQ(ReadFile(a), "Text form A");
  EXPECT_EQ(ReadFile(b), "Text form B");
  // An unknown format and a file name with a folder part both answer an empty path instead of
  // throwing.
  EXPECT_EQ(provider->PrintTemplateFile("nosuch", "sharedt.txt"), "");
  EXPECT_EQ(provider->PrintTemplateFile("tpa", "../sharedt.txt"), "");

  // Stored anew (here, by another call): this call's provider and the next call's read the new one.
  Exec("update prints set template = 'Text form A, changed' where name = 'tpa'");
  TQvProvider next(dbm.get());
  const std::string changed = next.PrintTemplateFile("tpa", "sharedt.txt");
  EXPECT_EQ(ReadFile(changed), "Text form A, changed");
  // This provider has already fetched tpa, so the check shows that its own save is not hidden by
  // the earlier result.
  ASSERT_TRUE(WriteFileAtomically(PathOf("docs/sharedt.txt"), "Text form A, stored here"));
  auto props = ParseXmlText("<root name=\"tpa\" filename=\"sharedt.txt\"/>");
  provider->SetPrintTemplate("tpa", "tsales", "text", *props);
  EXPECT_EQ(ReadFile(provider->PrintTemplateFile("tpa", "sharedt.txt")), "Text form A, stored here");

  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
  // File and folder are both aged, since the fetch is expected to renew both times.
  fs::last_write_time(b, old);
  fs::last_write_time(FolderOfPath(b), old);
  TQvProvider later(dbm.get());
  // The stored bytes are unchanged, so the path is the same as before.
  EXPECT_EQ(later.PrintTemplateFile("tpb", "sharedt.txt"), b);
  // 48 hours back plus 47 is one hour ago, so the check passes only if the fetch has renewed the
  // time, with an hour to spare for coarse clocks.
  EXPECT_GT(fs::last_write_time(b), old + std::chrono::hours(47));
  EXPECT_GT(fs::last_write_time(FolderOfPath(b)), old + std::chrono::hours(47));
}

TEST_P(PrintFormatTest, CaptionsAndFontsOfALanguage) {
  Exec("insert into qvlanguage values ('isales', 'french', 'c1', 'Ventes', 'h', 'Arial', 10)");
  Exec("insert into qvlanguage values ('isales', 'german', 'c1', 'Verkauf', 'h', 'Arial', 10)");
  // The language is stored as french and the form as isales, so both are matched here in another
  // case. The single record below shows that the german row is left out.
  dbm->gf.Applanguage = "French";
  std::unique_ptr<TXDS> fonts = dbm->GetXDS();
  provider->GetFontCDS("ISALES", *fonts);
  ASSERT_EQ(fonts->RecordCount(), 1u);
  EXPECT_EQ(fonts->fieldbyname("compcaption").AsString(), "Ventes");
  EXPECT_EQ(fonts->fieldbyname("fontsize").AsString(), "10");
}

TEST_P(PrintFormatTest, MailSettingsComeFromTheApplicationPropertiesAndThePasswordIsNotTraced) {
  // Clears the app row first, so that the inserted one is the only source of the settings.
  Exec("delete from qvprops where name = 'app'");
  Exec("insert into qvprops (name, props, blobno) values ('app', '<app><props><mail><host>smtp.x</host>"
       "<port>587</port><userid>mailer@x</userid><password>S3cret!pw</password></mail></props></app>', 1)");
  Exec("insert into qvusers (username, email) values ('admin', 'admin@x')");
  // Tracing has to start before SetMailVars, or the counts below would have nothing to look at.
  KeepTrace();
  pugi::xml_document request;
  pugi::xml_node n = request.append_child("root");
  provider->SetMailVars(n);
  TGeneralFunctions& g = dbm->gf;
  EXPECT_EQ(g.MailHost, "smtp.x");
  EXPECT_EQ(g.MailPort, "587");
  EXPECT_EQ(g.MailUserId, "mailer@x");
  EXPECT_EQ(g.MailPassword, "S3cret!pw");
  EXPECT_EQ(g.MailFrom, "admin@x");
  EXPECT_EQ(TraceLinesStartingWith("S3cret!pw"), 0);
  // This one line proves that the trace was recording, so the zero above does not come from an
  // empty trace.
  EXPECT_EQ(TraceLinesStartingWith("xml : "), 1);

  // Credentials the caller set win; the sender of the request wins.
  g.MailUserId = "own@x";
  g.MailPassword = "ownpw";
  n.append_child("mailfrom").text().set("from@x");
  provider->SetMailVars(n);
  EXPECT_EQ(g.MailUserId, "own@x");
  EXPECT_EQ(g.MailPassword, "ownpw");
  EXPECT_EQ(g.MailFrom, "from@x");

  // A user without a mail address sends as the mail user.
  n.remove_child("mailfrom");
  // The call before left from@x here; clearing it makes the address checked below come from this
  // call.
  g.MailFrom.clear();
  // No address is stored for this name, so the sender falls back to MailUserId, which is still
  // own@x from above.
  g.username = "nomail";
  provider->SetMailVars(n);
  EXPECT_EQ(g.MailFrom, "own@x");
}

// Parameterised tests run only once instantiated, so without this line none of the tests above
// would run.
QV_ON_EVERY_ENGINE(PrintFormatTest);

}  // namespace
}  // namespace qv::testing
