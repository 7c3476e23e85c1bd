// Excel 97-2003 workbooks written here and read back by outside readers
// (`file`, python3-xlrd) and by FreeXL.
#include "expression/uXlsWorkbook.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <zip.h>

#include "base/uQvException.h"
#include "expression/XlsReader.h"
#include "platform/word/ZipParts.h"
#include "testsupport/TestEnv.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The sheet's rows as their texts.
std::vector<std::vector<std::string>> Texts(const TSheetRows& sheet) {
  std::vector<std::vector<std::string>> rows;
  for (const TSheetRow& row : sheet.rows) rows.push_back(row.Texts());
  return rows;
}

class XlsWorkbook : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / qv::testing::UniqueName("qvxls");
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string File(const std::string& name) const { return (dir / name).string(); }
  fs::path dir;
};

TEST_F(XlsWorkbook, TextsAndNumbersReadBackThroughOutsideReaders) {
  const std::string longText(9000, 'x');  // longer than one record: goes on in a CONTINUE
  const std::string file = File("book.xls");
  TXlsWriter book(file, "Données");
  book.AddRowWithNumbers({"code", "qty", "note"});
  book.AddRowWithNumbers({"A", "10", "x, y"});
  book.AddRowWithNumbers({"B", "-2.5", "", "1e3"});
  book.AddRow({"007", "नमस्ते", "مرحبا", "😀"});
  book.AddRow({longText + "é", "A"});
  for (int i = 0; i < 300; ++i) book.AddRow({"distinct " + std::to_string(i)});  // a string index of many buckets
  book.Close();

  EXPECT_NE(qv::testing::FileKind(file).find("Excel"), std::string::npos) << qv::testing::FileKind(file);
  const qv::testing::XlrdSheet read = qv::testing::ReadWithXlrd(file);
  ASSERT_TRUE(read.error.empty()) << read.error;
  EXPECT_EQ(read.name, "Donn\\xe9es");
  ASSERT_EQ(read.rows.size(), 305u);
  const std::vector<std::string> expected = {
      "t:code\tt:qty\tt:note\t",
      "t:A\tn:10.0\tt:x, y\t",
      "t:B\tn:-2.5\t\tn:1000.0",
      "t:007\tt:\\u0928\\u092e\\u0938\\u094d\\u0924\\u0947\tt:\\u0645\\u0631\\u062d\\u0628\\u0627\tt:\\U0001f600",
      "t:" + longText + "\\xe9\tt:A\t\t",
  };
  for (size_t r = 0; r < expected.size(); ++r) EXPECT_EQ(read.rows[r], expected[r]) << "row " << r + 1;
  EXPECT_EQ(read.rows[304], "t:distinct 299\t\t\t");

  const TSheetRows sheet = ReadWorkbookFirstSheet(file);
  EXPECT_EQ(sheet.name, "Données");
  ASSERT_EQ(sheet.rows.size(), 305u);
  EXPECT_EQ(sheet.rows[2].Texts(), (std::vector<std::string>{"B", "-2.5", "", "1000"}));
  EXPECT_EQ(sheet.rows[3].Texts(), (std::vector<std::string>{"007", "नमस्ते", "مرحبا", "😀"}));
  EXPECT_EQ(sheet.rows[4].Texts()[0], longText + "é");
}

// A number in a cell of a date format reads as the system writes dates, as
// an import's date field takes it. The writer's one cell format is made a
// date format (built-in 14, "m/d/yy") in the file it wrote.
TEST_F(XlsWorkbook, ANumberOfADateFormatReadsAsTheDateItShows) {
  const std::string file = File("dates.xls");
  TXlsWriter book(file, "Dates");
  book.AddRowWithNumbers({"45292", "45351.5", "x"});
  book.Close();
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The cell format record: type 0x00E0, 20 bytes, its format index at 2.
  const std::string cellXf("\xE0\x00\x14\x00\x00\x00\x00\x00\x01\x00\x20\x00", 12);
  const size_t at = bytes.find(cellXf);
  ASSERT_NE(at, std::string::npos);
  bytes[at + 6] = 14;
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  EXPECT_EQ(Texts(ReadXlsFirstSheet(file)), (std::vector<std::vector<std::string>>{{"01/01/2024", "29/02/2024", "x"}}));
}

TEST_F(XlsWorkbook, AWorkbookOfManySectorsKeepsItsAllocationTable) {
  // Over 7 MB of cells: the allocation table outgrows the 109 sectors the
  // header lists and goes on in its continuation sectors.
  const std::string file = File("big.xls");
  TXlsWriter book(file, "Sheet1");
  std::vector<std::string> row(40);
  for (int r = 0; r < 11000; ++r) {
    for (int c = 0; c < 40; ++c) row[c] = std::to_string(r * 40 + c);
    book.AddRowWithNumbers(row);
  }
  book.Close();
  ASSERT_GT(fs::file_size(file), 109u * 128 * 512);
  const TSheetRows sheet = ReadXlsFirstSheet(file);
  ASSERT_EQ(sheet.rows.size(), 11000u);
  EXPECT_EQ(sheet.rows[10999].Texts()[39], std::to_string(11000 * 40 - 1));
  const qv::testing::XlrdSheet read = qv::testing::ReadWithXlrd(file);
  ASSERT_TRUE(read.error.empty()) << read.error;
  ASSERT_EQ(read.rows.size(), 11000u);
  EXPECT_EQ(read.rows[10999].substr(0, 10), "n:439960.0");
}

TEST_F(XlsWorkbook, WhatTheFormatCannotHoldIsRefusedAndLeavesNoFile) {
  const std::string file = File("limits.xls");
  {
    TXlsWriter book(file, "Sheet1");
    EXPECT_THROW(book.AddRow(std::vector<std::string>(257, "a")), QvException);
    EXPECT_THROW(book.AddRow({std::string(32768, 'a')}), QvException);
    for (int r = 0; r < 65536; ++r) book.AddRowWithNumbers({"1"});
    try {
      book.AddRow({"one too many"});
      ADD_FAILURE() << "row 65537 was taken";
    } catch (const QvException& e) {
      EXPECT_STREQ(e.what(), "An Excel 97-2003 sheet holds at most 65536 rows; row 65537 does not fit");
    }
  }
  EXPECT_FALSE(fs::exists(file));  // never closed: nothing written
  EXPECT_THROW(TXlsWriter(file, std::string(32, 'n')), QvException);
}

void Put32(std::string& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The workbook stream of `book` (written here: it starts in sector 0 of the
// document) cut to under 4096 bytes and put in a document of its own in the
// small-sector area, as writers that do not pad a small stream keep it.
std::string InSmallSectors(const std::string& book) {
  const std::string stream = book.substr(512, 2000) + std::string(2096, '\0');  // 64 small sectors
  std::string doc = book.substr(0, 512) + std::string(11 * 512, '\0');
  Put32(doc, 44, 1);      // one allocation sector ...
  Put32(doc, 48, 0);      // the directory in sector 0
  Put32(doc, 60, 9);      // the small-sector table in sector 9
  Put32(doc, 64, 1);
  Put32(doc, 68, 0xFFFFFFFE);
  Put32(doc, 72, 0);
  Put32(doc, 76, 10);     // ... in sector 10
  for (int i = 1; i < 109; ++i) Put32(doc, 76 + 4 * i, 0xFFFFFFFF);
  // The directory: the root holds the small-sector area in sectors 1 to 8.
  std::string dir = book.substr(book.size() - 512 * 2, 512);  // the writer's directory sector
  Put32(dir, 116, 1);
  Put32(dir, 120, 4096);
  Put32(dir, 128 + 116, 0);
  Put32(dir, 128 + 120, 2000);
  doc.replace(512, 512, dir);
  doc.replace(1024, 4096, stream);
  for (uint32_t s = 0; s < 32; ++s) Put32(doc, 512 * 10 + 4 * s, s == 31 ? 0xFFFFFFFE : s + 1);
  for (uint32_t s = 32; s < 128; ++s) Put32(doc, 512 * 10 + 4 * s, 0xFFFFFFFF);
  const uint32_t fat[11] = {0xFFFFFFFE, 2, 3, 4, 5, 6, 7, 8, 0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFD};
  for (uint32_t s = 0; s < 128; ++s) Put32(doc, 512 * 11 + 4 * s, s < 11 ? fat[s] : 0xFFFFFFFF);
  return doc;
}

TEST_F(XlsWorkbook, ASmallWorkbookStreamInTheSmallSectorAreaReads) {
  std::ofstream(File("in.csv"), std::ios::binary) << "code,qty\r\nA,1\r\n";
  CsvFileToWorkbook(File("in.csv"), File("padded.xls"));
  std::ifstream in(File("padded.xls"), std::ios::binary);
  const std::string book((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(book.size(), 512u + 512 * 10);  // 8 stream sectors, the directory and the table
  std::ofstream(File("small.xls"), std::ios::binary) << InSmallSectors(book);
  const qv::testing::XlrdSheet read = qv::testing::ReadWithXlrd(File("small.xls"));
  EXPECT_EQ(read.rows, (std::vector<std::string>{"t:code\tt:qty", "t:A\tn:1.0"})) << read.error;
  EXPECT_EQ(Texts(ReadXlsFirstSheet(File("small.xls"))), (std::vector<std::vector<std::string>>{{"code", "qty"}, {"A", "1"}}));
}

TEST_F(XlsWorkbook, DamagedOrForeignFilesAreRefusedWithAReason) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"cut.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0')},
      {"text.xls", "code,qty\r\nA,1\r\n"},
  };
  for (const Case& c : cases) {
    std::ofstream(File(c.name), std::ios::binary) << c.bytes;
    EXPECT_THROW(ReadXlsFirstSheet(File(c.name)), QvException) << c.name;
  }
  // A sheet of one cell whose dimensions claim 65,536 rows of 256 columns:
  // refused before FreeXL sets aside room for them all.
  std::ofstream(File("one.csv"), std::ios::binary) << "a\r\n";
  CsvFileToWorkbook(File("one.csv"), File("claims.xls"));
  std::ifstream in(File("claims.xls"), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const size_t dims = bytes.find(std::string("\x00\x02\x0E\x00", 4));
  ASSERT_NE(dims, std::string::npos);
  Put32(bytes, dims + 8, 65536);
  bytes[dims + 14] = 0;
  bytes[dims + 15] = 1;
  std::ofstream(File("claims.xls"), std::ios::binary | std::ios::trunc) << bytes;
  try {
    ReadXlsFirstSheet(File("claims.xls"));
    ADD_FAILURE() << "the claim was read";
  } catch (const QvException& e) {
    EXPECT_STREQ(e.what(), "The workbook claims 16777216 cells in a file of 5632 bytes; it is refused as damaged");
  }
  // A workbook in the open XML format under the old name still reads.
  std::ofstream(File("in.csv"), std::ios::binary) << "a,1\r\n";
  CsvFileToWorkbook(File("in.csv"), File("open.xlsx"));
  fs::rename(File("open.xlsx"), File("named.xls"));
  EXPECT_EQ(Texts(ReadWorkbookFirstSheet(File("named.xls"))), (std::vector<std::vector<std::string>>{{"a", "1"}}));
}

// A workbook in the open XML format whose part inflates past the bound (a
// small file of 64 MB of blanks) is refused by its name before the part is
// read; the same part within the bound reads.
TEST_F(XlsWorkbook, AnOpenXmlWorkbookInflatingPastItsBoundIsRefused) {
  std::ofstream(File("in.csv"), std::ios::binary) << "a,1\r\n";
  const auto withStrings = [&](const std::string& name, size_t blanks) {
    CsvFileToWorkbook(File("in.csv"), File(name));
    const std::string text = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>a</t></si>" +
           std::string(blanks, ' ') + "</sst>";
    int code = 0;
    zip_t* archive = zip_open(File(name).c_str(), 0, &code);
    ASSERT_NE(archive, nullptr);
    ASSERT_GE(zip_file_add(archive, "xl/sharedStrings.xml", zip_source_buffer(archive, text.data(), text.size(), 0),
                           ZIP_FL_OVERWRITE),
              0);
    ASSERT_EQ(zip_close(archive), 0);
    EXPECT_LT(fs::file_size(File(name)), 1u << 20);
  };
  withStrings("fits.xlsx", word::kMaxZipPartBytes - 200);
  EXPECT_EQ(Texts(ReadWorkbookFirstSheet(File("fits.xlsx"))), (std::vector<std::vector<std::string>>{{"a", "1"}}));
  withStrings("bomb.xlsx", word::kMaxZipPartBytes);
  try {
    ReadWorkbookFirstSheet(File("bomb.xlsx"));
    ADD_FAILURE() << "the part was read";
  } catch (const QvException& e) {
    EXPECT_STREQ(e.what(), "The file bomb.xlsx is refused: its part xl/sharedStrings.xml inflates past 64 MB");
  }
}

}  // namespace
}  // namespace qv
