/*
 * Carries a print job from BeginDoc through its pages to EndDoc, in two ways. RecordingPrinter
 * keeps the drawing on its canvas and counts the finished jobs. CupsPrinter collects the pages in
 * a PDF, which EndDoc saves to a temporary file and queues with lp. In both, printing_ guards the
 * order: calls outside a job, and a second BeginDoc inside one, do nothing.
 */
#include "platform/print/Printer.h"

#include <atomic>
#include <filesystem>
#include <unistd.h>

#include "base/uQvException.h"
#include "platform/print/LpRunner.h"

namespace qv::print {

void RecordingPrinter::BeginDoc(const std::string& title) {
  if (printing_) return;
  // The recording is cleared when the next job starts, not when one ends, so it can still be read
  // after EndDoc.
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

// An aborted job is not counted, and what it drew stays on the canvas.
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
  // Raised before any state changes, so a later BeginDoc is not taken for one inside a job.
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
  // Cleared first, so the printer can take a new job even when saving or queueing raises.
  printing_ = false;
  static std::atomic<unsigned> serial{0};
  namespace fs = std::filesystem;
  const fs::path file = fs::temp_directory_path() /
                        ("qvprint_" + std::to_string(getpid()) + "_" + std::to_string(++serial) + ".pdf");
  // Declared before the file is written, so the file is removed on every way out, exceptions
  // included. lp has passed the contents to the scheduler by the time it returns.
  struct Remove {
    fs::path file;
    ~Remove() {
      std::error_code ec;
      fs::remove(file, ec);
    }
  } remove{file};
  canvas_.SaveDocument(file.string());
  LpJob job;
  job.server = server_;
  job.destination = destination_;
  job.title = title_;
  job.file = file.string();
  job.copies = Copies;
  job.options = JobOptions();
  SpoolWithLp(job);
}

std::vector<PaperBin> CupsPrinter::Bins() {
  // The list is asked for once. A failed query also sets binsSet_, so lpoptions is not run again
  // for each call.
  if (binsSet_ || destination_.empty()) return bins_;
  std::vector<std::string> argv{"lpoptions"};
  if (!server_.empty()) argv.insert(argv.end(), {"-h", server_});
  argv.insert(argv.end(), {"-p", destination_, "-l"});
  bins_.clear();
  try {
    const ProgramResult r = RunProgram(argv, 10000);
    if (r.exitCode == 0) {
      size_t start = 0;
      while (start < r.output.size()) {
        size_t end = r.output.find('\n', start);
        if (end == std::string::npos) end = r.output.size();
        const std::string line = r.output.substr(start, end - start);
        start = end + 1;
        if (line.rfind("InputSlot/", 0) != 0 && line.rfind("InputSlot:", 0) != 0) continue;
        const size_t colon = line.find(':');
        size_t at = colon + 1;
        // Codes follow the order of the choices, and the star that marks the default is cut off:
        // "InputSlot/Media Source: *Auto Tray1" gives Auto 257 and Tray1 258.
        unsigned short code = 257;
        while (at < line.size()) {
          while (at < line.size() && line[at] == ' ') ++at;
          size_t stop = line.find(' ', at);
          if (stop == std::string::npos) stop = line.size();
          std::string choice = line.substr(at, stop - at);
          if (!choice.empty() && choice[0] == '*') choice.erase(0, 1);
          if (!choice.empty()) bins_.push_back({choice, code++});
          at = stop;
        }
      }
    }
  } catch (const std::exception&) {
    bins_.clear();  // no lpoptions: no bins known
  }
  binsSet_ = true;
  return bins_;
}

// Turns the device settings into lp options. bins_ is used as it stands and not queried here, so a
// tray is named only when the bins are already known.
std::vector<std::string> CupsPrinter::JobOptions() {
  std::vector<std::string> options;
  options.push_back(DevMode.orientation == 2 || Landscape ? "orientation-requested=4" : "orientation-requested=3");
  static const struct {
    short code;
    const char* media;
  } kMedia[] = {{1, "Letter"}, {2, "Letter"}, {3, "Tabloid"}, {4, "Ledger"}, {5, "Legal"}, {6, "Statement"},
                {7, "Executive"}, {8, "A3"}, {9, "A4"}, {10, "A4"}, {11, "A5"}, {12, "B4"}, {13, "B5"},
                {14, "Folio"}, {20, "Env10"}, {27, "EnvDL"}, {28, "EnvC5"}};
  if (DevMode.paperSize == DeviceMode::kUserSize && DevMode.paperWidth > 0 && DevMode.paperLength > 0) {
    // Lengths are in tenths of a millimetre: 2100 gives "210" and 2105 gives "210.5".
    auto mm = [](short tenths) {
      std::string t = std::to_string(tenths / 10);
      if (tenths % 10) t += "." + std::to_string(tenths % 10);
      return t;
    };
    options.push_back("media=Custom." + mm(DevMode.paperWidth) + "x" + mm(DevMode.paperLength) + "mm");
  } else {
    // A paper size that is not in the table adds no media option, which leaves the paper to the
    // queue.
    for (const auto& m : kMedia)
      if (m.code == DevMode.paperSize) options.push_back(std::string("media=") + m.media);
  }
  for (const PaperBin& bin : bins_)
    if (bin.code == static_cast<unsigned short>(DevMode.defaultSource)) options.push_back("InputSlot=" + bin.name);
  return options;
}

// The pages are dropped before any file is written, so nothing reaches lp.
void CupsPrinter::Abort() {
  printing_ = false;
  canvas_.DropDocument();
}

}  // namespace qv::print
