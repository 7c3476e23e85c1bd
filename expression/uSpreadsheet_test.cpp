// The open XML workbook reader over sheets written part by part: numbers as
// their cell formats show them, the first sheet not hidden, the cells a
// sheet holds however far out, merged ranges, escaped characters, and the
// workbooks it refuses.
#include "expression/uSpreadsheet.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "base/uQvException.h"
#include "testsupport/TestEnv.h"
#include "testsupport/WorkbookParts.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using qv::testing::NumberCell;
using qv::testing::TextCell;
using qv::testing::TWorkbookSheet;

// The rows as "<number>: <column>=<text> ...", one a line, then the merges.
std::string Shown(const TSheetRows& sheet) {
  std::string out;
  for (const TSheetRow& row : sheet.rows) {
    out += std::to_string(row.number) + ":";
    for (const TSheetCell& c : row.cells) out += " " + std::to_string(c.column) + "=" + c.text;
    out += "\n";
  }
  for (const TSheetMerge& m : sheet.merges)
    out += "merge " + std::to_string(m.firstRow) + "-" + std::to_string(m.lastRow) + " " +
           std::to_string(m.firstColumn) + "-" + std::to_string(m.lastColumn) + " " + m.text + "\n";
  return out;
}

class SpreadsheetRead : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / qv::testing::UniqueName("qvsheet");
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string File(const std::string& name) const { return (dir / name).string(); }
  fs::path dir;
};

TEST_F(SpreadsheetRead, NumbersReadAsTheirCellFormatsShowThem) {
  const std::string formats =
      "<xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/><xf numFmtId=\"166\"/>"
      "<xf numFmtId=\"167\"/><xf numFmtId=\"168\"/><xf numFmtId=\"169\"/><xf numFmtId=\"22\"/><xf numFmtId=\"20\"/>";
  const std::string codes =
      "<numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy\"/><numFmt numFmtId=\"165\" formatCode=\"yyyy-mm-dd hh:mm\"/>"
      "<numFmt numFmtId=\"166\" formatCode=\"h:mm AM/PM\"/><numFmt numFmtId=\"167\" formatCode=\"[Red]0.00\"/>"
      "<numFmt numFmtId=\"168\" formatCode=\"&quot;day&quot; 0\"/><numFmt numFmtId=\"169\" formatCode=\"[h]:mm\"/>";
  struct Case {
    std::string value, style, shown;
  } cases[] = {
      {"45292", "", "45292"},                       // general
      {"45292", "1", "01/01/2024"},                 // a date format of the workbook's own
      {"45351.9", "2", "29/02/2024"},               // the date it shows, not its time
      {"45292.5", "3", "01/01/2024 12:00:00"},      // date and time
      {"0.75", "4", "18:00:00"},                    // a time alone
      {"3.5", "5", "3.5"},                          // a colour is no date
      {"4", "6", "4"},                              // nor a quoted text
      {"1.5", "7", "1.5"},                          // a duration is no day
      {"45292.25", "8", "01/01/2024 06:00:00"},
      {"0.5", "9", "12:00:00"},
      {"59", "1", "28/02/1900"},                    // the days before a 29/02/1900 that was not
      {"61", "1", "01/03/1900"},
      {"-3", "1", "-3"},                            // no day
      {"3000000", "1", "3000000"},
      {"abc", "1", "abc"},
  };
  std::string data;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string ref = "A" + std::to_string(i + 1);
    data += "<row r=\"" + std::to_string(i + 1) + "\">" + NumberCell(ref, cases[i].value, cases[i].style) + "</row>";
  }
  // A date written as a date.
  data += "<row r=\"100\"><c r=\"A100\" t=\"d\"><v>2024-02-29T10:20:30</v></c><c r=\"B100\" t=\"d\"><v>2024-03-01</v></c></row>";
  qv::testing::WriteWorkbook(File("d.xlsx"), {{"Dates", data}}, formats, codes);
  const TSheetRows sheet = ReadXlsxFirstSheet(File("d.xlsx"));
  ASSERT_EQ(sheet.rows.size(), std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(sheet.rows[i].cells.at(0).text, cases[i].shown) << cases[i].value << " in style " << cases[i].style;
  EXPECT_EQ(sheet.rows.back().Texts(), (std::vector<std::string>{"29/02/2024 10:20:30", "01/03/2024"}));
  // A workbook counting from 1904.
  qv::testing::WriteWorkbook(File("m.xlsx"), {{"Mac", "<row r=\"1\">" + NumberCell("A1", "0", "1") + "</row>"}},
                             "<xf numFmtId=\"0\"/><xf numFmtId=\"14\"/>", "", "<workbookPr date1904=\"1\"/>");
  EXPECT_EQ(ReadXlsxFirstSheet(File("m.xlsx")).rows.at(0).cells.at(0).text, "01/01/1904");
}

TEST_F(SpreadsheetRead, TheSheetIsTheFirstVisibleOneAsItHoldsIt) {
  struct Case {
    std::vector<TWorkbookSheet> sheets;
    std::string name, shown;
  } cases[] = {
      // The first sheets hidden.
      {{{"Old", "<row r=\"1\">" + TextCell("A1", "old") + "</row>", "", "hidden"},
        {"Gone", "<row r=\"1\">" + TextCell("A1", "gone") + "</row>", "", "veryHidden"},
        {"Now", "<row r=\"1\">" + TextCell("A1", "now") + "</row>"}},
       "Now",
       "1: 0=now\n"},
      // A cell in the last column costs one cell; rows and cells without a
      // text are no rows and cells.
      {{{"Far", "<row r=\"1\">" + TextCell("XFD1", "far") + "</row><row r=\"2\"><c r=\"A2\" s=\"0\"/></row><row r=\"3\"/>" +
                   "<row r=\"1048576\">" + TextCell("B1048576", "last") + "</row>"}},
       "Far",
       "1: 16383=far\n1048576: 1=last\n"},
      // Rows out of order take the next number; cells out of order are put
      // in order, the last of a column kept.
      {{{"Order", "<row r=\"5\">" + TextCell("C5", "c") + TextCell("A5", "a") + TextCell("C5", "c2") + "</row><row r=\"3\">" +
                     TextCell("A3", "x") + "</row><row>" + TextCell("B9", "y") + "</row>"}},
       "Order",
       "5: 0=a 2=c2\n6: 0=x\n7: 1=y\n"},
      // A control character is kept escaped; an underscore that would start
      // such an escape is escaped too.
      {{{"Esc", "<row r=\"1\">" + TextCell("A1", "cr_x000D_lf") + TextCell("B1", "_x005F_x000D_") + TextCell("C1", "_x00") + "</row>"}},
       "Esc",
       "1: 0=cr\rlf 1=_x000D_ 2=_x00\n"},
      // Merged ranges in any corner order, with their first cell's text.
      {{{"Merged", "<row r=\"1\">" + TextCell("A1", "key") + "</row><row r=\"2\">" + TextCell("B2", "b") + "</row>",
         "<mergeCells count=\"3\"><mergeCell ref=\"A2:A1\"/><mergeCell ref=\"B2:C3\"/><mergeCell ref=\"D1\"/></mergeCells>"}},
       "Merged",
       "1: 0=key\n2: 1=b\nmerge 1-2 0-0 key\nmerge 2-3 1-2 b\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string file = File("s" + std::to_string(++n) + ".xlsx");
    qv::testing::WriteWorkbook(file, c.sheets);
    const TSheetRows sheet = ReadXlsxFirstSheet(file);
    EXPECT_EQ(sheet.name, c.name);
    EXPECT_EQ(Shown(sheet), c.shown) << c.name;
  }
}

TEST_F(SpreadsheetRead, WorkbooksTheFormatCannotHoldAreRefused) {
  struct Case {
    std::vector<TWorkbookSheet> sheets;
    std::string message;
  } cases[] = {
      {{{"Old", "", "", "hidden"}, {"Gone", "", "", "veryHidden"}}, "has no visible sheet"},
      {{{"Wide", "<row r=\"1\">" + TextCell("XFE1", "x") + "</row>"}}, "has a cell outside the sheet: XFE1"},
      {{{"Wide", "<row r=\"1\">" + TextCell("AAAAAAAAAAAAAAAAAAAAAA1", "x") + "</row>"}}, "has a cell outside the sheet"},
      {{{"Long", "<row r=\"1048577\">" + TextCell("A1048577", "x") + "</row>"}}, "has a row outside the sheet: 1048577"},
      {{{"Merged", "", "<mergeCells><mergeCell ref=\"A1:XFE2\"/></mergeCells>"}}, "has a cell outside the sheet: XFE2"},
  };
  for (const Case& c : cases) {
    qv::testing::WriteWorkbook(File("bad.xlsx"), c.sheets);
    try {
      ReadXlsxFirstSheet(File("bad.xlsx"));
      ADD_FAILURE() << c.message;
    } catch (const QvException& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace qv
