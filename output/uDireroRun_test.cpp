// The report-template print run on both engines: a stored template printed
// for a record of the sales-order form to PDF (read back with pdftotext),
// runs over several records with template switches, the naming of the
// output, the web preview's pages, kept outputs, and the run's failures.
#include "output/uDireroRun.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "actions/uPrintTestFixture.h"
#include "foundation/uCompress.h"
#include "testsupport/TestData.h"
#include "transaction/uDbCall.h"
#include "transaction/uStoreData.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using SqlType = qv::sql::ParamType;

// Holds one print call and its engine at a time over the database of PrintTest. Tests store
// templates with StoreTemplate, then get an engine from Direro, or from ForRecord when a record
// must be loaded first.
class DireroRunTest : public PrintTest {
 protected:
  void SetUp() override {
    PrintTest::SetUp();
    // A skip in the base set-up returns only from there, so it is checked again before the
    // statements that need the database.
    if (IsSkipped()) return;
    StoreSalesOrderForm();
    SalesOrder(5, "SO5");
    SalesOrder(7, "SO7");
    // Gives record 7 an item of its own, so a print over several records can be told from one that
    // repeats record 5.
    Exec("UPDATE SORDERITEMS SET ITEM = 'ink' WHERE SORDERHDRID = 7");
    out = InStartPath("out") + "/";
  }
  // The engine borrows its store data from the call, and both borrow from the base fixture, so
  // they go in the order engine, call, base.
  void TearDown() override {
    direro.reset();
    call.reset();
    PrintTest::TearDown();
  }
  // Stores the fixture's template compressed under `caption` and links it to a form with its
  // output format. Several captions may share one fixture, which lets a test vary only the name or
  // the format.
  void StoreTemplate(const std::string& caption, const std::string& fixture, const std::string& form,
                     const std::string& output) {
    std::ifstream in(TestDataDir() + "/output/templates/" + fixture + ".fr3", std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    project->Raw().Execute("INSERT INTO zoririzavade (caption, design, blobno) VALUES (:c, :d, 1)",
                           {{"c", SqlType::Text, caption}, {"d", SqlType::Blob, TCompress::CompressStream(text)}});
    project->Raw().Execute("INSERT INTO qvfastlink (transid, caption, output, efont) VALUES (:t, :c, :o, 'F')",
                           {{"t", SqlType::Text, form}, {"c", SqlType::Text, caption}, {"o", SqlType::Text, output}});
  }
  // A runner over the print runner's record loader.
  TDireroRun& Direro(const std::string& report, const std::string& outfile) {
    // Replaces the call of an earlier engine, whose borrowed pointers end here; a reference from a
    // previous Direro or ForRecord is no longer usable once this method has run.
    call = std::make_unique<TDbCall>();
    call->qvprovider = provider.get();
    call->Dbm = dbm.get();
    call->SetTransid("sorder");
    direro = std::make_unique<TDireroRun>(provider.get());
    direro->storedata = call->StoreData.get();
    // Points storedata at the call's store data again after each load, so the engine reads the
    // record just loaded even if the load put another object there.
    direro->SetRecid = [this](double id) {
      call->Clear();
      call->LoadData(id);
      direro->storedata = call->StoreData.get();
    };
    direro->parser = engine->CoreParser;
    direro->Structname = "sorder";
    direro->Reportname = report;
    direro->fastpath = out;
    direro->outfile = outfile;
    return *direro;
  }
  // Loads the record before the run, as the engine gets no Reclist here and so has no ids to load
  // by itself.
  TDireroRun& ForRecord(double id, const std::string& report, const std::string& outfile) {
    TDireroRun& d = Direro(report, outfile);
    d.SetRecid(id);
    return d;
  }
  // Returns the marker "<no pdf>" when pdftotext fails, so that a missing or unreadable file shows
  // up in the message of the text check that follows.
  static std::string PdfText(const std::string& file) {
    const std::string txt = file + ".txt";
    if (std::system(("pdftotext -layout '" + file + "' '" + txt + "'").c_str()) != 0) return "<no pdf>";
    return FileText(txt);
  }
  // An empty result means nothing was raised, which makes a comparison with an expected message
  // fail as it should.
  std::string Failure(const std::function<void()>& f) {
    try {
      f();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  std::string out;
  std::unique_ptr<TDbCall> call;
  std::unique_ptr<TDireroRun> direro;
};

// The template is stored as "Order" without an output format and asked for as "order": the test
// expects the name to match in any case and PDF to be the default.
TEST_P(DireroRunTest, PrintsARecordThroughItsTemplateToPdf) {
  StoreTemplate("Order", "order", "sorder", "");
  TDireroRun& d = ForRecord(5, "order", "");
  d.PrintQvreport();
  EXPECT_EQ(d.outfile, "order.pdf");
  const std::string text = PdfText(out + "order.pdf");
  EXPECT_NE(text.find("SO5"), std::string::npos) << text;  // memo named after a field
  EXPECT_NE(text.find("Item pen qty 2"), std::string::npos) << text;
  EXPECT_NE(text.find("Thank you"), std::string::npos) << text;
}

TEST_P(DireroRunTest, NamesTheOutput) {
  StoreTemplate("order", "order", "sorder", "pdf");
  StoreTemplate("other", "order", "sorder", "xls");
  struct Case {
    const char* report;
    const char* outfile;
    bool withRecid;
    const char* expected;
  } cases[] = {
      {"order", "inv.pdf", false, "inv.pdf"},
      {"order", "dir/inv.txt", false, "inv.pdf"},  // in the service's pdf folder
      {"order", "", true, "5-order.pdf"},
      {"order", "inv", true, "5-inv.pdf"},
      {"other", "inv.xls", false, "inv.xls"},  // a format without export: nothing written
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outfile);
    TDireroRun& d = ForRecord(5, c.report, c.outfile);
    // Set for each case, also to "f", because the parser is shared and a "True" from the case
    // before would otherwise still be in force.
    engine->CoreParser->RegisterVar("qvp_fastreportwithrecid", 'c', c.withRecid ? "True" : "f");
    d.PrintQvreport();
    EXPECT_EQ(d.outfile, c.expected);
    // Uses the folder as it stands after the run, since the engine may have moved fastpath to a
    // subfolder.
    EXPECT_EQ(fs::exists(d.fastpath + c.expected), std::string(c.report) == "order");
  }
}

// Expects one file for all the ids, each with the form at the same position in the second list,
// and then checks the three ways in which such a pair of lists is refused.
TEST_P(DireroRunTest, RunsOverSeveralRecordsIntoOneFile) {
  StoreTemplate("a", "order", "sorder", "pdf");
  StoreTemplate("b", "order", "sorder", "pdf");
  StoreTemplate("c", "order", "sorder", "html");
  TStringList ids, forms;
  for (const char* id : {"5", "5", "7"}) ids.Add(id);
  for (const char* f : {"a", "b", "a"}) forms.Add(f);
  TDireroRun& d = Direro("", "all");
  d.Reclist = &ids;
  d.F_PrintFormList = &forms;
  d.PrintQvreport();
  EXPECT_EQ(d.outfile, "all.pdf");
  // The run is expected to add both the extension to "all" and the "pdf/" folder to fastpath.
  EXPECT_EQ(d.fastpath, out + "pdf/");
  const std::string text = PdfText(d.fastpath + "all.pdf");
  EXPECT_NE(text.find("Item pen"), std::string::npos);
  EXPECT_NE(text.find("Item ink"), std::string::npos);
  EXPECT_EQ(d.prepared.pages.size(), 3u);

  // Form "c" is linked to html while "a" and "b" are linked to pdf, so the list now mixes formats.
  forms[2] = "c";
  // Direro replaces the engine that d refers to, so the checks from here on go through direro.
  EXPECT_EQ(Failure([&] { Direro("", "x").Reclist = &ids; direro->F_PrintFormList = &forms; direro->PrintQvreport(); }),
            " The Selected Print Documents should have similar output format. ");
  // No report "x" is stored, yet the expected message is about the blank id: ids are to be checked
  // before the template is read.
  ids[1] = " ";
  EXPECT_EQ(Failure([&] { Direro("", "x").Reclist = &ids; direro->PrintQvreport(); }),
            "Recordid not defined to create the print document.");
  // The id is mended so that the run gets as far as the empty form name. The html form is still in
  // the list, so the missing name is expected to win over the mixed formats.
  ids[1] = "5";
  forms[1] = "";
  EXPECT_EQ(Failure([&] { Direro("", "x").Reclist = &ids; direro->F_PrintFormList = &forms; direro->PrintQvreport(); }),
            "Print form not defined to create the print document.");
}

TEST_P(DireroRunTest, PreviewKeepAndFailures) {
  StoreTemplate("order", "order", "sorder", "pdf");
  dbm->gf.FrPrintPath = InStartPath("fr") + "/";
  dbm->gf.ClientIP = "10.0.0.9";
  TDireroRun& d = ForRecord(5, "order", "inv.pdf");
  d.exportfp3 = true;
  d.SavefrToDB = true;
  d.PrintQvreport();
  // The preview's name joins ClientIP, "admin", the record id and the stem of the requested file,
  // and it goes to FrPrintPath instead of the output folder.
  EXPECT_EQ(d.outfile, "10.0.0.9-admin_5_inv.fp3");
  EXPECT_NE(FileText(InStartPath("fr/10.0.0.9-admin_5_inv.fp3")).find("Item pen qty 2"), std::string::npos);
  EXPECT_FALSE(provider->TableFound("qvfastdocs"));  // the preview keeps nothing

  // The same run without exportfp3 is expected to keep its output: one row, which also shows that
  // the preview before it added none.
  TDireroRun& k = ForRecord(5, "order", "inv.pdf");
  k.SavefrToDB = true;
  k.PrintQvreport();
  auto r = project->Raw().Query("SELECT transid, recordid, frfilename FROM qvfastdocs");
  ASSERT_EQ(r->RecordCount(), 1u);
  EXPECT_EQ(r->Text(0) + "/" + r->Text(1) + "/" + r->Text(2), "sorder/5/inv.pdf");

  EXPECT_EQ(Failure([&] { ForRecord(5, "missing", "x").PrintQvreport(); }),
            "Unable to read fast report template from the database.");
  StoreTemplate("word", "order", "sorder", "msword");
  EXPECT_EQ(Failure([&] { ForRecord(5, "word", "x").PrintQvreport(); }),
            "Exporting report templates as msword is not available yet");
  TDireroRun& p = ForRecord(5, "order", "x");
  p.DoFastPrint = true;
  p.SavefrToDB = true;
  EXPECT_EQ(Failure([&] { p.PrintQvreport(); }), "Printing report templates directly is not available yet");
  // A template that does not read as one fails with its errors.
  project->Raw().Execute("INSERT INTO zoririzavade (caption, design, blobno) VALUES ('junk', :d, 1)",
                         {{"d", SqlType::Blob, std::string("<notareport/>")}});
  // This design is stored without compression, and the expected message comes from reading the
  // template, not from unpacking it.
  EXPECT_EQ(Failure([&] { ForRecord(5, "junk", "x").PrintQvreport(); }),
            "The template's root component is not a TfrxReport.");
}

QV_ON_EVERY_ENGINE(DireroRunTest);

}  // namespace
}  // namespace qv::testing
