// TPrinterSettings: the page settings of a print document (paper size and
// source, orientation, margins, copies, custom paper size) and their
// application to a printer's device mode, with the paper-size table by name
// and the printer's paper bins. The settings dialog is kept as its logic
// (TPrinterSettingsDialog): the server has no window toolkit, so
// GetPrinterSettings answers false without asking. Messages ("There are no
// printers installed on your computer.", "Unable to lock the printer.") go
// to Messages and to the trace when one is set; nothing waits for a user.
// Not safe for concurrent use: one call owns it and the printer it edits.
#pragma once

#include <string>
#include <vector>

#include "foundation/uStringList.h"

namespace qv::print {
class Printer;
}

namespace qv {

class TDoDebug;

class TPrinterSettings {
 public:
  // Loads the paper-size table.
  TPrinterSettings();

  // Applies Size, Source, NoOfCopies and Orientation to the printer's device
  // mode (each field only when the printer supports it) and its copies and
  // orientation. False, with its message, when no printer is installed or
  // the device mode cannot be taken.
  bool SetPrinterSettings(qv::print::Printer& Fprinter);
  // The settings dialog: there is no window to show, so false (no change).
  bool GetPrinterSettings();
  // The device mode's paper size; -1 without the paper-size field or when
  // the device mode cannot be taken.
  int GetPaperSize(qv::print::Printer& printer);
  void SetPaperSize(qv::print::Printer& printer, int ps);
  // The name of the device mode's bin; "Tractor Feed" when it is no bin.
  std::string GetPaperSource(qv::print::Printer& printer);
  void SetPaperSource(qv::print::Printer& printer, const std::string& psource);
  // Loads the printer's bins and answers their names.
  const TStringList& LoadPrinterBins(qv::print::Printer& printer);
  bool DoesBinNameExist(const std::string& BinName) const;
  bool DoesBinCodeExist(unsigned short BinCode) const;
  std::string GetBinNameforBinCode(unsigned short BinCode) const;
  unsigned short GetBinCodeforBinName(const std::string& BinName) const;

  TStringList SlPaperSizeValue;  // codes, parallel to the first names
  TStringList SlPaperSizeName;
  bool OkClicked = false;
  std::string Size;
  std::string Source;
  std::string Orientation;
  float Left = 0, Top = 0, Bottom = 0, Right = 0;
  int NoOfCopies = 1;
  double CustomPaperWidth = 0;
  double CustomPaperLength = 0;
  bool ShowPrinterDialog = false;
  std::string DevName;
  std::string DialogCaption;
  TStringList FPrinterBinNames;
  std::vector<unsigned short> FPrinterBinCodes;

  TStringList Messages;
  TDoDebug* Trace = nullptr;  // borrowed; none: messages are only listed

 private:
  void Report(const std::string& message);
  void LoadPaperSizes();
};

// The settings dialog as its logic: its lists and fields filled from the
// settings, the custom-size switch, and OK with its checks and messages.
class TPrinterSettingsDialog {
 public:
  // Fills the controls from `settings` (borrowed) as the dialog opens.
  explicit TPrinterSettingsDialog(TPrinterSettings& settings);

  // Enables the width and length only for the size "CUSTOM".
  void SizeCmbBoxClick();
  // Checks and takes the fields into the settings; false (and the message
  // in Messages) when a custom width or length is out of range: the dialog
  // stays open then.
  bool OkBtnClick();
  void CancelBtnClick() { Closed = true; }

  std::vector<std::string> SizeItems;
  int SizeIndex = 0;
  std::vector<std::string> SourceItems{"Auto sheet feeder", "Manual feed"};
  int SourceIndex = 0;
  std::string PaperWidth, PaperLength;
  bool CustomEnabled = false;
  std::string Copies;
  bool Landscape = false;
  std::string MarginLeft, MarginRight, MarginTop, MarginBottom;
  bool ShowPrinterDialog = false;
  bool Closed = false;
  std::string Focused;  // the edit that has the focus after a refused OK
  TStringList Messages;

 private:
  TPrinterSettings& settings_;
};

}  // namespace qv
