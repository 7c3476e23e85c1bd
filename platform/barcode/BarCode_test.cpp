#include "platform/barcode/BarCode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/uQvException.h"
#include "platform/barcode/BarCodeReader.h"
#include "platform/pdf/PdfPicture.h"
#include "testsupport/TestEnv.h"

namespace fs = std::filesystem;

namespace qv::barcode {
namespace {

std::vector<std::string> ReadBack(const std::string& png) {
  const fs::path file = fs::temp_directory_path() / qv::testing::UniqueName("qvbc.png");
  std::ofstream(file, std::ios::binary) << png;
  auto texts = testing::ReadBarCodes(file.string());
  fs::remove(file);
  return texts;
}

// Each bar type a template names, drawn and read back by zbar.
TEST(BarCode, EachSymbologyReadsBackAsItsText) {
  struct Case {
    const char* barType;
    const char* data;
    const char* read;  // what zbar answers (EAN and UPC add their check digit)
  } cases[] = {
      {"bcCode128", "INV-2024/0042", "INV-2024/0042"},
      {"", "plain text", "plain text"},
      {"bcCode39", "ORDER 17", "ORDER 17"},
      {"bcCode93", "AB-12", "AB-12"},
      {"bcCodeEAN13", "400638133393", "4006381333931"},
      {"bcCodeEAN8", "9638507", "96385074"},
      {"bcCodeEAN8", "96385074", "96385074"},  // with its check digit
      {"bcCodeEAN13", "4006381333931", "4006381333931"},
      {"bcCodeUPC_A", "03600029145", "0036000291452"},  // zbar reads UPC-A as EAN-13
      {"bcCode2_5interleaved", "12345678", "12345678"},
      {"bcCodeQR", "Invoice A-1\r\nTotal 1,234.50\r\nGSTIN 27AAA", "Invoice A-1\r\nTotal 1,234.50\r\nGSTIN 27AAA"},
      {"QRCode", "Grüße, 東京", "Grüße, 東京"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.barType);
    BarCodeOptions o;
    o.symbology = SymbologyOf(c.barType);
    o.digitLengths = DigitLengthsOf(c.barType);
    ASSERT_NE(o.symbology, 0);
    const std::string png = BarCodePng(c.data, o);
    // A picture the PDF layer takes.
    EXPECT_EQ(qv::pdf::KindOfPicture(png), qv::pdf::PictureKind::Png);
    EXPECT_EQ(ReadBack(png), std::vector<std::string>{c.read});
  }
}

TEST(BarCode, DataTheSymbologyCannotHoldIsRefusedWithItsReason) {
  struct Case {
    const char* barType;
    const char* data;
    const char* message;  // a part of the message
  } cases[] = {
      {"bcCodeEAN13", "ABC", "The bar code's type takes 12 or 13 digits"},
      // Texts the symbology would draw as another code: an EAN-5 add-on, an EAN-13.
      {"bcCodeEAN8", "123", "The bar code's type takes 7 or 8 digits"},
      {"bcCodeEAN8", "123456789", "The bar code's type takes 7 or 8 digits"},
      {"bcCodeUPC_A", "12345", "The bar code's type takes 11 or 12 digits"},
      {"bcCodeEAN8", "96385075", "The bar code cannot be drawn"},  // a wrong check digit
      {"bcCode128", "", "has no text"},
      {"bcCodeNoSuchThing", "1", "type is not known"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.barType);
    BarCodeOptions o;
    o.symbology = SymbologyOf(c.barType);
    o.digitLengths = DigitLengthsOf(c.barType);
    try {
      BarCodePng(c.data, o);
      ADD_FAILURE() << "drawn";
    } catch (const QvException& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace qv::barcode
