// TPrinterSettings: the paper, margin and copy settings of a print, applied
// to a printer by SetPrinterSettings. Plain holder; one call owns it.
//
// The text-print-forms subsystem fills SetPrinterSettings; until then it has
// no effect (the services print to files).
#pragma once

#include <string>

namespace qv {

class TPrinterSettings {
 public:
  TPrinterSettings() = default;

  // Applies the settings to the named printer. No effect for now.
  void SetPrinterSettings(const std::string& printer) {}

  std::string Size;
  std::string Source;
  std::string Orientation;
  float Left = 0, Top = 0, Bottom = 0, Right = 0;
  int NoOfCopies = 1;
  double CustomPaperWidth = 0;
  double CustomPaperLength = 0;
};

}  // namespace qv
