// The last step of a report-template print: the prepared pages exported in
// the template's output format, the virtual PDF printer, and direct printing
// through CUPS (the PDF of the pages, or a "dos" template's text through the
// services' folder and its PrinterDetails.txt).
#include <unistd.h>

#include <filesystem>
#include <mutex>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "expression/uParse.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "reportrunner/uDireroRun.h"
#include "reportrunner/uDireroRunInternal.h"
#include "output/uRtfWriter.h"
#include "platform/print/CodePage.h"
#include "platform/print/LpRunner.h"
#include "platform/print/PrintSettings.h"
#include "platform/reporttemplate/ReportExport.h"
#include "transaction/uStoreData.h"

namespace qv {

namespace fs = std::filesystem;
using direro::IsSeparator;
using direro::SingleSeparators;
using direro::WithoutExtension;

namespace {

// The printer selection of the process: one print changes it at a time.
std::mutex printerSelectionMutex;

// Normalises a service-mode output folder: doubled separators made single (a
// network path keeps its two leading ones).
std::string ServiceFolder(const std::string& folder) {
  if (folder.size() >= 2 && IsSeparator(folder[0]) && IsSeparator(folder[1])) {
    std::string rest = folder.substr(2);
    while (!rest.empty() && IsSeparator(rest[0])) rest.erase(0, 1);
    return folder.substr(0, 1) + Trim(SingleSeparators("/" + rest));
  }
  return SingleSeparators(folder);
}

// The service-mode PDF folder: normalised, "PDF" appended unless it ends so
// (in any case). The commands and the other PDF writers name "PDF", and on
// this file system "pdf" would be another folder.
std::string ServicePdfFolder(const std::string& folder) {
  std::string f = ServiceFolder(folder);
  if (!f.empty() && IsSeparator(f.back())) f.pop_back();
  if (f.size() >= 3 && LowerCase(f.substr(f.size() - 3)) == "pdf")
    f += "/";
  else
    f += "/PDF/";
  fs::create_directories(f);
  return f;
}

// The pages as an RTF document: a table a page, a row a line.
void ExportRtf(const reporttemplate::PreparedReport& report, const std::string& file) {
  TRtfWriter rtf;
  for (size_t page = 0; page < report.pages.size(); ++page) {
    if (page > 0) rtf.PageBreak();
    for (const reporttemplate::Line& line : reporttemplate::LinesOf(report.pages[page])) {
      std::vector<TRtfWriter::Cell> cells;
      for (const reporttemplate::PreparedItem* it : line.items) {
        TRtfWriter::Cell c;
        c.text = it->text;
        c.width = static_cast<int>(reporttemplate::PixelsToPoints(it->width));
        c.bold = it->bold;
        c.align = it->align.find("center") != std::string::npos ? TRtfWriter::Align::Centre
                  : it->align.find("right") != std::string::npos ? TRtfWriter::Align::Right
                                                                  : TRtfWriter::Align::Left;
        cells.push_back(std::move(c));
      }
      rtf.TableRow(cells);
    }
  }
  rtf.Save(file);
}

// The installed CUPS destinations, none when they cannot be listed (`trace`
// says why).
std::vector<std::string> InstalledPrinters(const std::function<void(const std::string&)>& trace) {
  std::vector<std::string> names;
  try {
    const print::ProgramResult r = print::RunProgram({"lpstat", "-e"}, 10000);
    if (r.exitCode != 0) return names;
    TStringList lines;
    lines.SetText(r.output);
    for (const std::string& l : lines.Items())
      if (!Trim(l).empty()) names.push_back(Trim(l));
  } catch (const std::exception& e) {
    trace(std::string("The printers cannot be listed: ") + e.what());
  }
  return names;
}

}  // namespace

std::string TDireroRun::RecordOrVariable(const std::string& name) {
  std::string value = storedata ? Trim(storedata->GetFieldValue(name, 1)) : "";
  if (value.empty() && parser) value = Trim(parser->GetVarValue(name));
  return value;
}

void TDireroRun::Export(const std::string& format, const std::string& wished, const std::string& kept) {
  if (format == "pdf" || format.empty()) {
    if (Trim(wished).empty()) {
      outfile = Reportname + ".pdf";
    } else if (!kept.empty()) {
      outfile = wished;
    } else {
      outfile = WithoutExtension(wished) + ".pdf";
      if (gf().IsService) fastpath = ServicePdfFolder(fastpath);
    }
    ExportPdfFile();
    Trace("PDF Exported");
  } else if (format == "msword" || format == "docx") {
    const std::string ext = format == "msword" ? ".doc" : ".docx";
    if (Trim(wished).empty())
      outfile = Reportname + ext;
    else if (!kept.empty())
      outfile = wished.substr(0, wished.find('.')) + ext;
    else
      outfile = wished + ext;
    const std::string file = ClaimOutfile();
    if (format == "msword")
      ExportRtf(prepared, file);
    else
      reporttemplate::ExportDocx(prepared, file);
    Trace(format == "msword" ? "Ms-word Exported" : "Docx Exported");
  } else if (format == "html") {
    if (gf().IsService) fastpath = ServiceFolder(fastpath);
    outfile = Trim(wished).empty() ? Reportname + ".html" : !kept.empty() ? wished : wished + ".html";
    const std::string file = ClaimOutfile();
    if (!WriteFileAtomically(file, reporttemplate::ExportHtml(prepared)))
      throw QvException("The file " + file + " cannot be written");
    Trace("HTML Exported");
  } else if (format == "dos") {
    ExportDos(wished);
  } else if (format == "xlsx") {
    outfile = Trim(wished).empty() ? Reportname + ".xlsx" : !kept.empty() ? wished : wished + ".xlsx";
    const bool split = LowerCase(RecordOrVariable("qvp_XLsplittosheet")) == "t";
    reporttemplate::ExportXlsx(prepared, ClaimOutfile(), !split);
    Trace("XLSX Exported");
  } else {
    // Any other format exports nothing; outfile keeps the wished name.
    outfile = wished;
  }
}

std::string TDireroRun::ClaimOutfile() {
  outfileClaim_.reset();
  outfileClaim_ = std::make_unique<TFileClaim>(JoinPath(fastpath, outfile));
  outfile = outfileClaim_->Name();
  return outfileClaim_->Path();
}

std::unique_ptr<TFileClaim> TDireroRun::TakeOutfileClaim() { return std::move(outfileClaim_); }

void TDireroRun::ExportPdfFile() {
  Trace("Checking for Qvp_VirtualPDFPrinter ...");
  Qvp_VirtualPDFPrinter = parser ? Trim(parser->GetVarValue("Qvp_VirtualPDFPrinter")) : "";
  if (SameText(Qvp_VirtualPDFPrinter, "Qvp_VirtualPDFPrinter")) Qvp_VirtualPDFPrinter.clear();
  Trace("Qvp_VirtualPDFPrinter " + Qvp_VirtualPDFPrinter);
  const std::string file = ClaimOutfile();
  if (!Qvp_VirtualPDFPrinter.empty()) {
    Trace("Calling PrintReportToPDFPrinter...");
    try {
      PrintReportToPDFPrinter(file);
      return;
    } catch (const std::exception& e) {
      Trace(std::string("Error in PrintReportToPDFPrinter ") + e.what());
      Trace("Calling frxReportExport due to virtual printer error...");
    }
  } else {
    Trace("Calling frxReportExport...");
  }
  reporttemplate::PdfOptions options;
  // The password goes into the file only; it is never traced.
  if (storedata) options.userPassword = Trim(storedata->GetFieldValue("pdf_password", 1));
  reporttemplate::ExportPdf(prepared, file, options);
}

void TDireroRun::PrintReportToPDFPrinter(const std::string& file) {
  Trace("PrintReportToPDFPrinter starts...");
  std::lock_guard<std::mutex> lock(printerSelectionMutex);
  bool installed = false;
  for (const std::string& p : InstalledPrinters([this](const std::string& line) { Trace(line); })) installed = installed || SameText(p, Qvp_VirtualPDFPrinter);
  Trace("Output filename " + file);
  Trace("Restoring default printer");
  if (!installed)
    throw QvException("PrintReportToPDFPrinter/ PDF printer " + Qvp_VirtualPDFPrinter + " not found.");
  throw QvException("PrintReportToPDFPrinter/ the printer " + Qvp_VirtualPDFPrinter +
                    " cannot print to a named file here.");
}

void TDireroRun::PrintOnPrinter() {
  const std::string queue = print::PrintQueue();
  if (queue.empty()) throw QvException("No printer is configured for report prints (set QV_PRINT_QUEUE)");
  std::string temp = JoinPath(gf().StartPath, "qvprint-XXXXXX");
  const int fd = mkstemp(temp.data());
  if (fd < 0) throw QvException("The print file cannot be created in " + gf().StartPath);
  close(fd);
  try {
    reporttemplate::ExportPdf(prepared, temp);
    print::LpJob job;
    job.destination = queue;
    job.title = Reportname;
    job.file = fs::absolute(temp).string();
    Trace(print::SpoolWithLp(job));
  } catch (...) {
    std::error_code ec;
    fs::remove(temp, ec);
    throw;
  }
  std::error_code ec;
  fs::remove(temp, ec);
}

void TDireroRun::ExportDos(const std::string& wished) {
  const std::string text = reporttemplate::ExportText(prepared, false);
  if (!DoFastPrint) {
    // A service has no preview window: the text goes into the output folder.
    outfile = Trim(wished).empty() ? Reportname + ".txt" : WithoutExtension(wished) + ".txt";
    const std::string file = ClaimOutfile();
    if (!WriteFileAtomically(file, text)) throw QvException("The file " + file + " cannot be written");
    Trace("DOS Preview created.");
    return;
  }
  outfile.clear();
  const std::string folder = gf().StartPath;
  SitePrintTurn turn(folder);
  // A number no earlier print file holds, so that no print sends another's text.
  int n = DrawPrintFileNumber();
  for (int tries = 0; fs::exists(JoinPath(folder, "DPfile" + std::to_string(n) + ".txt")); ++tries) {
    if (tries >= 99) throw QvException("Every print file name DPfile0.txt to DPfile98.txt is in use");
    n = tries < 50 ? DrawPrintFileNumber() : tries - 50;
  }
  const std::string file = JoinPath(folder, "DPfile" + std::to_string(n) + ".txt");
  print::CodePage codePage(print::TextCodePage());
  if (!WriteFileAtomically(file, codePage.FromUtf8(text))) throw QvException("The file " + file + " cannot be written");
  struct Remove {
    std::string file;
    ~Remove() {
      std::error_code ec;
      fs::remove(file, ec);
    }
  } removeAfterwards{file};
  PrinterDetails details;
  const std::string batch = CreatePrintBatch(n, &details);
  if (batch.empty()) throw QvException("Unable to find 'Handle.bat' file.");
  Trace(QueueTextFile(file, Reportname, details.host, details.share));
  Trace("DOS Exported");
}

std::string TDireroRun::CreatePrintBatch(int n, PrinterDetails* details) {
  const std::string folder = gf().StartPath;
  const std::string textFile = JoinPath(folder, "DPfile" + std::to_string(n) + ".txt");
  Trace("Dos-filename :" + textFile);
  try {
    const std::string settings = SiteFileOfFolder(folder, "PrinterDetails.txt");
    if (fs::exists(settings)) {
      Trace("Connecting Network printer... ");
      std::string text;
      ReadFileText(settings, text);
      TStringList lines;
      lines.SetText(text);
      if (lines.Count() < 2) throw QvException("Printer information not found in the file ''PrinterDetails.txt'");
      const PrinterDetails d = ReadPrinterDetails(folder);
      if (!d.message.empty()) throw QvException(d.message);
      if (details) *details = d;
      const std::string line = "print /d:\\\\" + d.host + "\\" + d.share + " " + textFile;
      if (!WriteFileAtomically(JoinPath(folder, "HandleNetworkPrint.bat"), line + "\r\n"))
        throw QvException("The batch file HandleNetworkPrint.bat cannot be written");
      return "HandleNetworkPrint.bat";
    }
    Trace("Connecting Local printer... ");
    const std::string lines = "cd %1\r\ntype DPfile" + std::to_string(n) + ".txt >prn\r\n";
    if (!WriteFileAtomically(JoinPath(folder, "Handle.bat"), lines))
      throw QvException("The batch file Handle.bat cannot be written");
    return "Handle.bat";
  } catch (const std::exception& e) {
    Trace(e.what());
    throw;
  }
}

}  // namespace qv
