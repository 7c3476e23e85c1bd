#include "platform/print/Printer.h"

#include <atomic>
#include <filesystem>
#include <unistd.h>

#include "base/uQvException.h"
#include "platform/print/LpRunner.h"

namespace qv::print {

void RecordingPrinter::BeginDoc(const std::string& title) {
  if (printing_) return;
  canvas_.Reset();
  title_ = title;
  printing_ = true;
}

void RecordingPrinter::NewPage() {
  if (printing_) canvas_.NewPage();
}

void RecordingPrinter::EndDoc() {
  if (!printing_) return;
  printing_ = false;
  ++jobs_;
}

void RecordingPrinter::Abort() { printing_ = false; }

CupsPrinter::CupsPrinter(std::string destination, std::string server, int pageWidth,
                         int pageHeight, int dpi)
    : Printer(pageWidth, pageHeight, dpi, dpi),
      destination_(std::move(destination)),
      server_(std::move(server)),
      canvas_(pageWidth, pageHeight, dpi) {}

CupsPrinter::~CupsPrinter() = default;

void CupsPrinter::BeginDoc(const std::string& title) {
  if (printing_) return;
  if (destination_.empty()) throw QvException("No printer is configured (set QV_PRINT_QUEUE)");
  title_ = title;
  canvas_.StartDocument();
  printing_ = true;
}

void CupsPrinter::NewPage() {
  if (printing_) canvas_.NewPage();
}

void CupsPrinter::EndDoc() {
  if (!printing_) return;
  printing_ = false;
  static std::atomic<unsigned> serial{0};
  namespace fs = std::filesystem;
  const fs::path file = fs::temp_directory_path() /
                        ("qvprint_" + std::to_string(getpid()) + "_" + std::to_string(++serial) + ".pdf");
  struct Remove {
    fs::path file;
    ~Remove() {
      std::error_code ec;
      fs::remove(file, ec);
    }
  } remove{file};
  canvas_.SaveDocument(file.string());
  SpoolWithLp({server_, destination_, false, title_, file.string()});
}

void CupsPrinter::Abort() {
  printing_ = false;
  canvas_.DropDocument();
}

}  // namespace qv::print
