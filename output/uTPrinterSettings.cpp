#include "output/uTPrinterSettings.h"

#include <cfenv>
#include <cmath>

#include "base/uStrUtils.h"
#include "foundation/uDoDebug.h"
#include "foundation/uNumberText.h"
#include "platform/print/Printer.h"

namespace qv {

namespace {

using qv::print::DeviceMode;

// The paper sizes by their codes, in the order the lists hold them.
constexpr struct {
  int code;
  const char* name;
} kPaperSizes[] = {
    {1, "Letter, 8 1/2- by 11-inches"},
    {5, "Legal, 8 1/2- by 14-inches"},
    {9, "A4 Sheet, 210- by 297-millimeters"},
    {24, "C Sheet, 17- by 22-inches"},
    {25, "D Sheet, 22- by 34-inches"},
    {26, "E Sheet, 34- by 44-inches"},
    {2, "Letter Small, 8 1/2- by 11-inches"},
    {3, "Tabloid, 11- by 17-inches"},
    {4, "Ledger, 17- by 11-inches"},
    {6, "Statement, 5 1/2- by 8 1/2-inches"},
    {7, "Executive, 7 1/4- by 10 1/2-inches"},
    {8, "A3 sheet, 297- by 420-millimeters"},
    {10, "A4 small sheet, 210- by 297-millimeters"},
    {11, "A5 sheet, 148- by 210-millimeters"},
    {12, "B4 sheet, 250- by 354-millimeters"},
    {13, "B5 sheet, 182- by 257-millimeter paper"},
    {14, "Folio, 8 1/2- by 13-inch paper"},
    {15, "Quarto, 215- by 275-millimeter paper"},
    {16, "10- by 14-inch sheet"},
    {17, "11- by 17-inch sheet"},
    {18, "Note, 8 1/2- by 11-inches"},
    {19, "#9 Envelope, 3 7/8- by 8 7/8-inches"},
    {20, "#10 Envelope, 4 1/8- by 9 1/2-inches"},
    {21, "#11 Envelope, 4 1/2- by 10 3/8-inches"},
    {22, "#12 Envelope, 4 3/4- by 11-inches"},
    {23, "#14 Envelope, 5- by 11 1/2-inches"},
    {27, "DL Envelope, 110- by 220-millimeters"},
    {28, "C5 Envelope, 162- by 229-millimeters"},
    {29, "C3 Envelope,  324- by 458-millimeters"},
    {30, "C4 Envelope,  229- by 324-millimeters"},
    {31, "C6 Envelope,  114- by 162-millimeters"},
    {32, "C65 Envelope, 114- by 229-millimeters"},
    {33, "B4 Envelope,  250- by 353-millimeters"},
    {34, "B5 Envelope,  176- by 250-millimeters"},
    {35, "B6 Envelope,  176- by 125-millimeters"},
    {36, "Italy Envelope, 110- by 230-millimeters"},
    {37, "Monarch Envelope, 3 7/8- by 7 1/2-inches"},
    {38, "6 3/4 Envelope, 3 5/8- by 6 1/2-inches"},
    {39, "US Std Fanfold, 14 7/8- by 11-inches"},
    {40, "German Std Fanfold, 8 1/2- by 12-inches"},
    {41, "German Legal Fanfold, 8 1/2- by 13-inches"},
};

// Inches as tenths of a millimetre, to the nearest integer, halves to even.
short Tenths(double inches) {
  const int saved = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double v = std::nearbyint(inches * 254.0);
  std::fesetround(saved);
  return static_cast<short>(v);
}

std::string Number(double v) { return FloatToText(v); }

double EditValue(const std::string& text, double empty) {
  if (Trim(text).empty()) return empty;
  double v = 0;
  return TryTextToFloat(Trim(text), v) ? v : 0;
}

}  // namespace

TPrinterSettings::TPrinterSettings() {
  SlPaperSizeName.CaseSensitive = false;
  LoadPaperSizes();
}

void TPrinterSettings::LoadPaperSizes() {
  for (const auto& p : kPaperSizes) {
    SlPaperSizeValue.Add(std::to_string(p.code));
    SlPaperSizeName.Add(p.name);
  }
  for (const char* custom : {"Custom 80 Column", "Custom 132 Column", "Custom"}) SlPaperSizeName.Add(custom);
}

void TPrinterSettings::Report(const std::string& message) {
  Messages.Add(message);
  if (Trace && Trace->Active()) Trace->Msg(message);
}

const TStringList& TPrinterSettings::LoadPrinterBins(qv::print::Printer& printer) {
  FPrinterBinNames.Clear();
  FPrinterBinCodes.clear();
  for (const qv::print::PaperBin& bin : printer.Bins()) {
    FPrinterBinNames.Add(bin.name.substr(0, 24));
    FPrinterBinCodes.push_back(bin.code);
  }
  return FPrinterBinNames;
}

bool TPrinterSettings::DoesBinNameExist(const std::string& BinName) const {
  for (const std::string& name : FPrinterBinNames.Items())
    if (name == BinName) return true;
  return false;
}

bool TPrinterSettings::DoesBinCodeExist(unsigned short BinCode) const {
  for (unsigned short code : FPrinterBinCodes)
    if (code == BinCode) return true;
  return false;
}

std::string TPrinterSettings::GetBinNameforBinCode(unsigned short BinCode) const {
  for (size_t i = 0; i < FPrinterBinCodes.size() && i < FPrinterBinNames.Count(); ++i)
    if (FPrinterBinCodes[i] == BinCode) return FPrinterBinNames[i];
  return "";
}

unsigned short TPrinterSettings::GetBinCodeforBinName(const std::string& BinName) const {
  for (size_t i = 0; i < FPrinterBinNames.Count() && i < FPrinterBinCodes.size(); ++i)
    if (FPrinterBinNames[i] == BinName) return FPrinterBinCodes[i];
  return 0;
}

bool TPrinterSettings::SetPrinterSettings(qv::print::Printer& Fprinter) {
  if (!Fprinter.Installed()) {
    Report("There are no printers installed on your computer.");
    return false;
  }
  if (!Fprinter.DevModeLockable) {
    Report("Unable to lock the printer.");
    return false;
  }
  DeviceMode& dm = Fprinter.DevMode;
  LoadPrinterBins(Fprinter);
  const int sizeAt = SlPaperSizeName.IndexOf(Size);
  if ((dm.fields & DeviceMode::kPaperSize) && sizeAt >= 0) {
    const std::string upper = UpperCase(Size);
    auto custom = [&dm](short width, short length) {
      dm.fields |= DeviceMode::kPaperSize | DeviceMode::kPaperLength | DeviceMode::kPaperWidth;
      dm.paperSize = DeviceMode::kUserSize;
      dm.paperWidth = width;
      dm.paperLength = length;
    };
    if (upper == "CUSTOM") custom(Tenths(CustomPaperWidth), Tenths(CustomPaperLength));
    else if (upper == "CUSTOM 80 COLUMN") custom(2286, 3048);
    else if (upper == "CUSTOM 132 COLUMN") custom(3556, 3048);
    else if (static_cast<size_t>(sizeAt) < SlPaperSizeValue.Count())
      dm.paperSize = static_cast<short>(TextToInt(SlPaperSizeValue[static_cast<size_t>(sizeAt)]));
  }
  if (dm.fields & DeviceMode::kDefaultSource)
    dm.defaultSource = DoesBinNameExist(Source) ? static_cast<short>(GetBinCodeforBinName(Source)) : DeviceMode::kTractorBin;
  dm.fields |= DeviceMode::kCopies;
  dm.copies = static_cast<short>(NoOfCopies & 0xFFFF);
  Fprinter.Copies = NoOfCopies;
  if (dm.fields & DeviceMode::kOrientation) {
    const std::string o = UpperCase(Orientation);
    if (o == "LANDSCAPE") {
      dm.orientation = 2;
      Fprinter.Landscape = true;
    } else if (o == "PORTRAIT") {
      dm.orientation = 1;
      Fprinter.Landscape = false;
    }
  }
  DevName = Fprinter.DeviceName();
  return true;
}

bool TPrinterSettings::GetPrinterSettings() {
  if (Trace && Trace->Active()) Trace->Msg("The printer settings dialog is not available on the server");
  return false;
}

int TPrinterSettings::GetPaperSize(qv::print::Printer& printer) {
  if (!printer.DevModeLockable) {
    Report("Unable to lock the printer.");
    return -1;
  }
  return printer.DevMode.fields & DeviceMode::kPaperSize ? printer.DevMode.paperSize : -1;
}

void TPrinterSettings::SetPaperSize(qv::print::Printer& printer, int ps) {
  if (!printer.DevModeLockable) return Report("Unable to lock the printer.");
  if (printer.DevMode.fields & DeviceMode::kPaperSize) printer.DevMode.paperSize = static_cast<short>(ps);
}

std::string TPrinterSettings::GetPaperSource(qv::print::Printer& printer) {
  if (!printer.DevModeLockable) {
    Report("Unable to lock the printer.");
    return "Tractor Feed";
  }
  LoadPrinterBins(printer);
  const DeviceMode& dm = printer.DevMode;
  if ((dm.fields & DeviceMode::kDefaultSource) && DoesBinCodeExist(static_cast<unsigned short>(dm.defaultSource)))
    return GetBinNameforBinCode(static_cast<unsigned short>(dm.defaultSource));
  return "Tractor Feed";
}

void TPrinterSettings::SetPaperSource(qv::print::Printer& printer, const std::string& psource) {
  if (!printer.DevModeLockable) return Report("Unable to lock the printer.");
  LoadPrinterBins(printer);
  DeviceMode& dm = printer.DevMode;
  if (!(dm.fields & DeviceMode::kDefaultSource)) return;
  dm.defaultSource = DeviceMode::kTractorBin;
  if (DoesBinNameExist(psource)) dm.defaultSource = static_cast<short>(GetBinCodeforBinName(psource));
}

// ---- The dialog's logic

TPrinterSettingsDialog::TPrinterSettingsDialog(TPrinterSettings& settings) : settings_(settings) {
  settings.OkClicked = false;
  SizeItems = settings.SlPaperSizeName.Items();
  const int at = settings.SlPaperSizeName.IndexOf(settings.Size);
  SizeIndex = at >= 0 ? at : 0;
  if (UpperCase(Trim(settings.Size)) == "CUSTOM") {
    PaperWidth = Number(settings.CustomPaperWidth);
    PaperLength = Number(settings.CustomPaperLength);
  }
  SourceIndex = UpperCase(settings.Source) == "MANUAL FEED" ? 1 : 0;
  Copies = settings.NoOfCopies > 0 ? std::to_string(settings.NoOfCopies) : "1";
  Landscape = UpperCase(Trim(settings.Orientation)) == "LANDSCAPE";
  MarginLeft = Number(settings.Left);
  MarginRight = Number(settings.Right);
  MarginTop = Number(settings.Top);
  MarginBottom = Number(settings.Bottom);
  ShowPrinterDialog = settings.ShowPrinterDialog;
  SizeCmbBoxClick();
}

void TPrinterSettingsDialog::SizeCmbBoxClick() {
  CustomEnabled = SizeIndex >= 0 && static_cast<size_t>(SizeIndex) < SizeItems.size() &&
                  UpperCase(Trim(SizeItems[static_cast<size_t>(SizeIndex)])) == "CUSTOM";
}

bool TPrinterSettingsDialog::OkBtnClick() {
  const std::string size = SizeIndex >= 0 && static_cast<size_t>(SizeIndex) < SizeItems.size()
                               ? SizeItems[static_cast<size_t>(SizeIndex)] : std::string();
  const bool custom = UpperCase(Trim(size)) == "CUSTOM";
  if (custom) {
    const double width = EditValue(PaperWidth, 0), length = EditValue(PaperLength, 0);
    if (width < 1 || width > 11.5) {
      Messages.Add("Value for width should be between 1 and 11.5");
      Focused = "width";
      return false;
    }
    if (length < 0.5 || length > 22) {
      Messages.Add("Value for Length should be between 0.5 and 22");
      Focused = "length";
      return false;
    }
  }
  settings_.Size = size;
  settings_.Source = SourceItems[SourceIndex == 1 ? 1 : 0];
  settings_.Orientation = Landscape ? "Landscape" : "Portrait";
  settings_.Top = static_cast<float>(EditValue(MarginTop, 0));
  settings_.Left = static_cast<float>(EditValue(MarginLeft, 0));
  settings_.Right = static_cast<float>(EditValue(MarginRight, 0));
  settings_.Bottom = static_cast<float>(EditValue(MarginBottom, 0));
  settings_.NoOfCopies = static_cast<int>(EditValue(Copies, 1));
  settings_.CustomPaperWidth = custom ? EditValue(PaperWidth, 0) : 0;
  settings_.CustomPaperLength = custom ? EditValue(PaperLength, 0) : 0;
  settings_.ShowPrinterDialog = ShowPrinterDialog;
  Closed = true;
  settings_.OkClicked = true;
  return true;
}

}  // namespace qv
