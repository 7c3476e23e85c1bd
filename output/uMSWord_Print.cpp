// Word documents printed on the server: the filled document is laid out as a
// PDF by the host's office converter, in a work folder of the call that goes
// with the print, and queued with lp to the print queue for the acting user.
// Word 97-2003 templates are read through the same converter. A converter's
// failure reaches the caller with its message; the office's own words go to
// the host's log.
#include <filesystem>

#include "base/uQvException.h"
#include "foundation/uClientText.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "output/uMSWord.h"
#include "platform/print/LpRunner.h"
#include "platform/print/PrintSettings.h"
#include "platform/word/WordConverter.h"
#include "platform/word/WordDocument.h"
#include "platform/word/WordPackage.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// Runs a conversion; a failure's detail (the office's words) goes to the
// host's log, its message on to the caller.
template <class Work>
auto Converting(const TGeneralFunctions& gf, Work work) {
  try {
    return work();
  } catch (const QvException& e) {
    if (!e.Detail().empty())
      OperatorLog("Word converter (project " + gf.AppName + ", user " + gf.username + "): " + e.what() + ": " +
                  e.Detail());
    throw;
  }
}

}  // namespace

std::string TMSWord::TemplateName() const { return fs::path(NormalizePath(Doc)).filename().string(); }

std::string TMSWord::TemplateFile() const {
  if (!word::IsCompoundFile(Doc)) return Doc;
  Trace("Converting the Word 97-2003 template " + TemplateName());
  return Converting(gf(), [&] { return word::ConvertedDocx(Doc, "the template " + TemplateName()); });
}

void TMSWord::CheckPrinter() const {
  if (print::PrintQueue().empty()) throw QvException("No printer is configured for Word prints (set QV_PRINT_QUEUE)");
}

void TMSWord::RefusePrintDialog() const {
  // No user is there to answer a dialog: the print would never end.
  if (ShowPrintDialog)
    throw QvException("The print dialog cannot be shown on the server (the print form sets showprintdialog): "
                      "the document was not printed");
}

void TMSWord::PrintOut(const word::Document& doc) {
  CheckPrinter();
  const std::string work = MakeUniqueFolder(JoinPath(gf().StartPath, "Temp"), "wordprint-", "The Word print's work folder");
  struct Remove {
    std::string folder;
    ~Remove() {
      std::error_code ec;
      fs::remove_all(folder, ec);
    }
  } remove{work};
  const std::string docx = JoinPath(work, "print.docx");
  const std::string pdf = JoinPath(work, "print.pdf");
  doc.Save(docx);
  Trace("Laying out " + TemplateName() + " for the printer");
  const int pages = Converting(gf(), [&] { return word::Converter::Host().ToPdf(docx, pdf, TemplateName()); });
  print::LpJob job;
  job.destination = print::PrintQueue();
  job.title = TemplateName();
  job.file = fs::absolute(pdf).string();
  job.user = gf().username;
  const std::string queued = print::SpoolWithLp(job);
  Trace(queued + " (" + std::to_string(pages) + (pages == 1 ? " page)" : " pages)"));
}

}  // namespace qv
