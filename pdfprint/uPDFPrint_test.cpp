// The renderer on layouts that need no database: page sizes, bands, page
// numbers, controls, the page flow and its ends, failures and placeholders.
#include "pdfprint/uPDFPrint.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "pdfprint/uPDFPrintTestSupport.h"
#include "testsupport/TestData.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

// A layout with empty bands of 20 points and `body` as page element p1.
std::string Minimal(const std::string& rootAttrs, const std::string& body, int bodyHeight = 500) {
  return "<root name=\"m\" " + rootAttrs +
         "><reportheader height=\"20\"/><reportfooter height=\"20\"/><page><pageheader height=\"20\"/>"
         "<pagefooter height=\"20\"/><controls height=\"" +
         std::to_string(bodyHeight) + "\"><p1>" + body + "</p1></controls></page></root>";
}

const char kHello[] =
    "<t name=\"t\" type=\"textbox\" top=\"0\" left=\"0\" width=\"200\" height=\"20\" bold=\"false\" "
    "italic=\"false\" constant=\"Hello\"/>";

class PdfPrintTest : public ::testing::Test {
 protected:
  PdfPrintTest() {
    dbm.gf.StartPath = folder.path();
    dbm.gf.IsService = true;
    dbm.gf.DoDebug.isservice = true;
  }
  // Renders `layout` into folder/out.pdf; answers the file.
  std::string Render(pugi::xml_document& layout) {
    printer = std::make_unique<TPDFPrint>(&dbm);
    printer->PDFXML = &layout;
    printer->PDFFileName = folder.File("out.pdf");
    printer->CreatePDF();
    return printer->PDFFileName;
  }
  std::string Render(const std::string& xml) {
    doc = LayoutText(xml);
    return Render(*doc);
  }
  // The controls of body panel of page `page` (from 1).
  const std::vector<std::unique_ptr<TPdfControl>>& Body(int page) {
    return TPDFPrintProbe::Pages(*printer)[page - 1]->Panels[2]->Controls;
  }
  template <class T>
  const T& Control(int page, size_t index) {
    return dynamic_cast<const T&>(*Body(page).at(index));
  }

  ScratchFolder folder;
  TDBManager dbm;
  std::unique_ptr<pugi::xml_document> doc;
  std::unique_ptr<TPDFPrint> printer;
};

TEST_F(PdfPrintTest, PaperTypeAndOrientationGiveThePageSize) {
  struct Case {
    std::string attrs;
    double width, height;
  } cases[] = {
      {"ptype=\"A3\" porient=\"Landscape\"", 1191, 842},
      {"ptype=\"a3\"", 842, 1191},
      {"ptype=\"custom\" porient=\"landscape\" customwidth=\"500\" customheight=\"700\"", 500, 700},
      {"ptype=\"CUSTOM\"", 612, 1008},
      {"ptype=\"A5\"", 596, 842},
      {"ptype=\"\" porient=\"sideways\"", 596, 842},
      {"porient=\"landscape\"", 842, 596},
      {"ptype=\"Letter\"", 593, 699},  // the page table's letter size, not 612 x 792
      {"ptype=\"letter\" porient=\"landscape\"", 699, 593},
      {"ptype=\"legal\"", 612, 1008},
      {"ptype=\"A4\" height=\"900\"", 596, 842},  // the template's height sizes no page
  };
  for (const Case& c : cases) {
    const PdfInfo info = ReadPdfInfo(Render(Minimal(c.attrs, kHello)));
    EXPECT_EQ(info.pages, 1) << c.attrs;
    EXPECT_EQ(info.width, c.width) << c.attrs;
    EXPECT_EQ(info.height, c.height) << c.attrs;
  }
}

TEST_F(PdfPrintTest, AFailedRenderLeavesNeitherFileNorHalfFile) {
  struct Case {
    std::string xml, message;
  } cases[] = {
      {Minimal("pshowrffirst=\"yes\"", kHello), "'yes' is not a valid boolean value"},
      {Minimal("customwidth=\"\"", kHello), "'' is not a valid integer value"},
      {"<root name=\"m\"><reportheader height=\"20\"/><reportfooter height=\"20\"/><page>"
       "<pageheader height=\"20\"/><controls height=\"500\"/></page></root>",
       "page/pagefooter"},
      {"<root name=\"m\"><reportfooter height=\"20\"/></root>", "reportheader"},
      {Minimal("", "<t name=\"t\" type=\"textbox\" top=\"1.5\" left=\"0\" width=\"9\" height=\"9\" bold=\"0\" italic=\"0\"/>"),
       "'1.5' is not a valid integer value"},
      {Minimal("", "<t name=\"t\" type=\"textbox\" top=\"1\" left=\"0\" width=\"9\" height=\"9\" italic=\"0\"/>"),
       "'' is not a valid boolean value"},
      {Minimal("", "<t name=\"t\" type=\"textbox\" top=\"1\" left=\"0\" width=\"9\" height=\"9\" bold=\"0\" italic=\"0\" "
                   "fontcolor=\"clNothing\"/>"),
       "is not a valid colour"},
      {Minimal("", "<a name=\"same\" type=\"box\" top=\"1\" left=\"0\" width=\"9\" height=\"9\"/>"
                   "<b name=\"same\" type=\"box\" top=\"2\" left=\"0\" width=\"9\" height=\"9\"/>"),
       "already exists"},
      {"<root name=\"m\"><reportheader height=\"20\"/><reportfooter height=\"20\"/><page><pageheader height=\"20\"/>"
       "<pagefooter height=\"20\"/><controls height=\"500\"/></page></root>",
       "no page"},
  };
  const std::string kept = folder.File("out.pdf");
  for (const Case& c : cases) {
    { std::ofstream(kept) << "an older document"; }
    try {
      Render(c.xml);
      ADD_FAILURE() << "rendered: " << c.xml;
    } catch (const QvException& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    std::ifstream in(kept);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "an older document") << c.message;
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"out.pdf"}) << c.message;
  }
  // Several records need the caller's record loader.
  doc = LayoutText(Minimal("", kHello));
  TPDFPrint several(&dbm);
  several.PDFXML = doc.get();
  several.PDFFileName = folder.File("several.pdf");
  several.pglist.Add("1");
  several.pglist.Add("2");
  EXPECT_THROW(several.CreatePDF(), QvException);
  EXPECT_FALSE(fs::exists(several.PDFFileName));
}

TEST_F(PdfPrintTest, ReportBandsPrintOnceAndPageBandsOnEveryPageWithTheirNumbers) {
  for (const bool rfFirst : {false, true}) {
    auto layout = Layout("bands.xml");
    if (rfFirst) layout->document_element().append_attribute("pshowrffirst") = "TRUE";
    const std::string file = Render(*layout);
    EXPECT_EQ(ReadPdfInfo(file).pages, 3);
    EXPECT_EQ(TPDFPrintProbe::TotPage(*printer), 3);
    const std::vector<PdfWord> words = ReadWords(file);
    ASSERT_EQ(WordsOf(words, "ReportTop").size(), 1u);
    EXPECT_EQ(WordsOf(words, "ReportTop")[0].page, 1);
    EXPECT_NEAR(WordsOf(words, "ReportTop")[0].x, 32, 0.5);  // inside the page margin
    ASSERT_EQ(WordsOf(words, "ReportEnd").size(), 1u);
    EXPECT_EQ(WordsOf(words, "ReportEnd")[0].page, 3);
    for (int page = 1; page <= 3; ++page) {
      SCOPED_TRACE(page);
      const std::string text = PageText(file, page);
      EXPECT_NE(text.find("Page " + std::to_string(page) + " of 3"), std::string::npos) << text;
      // The footer's page number and page total, from the fields.
      const auto footer = WordsOf(words, "Page", page);
      ASSERT_EQ(footer.size(), 1u);
      EXPECT_EQ(WordsOf(words, "Page", 1)[0].y, footer[0].y) << "a removed report header leaves its area blank";
    }
    EXPECT_EQ(WordsOf(words, "3", 1).size(), 2u) << "header and footer show the final total on page 1";
    EXPECT_EQ(WordsOf(words, "2", 2).size(), 2u);
    // Panel order: report footer above the page footer when it comes first.
    const double endY = WordsOf(words, "ReportEnd")[0].y;
    double footerY = 0;
    for (const PdfWord& w : WordsOf(words, "3", 3)) footerY = std::max(footerY, w.y);
    EXPECT_EQ(endY < footerY, rfFirst);
    // A grid in a band is not drawn; a box is, keeping its constant out of cc.
    for (int page = 1; page <= 3; ++page)
      for (int panel : {3, 4})
        if (const auto& p = TPDFPrintProbe::Pages(*printer)[page - 1]->Panels[panel]) {
          for (const auto& c : p->Controls) EXPECT_EQ(dynamic_cast<TPdfGridPanel*>(c.get()), nullptr);
        }
    const pugi::xml_node box = layout->document_element().child("reportfooter").child("box");
    EXPECT_FALSE(box.attribute("cc"));
    EXPECT_STREQ(layout->document_element().child("reportfooter").child("rf").attribute("cc").value(), "ReportEnd");
  }
}

TEST_F(PdfPrintTest, BodyControlsFlowOntoNewPagesAndNumbersCountPagesMadeBefore) {
  const std::string file = Render(*Layout("flow.xml"));
  EXPECT_EQ(ReadPdfInfo(file).pages, 3);
  EXPECT_EQ(TPDFPrintProbe::TotPage(*printer), 3);
  const auto words = ReadWords(file);
  ASSERT_EQ(WordsOf(words, "Second").size(), 1u);
  EXPECT_EQ(WordsOf(words, "Second")[0].page, 2);
  // The body starts below the two empty bands: 32 + 0 + 1 + 0 + 1.
  EXPECT_NEAR(WordsOf(words, "Second")[0].y, WordsOf(words, "First")[0].y, 0.5);
  EXPECT_EQ(WordsOf(words, "First")[0].page, 1);
  // Values are filled before the page element's first page is made.
  EXPECT_EQ(WordsOf(words, "0", 1).size(), 2u);  // "First 0" and the pageno field
  EXPECT_EQ(WordsOf(words, "2", 3).size(), 1u);
}

TEST_F(PdfPrintTest, ControlsTakeTheirDefaultsAndGeometry) {
  const std::string body =
      "<a name=\"wrap0\" type=\"textbox\" top=\"0\" left=\"0\" width=\"60\" height=\"20\" bold=\"false\" italic=\"false\" constant=\"0\"/>"
      "<b name=\"right0\" type=\"textbox\" top=\"30\" left=\"0\" width=\"60\" height=\"20\" bold=\"false\" italic=\"false\" al=\"right\" constant=\".00\"/>"
      "<c name=\"both\" type=\"textbox\" top=\"60\" left=\"0\" width=\"60\" height=\"20\" bold=\"1\" italic=\"TRUE\" al=\"middle\" constant=\"0.00\"/>"
      "<d name=\"sized0\" type=\"memo\" top=\"90\" left=\"0\" width=\"60\" height=\"20\" bold=\"0\" italic=\"0\" fontsize=\"0\" constant=\"m\"/>"
      "<e name=\"border\" type=\"textbox\" top=\"120\" left=\"100\" width=\"80\" height=\"20\" bold=\"0\" italic=\"0\" al=\"RIGHT\" border=\"True\" linecolor=\"$0000FF\" constant=\"R\"/>"
      "<f name=\"wrapborder\" type=\"textbox\" top=\"150\" left=\"100\" width=\"80\" height=\"20\" bold=\"0\" italic=\"0\" border=\"true\" constant=\"W\"/>"
      "<g name=\"box\" type=\"box\" top=\"180\" left=\"10\" width=\"50\" height=\"20\" thick=\"3\" linestyle=\"1\"/>"
      "<h name=\"thin\" type=\"box\" top=\"180\" left=\"70\" width=\"50\" height=\"20\" thick=\"0\"/>"
      "<i name=\"pic\" type=\"image\" top=\"210\" left=\"10\" width=\"50\" height=\"40\" imgsource=\"/no/such/picture.png\"/>"
      "<k name=\"stored\" type=\"image\" top=\"210\" left=\"70\" width=\"50\" height=\"40\" constant=\"nofile\"/>"
      "<j name=\"g\" type=\"grid\" top=\"260\" left=\"0\" height=\"30\" rows=\"2\" trcount=\"0\" startrow=\"1\" cols=\"3\" "
      "colnames=\"a,b,c,\" colwidths=\"60,40,100,\" coltypes=\"c,c,c,\" rowheight=\"15\"/>";
  doc = LayoutText(Minimal("", body));
  Render(*doc);
  const auto& wrap0 = Control<TPdfText>(1, 0);
  EXPECT_TRUE(wrap0.WordWrap);
  // Every body text passes the placeholder step as it stands: a word-wrapped
  // "0" prints, a label's ".00" is hidden, "0.00" prints in both.
  EXPECT_EQ(wrap0.Text, "0");
  EXPECT_EQ(wrap0.Font.Size, 10);  // the default written into the node
  const auto& right0 = Control<TPdfText>(1, 1);
  EXPECT_FALSE(right0.WordWrap);
  EXPECT_EQ(right0.Text, "");
  EXPECT_EQ(right0.Alignment, TPdfAlignment::Right);
  const auto& both = Control<TPdfText>(1, 2);
  EXPECT_EQ(both.Text, "0.00");
  EXPECT_EQ(both.Alignment, TPdfAlignment::Center);
  EXPECT_TRUE(both.Font.Bold && both.Font.Italic);
  const auto& memo = Control<TPdfText>(1, 3);
  EXPECT_EQ(memo.Font.Size, 12);  // a size of 0 keeps the component's 12
  EXPECT_TRUE(memo.WordWrap);
  EXPECT_STREQ(doc->document_element().child("page").child("controls").child("p1").child("d").attribute("type").value(),
               "memo") << "the layout keeps its design; its copy was rewritten";
  // Label with a border: the rectangle one wider, the label on its left edge, 1 down.
  const auto& label = Control<TPdfText>(1, 4);
  const auto& frame = Control<TPdfRect>(1, 5);
  EXPECT_EQ(frame.Width, 81);
  EXPECT_EQ(frame.Left, 100);
  EXPECT_EQ(label.Left, 100);
  EXPECT_EQ(label.Top, frame.Top + 1);
  EXPECT_EQ(frame.LineColour, 0xFF0000u);  // "$0000FF" is red in the low byte
  const auto& wrapped = Control<TPdfText>(1, 6);
  const auto& wrapFrame = Control<TPdfRect>(1, 7);
  EXPECT_EQ(wrapFrame.Width, 80);
  EXPECT_EQ(wrapped.Left, wrapFrame.Left + 1);
  EXPECT_EQ(wrapped.Top, wrapFrame.Top + 1);
  EXPECT_EQ(Control<TPdfRect>(1, 8).LineWidth, 2);
  EXPECT_EQ(Control<TPdfRect>(1, 8).LineStyle, 1);
  EXPECT_EQ(Control<TPdfRect>(1, 9).LineWidth, 0);
  const auto& pic = Control<TPdfImage>(1, 10);
  EXPECT_EQ(pic.Top, 210 - 5);
  EXPECT_FALSE(pic.Loaded);
  EXPECT_FALSE(Control<TPdfImage>(1, 11).Loaded) << "no file and no database: no picture, no failure";
  const auto& grid = Control<TPdfGridPanel>(1, 12);
  EXPECT_EQ(grid.Width, 210);
  EXPECT_EQ(grid.Height, 30);
  EXPECT_EQ(grid.Tag, 0);
  const int lefts[] = {2, 63, 104};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(grid.Child("g_" + std::to_string(i))->Left, lefts[i]);
}

TEST_F(PdfPrintTest, EqualTopsKeepTheirOrderAndTextsLandWhereTheySay) {
  const std::string body =
      "<z name=\"later\" type=\"textbox\" top=\"40\" left=\"0\" width=\"100\" height=\"20\" bold=\"0\" italic=\"0\" constant=\"Later\"/>"
      "<x name=\"one\" type=\"textbox\" top=\"10\" left=\"0\" width=\"100\" height=\"20\" bold=\"0\" italic=\"0\" constant=\"One\"/>"
      "<y name=\"two\" type=\"textbox\" top=\"10\" left=\"200\" width=\"100\" height=\"20\" bold=\"0\" italic=\"0\" al=\"right\" constant=\"Two\"/>";
  const std::string file = Render(Minimal("", body));
  const auto& body1 = Body(1);
  ASSERT_EQ(body1.size(), 3u);
  EXPECT_EQ(body1[0]->Name, "one");
  EXPECT_EQ(body1[1]->Name, "two");
  EXPECT_EQ(body1[2]->Name, "later");
  const auto words = ReadWords(file);
  // Body panel top: 20 + 1 + 20 + 1 = 42, inside the 32-point margin.
  EXPECT_NEAR(WordsOf(words, "One")[0].y, 32 + 42 + 10, 1.5);
  EXPECT_NEAR(WordsOf(words, "One")[0].x, 32, 0.5);
  // Right-aligned: it ends at the right edge of its width.
  EXPECT_NEAR(WordsOf(words, "Two")[0].xMax, 32 + 200 + 100, 0.5);
  EXPECT_GT(WordsOf(words, "Later")[0].y, WordsOf(words, "One")[0].y + 25);
}

// A grid of store rows (no data source) with `rows` rows, 1 title row.
std::string StoreGrid(int top, int rows, const std::string& extra = "") {
  return "<g name=\"g\" type=\"grid\" top=\"" + std::to_string(top) + "\" left=\"0\" rows=\"" + std::to_string(rows) +
         "\" height=\"40\" trcount=\"1\" srows=\"" + std::to_string(rows) +
         "\" startrow=\"0\" cols=\"1\" colnames=\"a,\" colwidths=\"60,\" rowheight=\"20\" " + extra + "/>";
}

std::vector<int> GridRowsByPage(const TPDFPrint& p) {
  std::vector<int> rows;
  for (const auto& page : TPDFPrintProbe::Pages(p))
    for (const auto& c : page->Panels[2]->Controls)
      if (auto* g = dynamic_cast<TPdfGridPanel*>(c.get())) rows.push_back(g->RowCount);
  return rows;
}

TEST_F(PdfPrintTest, GridsSplitIntoContinuationsOnFollowingPages) {
  struct Case {
    std::string grid;
    int body;
    std::vector<int> parts;
    int pages = 0;
  } cases[] = {
      // Rows fit while 100 + 21 j <= 800: 33 rows. The 17 rows after them are
      // blank lines past the record's rows (there is no record): they make
      // no page of their own.
      {StoreGrid(100, 50), 800, {33}, 1},
      {StoreGrid(100, 1000000000), 800, {33}, 1},
      // fixedrows 10: a part of 10 rows, title row included; the blank rest
      // makes no further parts.
      {StoreGrid(100, 50, "fixedrows=\"10\""), 800, {10}, 1},
      {StoreGrid(100, 20), 800, {20}, 1},
      // Not even the first row fits below the text above it: the whole grid
      // moves to the next page.
      {"<t name=\"t\" type=\"textbox\" top=\"5\" left=\"0\" width=\"50\" height=\"20\" bold=\"0\" italic=\"0\" constant=\"x\"/>" +
           StoreGrid(790, 5),
       800, {5}, 2},
      // The same after a text at top 0: the grid at top 1 still begins the
      // next page.
      {"<t name=\"t\" type=\"textbox\" top=\"0\" left=\"0\" width=\"50\" height=\"20\" bold=\"0\" italic=\"0\" constant=\"x\"/>" +
           StoreGrid(790, 5),
       800, {5}, 2},
      // A grid at top 0 keeps the 38 rows its page holds.
      {StoreGrid(0, 50), 800, {38}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grid);
    doc = LayoutText(Minimal("", c.grid, c.body));
    Render(*doc);
    EXPECT_EQ(GridRowsByPage(*printer), c.parts);
    EXPECT_EQ(ReadPdfInfo(printer->PDFFileName).pages, c.pages);
  }
}

TEST_F(PdfPrintTest, LayoutsThatCouldNeverEndFailWithAClearMessage) {
  struct Case {
    std::string grid;
    int body;
    std::string message;
  } cases[] = {
      {"<g name=\"tall\" type=\"grid\" top=\"0\" left=\"0\" height=\"600\" rows=\"3\" trcount=\"0\" startrow=\"1\" cols=\"1\" "
       "colnames=\"a,\" colwidths=\"60,\" rowheight=\"600\"/>",
       500, "do not fit in the page body"},
  };
  for (const Case& c : cases) {
    try {
      Render(Minimal("", c.grid, c.body));
      ADD_FAILURE() << c.grid;
    } catch (const QvException& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_TRUE(folder.Entries().empty());
  }
}

// Sizes no page can hold are refused before any page is made, naming the
// control and the size; so is a document of more pages than one can hold.
TEST_F(PdfPrintTest, SizesNoPageOrDocumentCanHoldAreRefused) {
  // `xml` with its attribute `name` set to `value`.
  const auto with = [](const std::string& xml, const std::string& name, const std::string& value) {
    const size_t at = xml.find(" " + name + "=\"") + name.size() + 3;
    return xml.substr(0, at) + value + xml.substr(xml.find('"', at));
  };
  const std::string text = kHello;
  // Each text is taller than the body: a page of its own.
  std::string manyPages;
  for (int i = 0; i < 10001; ++i)
    manyPages += "<t name=\"x" + std::to_string(i) +
                 "\" type=\"textbox\" top=\"0\" left=\"0\" width=\"50\" height=\"801\" bold=\"false\" italic=\"false\"/>";
  struct Case {
    std::string attrs, body;
    std::string message;
  } cases[] = {
      {"", with(text, "top", "99999"), "The PDF layout's top 99999 of t is outside what a page can hold (-14400 to 14400)"},
      {"", with(text, "width", "2000000000"), "width 2000000000 of t is outside"},
      {"", with(text, "italic", "false\" fontsize=\"100000"), "fontsize 100000 of t is outside what a page can hold (-600 to 600)"},
      {"", with(StoreGrid(100, 5), "rowheight", "-1"), "rowheight -1 of g is outside what a page can hold (0 to 14400)"},
      {"", with(StoreGrid(100, 5), "cols", "1000000"), "cols 1000000 of g is outside what a page can hold (-596 to 596)"},
      {"", StoreGrid(100, 5, "fixedrows=\"1000000000\""), "fixedrows 1000000000 of g is outside"},
      {"ptype=\"custom\" customwidth=\"100000\" customheight=\"100\"", "",
       "The PDF layout's page of 100000 x 100 points is outside what a PDF page can be (3 to 14400)"},
      {"ptype=\"custom\" customwidth=\"100\" customheight=\"0\"", "", "page of 100 x 0 points"},
      {"", manyPages, "The PDF document would have more than 10000 pages, more than one document can hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      Render(Minimal(c.attrs, c.body, 800));
      ADD_FAILURE() << "rendered";
    } catch (const QvException& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_TRUE(folder.Entries().empty());
  }
}

TEST_F(PdfPrintTest, SideBySideGridsShareTheirPage) {
  auto beside = [](const std::string& name, int left) {
    return "<" + name + " name=\"" + name + "\" type=\"grid\" top=\"100\" left=\"" + std::to_string(left) +
           "\" height=\"40\" rows=\"20\" trcount=\"1\" srows=\"20\" startrow=\"0\" cols=\"1\" colnames=\"a,\" "
           "colwidths=\"60,\" rowheight=\"20\"/>";
  };
  // The third stands beside the second, which has no page number of its own.
  const std::string body = StoreGrid(100, 20) + beside("h", 150) + beside("i", 300);
  doc = LayoutText(Minimal("", body, 800));
  Render(*doc);
  ASSERT_EQ(TPDFPrintProbe::Pages(*printer).size(), 1u);
  std::vector<std::string> names;
  for (const auto& c : TPDFPrintProbe::Pages(*printer)[0]->Panels[2]->Controls) names.push_back(c->Name);
  EXPECT_EQ(names, (std::vector<std::string>{"g", "h", "i"}));
}

TEST_F(PdfPrintTest, PlaceholdersAndTheSmallTextSteps) {
  TPDFPrint p(&dbm);
  struct {
    std::string text, expanded;
  } placeholders[] = {
      {"Page {pageno}", "Page 0"},
      {"{pageno} and {pageno}", "0 and 0"},
      {"{ pageno }!", "0!"},
      {"open { pageno", "open { pageno"},
      {"{#amount}", ""},  // no data-source lines: no total
      {"{missing}", ""},
      {"x ", "x "},
  };
  for (const auto& c : placeholders) EXPECT_EQ(TPDFPrintProbe::ReplacePlaceholders(p, c.text), c.expanded) << c.text;
  EXPECT_EQ(TPDFPrintProbe::ReplacePlaceholders(p, "{pages}"), std::string(kPdfPagesMark));

  for (const char* yes : {"00123", "", " 42 "}) EXPECT_TRUE(TPDFPrintProbe::IsNumeric(p, yes)) << yes;
  for (const char* no : {"-5", "1.5", "1,000", "12a"}) EXPECT_FALSE(TPDFPrintProbe::IsNumeric(p, no)) << no;

  struct {
    std::string rest;
    int count;
    std::string piece;
  } pieces[] = {
      {"Item price", 6, "Item "}, {"Item price", 3, "Ite"}, {"Item price", 10, "Item price"},
      {"Qty,Rate", 6, "Qty,"},    {"a.bcdef", 4, "a."},    {".abcdef", 4, ".abc"},  // never at position 1
      {"\xC3\xA9\xC3\xA9", 3, "\xC3\xA9"},                  // never half a letter
  };
  for (const auto& c : pieces) EXPECT_EQ(TPDFPrintProbe::TakeTitlePiece(p, c.rest, c.count), c.piece) << c.rest;
}

// The <word> lines of pdftotext -bbox: each word's text and its box, as the
// reader computes them from the glyphs the document places.
std::string WordBoxes(const std::string& file) {
  std::istringstream html(RunTool("pdftotext -bbox '" + file + "' -"));
  std::string line, boxes;
  while (std::getline(html, line))
    if (line.find("<word ") != std::string::npos) boxes += line + "\n";
  return boxes;
}

// A layout in Latin scripts (accents, Greek, Cyrillic, pairs that kern and
// letters that make ligatures, in the three families, bold and italic, wrapped
// and aligned) keeps every word where it was before texts were shaped: the
// layout measures as it did, and the words come back at the same boxes to
// the last digit pdftotext gives.
TEST_F(PdfPrintTest, LatinTextsKeepTheirPlacesToTheLastDigit) {
  doc = Layout("latin.xml");
  const std::string boxes = WordBoxes(Render(*doc));
  EXPECT_EQ(boxes, TestDataText("/pdfprint/latin.bbox"));
}

}  // namespace
}  // namespace qv::testing
