// The printer settings on a printer's device mode: paper sizes by name and
// the custom sizes, bins, copies and orientation, the printer's absence and
// a device mode that cannot be taken; the lp options of the next job; and
// the settings dialog's logic.
#include "output/uTPrinterSettings.h"

#include <gtest/gtest.h>

#include "platform/print/Printer.h"

namespace qv {
namespace {

using qv::print::DeviceMode;

TEST(PrinterSettings, PaperSizesCopiesOrientationAndBinsReachTheDeviceMode) {
  struct Case {
    const char* size;
    double width, length;
    short paperSize, paperWidth, paperLength;
  } cases[] = {
      {"custom", 8.5, 11, 256, 2159, 2794},
      {"Custom 80 Column", 0, 0, 256, 2286, 3048},
      {"CUSTOM 132 COLUMN", 0, 0, 256, 3556, 3048},
      {"a4 sheet, 210- by 297-millimeters", 0, 0, 9, 0, 0},
      {"C3 Envelope,  324- by 458-millimeters", 0, 0, 29, 0, 0},
      {"no such paper", 0, 0, 5, 0, 0},  // the printer's size stays
  };
  for (const Case& c : cases) {
    qv::print::RecordingPrinter printer;
    printer.DevMode.paperSize = 5;
    TPrinterSettings ps;
    ps.Size = c.size;
    ps.CustomPaperWidth = c.width;
    ps.CustomPaperLength = c.length;
    EXPECT_TRUE(ps.SetPrinterSettings(printer)) << c.size;
    EXPECT_EQ(printer.DevMode.paperSize, c.paperSize) << c.size;
    EXPECT_EQ(printer.DevMode.paperWidth, c.paperWidth) << c.size;
    EXPECT_EQ(printer.DevMode.paperLength, c.paperLength) << c.size;
    if (c.paperSize == 256) {
      EXPECT_EQ(printer.DevMode.fields & 0xE, 0xEu) << c.size;
    }
  }
  // A printer without the paper-size field keeps its size; copies always
  // apply; the orientation only when named.
  qv::print::RecordingPrinter printer;
  printer.DevMode.fields &= ~DeviceMode::kPaperSize;
  printer.SetBins({{"Upper", 1}, {"Manual", 4}});
  TPrinterSettings ps;
  ps.Size = "custom";
  ps.CustomPaperWidth = 5;
  ps.NoOfCopies = 3;
  ps.Orientation = "Landscape";
  ps.Source = "Manual";
  ASSERT_TRUE(ps.SetPrinterSettings(printer));
  EXPECT_EQ(printer.DevMode.paperSize, 9);
  EXPECT_EQ(printer.DevMode.copies, 3);
  EXPECT_EQ(printer.Copies, 3);
  EXPECT_EQ(printer.DevMode.orientation, 2);
  EXPECT_TRUE(printer.Landscape);
  EXPECT_EQ(printer.DevMode.defaultSource, 4);
  EXPECT_EQ(ps.GetPaperSource(printer), "Manual");
  ps.Orientation = "";
  ps.Source = "manual";  // bin names are matched exactly: the tractor bin
  ps.SetPrinterSettings(printer);
  EXPECT_EQ(printer.DevMode.orientation, 2);
  EXPECT_EQ(printer.DevMode.defaultSource, DeviceMode::kTractorBin);
  EXPECT_EQ(ps.GetPaperSource(printer), "Tractor Feed");
  ps.SetPaperSource(printer, "Upper");
  EXPECT_EQ(printer.DevMode.defaultSource, 1);
  EXPECT_EQ(ps.GetBinCodeforBinName("Upper"), 1);
  EXPECT_EQ(ps.GetBinNameforBinCode(4), "Manual");
  EXPECT_FALSE(ps.DoesBinCodeExist(8));
  EXPECT_EQ(ps.GetPaperSize(printer), -1);  // no paper-size field
  printer.DevMode.fields |= DeviceMode::kPaperSize;
  ps.SetPaperSize(printer, 11);
  EXPECT_EQ(ps.GetPaperSize(printer), 11);

  // No printer, or a device mode that cannot be taken: the message, and
  // nothing changes.
  qv::print::CupsPrinter none("");
  EXPECT_FALSE(ps.SetPrinterSettings(none));
  printer.DevModeLockable = false;
  EXPECT_FALSE(ps.SetPrinterSettings(printer));
  EXPECT_EQ(ps.GetPaperSize(printer), -1);
  EXPECT_EQ(ps.GetPaperSource(printer), "Tractor Feed");
  EXPECT_EQ(ps.Messages.Text(), "There are no printers installed on your computer.\nUnable to lock the printer.\n"
                                "Unable to lock the printer.\nUnable to lock the printer.\n");
  EXPECT_FALSE(ps.GetPrinterSettings());  // no window to ask in
}

TEST(PrinterSettings, TheNextJobTakesTheSettingsAsLpOptions) {
  qv::print::CupsPrinter printer("queue");
  printer.SetBins({{"Tray1", 257}, {"Manual", 258}});
  TPrinterSettings ps;
  ps.Size = "Custom";
  ps.CustomPaperWidth = 8.5;
  ps.CustomPaperLength = 11;
  ps.Orientation = "landscape";
  ps.Source = "Manual";
  ps.NoOfCopies = 2;
  ASSERT_TRUE(ps.SetPrinterSettings(printer));
  EXPECT_EQ(ps.DevName, "queue");
  EXPECT_EQ(printer.JobOptions(),
            (std::vector<std::string>{"orientation-requested=4", "media=Custom.215.9x279.4mm", "InputSlot=Manual"}));
  EXPECT_EQ(printer.Copies, 2);
  ps.Size = "Legal, 8 1/2- by 14-inches";
  ps.Orientation = "Portrait";
  ps.Source = "none";
  ps.SetPrinterSettings(printer);
  EXPECT_EQ(printer.JobOptions(), (std::vector<std::string>{"orientation-requested=3", "media=Legal"}));
}

TEST(PrinterSettings, TheDialogChecksAndTakesItsFields) {
  TPrinterSettings ps;
  ps.Size = "CUSTOM";
  ps.CustomPaperWidth = 20;
  ps.CustomPaperLength = 30;
  ps.Source = "manual feed";
  ps.NoOfCopies = 0;
  ps.Orientation = " landscape ";
  ps.Left = 0.5f;
  TPrinterSettingsDialog d(ps);
  EXPECT_FALSE(ps.OkClicked);
  EXPECT_EQ(d.SizeItems[static_cast<size_t>(d.SizeIndex)], "Custom");
  EXPECT_TRUE(d.CustomEnabled);
  EXPECT_EQ(d.PaperWidth, "20");
  EXPECT_EQ(d.SourceIndex, 1);
  EXPECT_EQ(d.Copies, "1");
  EXPECT_TRUE(d.Landscape);
  EXPECT_EQ(d.MarginLeft, "0.5");
  // Out of range: the message, the focus, and the dialog stays open.
  EXPECT_FALSE(d.OkBtnClick());
  EXPECT_EQ(d.Focused, "width");
  d.PaperWidth = "8";
  EXPECT_FALSE(d.OkBtnClick());
  EXPECT_EQ(d.Focused, "length");
  EXPECT_EQ(d.Messages.Text(), "Value for width should be between 1 and 11.5\nValue for Length should be between 0.5 and 22\n");
  d.PaperLength = "11";
  d.Copies = "";
  d.MarginTop = "";
  ASSERT_TRUE(d.OkBtnClick());
  EXPECT_TRUE(ps.OkClicked);
  EXPECT_TRUE(d.Closed);
  EXPECT_EQ(ps.Size, "Custom");
  EXPECT_EQ(ps.Source, "Manual feed");
  EXPECT_EQ(ps.Orientation, "Landscape");
  EXPECT_EQ(ps.NoOfCopies, 1);
  EXPECT_DOUBLE_EQ(ps.CustomPaperWidth, 8);
  EXPECT_DOUBLE_EQ(ps.CustomPaperLength, 11);
  EXPECT_FLOAT_EQ(ps.Top, 0);
  EXPECT_FLOAT_EQ(ps.Left, 0.5f);
  // Any other size: width and length are off and not taken.
  d.SizeIndex = 2;
  d.SizeCmbBoxClick();
  EXPECT_FALSE(d.CustomEnabled);
  ASSERT_TRUE(d.OkBtnClick());
  EXPECT_EQ(ps.Size, "A4 Sheet, 210- by 297-millimeters");
  EXPECT_DOUBLE_EQ(ps.CustomPaperWidth, 0);
}

}  // namespace
}  // namespace qv
