/*
 * Exports small XML documents through TSendToXL and reads the workbooks back to compare cells,
 * merges, colours and widths. Export parses the data, fills the writer's fields and returns its
 * answer: a path, which the layout tests open with TReadBook, or error text. The last test calls
 * ColumnLetters and ColourToRGB directly, without the fixture's folder.
 */
#include "services/report/uSaveAsXL.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "testsupport/WorkbookReader.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

class SaveAsXL : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run side by side out of each other's folders.
    folder = fs::temp_directory_path() /
             ("qv_xl_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    // StartPath lies one level below the folder, so a name such as "../escape" would still land
    // inside what TearDown removes.
    dbm.gf.StartPath = (folder / "session").string();
  }
  void TearDown() override { if (!HasFailure()) fs::remove_all(folder); }

  std::string Export(const std::string& data, const std::string& name, const std::string& params = "",
                     bool overwrite = true) {
    doc.reset();
    EXPECT_TRUE(doc.load_string(data.c_str()));
    paramDoc.reset();
    TSendToXL writer;
    writer.dbm = &dbm;
    writer.enode = doc.document_element();
    if (!params.empty() && paramDoc.load_string(params.c_str())) writer.pnode = paramDoc.document_element();
    writer.XL_FileName = name;
    writer.OVerWrite = overwrite;
    writer.PrintDate = true;
    return writer.SendToExcel();
  }

  fs::path folder;
  TDBManager dbm;
  // Nodes are handles into their document, so both documents must outlive the writer. It changes
  // the data in memory, hence the fresh parse in each Export call.
  pugi::xml_document doc, paramDoc;
};

// The first three heads are hidden, so cust, amt and odate become sheet columns A, B and C, and
// the group's snno 1 to enno 2 covers A and B. In the headrow colours "x0" precedes the entries of
// the visible heads: "x$00FF00" belongs to A.
const char* kReport =
    "<data><comps><t1 cat=\"txt\" caption=\"Sales Report\"/><b1 cat=\"button\" caption=\"Go\"/>"
    "<t2 cat=\"txt\" caption=\"April\"/></comps>"
    "<colorcomp companyname=\"Quvex Ltd\"><pivot forecolor=\"clBlue\" font=\"Arial\"><c>x$0000FF</c></pivot>"
    "<headrow forecolor=\"clWhite\" font=\"Arial\"><c>x0</c><c>x$00FF00</c><c>xnocolour</c><c>x$FF0000</c></headrow>"
    "</colorcomp>"
    "<headrow><pivotghead><g snno=\"1\" enno=\"2\"><ghead>Sales</ghead></g></pivotghead>"
    "<rowno hide=\"true\" width=\"20\">No</rowno><qvrowtype hide=\"true\" width=\"0\"/>"
    "<qvp__font hide=\"true\" width=\"0\"/><cust hide=\"false\" width=\"80\" type=\"c\">Customer</cust>"
    "<amt hide=\"false\" width=\"64\" type=\"n\">Amount</amt><odate hide=\"false\" width=\"96\" type=\"d\">Date</odate>"
    "</headrow>"
    "<row><rowno>1</rowno><qvrowtype/><qvp__font/><cust>Acme</cust><amt>1,250.50</amt><odate>01/04/2024</odate></row>"
    // A sub-heading or sub-total row has no font cell.
    "<row><rowno>2</rowno><qvrowtype>SubHead</qvrowtype><cust>Total Acme</cust><amt>1250.5</amt>"
    "<odate>not a date</odate></row>"
    "<row><rowno>3</rowno><qvrowtype>GTOT</qvrowtype><qvp__font/><cust>Grand</cust><amt>99</amt><odate></odate></row>"
    "<row><rowno>4</rowno><qvrowtype/><qvp__font/><cust>Beta</cust></row></data>";

TEST_F(SaveAsXL, WritesTheSheetLayout) {
  const std::string answer =
      Export(kReport, "sales",
             "<params><p1 hide=\"false\" caption=\"From\">01/04/2024</p1><p2 hide=\"true\" caption=\"Secret\">x</p2>"
             "<p3 caption=\"No hide\">y</p3></params>");
  ASSERT_EQ(answer, (folder / "session" / "sales.xlsx").string());
  const TReadBook book(answer);
  // The file holds the width with the spreadsheet's cell padding added.
  EXPECT_NEAR(book.widths.at(1), 10.5, 0.5);
  // Widths come out divided by 8: 80 gives 10, 64 gives 8 and 96 gives 12. The tolerance accepts
  // up to one more for the padding.
  EXPECT_NEAR(book.widths.at(2), 8.5, 0.5);
  EXPECT_NEAR(book.widths.at(3), 12.5, 0.5);
  EXPECT_EQ(book.Cell("B1").rfind("Date : ", 0), 0u);
  const struct {
    const char* ref;
    const char* text;
  } cells[] = {
      {"A1", "Quvex Ltd"}, {"A2", "Sales Report"}, {"A3", "April"}, {"A4", "From"}, {"B4", "01/04/2024"},
      {"A5", "Sales"},     {"A6", "Customer"},     {"B6", "Amount"}, {"C6", "Date"}, {"A7", "Acme"},
      {"B7", "1250.5"},    {"C7", "45383"},        {"A8", "Total Acme"}, {"C8", "not a date"},
      {"A9", "Grand"},     {"B9", "99"},           {"A10", "Beta"},  {"B10", ""},    {"A11", "<none>"},
  };
  // Row 1 holds company and date, rows 2 and 3 the titles, row 4 the one parameter with
  // hide="false", row 5 the group, row 6 the heads. "1,250.50" reads back as 1250.5 and
  // 01/04/2024, taken day first, as the day serial 45383; text that is no date stays text.
  for (const auto& c : cells) EXPECT_EQ(book.Cell(c.ref), c.text) << c.ref;
  EXPECT_EQ(book.merges, std::vector<std::string>{"A5:B5"});
  // Colour codes are ordered blue, green, red, so $0000FF is red; the workbook puts alpha first,
  // then red, green, blue.
  EXPECT_EQ(book.Fill("A5"), "FFFF0000");
  EXPECT_EQ(book.FontColour("A5"), "FF0000FF");
  EXPECT_TRUE(book.Bold("A1"));
  EXPECT_TRUE(book.Bold("A6"));
  EXPECT_EQ(book.Fill("A6"), "FF00FF00");
  EXPECT_EQ(book.Fill("B6"), "") << "an invalid colour code leaves no fill";
  EXPECT_EQ(book.Fill("C6"), "FF0000FF");
  EXPECT_EQ(book.FontColour("A8"), "FF800000");
  EXPECT_TRUE(book.Bold("A8"));
  EXPECT_EQ(book.FontColour("A9"), "FF008000");
  EXPECT_FALSE(book.Bold("A7"));
}

TEST_F(SaveAsXL, PlacesDateCompanyAndTitlesByTheVisibleColumns) {
  const std::string oneColumn =
      "<data><colorcomp companyname=\"Co\"/><headrow><n hide=\"true\"/><a hide=\"false\" width=\"8\">A</a>"
      "</headrow><row><n/><a>x</a></row></data>";
  EXPECT_EQ(TReadBook(Export(oneColumn, "one")).Cell("A1"), "Co");
  const std::string twoColumns =
      "<data><comps><t cat=\"txt\" caption=\"Title\"/></comps><headrow><n hide=\"true\"/>"
      "<a hide=\"false\" width=\"8\">A</a><b hide=\"false\" width=\"8\">B</b></headrow><row/></data>";
  const TReadBook two(Export(twoColumns, "two"));
  // Without a company name the first title moves up into row 1 and shares it with the date.
  EXPECT_EQ(two.Cell("A1"), "Title");
  EXPECT_EQ(two.Cell("B1").rfind("Date : ", 0), 0u);
  // A head without "hide" gets a width but no cells.
  const std::string unmarked =
      "<data><headrow><n hide=\"true\"/><a width=\"16\">A</a><b hide=\"false\" width=\"8\">B</b></headrow>"
      "<row><n/><a>1</a><b>2</b></row></data>";
  const TReadBook book(Export(unmarked, "unmarked"));
  EXPECT_EQ(book.widths.size(), 2u);
  // Column A goes to b, the first head marked hide="false"; with no company, title or parameter
  // its caption stands in row 1.
  EXPECT_EQ(book.Cell("A1"), "B");
  EXPECT_EQ(book.Cell("A2"), "2");
}

TEST_F(SaveAsXL, NamesAndReplacesTheFile) {
  const std::string data = "<data><headrow><n/><a hide=\"false\" width=\"8\">A</a></headrow><row/></data>";
  // The workbook is in the open XML format, and its name says so.
  const struct {
    const char *name, *file;
  } names[] = {{"list", "list.xlsx"}, {"list.xlsx", "list.xlsx"}, {"list.XLS", "list.xlsx"},
               {"list.v2", "list.v2"}, {"my.list.xls", "my.list.xlsx"}};
  // The first three names all end at list.xlsx, so the second and third calls rely on Export's
  // default of overwriting. Only a final .xls is replaced, in either letter case; .v2 is kept.
  for (const auto& n : names) EXPECT_EQ(Export(data, n.name), (folder / "session" / n.file).string()) << n.name;
  EXPECT_EQ(Export(data, "list"), (folder / "session" / "list.xlsx").string()) << "replaced";
  EXPECT_FALSE(fs::exists(folder / "session" / "list.xls"));
  // Needs the list.xlsx that the calls above left in the folder.
  EXPECT_EQ(Export(data, "list", "", false), "<error>File is already Exists</error>");
}

TEST_F(SaveAsXL, AnswersFailuresAsErrorText) {
  const struct {
    const char* data;
    const char* name;
    const char* answer;
  } cases[] = {
      {"<data><headrow/><row/></data>", "", "<error>File Name empty</error>"},
      {"<data><headrow><n/><a hide=\"false\" width=\"8\"/></headrow></data>", "x",
       "<error>The data document holds no rows</error>"},
      {"<data><headrow><n/><a hide=\"false\" width=\"wide\"/></headrow><row/></data>", "x",
       "<error>'wide' is not a valid integer value</error>"},
      {"<data><headrow><pivotghead><g enno=\"2\"><ghead>G</ghead></g></pivotghead><n/>"
       "<a hide=\"false\" width=\"8\"/></headrow><row/></data>",
       "x", "<error>Column 0 lies outside the columns A to ZZ</error>"},
      {"<data><headrow><n/><a hide=\"false\" width=\"8\"/></headrow><row/></data>", "../escape",
       "<error>The file name ../escape.xlsx leaves the working folder</error>"},
  };
  // The empty name is reported even though that document's headrow is empty too. A group without
  // snno ends at column 0, and the folder message shows the name with .xlsx already added.
  for (const auto& c : cases) EXPECT_EQ(Export(c.data, c.name), c.answer) << c.data;
  EXPECT_FALSE(fs::exists(folder / "escape.xlsx"));
}

TEST(SaveAsXLText, ColumnLettersAndColours) {
  const struct {
    int column;
    const char* letters;
  } columns[] = {{1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {53, "BA"}, {702, "ZZ"}};
  // The letters have no zero digit: 26 is "Z", 27 is 1 * 26 + 1 or "AA", and 702 is 26 * 26 + 26
  // or "ZZ", the last two-letter name.
  for (const auto& c : columns) EXPECT_EQ(ColumnLetters(c.column), c.letters) << c.column;
  EXPECT_THROW(ColumnLetters(0), QvException);
  EXPECT_THROW(ColumnLetters(703), QvException);
  const struct {
    const char* text;
    unsigned rgb;
  } colours[] = {{"clBlack", 0x000000}, {"clred", 0xFF0000}, {"clNavy", 0x000080},
                 {"$0000FF", 0xFF0000}, {"255", 0xFF0000},   {"$FF8000", 0x0080FF}};
  // $FF8000 splits into blue FF, green 80 and red 00, which gives 0x0080FF; decimal 255 equals
  // $0000FF and so is red.
  for (const auto& c : colours) EXPECT_EQ(ColourToRGB(c.text), c.rgb) << c.text;
  for (const char* bad : {"clNothing", "$GG", "", "-5", "12x"}) EXPECT_THROW(ColourToRGB(bad), QvException) << bad;
}

}  // namespace
}  // namespace qv
