// qv::print::Printer: a printer as the page renderers see it: its page size
// and resolution, the canvas of the page being printed, and one job at a
// time (BeginDoc, NewPage, EndDoc, or Abort). CupsPrinter prints to a CUPS
// destination; RecordingPrinter keeps the pages for tests and previews. Not
// safe for concurrent use: one owner per printer.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/print/Canvas.h"
#include "platform/print/PdfCanvas.h"
#include "platform/print/RecordingCanvas.h"

namespace qv::print {

// A4 at 300 dots per inch: the page of a printer that says nothing else.
constexpr int kDefaultDpi = 300;
constexpr int kDefaultPageWidth = 2480;
constexpr int kDefaultPageHeight = 3508;

// The device-mode fields a print's page settings edit, and the flags of the
// fields the printer supports (a field is changed only when its flag is set).
struct DeviceMode {
  static constexpr unsigned kOrientation = 0x1, kPaperSize = 0x2, kPaperLength = 0x4, kPaperWidth = 0x8,
                            kCopies = 0x100, kDefaultSource = 0x200;
  static constexpr short kUserSize = 256;  // a custom paper size
  static constexpr short kTractorBin = 8;
  unsigned fields = kOrientation | kPaperSize | kCopies | kDefaultSource;
  short orientation = 1;  // 1 portrait, 2 landscape
  short paperSize = 9;    // the paper-size code (9: A4)
  short paperLength = 0;  // tenths of a millimetre, for a custom size
  short paperWidth = 0;
  short copies = 1;
  short defaultSource = 0;  // the bin code
};

// One paper bin (input slot) of a printer.
struct PaperBin {
  std::string name;
  unsigned short code = 0;
};

class Printer {
 public:
  Printer(int pageWidth, int pageHeight, int dpiX, int dpiY)
      : pageWidth_(pageWidth), pageHeight_(pageHeight), dpiX_(dpiX), dpiY_(dpiY) {}
  virtual ~Printer() = default;
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  int PageWidth() const { return pageWidth_; }    // dots
  int PageHeight() const { return pageHeight_; }  // dots
  int DpiX() const { return dpiX_; }
  int DpiY() const { return dpiY_; }
  // The canvas of the current page; it measures text also while no job is open.
  virtual Canvas& GetCanvas() = 0;
  bool Printing() const { return printing_; }

  // Opens a job on its first page. Raises QvException when the printer
  // cannot take a job (nothing is open then).
  virtual void BeginDoc(const std::string& title) = 0;
  // Ends the page and starts the next sheet.
  virtual void NewPage() = 0;
  // Ends the job and delivers it. Raises QvException when it cannot be
  // delivered; the job is closed either way.
  virtual void EndDoc() = 0;
  // Closes the job without delivering it.
  virtual void Abort() = 0;

  // ---- Page settings of the next job
  DeviceMode DevMode;
  bool DevModeLockable = true;  // false: the device mode cannot be taken
  int Copies = 1;
  bool Landscape = false;
  // The device name as the settings name it; "" for a printer of its own.
  virtual std::string DeviceName() const { return ""; }
  // False when there is no printer to configure (the printer list is empty).
  virtual bool Installed() const { return true; }
  // The paper bins: those set, else what the printer reports (none here).
  virtual std::vector<PaperBin> Bins() { return bins_; }
  void SetBins(std::vector<PaperBin> bins) {
    bins_ = std::move(bins);
    binsSet_ = true;
  }

 protected:
  bool printing_ = false;
  std::vector<PaperBin> bins_;
  bool binsSet_ = false;

 private:
  int pageWidth_, pageHeight_, dpiX_, dpiY_;
};

// A printer whose jobs stay in memory as recorded pages.
class RecordingPrinter : public Printer {
 public:
  explicit RecordingPrinter(int pageWidth = kDefaultPageWidth, int pageHeight = kDefaultPageHeight,
                            int dpi = kDefaultDpi)
      : Printer(pageWidth, pageHeight, dpi, dpi), canvas_(dpi) {}

  Canvas& GetCanvas() override { return canvas_; }
  void BeginDoc(const std::string& title) override;
  void NewPage() override;
  void EndDoc() override;
  void Abort() override;

  // The pages of the last job that ended (and of the open one, while open).
  const std::vector<RecordedPage>& Pages() const { return canvas_.Pages(); }
  int JobsDelivered() const { return jobs_; }
  const std::string& LastTitle() const { return title_; }

 private:
  RecordingCanvas canvas_;
  int jobs_ = 0;
  std::string title_;
};

// A printer that draws each job as a PDF document and queues it with lp to
// a CUPS destination. A printer without a destination takes no job.
class CupsPrinter : public Printer {
 public:
  // `destination` as lp's "-d" names it (empty: no printer); `server` as
  // lp's "-h" names it (empty: the client's default server).
  explicit CupsPrinter(std::string destination, std::string server = "",
                       int pageWidth = kDefaultPageWidth, int pageHeight = kDefaultPageHeight,
                       int dpi = kDefaultDpi);
  ~CupsPrinter() override;

  Canvas& GetCanvas() override { return canvas_; }
  // Raises "No printer is configured (set QV_PRINT_QUEUE)" without a destination.
  void BeginDoc(const std::string& title) override;
  void NewPage() override;
  // Writes the job's PDF to a temporary file, queues it and removes the file.
  void EndDoc() override;
  void Abort() override;

  const std::string& Destination() const { return destination_; }
  std::string DeviceName() const override { return destination_; }
  bool Installed() const override { return !destination_.empty(); }
  // The bins set, else the queue's input slots as lpoptions lists them
  // (codes from 257 in their order); none when it lists none.
  std::vector<PaperBin> Bins() override;
  // The lp options of a job with the current page settings: copies,
  // orientation, media and input slot.
  std::vector<std::string> JobOptions();

 private:
  std::string destination_;
  std::string server_;
  std::string title_;
  PdfCanvas canvas_;
};

}  // namespace qv::print
