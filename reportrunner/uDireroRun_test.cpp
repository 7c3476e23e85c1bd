// The report-template print run on both engines: a stored template printed
// for a record of the sales-order form to PDF (read back with pdftotext),
// runs over several records with template switches, the naming of the
// output, the web preview's pages, kept outputs, and the run's failures.
#include "reportrunner/uDireroRun.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

#include "reportrunner/uDireroRunTestFixture.h"
#include "foundation/uCompress.h"
#include "platform/print/CupsTestServer.h"
#include "platform/print/PrintSettings.h"
#include "testsupport/TestData.h"
#include "testsupport/TestEnv.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using SqlType = qv::sql::ParamType;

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
    engine->CoreParser->RegisterVar("qvp_fastreportwithrecid", 'c', c.withRecid ? "True" : "f");
    d.PrintQvreport();
    EXPECT_EQ(d.outfile, c.expected);
    EXPECT_EQ(fs::exists(d.fastpath + c.expected), std::string(c.report) == "order");
  }
}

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
  EXPECT_EQ(d.fastpath, out + "PDF/");
  const std::string text = PdfText(d.fastpath + "all.pdf");
  EXPECT_NE(text.find("Item pen"), std::string::npos);
  EXPECT_NE(text.find("Item ink"), std::string::npos);
  EXPECT_EQ(d.prepared.pages.size(), 3u);

  forms[2] = "c";
  EXPECT_EQ(Failure([&] { Direro("", "x").Reclist = &ids; direro->F_PrintFormList = &forms; direro->PrintQvreport(); }),
            " The Selected Print Documents should have similar output format. ");
  ids[1] = " ";
  EXPECT_EQ(Failure([&] { Direro("", "x").Reclist = &ids; direro->PrintQvreport(); }),
            "Recordid not defined to create the print document.");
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
  EXPECT_EQ(d.outfile, "10.0.0.9-admin_5_inv.fp3");
  EXPECT_NE(FileText(InStartPath("fr/10.0.0.9-admin_5_inv.fp3")).find("Item pen qty 2"), std::string::npos);
  EXPECT_EQ(project->Rows("SELECT count(*) FROM qvfastdocs"), "0");  // the preview keeps nothing

  TDireroRun& k = ForRecord(5, "order", "inv.pdf");
  k.SavefrToDB = true;
  k.PrintQvreport();
  auto r = project->Raw().Query("SELECT transid, recordid, frfilename FROM qvfastdocs");
  ASSERT_EQ(r->RecordCount(), 1u);
  EXPECT_EQ(r->Text(0) + "/" + r->Text(1) + "/" + r->Text(2), "sorder/5/inv.pdf");

  EXPECT_EQ(Failure([&] { ForRecord(5, "missing", "x").PrintQvreport(); }),
            "Unable to read fast report template from the database.");
  // A template that does not read as one fails with its errors.
  project->Raw().Execute("INSERT INTO zoririzavade (caption, design, blobno) VALUES ('junk', :d, 1)",
                         {{"d", SqlType::Blob, std::string("<notareport/>")}});
  EXPECT_EQ(Failure([&] { ForRecord(5, "junk", "x").PrintQvreport(); }),
            "The template's root component is not a TfrxReport.");
}

// Each output format named and written, read back through its own reader.
TEST_P(DireroRunTest, ExportsEachFormat) {
  struct Case {
    const char* output;
    const char* outfile;
    const char* expected;
    const char* reader;  // how the text is read back ("" for the file as text)
  } cases[] = {
      {"msword", "inv.pdf", "inv.doc", ""},
      {"docx", "inv.pdf", "inv.pdf.docx", "unzip -p '%s' word/document.xml"},
      {"docx", "inv.docx", "inv.docx", "unzip -p '%s' word/document.xml"},
      {"html", "", "order.html", ""},
      {"xlsx", "inv", "inv.xlsx", "unzip -p '%s' xl/sharedStrings.xml"},
      {"dos", "inv.pdf", "inv.txt", ""},  // no direct print: the text lands in the output folder
      {"", "inv", "inv.pdf", "pdftotext '%s' -"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.output) + " " + c.outfile);
    const std::string caption = "order" + std::string(n++ ? std::to_string(n) : "");
    StoreTemplate(caption, "order", "sorder", c.output);
    TDireroRun& d = ForRecord(5, caption, c.outfile);
    d.PrintQvreport();
    const std::string expected = std::string(c.expected) == "order.html" ? caption + ".html" : c.expected;
    EXPECT_EQ(d.outfile, expected);
    const std::string file = d.fastpath + d.outfile;
    std::string text;
    if (*c.reader) {
      char command[512];
      std::snprintf(command, sizeof command, c.reader, file.c_str());
      text = CommandOutput(command);
    } else {
      text = FileText(file);
    }
    EXPECT_NE(text.find("Item pen qty 2"), std::string::npos) << text;
    EXPECT_NE(text.find("SO5"), std::string::npos) << text;
    fs::remove(file);
  }
}

TEST_P(DireroRunTest, SplitsSheetsAndProtectsPdf) {
  StoreTemplate("sheet", "order", "sorder", "xlsx");
  StoreTemplate("order", "order", "sorder", "pdf");
  TStringList ids;
  for (const char* id : {"5", "7"}) ids.Add(id);
  for (const char* split : {"f", "T"}) {
    engine->CoreParser->RegisterVar("qvp_XLsplittosheet", 'c', split);
    TDireroRun& d = Direro("sheet", std::string("book") + split);
    d.Reclist = &ids;
    d.PrintQvreport();
    const std::string listing = CommandOutput("unzip -l '" + d.fastpath + d.outfile + "'");
    EXPECT_NE(listing.find("sheet1.xml"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("sheet2.xml") != std::string::npos, std::string(split) == "T") << listing;
    const std::string strings = CommandOutput("unzip -p '" + d.fastpath + d.outfile + "' xl/sharedStrings.xml");
    EXPECT_NE(strings.find("Item ink"), std::string::npos) << strings;
  }

  // A password on the record protects the PDF; it reaches no trace.
  std::string traces;
  const auto keptMsg = dbm->gf.DoDebug.Msg;
  dbm->gf.DoDebug.SetActive(true);
  dbm->gf.DoDebug.Msg = [&](const std::string& line) { traces += line + "\n"; };
  TDireroRun& d = ForRecord(5, "order", "locked.pdf");
  d.storedata->SetFieldValue("pdf_password", "c", "sorderhdr", " s3cret ", "", 1, 0, 0, 0, 5, false);
  engine->CoreParser->RegisterVar("Qvp_VirtualPDFPrinter", 'c', "NoSuchPrinter");  // falls back to the export
  d.PrintQvreport();
  dbm->gf.DoDebug.SetActive(false);
  dbm->gf.DoDebug.Msg = keptMsg;
  const std::string file = d.fastpath + d.outfile;
  EXPECT_EQ(std::system(("pdfinfo '" + file + "' >/dev/null 2>&1").c_str()) == 0, false);
  EXPECT_NE(CommandOutput("pdftotext -upw s3cret '" + file + "' -").find("Item pen qty 2"), std::string::npos);
  EXPECT_EQ(traces.find("s3cret"), std::string::npos) << traces;
  EXPECT_NE(traces.find("Error in PrintReportToPDFPrinter PrintReportToPDFPrinter/ PDF printer NoSuchPrinter not found."),
            std::string::npos)
      << traces;
}

// Direct printing through a throw-away CUPS queue: the PDF of the pages, a
// "dos" template's text through the batch of the services' folder, the
// messages of PrinterDetails.txt.
TEST_P(DireroRunTest, PrintsDirectly) {
  if (!qv::print::testing::CupsInstalled()) {
    if (qv::testing::UnderCi()) FAIL() << "cups is not installed";
    GTEST_SKIP() << "cups is not installed (scripts/install installs it)";
  }
  qv::print::testing::CupsTestServer cups;
  setenv("CUPS_SERVER", cups.Server().c_str(), 1);
  qv::print::SetPrintQueue(cups.Queue());
  StoreTemplate("order", "order", "sorder", "pdf");
  StoreTemplate("text", "order", "sorder", "dos");
  const fs::path services = dbm->gf.StartPath;

  TDireroRun& p = ForRecord(5, "order", "x.pdf");
  p.DoFastPrint = true;
  p.PrintQvreport();
  EXPECT_EQ(cups.NextJob().substr(0, 5), "%PDF-") << cups.ErrorLog();
  EXPECT_FALSE(fs::exists(p.fastpath + "x.pdf"));
  // Keeping the output of a direct print: there is no file to keep.
  p.SavefrToDB = true;
  EXPECT_EQ(Failure([&] { p.PrintQvreport(); }), "Fastreport (x.pdf) file does not exist.");
  cups.NextJob();

  TDireroRun& t = ForRecord(5, "text", "x");
  t.DoFastPrint = true;
  t.PrintQvreport();
  EXPECT_EQ(t.outfile, "");
  const std::string job = cups.NextJob();
  EXPECT_NE(job.find("Item pen qty 2"), std::string::npos) << job << cups.ErrorLog();
  const std::string handle = FileText((services / "Handle.bat").string());
  EXPECT_TRUE(std::regex_match(handle, std::regex("cd %1\r\ntype DPfile[0-9]+\\.txt >prn\r\n"))) << handle;
  for (const auto& e : fs::directory_iterator(services))  // the text file goes once printed
    EXPECT_EQ(e.path().filename().string().rfind("DPfile", 0), std::string::npos) << e.path();

  // Every other print file number taken: the print takes the free one and
  // leaves the others' files alone.
  for (int n = 0; n < 99; ++n)
    if (n != 42) std::ofstream(services / ("DPfile" + std::to_string(n) + ".txt"), std::ios::binary) << "old";
  t.PrintQvreport();
  EXPECT_NE(cups.NextJob().find("Item pen qty 2"), std::string::npos) << cups.ErrorLog();
  EXPECT_EQ(FileText((services / "Handle.bat").string()), "cd %1\r\ntype DPfile42.txt >prn\r\n");
  for (int n = 0; n < 99; ++n) {
    const fs::path f = services / ("DPfile" + std::to_string(n) + ".txt");
    if (n != 42) {
      EXPECT_EQ(FileText(f.string()), "old") << n;
    }
    fs::remove(f);
  }

  struct Case {
    const char* details;
    const char* message;
  } cases[] = {
      {"onlyhost\r\n", "Printer information not found in the file ''PrinterDetails.txt'"},
      {" \r\nshare\r\n",
       "Please provide the computer name or the IP address where the printer is located in the file "
       "'PrinterDetails.txt'"},
      {"host\r\n \r\n", "Please provide the share name of the printer in the file ''PrinterDetails.txt'"},
  };
  for (const Case& c : cases) {
    std::ofstream(services / "PrinterDetails.txt", std::ios::binary) << c.details;
    EXPECT_EQ(Failure([&] { t.PrintQvreport(); }), c.message);
  }
  EXPECT_EQ(cups.NextJob(1000), "");
  // The share the file names is the server and queue of the print.
  std::ofstream(services / "PrinterDetails.txt", std::ios::binary) << cups.Server() << "\r\n" << cups.Queue() << "\r\n";
  t.PrintQvreport();
  EXPECT_NE(cups.NextJob().find("Item pen qty 2"), std::string::npos) << cups.ErrorLog();
  const std::string network = FileText((services / "HandleNetworkPrint.bat").string());
  EXPECT_EQ(network.rfind("print /d:\\\\" + cups.Server() + "\\" + cups.Queue() + " ", 0), 0u) << network;
  fs::remove(services / "PrinterDetails.txt");
  unsetenv("CUPS_SERVER");
  qv::print::SetPrintQueue("");
}

// The picture folder of the image server must be reachable when the link
// row asks for it and map credentials are set.
TEST_P(DireroRunTest, ChecksThePictureFolderOfTheImageServer) {
  StoreTemplate("order", "order", "sorder", "pdf");
  ForRecord(5, "order", "").HasServerImage();  // adds the column
  Exec("UPDATE qvfastlink SET hasserverimage = 't'");
  const std::string server = InStartPath("server");
  engine->CoreParser->RegisterVar("QvpImageServer", 'c', " " + server + " ");
  engine->CoreParser->RegisterVar("QvpImagePath", 'c', "pics");
  EXPECT_EQ(ForRecord(5, "order", "a.pdf").GetImageServer(), server + "/");
  EXPECT_NO_THROW(ForRecord(5, "order", "a.pdf").PrintQvreport());  // no map credentials: nothing to check
  dbm->gf.sMapUserName = "mapper";
  dbm->gf.sMapPassword = "secret";
  EXPECT_EQ(Failure([&] { ForRecord(5, "order", "b.pdf").PrintQvreport(); }),
            "You do not have the access for the path which is used in the report.");
  fs::create_directories(server + "/pics");
  TDireroRun& d = ForRecord(5, "order", "c.pdf");
  d.PrintQvreport();
  EXPECT_TRUE(fs::exists(d.fastpath + "c.pdf"));
}

QV_ON_EVERY_ENGINE(DireroRunTest);

}  // namespace
}  // namespace qv::testing
