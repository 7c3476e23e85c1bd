// The Word writer on both engines: templates written from the document.xml
// fixtures of testdata/word, filled from a store, variables, print SQLs and
// report grids, and read back: markers outside and inside grid tables,
// totals, decimals and separators, fixed-height pages with their footer
// block and brought-down totals, rows that grow, partial grids, auto-grow
// tables with carried-forward rows, the page head at every page start and
// grid tables on new pages, bulk runs, the report grid as RTF, and failures
// that leave their message and no file.
#include "output/uMSWord.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string_view>

#include "actions/uPrintTestFixture.h"
#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "expression/uDunmereEval.h"
#include "expression/uWordValues.h"
#include "platform/word/WordDocument.h"
#include "platform/word/WordLayout.h"
#include "testsupport/TestData.h"
#include "transaction/UTprovideprintdata.h"
#include "transaction/uStoreData.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

class MSWordTest : public PrintTest {
 protected:
  void SetUp() override {
    PrintTest::SetUp();
    if (IsSkipped()) return;
    dbm->gf.CurrencySeparator = ".";
  }
  // Writes the fixture testdata/word/<fixture>.xml as the .docx `file` of
  // the services' folder; answers its path.
  std::string Template(const std::string& fixture, const std::string& file) {
    word::Package p = word::Package::BlankDocument();
    p.SetPart("word/document.xml", TestDataText("/word/" + fixture + ".xml"));
    fs::create_directories(InStartPath("Docs"));
    const std::string path = InStartPath("Docs/" + file);
    p.Save(path);
    return path;
  }
  // A template of one paragraph `text`, as the .docx `file` of the services' folder.
  std::string OneLine(const std::string& text, const std::string& file) {
    word::Package p = word::Package::BlankDocument();
    p.SetPart("word/document.xml",
              "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
              "<w:p><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p></w:body></w:document>");
    p.Save(InStartPath(file));
    return InStartPath(file);
  }
  // A writer over the store that fills the fixture's template into out.docx.
  std::unique_ptr<TMSWord> Fill(const std::string& fixture, const std::string& grids, const std::string& decimals,
                                bool autoGrow = false) {
    auto w = Writer();
    SetWordRecord(*w, store.get());
    w->GridTables = grids;
    w->DefaultDecimals = decimals;
    w->AutoGrow = autoGrow;
    w->FillDoc(Template(fixture, fixture + ".docx"), false);
    return w;
  }
  std::unique_ptr<TMSWord> Writer(const std::string& saveFile = "out.docx") {
    auto w = std::make_unique<TMSWord>();
    w->dbm = dbm.get();
    w->EngineValues = WordValuesOf(engine->CoreParser);
    w->SaveFile = saveFile.empty() ? "" : InStartPath(saveFile);
    return w;
  }
  // The order's header and `items` rows of item and qty.
  TStoreData& Order(int items) {
    TStoreData& s = Store();
    s.SubmitValue("docno", 1, "SO-7", "", 0, 0, 0);
    s.SubmitValue("customer", 1, "Acme", "", 0, 0, 0);
    s.SubmitValue("total", 1, "1,234.567", "", 0, 0, 0);
    for (int i = 1; i <= items; ++i) {
      s.SubmitValue("item", i, "i" + std::to_string(i), "", 0, 0, 0);
      s.SubmitValue("qty", i, std::to_string(i), "", 0, 0, 0);
    }
    return s;
  }
  // The paragraphs' texts of the body, "|" between them, "#" for a page break.
  static std::string Texts(const std::string& file) {
    auto d = word::Document::Open(file, "out");
    std::string out;
    for (pugi::xml_node p = d->Start().paragraph; p; p = word::NextParagraph(d->Body(), p)) {
      if (p.select_node(".//w:br[@w:type='page']")) out += "#";
      else out += word::ParagraphText(p) + "|";
    }
    return out;
  }
  // The rows of table `n` (from 1), cells joined by "/".
  static std::vector<std::string> Rows(const std::string& file, size_t n) {
    auto d = word::Document::Open(file, "out");
    std::vector<std::string> rows;
    pugi::xml_node t = d->Tables().at(n - 1);
    for (int r = 1; r <= word::Document::RowCount(t); ++r) {
      std::string row;
      bool first = true;
      for (pugi::xml_node c = word::Document::Row(t, r).child("w:tc"); c; c = c.next_sibling("w:tc")) {
        row += (first ? "" : "/") + word::Document::CellText(c);
        first = false;
      }
      rows.push_back(row);
    }
    return rows;
  }
  static size_t TableCount(const std::string& file) { return word::Document::Open(file, "out")->Tables().size(); }
  // An auto-grow fill of the fixture pagehead (grid tables `grids`) into out.docx.
  std::unique_ptr<TMSWord> FillPages(const std::string& grids, const std::string& newPage, const std::string& head) {
    auto w = Writer();
    SetWordRecord(*w, store.get());
    w->GridTables = grids;
    w->StartGridTablesNewPage = newPage;
    w->PageHeadTable = head;
    w->DefaultDecimals = "0";
    w->AutoGrow = true;
    w->FillDoc(Template("pagehead", "pagehead.docx"), false);
    return w;
  }
  static bool Thin(pugi::xml_node p) {
    return std::string_view(p.name()) == "w:p" && p.child("w:pPr").child("w:rPr").child("w:sz").attribute("w:val").as_int() == 2;
  }
  static bool BeginsPage(pugi::xml_node p) { return Thin(p) && p.child("w:pPr").child("w:pageBreakBefore"); }
  // The body's elements: a table as T(its first cell), a thin paragraph
  // that begins a new page as ^, another thin one as _, a paragraph as its
  // text; "|" between them.
  static std::string Outline(const word::Document& d) {
    std::string out;
    for (pugi::xml_node n = d.Body().first_child(); n; n = n.next_sibling()) {
      const std::string_view name = n.name();
      if (name == "w:tbl") out += "T(" + word::Document::CellText(word::Document::Cell(n, 1, 1)) + ")|";
      else if (BeginsPage(n)) out += "^|";
      else if (Thin(n)) out += "_|";
      else if (name == "w:p") out += word::ParagraphText(n) + "|";
    }
    return out;
  }
  static std::string TableText(pugi::xml_node table) {
    std::string text;
    for (pugi::xml_node r = table.child("w:tr"); r; r = r.next_sibling("w:tr")) text += word::Document::RowText(r) + "\n";
    return text;
  }
};

TEST_P(MSWordTest, MarkersOutsideTablesTakeFieldsVariablesAndTotals) {
  Order(3);
  Var("greeting", "Hello");
  Var("nocommas", "qty");
  auto w = Writer();
  SetWordRecord(*w, store.get());
  w->FillDoc(OneLine("~greeting ~docno ~docno ~item ~item ~nosuch. ~#qty; ~total", "plain.docx"), false);
  ASSERT_EQ(w->PrintJobException, "");
  // A multi-row field outside a grid shows row 1; the running total of qty
  // before any row was used is empty; total keeps its form's 2 decimals, cut.
  EXPECT_EQ(Texts(InStartPath("out.docx")), "Hello SO-7 SO-7 i1 i1 . ; 1,234.56|");
  EXPECT_TRUE(w->fieldlistA.empty());
}

TEST_P(MSWordTest, AFixedHeightGridRepeatsItsPageWithBroughtDownTotalsAndOneFooter) {
  // The caption column counts from 1; 0 names none: the brought-down rows
  // then carry their totals without a caption.
  struct Case {
    std::string captionColumn, second, third;
  } cases[] = {{"1", "B/F/6", "B/F/15"}, {"0", "/6", "/15"}};
  for (const Case& c : cases) {
    SCOPED_TRACE("TotalCaptionColumn " + c.captionColumn);
    Order(7);
    Var("PrintBDTotal", "T");
    Var("bdcaption", "B/F");
    Var("TotalCaptionColumn", c.captionColumn);
    auto w = Fill("order", "1", "0");
    ASSERT_EQ(w->PrintJobException, "");
    const std::string out = InStartPath("out.docx");
    ASSERT_EQ(TableCount(out), 3u);
    EXPECT_EQ(Rows(out, 1), (std::vector<std::string>{"Item/Qty", "i1/1", "i2/2", "i3/3", "Total/6"}));
    EXPECT_EQ(Rows(out, 2), (std::vector<std::string>{"Item/Qty", c.second, "i4/4", "i5/5", "Total/15"}));
    EXPECT_EQ(Rows(out, 3), (std::vector<std::string>{"Item/Qty", c.third, "i6/6", "i7/7", "Total/28"}));
  }
  const std::string out = InStartPath("out.docx");
  // The page numbers, and the footer block on the last page only, its
  // markers then filled like any other (the order total with 0 decimals).
  const std::string texts = Texts(out);
  EXPECT_EQ(texts.substr(0, texts.find('#')), "Order SO-7 for Acme, page 1|Item|Qty|i1|1|i2|2|i3|3|Total|6||");
  EXPECT_NE(texts.find("Order SO-7 for Acme, page 2|"), std::string::npos);
  EXPECT_NE(texts.find("Order SO-7 for Acme, page 3|"), std::string::npos);
  EXPECT_EQ(texts.substr(texts.rfind('|', texts.size() - 2) + 1), " Grand total 28 of 1,234.567, Acme |");
  EXPECT_EQ(std::count(texts.begin(), texts.end(), '#'), 2);
}

// A fixed-height page whose one place the brought-down row takes can print
// no row after the first page's: the print is refused, naming the grid,
// instead of printing fewer rows than it was sent.
TEST_P(MSWordTest, AGridThatCannotTakeItsRowsRefusesThePrint) {
  Order(3);
  Var("PrintBDTotal", "t");
  auto w = Writer();
  SetWordRecord(*w, store.get());
  w->GridTables = "1";
  word::Package p = word::Package::BlankDocument();
  p.SetPart("word/document.xml",
            "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:tbl>"
            "<w:tr><w:tc><w:p><w:r><w:t>Item</w:t></w:r></w:p></w:tc></w:tr>"
            "<w:tr><w:tc><w:p><w:r><w:t>~item</w:t></w:r></w:p></w:tc></w:tr>"
            "<w:tr><w:tc><w:p><w:r><w:t>~#qty</w:t></w:r></w:p></w:tc></w:tr></w:tbl></w:body></w:document>");
  p.Save(InStartPath("one.docx"));
  w->FillDoc(InStartPath("one.docx"), false);
  EXPECT_EQ(w->PrintJobException, "Grid table 1 of one.docx printed 1 of the 3 rows of item: the document was not made");
  EXPECT_FALSE(fs::exists(InStartPath("out.docx")));
}

TEST_P(MSWordTest, RowsThatGrowTakeTheRowBelowOrMoveToTheNextPage) {
  TStoreData& s = Store();
  const std::string longText = "a long item name here";
  const char* items[] = {"short", longText.c_str(), "x", "y"};
  for (int i = 1; i <= 4; ++i) {
    s.SubmitValue("item", i, items[i - 1], "", 0, 0, 0);
    s.SubmitValue("qty", i, "1", "", 0, 0, 0);
  }
  auto w = Fill("grow", "1", "0");
  ASSERT_EQ(w->PrintJobException, "");
  const std::string out = InStartPath("out.docx");
  ASSERT_EQ(TableCount(out), 2u);
  // The long text costs the row below; the third value no longer fits above
  // the total row and moves on.
  EXPECT_EQ(Rows(out, 1), (std::vector<std::string>{"Item/Qty", "short/1", longText + "/1", "Total/2"}));
  EXPECT_EQ(Rows(out, 2), (std::vector<std::string>{"Item/Qty", "x/1", "y/1", "/", "Total/4"}));
}

TEST_P(MSWordTest, ARowTooTallForAnEmptyPagePrintsOnceThere) {
  TStoreData& s = Store();
  const std::string huge(300, 'w');
  s.SubmitValue("item", 1, huge, "", 0, 0, 0);
  s.SubmitValue("qty", 1, "2", "", 0, 0, 0);
  s.SubmitValue("item", 2, "next", "", 0, 0, 0);
  s.SubmitValue("qty", 2, "3", "", 0, 0, 0);
  auto w = Fill("grow", "1", "0");
  ASSERT_EQ(w->PrintJobException, "");
  const std::vector<std::string> rows = Rows(InStartPath("out.docx"), 1);
  EXPECT_EQ(rows.front(), "Item/Qty");
  EXPECT_EQ(rows[1], huge + "/2");
  EXPECT_EQ(rows.back(), "Total/2");
  EXPECT_EQ(Rows(InStartPath("out.docx"), 2)[1], "next/3");
}

TEST_P(MSWordTest, APartialGridFillsOnlyItsBlock) {
  Order(2);
  auto w = Fill("order", "1(3 1 4 2)", "1");  // rows 3 to 4, columns 1 to 2
  ASSERT_EQ(w->PrintJobException, "");
  // Row 2 is outside the block: its markers are plain ones (row 1).
  EXPECT_EQ(Rows(InStartPath("out.docx"), 1),
            (std::vector<std::string>{"Item/Qty", "i1/1.0", "i1/1.0", "i2/2.0", "Total/3.0"}));
}

TEST_P(MSWordTest, AutoGrowTablesInsertARowPerValueAndCarryTotalsForward) {
  Order(40);
  Var("cfcaption", "C/F");
  Var("bdcaption", "B/F");
  Var("PrintBDTotal", "t");
  Var("TotalCaptionColumn", "1");
  auto w = Fill("autogrow", "1", "0", true);
  ASSERT_EQ(w->PrintJobException, "");
  const std::vector<std::string> rows = Rows(InStartPath("out.docx"), 1);
  // Heading, the values with a carried-forward and a brought-down row at
  // each page end, the total; the marker row and the empty row are gone.
  EXPECT_EQ(rows.front(), "Item/Qty");
  EXPECT_EQ(rows[1], "i1/1");
  EXPECT_EQ(rows.back(), "Total/820");
  int value = 0, carried = 0;
  for (size_t r = 1; r + 1 < rows.size(); ++r) {
    if (rows[r].rfind("C/F/", 0) == 0) {
      ++carried;
      const int sum = value * (value + 1) / 2;
      EXPECT_EQ(rows[r], "C/F/" + std::to_string(sum));
      EXPECT_EQ(rows[r + 1], "B/F/" + std::to_string(sum));
      ++r;
      continue;
    }
    ++value;
    EXPECT_EQ(rows[r], "i" + std::to_string(value) + "/" + std::to_string(value));
  }
  EXPECT_EQ(value, 40);
  EXPECT_GE(carried, 2);
  EXPECT_EQ(Texts(InStartPath("out.docx")).substr(0, 14), "Stock of SO-7|");
  EXPECT_NE(Texts(InStartPath("out.docx")).find("|End 820|"), std::string::npos);
}

TEST_P(MSWordTest, AGridTakesOnlyLiveRowsAndOnlyItsOwnMarkers) {
  // Row 2 deleted by the user: it stays in the store until the next save,
  // but is no value of the print.
  Order(4).DeleteRow(2, 2);
  auto grown = Fill("autogrow", "1", "0", true);
  ASSERT_EQ(grown->PrintJobException, "");
  EXPECT_EQ(Rows(InStartPath("out.docx"), 1),
            (std::vector<std::string>{"Item/Qty", "i1/1", "i3/3", "i4/4", "Total/8"}));
  EXPECT_NE(Texts(InStartPath("out.docx")).find("|End 8|"), std::string::npos);

  // A plain table holding a marker of the grid table's columns is no grid:
  // its markers are plain ones, and the grid fills its own table.
  Order(1);
  auto w = Fill("twotables", "2", "0");
  ASSERT_EQ(w->PrintJobException, "");
  EXPECT_EQ(Rows(InStartPath("out.docx"), 1), (std::vector<std::string>{"Customer/Acme", "First item/i1"}));
  ASSERT_EQ(TableCount(InStartPath("out.docx")), 2u);
  EXPECT_EQ(Rows(InStartPath("out.docx"), 2).front(), "Item/Qty");
  EXPECT_EQ(Rows(InStartPath("out.docx"), 2).back(), "Total/1");
}

TEST_P(MSWordTest, AnAutoGrowTableWithoutValuesIsEmptied) {
  Store().SubmitValue("docno", 1, "SO-8", "", 0, 0, 0);
  auto w = Fill("autogrow", "1", "", true);
  ASSERT_EQ(w->PrintJobException, "");
  EXPECT_EQ(Rows(InStartPath("out.docx"), 1), (std::vector<std::string>{"/", "/", "/"}));
}

TEST_P(MSWordTest, APageHeadBeginsEveryPageAfterTheFirst) {
  struct Case {
    int values;
    bool carry;
    int introLines;  // of the text between the head and the grid
  };
  std::vector<Case> cases;
  for (int n = 1; n <= 40; ++n) cases.push_back({n, false, 0});
  cases.push_back({40, true, 0});
  for (int lines = 4; lines <= 8; ++lines) cases.push_back({20, false, lines});
  int goOnWith[2] = {0, 0};  // pages after a head that go on with the grid, with the text after it
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.values) + (c.carry ? " values, totals carried" : " values") + ", " +
                 std::to_string(c.introLines) + " lines before");
    Order(c.values);
    std::string intro;
    for (int line = 0; line < c.introLines; ++line) intro += "line\n";
    Var("intro", intro);
    Var("cfcaption", c.carry ? "C/F" : "");
    Var("bdcaption", "B/F");
    Var("PrintBDTotal", c.carry ? "t" : "");
    Var("TotalCaptionColumn", "1");
    auto w = FillPages("2", "", "1");
    ASSERT_EQ(w->PrintJobException, "");
    auto d = word::Document::Open(InStartPath("out.docx"), "out");
    word::Metrics metrics;
    metrics.UseStyles(*d);
    const word::Layout layout(*d, metrics);
    const std::string head = TableText(d->Tables().front());
    ASSERT_EQ(head, "Stock of SO-7\t\nHead\t\n");
    // By the estimate read from the file: every page after the first
    // begins with a copy of the head, and no other page break was made.
    int breaks = 0;
    for (pugi::xml_node n : d->Body().children()) breaks += BeginsPage(n);
    EXPECT_EQ(breaks, layout.PageCount() - 1);
    for (int page = 2; page <= layout.PageCount(); ++page) {
      pugi::xml_node start = layout.StartOf(page);
      ASSERT_TRUE(BeginsPage(start)) << "page " << page << ": " << Outline(*d);
      ASSERT_EQ(TableText(start.next_sibling()), head) << "page " << page;
      pugi::xml_node after = start.next_sibling().next_sibling();
      ASSERT_TRUE(Thin(after));
      after = after.next_sibling();
      const bool grid = std::string_view(after.name()) == "w:tbl" &&
                        word::Document::CellText(word::Document::Cell(after, 1, 1)) != "Note";
      ++goOnWith[grid ? 0 : 1];
    }
    // The grid's rows in order over its pieces: each page's piece ends with
    // the carried-forward total and the next begins with it brought down.
    std::vector<std::string> rows;
    size_t t = 0;
    for (pugi::xml_node n = d->Body().first_child(); n && word::ParagraphText(n) != "Notes"; n = n.next_sibling()) {
      if (std::string_view(n.name()) != "w:tbl" || ++t == 1 || TableText(n) == head) continue;
      // (A page that begins with the total row needs nothing carried to it.)
      const std::string first = word::Document::CellText(word::Document::Cell(n, 1, 1));
      if (c.carry && !rows.empty() && first != "Total") {
        EXPECT_EQ(rows.back().rfind("C/F/", 0), 0u) << rows.back();
        EXPECT_EQ(first, "B/F");
      }
      for (const std::string& r : Rows(InStartPath("out.docx"), t)) rows.push_back(r);
    }
    const int total = c.values * (c.values + 1) / 2;
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows.front(), "Item/Qty");
    EXPECT_EQ(rows.back(), "Total/" + std::to_string(total));
    int value = 0;
    for (size_t r = 1; r + 1 < rows.size(); ++r) {
      const std::string sum = std::to_string(value * (value + 1) / 2);
      if (rows[r] == "C/F/" + sum || rows[r] == "B/F/" + sum) continue;
      ++value;
      EXPECT_EQ(rows[r], "i" + std::to_string(value) + "/" + std::to_string(value));
    }
    EXPECT_EQ(value, c.values);
    // A page number after the heads counts them.
    for (pugi::xml_node p : d->Body().children("w:p")) {
      if (word::ParagraphText(p).rfind("End ", 0) == 0) {
        EXPECT_EQ(word::ParagraphText(p), "End " + std::to_string(total) + " on page " + std::to_string(layout.PageOf(p)));
      }
    }
  }
  EXPECT_GT(goOnWith[0], 0);
  EXPECT_GT(goOnWith[1], 0);
}

TEST_P(MSWordTest, AGridTableStartsOnANewPageAfterAGridWithRows) {
  struct Case {
    std::string grids, newPage, head, outline;
  } cases[] = {
      // A page break before the notes, with the page head after it when there is one.
      {"2,3", "3", "", "T(Stock of SO-7)||T(Item)|Notes|^|T(Note)|End 3 on page 2|"},
      {"2,3", "3", "1", "T(Stock of SO-7)||T(Item)|Notes|^|T(Stock of SO-7)|_|T(Note)|End 3 on page 2|"},
      // The first grid table has no grid with rows before it.
      {"2,3", "2", "", "T(Stock of SO-7)||T(Item)|Notes|T(Note)|End 3 on page 1|"},
      // A page head that no table of the document can be: the pages are made without it.
      {"2,3", "3", "7", "T(Stock of SO-7)||T(Item)|Notes|^|T(Note)|End 3 on page 2|"},
      {"2,3", "3", "2", "T(Stock of SO-7)||T(Item)|Notes|^|T(Note)|End 3 on page 2|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.newPage + " on a new page, page head " + c.head);
    TStoreData& s = Order(2);
    s.SubmitValue("descr", 1, "n1", "", 0, 0, 0);
    auto w = FillPages(c.grids, c.newPage, c.head);
    ASSERT_EQ(w->PrintJobException, "");
    auto d = word::Document::Open(InStartPath("out.docx"), "out");
    EXPECT_EQ(Outline(*d), c.outline);
    word::Metrics metrics;
    metrics.UseStyles(*d);
    const word::Layout layout(*d, metrics);
    const pugi::xml_node notes = d->Tables().back();
    EXPECT_EQ(word::Document::CellText(word::Document::Cell(notes, 2, 1)), "n1");
    EXPECT_EQ(layout.PageOf(notes), c.newPage == "3" ? 2 : 1);
  }
  // Each record of a bulk run starts as the first did: the break before the
  // notes only, and the page break between the records.
  Order(2).SubmitValue("descr", 1, "n1", "", 0, 0, 0);
  auto w = Writer("run.docx");
  SetWordRecord(*w, store.get());
  w->GridTables = "2,3";
  w->StartGridTablesNewPage = "2,3";
  w->DefaultDecimals = "0";
  w->AutoGrow = true;
  ASSERT_TRUE(w->StartBulkPrint(Template("pagehead", "bulk.docx"), false)) << w->PrintJobException;
  for (int record = 0; record < 2; ++record) ASSERT_TRUE(w->DoBulkPrint()) << w->PrintJobException;
  w->EndBulkPrint();
  auto run = word::Document::Open(InStartPath("run.docx"), "out");
  const std::string one = "T(Stock of SO-7)||T(Item)|Notes|^|T(Note)|End 3 on page 2|";
  EXPECT_EQ(Outline(*run), one + "\n|" + one);  // "\n": the page break between the records
}

TEST_P(MSWordTest, PrintSqlsBindParametersAndPutBraceValuesInAsData) {
  Exec("INSERT INTO printrows VALUES ('A1', 'North', 5.5, 'x')");
  Exec("INSERT INTO printrows VALUES ('A2', 'North', 7.25, 'x')");
  Exec("INSERT INTO printrows VALUES ('B''1', 'South', 1234.5, 'x')");
  Var("region", "North");
  Var("tab", "printrows");
  Var("amountdecimals", "1");
  struct Case {
    const char* sql;
    std::vector<std::string> codes;  // the code field's rows
    const char* error;
  };
  const Case cases[] = {
      {"select code, amount from {tab} where region = :region order by code", {"A1", "A2"}, ""},
      {"select code from printrows where code = '{quote}'", {"B'1"}, ""},
      {"select code from printrows where code = '{evil}'", {}, ""},
      {"select code from printrows where amount > {evil}", {}, "The value of evil cannot stand in the print SQL outside quotes: x' or '1'='1"},
      {"select code from printrows where region = :nosuch", {}, ""},
      {"select code from {tab where 1=1", {}, "Invalid sql select code from {tab where 1=1"},
  };
  Var("quote", "B'1");
  Var("evil", "x' or '1'='1");
  for (const Case& c : cases) {
    auto w = Writer();
    try {
      w->LoadPrintSQL("0", c.sql);
      EXPECT_STREQ(c.error, "") << c.sql;
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), std::string(c.error)) << c.sql;
    }
    std::vector<std::string> codes;
    for (const TPrintFieldRec& r : w->fieldlistA)
      if (r.FieldName == "code") codes.push_back(r.Value);
    EXPECT_EQ(codes, c.codes) << c.sql;
  }
  TMSWord bare;  // without a database manager: a clear failure, no crash
  EXPECT_THROW(bare.LoadPrintSQL("0", "select 1"), QvException);
  // Numbers keep their column's decimals variable; a later SQL overwrites
  // the same field and row.
  auto w = Writer();
  w->LoadPrintSQL("0", cases[0].sql);
  w->LoadPrintSQL("1", "select amount from printrows where code = 'B''1'");
  ASSERT_EQ(w->fieldlistA.size(), 4u);
  EXPECT_EQ(w->fieldlistA[1].DataType, "n");
  EXPECT_EQ(w->fieldlistA[1].Decimals, 1);
  EXPECT_EQ(std::stod(w->fieldlistA[1].Value), 1234.5);
  EXPECT_EQ(std::stod(w->fieldlistA[3].Value), 7.25);
}

TEST_P(MSWordTest, ABulkRunAppendsItsRecordsAndStopsAfterAFailure) {
  auto w = Writer("run.docx");
  w->PrintSQLS.document_element().append_child("datasource").append_child("s1").text() =
      "select code from printrows where amount = {amount}";
  ASSERT_TRUE(w->StartBulkPrint(Template("autogrow", "bulk.docx"), false)) << w->PrintJobException;
  for (const char* docno : {"R1", "R2", "R3"}) {
    Var("docno", docno);
    Var("amount", "1");
    EXPECT_TRUE(w->DoBulkPrint()) << w->PrintJobException;
  }
  const std::string texts = Texts(InStartPath("run.docx"));
  EXPECT_EQ(std::count(texts.begin(), texts.end(), '#'), 2);
  EXPECT_EQ(texts.substr(0, 12), "Stock of R1|");
  EXPECT_NE(texts.find("#Stock of R2|"), std::string::npos);
  EXPECT_NE(texts.find("#Stock of R3|"), std::string::npos);
  EXPECT_TRUE(w->PreviewBulkPrintDoc());
  // A record whose print SQL fails ends the run; later records fail too.
  Var("amount", "1 or 1=1");
  EXPECT_FALSE(w->DoBulkPrint());
  EXPECT_EQ(w->PrintJobException, "The value of amount cannot stand in the print SQL outside quotes: 1 or 1=1");
  Var("amount", "1");
  EXPECT_FALSE(w->DoBulkPrint());
  EXPECT_EQ(w->PrintJobException,
            "The Word bulk print run ended after a failure: The value of amount cannot stand in the print SQL "
            "outside quotes: 1 or 1=1");
  EXPECT_EQ(Texts(InStartPath("run.docx")), texts);
  w->EndBulkPrint();
}

TEST_P(MSWordTest, OutsideServiceModeAPreviewIsKeptProtected) {
  auto protectedIn = [](const std::string& file) {
    word::Package p = word::Package::Read(file, "out");
    return p.Has("word/settings.xml") &&
           p.Part("word/settings.xml").find("<w:documentProtection w:edit=\"forms\" w:enforcement=\"1\"/>") !=
               std::string::npos;
  };
  Order(1);
  for (const bool service : {true, false}) {
    SCOPED_TRACE(service ? "service mode" : "outside service mode");
    dbm->gf.IsService = service;
    auto w = Writer();
    SetWordRecord(*w, store.get());
    w->PreviewReadOnly = true;
    w->FillDoc(Template("order", "order.docx"), false);
    ASSERT_EQ(w->PrintJobException, "");
    EXPECT_EQ(protectedIn(InStartPath("out.docx")), !service);
    // A run without an output file of its own: its preview file.
    auto run = Writer("");
    SetWordRecord(*run, store.get());
    ASSERT_TRUE(run->StartBulkPrint(Template("order", "order.docx"), false)) << run->PrintJobException;
    ASSERT_TRUE(run->DoBulkPrint()) << run->PrintJobException;
    EXPECT_TRUE(run->PreviewBulkPrintDoc()) << run->PrintJobException;
    run->EndBulkPrint();
    EXPECT_EQ(protectedIn(run->PrvFile), !service) << run->PrvFile;
  }
}

TEST_P(MSWordTest, AMailRunWritesEachRecordToTheCallsOwnFile) {
  auto w = Writer("");
  w->ForMail = true;
  ASSERT_TRUE(w->StartBulkPrint(Template("autogrow", "mail.docx"), false)) << w->PrintJobException;
  EXPECT_EQ(w->PrvFile, InStartPath("mail.docx"));
  for (const char* docno : {"M1", "M2"}) {
    Var("docno", docno);
    EXPECT_TRUE(w->DoBulkPrint()) << w->PrintJobException;
    EXPECT_EQ(Texts(w->PrvFile).substr(0, 12), std::string("Stock of ") + docno + "|");
  }
  EXPECT_FALSE(fs::exists(InStartPath("sendmail.doc")));
  w->EndBulkPrint();
}

TEST_P(MSWordTest, FailuresLeaveTheirMessageAndNoFile) {
  std::ofstream(InStartPath("old.doc"), std::ios::binary) << std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  struct Case {
    std::string docName, saveFile, captionColumn;
    bool printMode;
    std::string error;
  };
  const Case cases[] = {
      {InStartPath("old.doc"), "out.docx", "", false,
       "The Word converter could not convert the template old.doc: it is not a Word 97-2003 document"},
      {InStartPath("none.docx"), "out.docx", "", false, "The file none.docx does not exist"},
      {"order", "out.docx", "second", false, "TotalCaptionColumn 'second' is not a whole number"},
      {"order", "out.docx", "", true, "No printer is configured for Word prints (set QV_PRINT_QUEUE)"},
      {"order", "../outside.docx", "", false, "lies outside the session's folder"},
  };
  for (const Case& c : cases) {
    Order(1);
    Var("TotalCaptionColumn", c.captionColumn);
    auto w = Writer(c.saveFile);
    SetWordRecord(*w, store.get());
    w->FillDoc(c.docName == "order" ? Template("order", "order.docx") : c.docName, c.printMode);
    EXPECT_NE(w->PrintJobException.find(c.error), std::string::npos) << w->PrintJobException;
    EXPECT_FALSE(fs::exists(InStartPath("out.docx"))) << c.error;
    EXPECT_FALSE(fs::exists(startPath.parent_path() / "outside.docx"));
    auto b = Writer(c.saveFile);
    if (c.printMode || c.captionColumn.empty()) continue;
    EXPECT_FALSE(b->StartBulkPrint(Template("order", "order.docx"), false));
    EXPECT_EQ(b->PrintJobException, "TotalCaptionColumn 'second' is not a whole number");
  }
  // Neither a store nor a grid: nothing to print.
  Var("TotalCaptionColumn", "");
  auto w = Writer();
  w->FillDoc(Template("order", "order.docx"), false);
  EXPECT_EQ(w->PrintJobException, "There are no values to print: neither a record nor a report grid was given");
  EXPECT_FALSE(fs::exists(InStartPath("out.docx")));
}

TEST_P(MSWordTest, AReportGridBecomesAnRtfDocument) {
  TStringGrid grid;
  grid.Resize(5, 5);
  grid.FixedRows = 1;
  grid.ColWidths = {10, 80, -1, 60, 10};
  const char* rows[][5] = {{"", "Region", "Hidden", "Amount", ""},
                           {"", "North", "h", "5", "[v]"},
                           {"", "Sub", "h", "5", "[ST][tcclBluetc]"},
                           {"", "Sub2", "h", "5", "[ST]"},
                           {"", "All", "h", "10", "[GT][ST]"}};
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c) grid.Cells[static_cast<size_t>(c)][static_cast<size_t>(r)] = rows[r][c];
  TStringList names, aligns;
  for (const char* n : {"region", "hidden", "amount"}) names.Add(n);
  for (const char* a : {"L", "L", "R"}) aligns.Add(a);
  auto w = Writer("");
  w->SG = &grid;
  w->ColNames = &names;
  w->AlignList = &aligns;
  w->Head1 = "Sales {2024}";
  w->HdrAlign = "Left";
  w->Foot2 = "Signed";
  w->FtrAlign = "right";
  w->showdetails = true;
  w->Details = "Page text";
  w->ForMail = true;
  w->TransDesc = "Sales";
  w->CopyIViewToWord();
  ASSERT_EQ(w->PrintJobException, "");
  EXPECT_EQ(w->PrvFile, InStartPath("Sales.doc"));
  const std::string rtf = FileText(InStartPath("Sales.doc"));
  EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
  EXPECT_NE(rtf.find("{\\colortbl;\\red0\\green0\\blue255;\\red128\\green0\\blue0;\\red0\\green128\\blue0;}"),
            std::string::npos) << rtf;
  EXPECT_NE(rtf.find("\\pard\\plain\\qc\\b Sales \\{2024\\}\\b0\\par"), std::string::npos);  // "Left" is no word
  EXPECT_NE(rtf.find("\\pard\\plain\\qr\\b Signed\\b0\\par"), std::string::npos);
  EXPECT_NE(rtf.find("{\\footer\\pard\\plain\\qc Page text\\par}"), std::string::npos);
  // Two visible columns; the heading bold and centred; the rows in their colours.
  EXPECT_NE(rtf.find("\\trowd\\trgaph108\\cellx1600\\cellx2800\n\\pard\\plain\\intbl\\qc\\b Region\\cell\n"
                     "\\pard\\plain\\intbl\\qc\\b Amount\\cell\n\\row"),
            std::string::npos) << rtf;
  EXPECT_NE(rtf.find("\\intbl\\ql North\\cell\n\\pard\\plain\\intbl\\qr 5\\cell"), std::string::npos);
  EXPECT_NE(rtf.find("\\intbl\\ql\\cf1 Sub\\cell"), std::string::npos);
  EXPECT_NE(rtf.find("\\intbl\\ql\\cf2 Sub2\\cell"), std::string::npos);
  EXPECT_NE(rtf.find("\\intbl\\ql\\cf3 All\\cell"), std::string::npos);
  EXPECT_EQ(rtf.find("Hidden"), std::string::npos);

  // A colour that is none fails the document: no file.
  grid.Cells[4][2] = "[ST][tcnocolourtc]";
  auto bad = Writer("");
  bad->SG = &grid;
  bad->ColNames = &names;
  bad->ForMail = true;
  bad->SaveFile = InStartPath("Bad");
  bad->CopyIViewToWord();
  EXPECT_EQ(bad->PrintJobException, "'nocolour' is not a valid colour");
  EXPECT_FALSE(fs::exists(InStartPath("Bad.doc")));
}

TEST_P(MSWordTest, ReportGridRowsMarkedForPrintingAreValues) {
  TStringGrid grid;
  grid.Resize(4, 4);
  grid.ColWidths = {10, 50, -1, 10};
  const char* rows[][4] = {{"", "Code", "Amount", ""}, {"", "A", "1,200", "[v]"}, {"", "B", "3", ""}, {"", "C", "4", "x[V]"}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) grid.Cells[static_cast<size_t>(c)][static_cast<size_t>(r)] = rows[r][c];
  TStringList names;
  names.Add("code");
  names.Add("amount");
  auto w = Writer();
  w->SG = &grid;
  w->ColNames = &names;
  w->DataTypes = "ccnc";
  w->FillDoc(OneLine("~code ~amount", "grid.docx"), false);
  ASSERT_EQ(w->PrintJobException, "");
  EXPECT_EQ(Texts(InStartPath("out.docx")), "A |");  // the hidden amount column is no field

  // With a variable column each marked row is one named value.
  auto v = Writer();
  v->SG = &grid;
  v->ColNames = &names;
  v->VarCol = "code";
  v->ValueCol = "amount";
  v->DataTypes = "ccnc";
  v->FillDoc(OneLine("~a ~c", "vars.docx"), false);
  ASSERT_EQ(v->PrintJobException, "");
  // The type is the variable column's (c); "c" has row 2 only, and outside a grid row 1 shows.
  EXPECT_EQ(Texts(InStartPath("out.docx")), "1,200 |");
}

TEST_P(MSWordTest, AnExpressionSetIsLoadedFromItsPrintDocument) {
  Exec("INSERT INTO PRINTSEXPR (name, props) VALUES ('inv', '{beforeprintdoc inv}\nx := 1\n{other}\ny := 2')");
  Exec("INSERT INTO PRINTSEXPR (name, props) VALUES ('slip', '{other}\nz := 3')");
  auto w = Writer();
  EXPECT_THROW(w->LoadExprSet("", "inv"), QvException);
  TStringList set;
  set.Add("kept");
  w->ExprSetList = &set;
  w->LoadExprSet("", "nosuch");
  EXPECT_EQ(Joined(set), "kept");
  w->LoadExprSet("", "inv");
  EXPECT_EQ(Joined(set), "{beforeprintdoc inv}|x := 1|{other}|y := 2");
  w->LoadExprSet("", "slip");
  EXPECT_EQ(Joined(set), "{other}|z := 3|{beforeprintdoc slip}");
}

QV_ON_EVERY_ENGINE(MSWordTest);

}  // namespace
}  // namespace qv::testing
