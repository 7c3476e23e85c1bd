/*
 * Converts small string grids to HTML files and compares the text read back with literal fragments
 * of markup. The fixture holds the report, the grid and the rows; Row refills the grid from the
 * rows, and Convert hands report, provider and grid to a converter, saves the file and returns its
 * text. Settings of the report, the grid and the converter therefore have to be in place before
 * Convert runs. Each test first returns if the base fixture has skipped, because the report is
 * then never built.
 */
#include "mail/UConvSGridToHtml.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "base/uQvException.h"
#include "metadata/uProviderTestFixture.h"
#include "reports/uDunmereQuery.h"

namespace qv {
namespace {

// A report of three columns over a grid whose column 0 is the row number and
// whose last column holds the row markers.
class GridToHtmlTest : public testing::ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    // A skip raised in the base SetUp only ends that function, so it is checked again here before
    // the provider is used.
    if (IsSkipped()) return;
    iview = std::make_unique<TDunmereQuery>(provider.get());
    // Report column i stands at grid column i + 1, since grid column 0 is the row number: "Left"
    // belongs to grid column 1, "Center" to grid column 3.
    for (const char* align : {"Left", "Right", "Center"}) {
      auto col = std::make_unique<TColData>();
      col->width = 80;
      iview->Cols.push_back(std::move(col));
      iview->AlignmentList.Add(align);
    }
    grid.Resize(5, 0);
  }
  // Rewrites the whole grid from `rows`, not just the new row. A test can thus erase or clear
  // `rows` between conversions, and the next call moves the remaining rows up. The widths are set
  // again after each resize, so a test with other widths changes `widths` before it calls this.
  void Row(std::vector<std::string> cells) {
    rows.push_back(std::move(cells));
    grid.Resize(grid.ColCount, static_cast<int>(rows.size()));
    grid.ColWidths = widths;
    // `rows` is indexed row first, the grid's Cells column first.
    for (size_t r = 0; r < rows.size(); ++r)
      for (size_t c = 0; c < rows[r].size(); ++c) grid.Cells[c][r] = rows[r][c];
  }
  // The written file as text: a byte-order mark, then UTF-16 of ASCII lines.
  std::string Convert(TConvertStrGridToHTML& conv, const std::string& name = "sales") {
    // The converter gets raw pointers; the fixture keeps ownership and outlives the converters,
    // which are locals of the tests.
    conv.iview = iview.get();
    conv.QvProvider = provider.get();
    conv.SetStringGrid(TGeneralFunctions::GridConvert(grid));
    const std::string file = (startPath / (name + ".htm")).string();
    conv.SaveAsHtmlFile(name, file);
    // Binary mode keeps the carriage returns and zero bytes that the checks depend on.
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    std::string text;
    // Each character is two bytes, low byte first, after the two bytes of the mark. A high byte
    // other than zero fails the expectation, but the low byte is still added so that the later
    // checks have a text to search.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      EXPECT_EQ(bytes[i + 1], '\0');
      text += bytes[i];
    }
    return text;
  }
  std::unique_ptr<TDunmereQuery> iview;
  TStringGrid grid;
  std::vector<std::vector<std::string>> rows;
  // By grid column: row number, three report columns, row markers. The three 80s equal the widths
  // in the column records, and their sum is the table width of 240 that the tests expect.
  std::vector<int> widths = {20, 80, 80, 80, -1};
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_P(GridToHtmlTest, RowsAlternateFromTheHeadingRowAndCellsAreEscapedBeforeSpacesBecomeNbsp) {
  if (IsSkipped()) return;
  Row({"", "Name", "Amount", "Note", ""});
  Row({"1", "a <b> & c", "10", "", "[v]"});
  Row({"2", "x", "20", "y", "[v]"});
  grid.FixedRows = 1;
  // Sizes 8, 9 and 10 are expected as 11px, 12px and 13px, which is the size times 96/72, rounded:
  // 10.67, 12 and 13.33.
  iview->Cols[0]->fontsize = 8;
  iview->Cols[1]->fontsize = 9;
  iview->Cols[2]->fontsize = 10;
  TConvertStrGridToHTML conv;
  conv.Heading1 = "Q1 <sales>";
  conv.Footer1 = "end & total";
  const std::string html = Convert(conv);
  EXPECT_TRUE(Contains(html, "<title>sales</title>")) << "an empty caption takes the report name";
  EXPECT_TRUE(Contains(html, "<h4><font color=\"Orange\">Q1 &lt;sales&gt;</font></h4>"));
  EXPECT_TRUE(Contains(html, "colspan=\"3\"><h4><font color=\"Orange\">end &amp; total</font></h4></td></tr>"));
  EXPECT_FALSE(Contains(html, "<h5>")) << "blank second heading and footer write no rows";
  // A heading cell is centred, white and bold although its column is aligned left; only the font
  // size follows the column record.
  EXPECT_TRUE(Contains(html, " <table align=\"center\" border=\"0\" width=\"240\" height=\"0\">\r\n<tr bgcolor=#55519A>\r\n"
                             " <td  width=\"80\" height=\"24\"  align=center ><font color=\"#FFFFFF\" face=\"Tahoma\" "
                             "style = \"font-size:11px\"><b>Name</b></font></td>"));
  // Both searches give the first match. The heading takes grid row 0, so row 1 is the first data
  // row and dark, and row 2 is light.
  const size_t dark = html.find("<tr bgcolor=#D9E3FC>"), light = html.find("<tr bgcolor=#F1F1FF>");
  ASSERT_NE(dark, std::string::npos);
  EXPECT_LT(dark, light);
  // Escaping has to come first: if the blanks were replaced before it, the "&" of each "&nbsp;"
  // would itself turn into "&amp;".
  EXPECT_TRUE(Contains(html, " <td  width=\"80\" height=\"24\"  align=left ><font color=\"\" face=\"Tahoma\" "
                             "style = \"font-size:11px\">a&nbsp;&lt;b&gt;&nbsp;&amp;&nbsp;c</font></td>"));
  EXPECT_TRUE(Contains(html, "align=right ><font color=\"\" face=\"Tahoma\" style = \"font-size:12px\">10<"));
  // The empty Note cell of the first data row is written as one "&nbsp;".
  EXPECT_TRUE(Contains(html, "align=center ><font color=\"\" face=\"Tahoma\" style = \"font-size:13px\">&nbsp;<"));
  // The colspan of 3 counts the report columns only, not the row number or the marker column.
  EXPECT_TRUE(html.ends_with(" </tr>\r\n </table>\r\n<table align=\"center\" border=\"0\" width=\"240\" height=\"0\" >\r\n"
                             "<tr><td align=\"center\" width=\"240\" height=\"24\" colspan=\"3\"><h4><font color=\"Orange\">"
                             "end &amp; total</font></h4></td></tr>\r\n</table>\r\n</body>\r\n</html>\r\n"));

  // Drops the heading row; the Row call below refills the grid, so the former row 1 becomes row 0
  // and is now a data row.
  rows.erase(rows.begin());
  grid.FixedRows = 0;
  Row({"3", "z", "30", "w", ""});
  TConvertStrGridToHTML plain;
  const std::string second = Convert(plain, "second");
  EXPECT_LT(second.find("<tr bgcolor=#F1F1FF>"), second.find("<tr bgcolor=#D9E3FC>"))
      << "without a heading row the first data row is light";
}

TEST_P(GridToHtmlTest, MarkersChooseBoldUnderlineAndColour) {
  if (IsSkipped()) return;
  // The markers go into the last grid cell, the other two inputs into the column record. The cases
  // show what wins: a [tc ...] colour replaces the one [ST] gives, [ST] underlines only while the
  // column is not bold itself, [l] turns the text black despite the column's clBlue, and a row
  // without markers does not take the column's colour at all.
  struct Case {
    const char* markers;
    bool boldColumn;
    const char* fontcolor;
    const char* expected;  // colour, tags and text of the first cell
  } cases[] = {
      {"[GT]", false, "", "color=\"Green\" face=\"Tahoma\" style = \"font-size:11px\"><b>t</b>"},
      {"[ST][tc clRed tc]", false, "", "color=\"#FF0000\" face=\"Tahoma\" style = \"font-size:11px\"><b><u>t</u></b>"},
      {"[ST]", false, "", "color=\"#800000\" face=\"Tahoma\" style = \"font-size:11px\"><b><u>t</u></b>"},
      {"[ST]", true, "", "color=\"#800000\" face=\"Tahoma\" style = \"font-size:11px\"><b>t</b>"},
      {"[v]", false, "clBlue", "color=\"Blue\" face=\"Tahoma\" style = \"font-size:11px\">t<"},
      {"[v][l]", false, "clBlue", "color=\"black\" face=\"Tahoma\" style = \"font-size:11px\">t<"},
      {"", false, "clBlue", "color=\"\" face=\"Tahoma\" style = \"font-size:11px\">t<"},
  };
  for (const Case& c : cases) {
    rows.clear();
    Row({"1", "t", "", "", c.markers});
    // Both fields are set in every case because the cases share one column record.
    iview->Cols[0]->fontbold = c.boldColumn;
    iview->Cols[0]->fontcolor = c.fontcolor;
    TConvertStrGridToHTML conv;
    EXPECT_TRUE(Contains(Convert(conv), c.expected)) << c.markers << " bold " << c.boldColumn;
  }
}

TEST_P(GridToHtmlTest, APivotHeadingSpansEachGroupAndKeepsUngroupedColumns) {
  if (IsSkipped()) return;
  // Equal neighbours form one group; the empty entry is a column outside the groups. Five report
  // columns need a grid of seven, with the row number and the markers.
  const char* groups[] = {"A", "A", "", "B", "B"};
  iview->Cols.clear();
  iview->AlignmentList.Clear();
  widths = {20, 50, 50, 60, 50, 50, -1};
  for (const char* g : groups) {
    auto col = std::make_unique<TColData>();
    col->groupheading = g;
    col->width = 50;
    iview->Cols.push_back(std::move(col));
    iview->AlignmentList.Add("Right");
  }
  // The ungrouped column gets its own width, the same 60 as in `widths`, so that its heading cell
  // can be told from the others.
  iview->Cols[2]->width = 60;
  grid.Resize(7, 0);
  Row({"", "p", "q", "Mid col", "r", "s", ""});
  Row({"1", "1", "2", "3", "4", "5", "[v]"});
  TConvertStrGridToHTML conv;
  conv.pivot = 0;
  conv.cols = &iview->Cols;
  const std::string html = Convert(conv);
  const std::string face = "<font color=\"#FFFFFF\" face=\"Tahoma\" size = 1><b>";
  // A group becomes one centred cell with a colspan of 2 and no width. The ungrouped column keeps
  // its width, its right alignment and its caption from grid row 0, with the blank as "&nbsp;".
  EXPECT_TRUE(Contains(html, "<tr bgcolor=#55519A>\r\n <td colspan=\"2\" height=\"24\"  align=center>" + face +
                                 "A</b></font></td>\r\n <td width=\"60\" height=\"24\"  align=right>" + face +
                                 "Mid&nbsp;col</b></font></td>\r\n <td colspan=\"2\" height=\"24\"  align=center>" +
                                 face + "B</b></font></td>\r\n </tr>\r\n<tr bgcolor=#F1F1FF>"))
      << html;
  EXPECT_FALSE(Contains(html, ">p<")) << "the first grid row gives way to the heading row";
}

TEST_P(GridToHtmlTest, TheFormServiceWritesTheOlderLayoutAndToleratesMissingColumnRecords) {
  if (IsSkipped()) return;
  Row({"", "Name", "Amount", "Note", ""});
  Row({"1", "a", "10", "n", "[v]"});
  grid.FixedRows = 1;
  // Only the records shrink; the grid keeps its column 3, so the converter meets a cell that has
  // no record at index 2.
  iview->Cols.pop_back();  // grid column 3 has no report column record
  iview->AlignmentList.Delete(2);

  TConvertStrGridToHTML action;
  try {
    Convert(action);
    ADD_FAILURE() << "the action service fails on a column without a record";
  } catch (const QvException& e) {
    EXPECT_EQ(e.Message(), "Unable to create a html file");
  }

  // Set after the first conversion, so that the same grid runs once under each service.
  dbm->gf.CallService = "NexoTStruct";
  TConvertStrGridToHTML form;
  form.QueryCaption = "Sales & Co";
  const std::string html = Convert(form);
  EXPECT_TRUE(Contains(html, "<body bgcolor=#FFFFFF>\r\n<center><h3 ><font color=\"Blue\"><u>Sales &amp; Co</u></font></h3>"));
  EXPECT_TRUE(Contains(html, "<tr><td align=\"center\" width=\"240\" height=\"24\"><h5><font color=\"Blue\"></font></h5></td></tr>"))
      << "blank headings still write their rows, without colspan";
  EXPECT_TRUE(Contains(html, "<h5><font color=\"Blue\"></font></h5></td></tr>\r\n</table>\r\n</body>"));
  EXPECT_TRUE(Contains(html, " <table border=\"0\" width=\"240\" height=\"0\" class= \"myborder\">"));
  EXPECT_TRUE(Contains(html, " <td width=\"80\" height=\"24\"  align=center><font color=\"#FFFFFF\""));
  // The default is left and 11px, although this column was centred before its alignment was
  // deleted.
  EXPECT_TRUE(Contains(html, " <td width=\"80\" height=\"24\"  align=left><font color=\"\" face=\"Tahoma\" "
                             "style = \"font-size:11px\">n</font></td>"))
      << "a column without a record takes the default attributes";
}

TEST_P(GridToHtmlTest, ExcelModeWritesOneTableWithANumberFormatPerDataCell) {
  if (IsSkipped()) return;
  Row({"", "Day", "Amount", "Note", ""});
  Row({"1", "01/02/2026", "(1,234.50)", "", "[v]"});
  Row({"2", "02/02/2026", "7", "x", "[v]"});
  grid.FixedRows = 1;
  iview->Cols[0]->datatype = "D";
  iview->Cols[1]->datatype = "n";
  iview->Cols[1]->decimals = 2;
  iview->Cols[1]->applycomma = true;
  TConvertStrGridToHTML conv;
  conv.IsSendToXL = true;
  conv.Heading1 = "H";
  const std::string html = Convert(conv);
  // In this mode the heading is a row of the data table itself, and blue instead of orange.
  EXPECT_TRUE(Contains(html, "<table align=\"center\" border=\"1\" cellpadding=\"0\" cellspacing=\"0\" width=\"100%\" "
                             "height=\"0\"  style=\"border-collapse: collapse;\" >\r\n<tr><td align=\"center\" width=\"240\" "
                             "height=\"24\" colspan=\"3\"><h4><font color=\"Blue\">H</font></h4></td></tr>\r\n<tr>\r\n"));
  EXPECT_TRUE(Contains(html, "align=center ><font color=\"#000000\""));
  EXPECT_TRUE(Contains(html, " <td  style = \"mso-number-format:Short Date\"  width=\"80\""));
  // The format depends on the cell's text as well as its column: "(1,234.50)" gets a second part
  // in parentheses for negatives, while "7" in the same column gets the first part alone.
  EXPECT_TRUE(Contains(html, " <td  style = \"mso-number-format:\\#\\,\\###\\#0\\.00;(\\#\\,\\###\\#0\\.00)\"  width="));
  EXPECT_TRUE(Contains(html, " <td  style = \"mso-number-format:\\#\\,\\###\\#0\\.00\"  width="));
  EXPECT_TRUE(Contains(html, " <td  style = \"mso-number-format:\\@\"  width=\"80\" height=\"24\"  align=center >"
                             "<font color=\"\" face=\"Tahoma\" style = \"font-size:11px\">&nbsp;<"))
      << "an empty cell has a format too";
  EXPECT_EQ(html.find("<table"), html.rfind("<table")) << "one table only";
  EXPECT_TRUE(html.ends_with(" </tr>\r\n</table>\r\n</body>\r\n</html>\r\n"));
}

TEST_P(GridToHtmlTest, CellFontRulesSetTheColumnsFontOrResetItFromTheDefault) {
  if (IsSkipped()) return;
  pugi::xml_document rules;
  // The results show that the {t} rule applies and the {F} rule does not, so "misses" has no rule
  // that takes effect.
  rules.load_string("<cellfont><r textstyle=\"Arial,t,f,f,clRed\">{F}</r><r textstyle=\"Arial,t,f,f,clRed\">{t}</r></cellfont>"
                    "<misses><r textstyle=\"Arial,t,f,f,clRed\">{F}</r></misses>");
  TColData& col = *iview->Cols[0];
  // The default font supplies size 10, hence 13px in both cases, and the green that is left when
  // no rule applies.
  col.font = "[{Verdana,10,clGreen,x,false,true,false,false]";
  Row({"1", "t", "", "", "[v]"});
  struct Case {
    const char* node;
    const char* expected;
  } cases[] = {
      {"cellfont", "color=\"Red\" face=\"Tahoma\" style = \"font-size:13px\"><b>t</b>"},
      {"misses", "color=\"Green\" face=\"Tahoma\" style = \"font-size:13px\">t<"},
  };
  for (const Case& c : cases) {
    // The node is a handle into `rules`, so the document has to outlive the conversions.
    col.cellFont = rules.child(c.node);
    // A conversion writes to the column record. Size and bold are put back so that no case
    // inherits them from the one before; the 8 must not survive, as it would give 11px.
    col.fontsize = 8;
    col.fontbold = false;
    TConvertStrGridToHTML conv;
    const std::string html = Convert(conv);
    EXPECT_TRUE(Contains(html, c.expected)) << c.node << html;
  }
  // Checked after the loop, so this is the state the "misses" case left: name and italic come from
  // the default font, though the markup keeps Tahoma.
  EXPECT_EQ(col.fontname, "Verdana");
  EXPECT_TRUE(col.fontitalic);
}

TEST_P(GridToHtmlTest, AFileThatCannotBeWrittenFailsWithTheConvertersMessage) {
  if (IsSkipped()) return;
  Row({"1", "a", "b", "c", "[v]"});
  TConvertStrGridToHTML conv;
  conv.iview = iview.get();
  conv.QvProvider = provider.get();
  conv.SetStringGrid(TGeneralFunctions::GridConvert(grid));
  try {
    // The folder "missing" is not created here, so the file cannot be opened. Convert is not used
    // because it chooses the path itself and reads the file back.
    conv.SaveAsHtmlFile("sales", (startPath / "missing" / "sales.htm").string());
    ADD_FAILURE() << "no file could be made";
  } catch (const QvException& e) {
    EXPECT_EQ(e.Message(), "Unable to create a html file");
  }
}

// TEST_P bodies run only through an instantiation of their fixture.
QV_ON_EVERY_ENGINE(GridToHtmlTest);

}  // namespace
}  // namespace qv
