// The page renderer of the print markup on a recording printer: the page
// stream of the layout pass, margins, words and lines, captured sections,
// tables, page numbers, printing all or a range, saving, the preview and
// its navigation; and one print through a throw-away CUPS scheduler.
#include "output/uPrintReport.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "foundation/uFileUtils.h"
#include "platform/print/CodePage.h"
#include "platform/print/CupsTestServer.h"
#include "platform/print/LpRunner.h"
#include "platform/print/Printer.h"
#include "platform/print/RecordingCanvas.h"
#include "testsupport/TestEnv.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using qv::print::RecordedPage;
using qv::print::RecordingPrinter;

// The renderer's state as the tests read it.
class Probe : public TPrintReport {
 public:
  using TPrintReport::TPrintReport;
  using TPrintReport::BoxList;
  using TPrintReport::ColList;
  using TPrintReport::FBottomMargin;
  using TPrintReport::FLeftMargin;
  using TPrintReport::FRightMargin;
  using TPrintReport::FTopMargin;
  using TPrintReport::HeaderString;
  using TPrintReport::PageCount;
  using TPrintReport::RepFooterString;
  using TPrintReport::ReportFooterHeight;
  using TPrintReport::XPos;
  using TPrintReport::YPos;
};

class PrintReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / qv::testing::UniqueName("qvreport");
    fs::create_directories(folder);
    dbm.gf.StartPath = folder.string();
    dbm.gf.IsService = false;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  // A renderer on a recording printer of the given page.
  std::unique_ptr<Probe> Renderer(int width = qv::print::kDefaultPageWidth,
                                  int height = qv::print::kDefaultPageHeight) {
    auto r = std::make_unique<Probe>(&dbm);
    auto p = std::make_unique<RecordingPrinter>(width, height, 300);
    printer = p.get();
    r->SetPrinter(std::move(p));
    return r;
  }
  // The layout pass over `lines` and the closing line.
  static void Lay(TPrintReport& r, const std::vector<std::string>& lines, bool flag = true) {
    r.SetPreview(flag);
    for (const std::string& line : lines) r.PrintString(line);
    r.PrintString("{/ENDOFFILE}");
  }
  // The markup of the stream's lines, written and waiting.
  static std::vector<std::string> Stream(const TPrintReport& r) {
    std::string bytes;
    ReadFileText(r.StreamFile(), bytes);
    qv::print::CodePage cp("WINDOWS-1252");
    TStringList lines;
    lines.SetText(cp.ToUtf8(bytes));
    for (const std::string& waiting : r.SrlPreview.Items()) lines.Add(waiting);
    std::vector<std::string> markup;
    for (const std::string& line : lines.Items()) markup.push_back(line.substr(line.find("\xC2\xBF") + 2));
    return markup;
  }
  static std::string Joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& i : items) out += i + "|";
    return out;
  }
  static std::string Joined(const TStringList& items) { return Joined(items.Items()); }
  const RecordedPage& Page(size_t n) const { return printer->Pages().at(n); }
  static const qv::print::PlacedText* Text(const RecordedPage& page, const std::string& text) {
    for (const auto& t : page.texts)
      if (t.text == text) return &t;
    return nullptr;
  }

  fs::path folder;
  TDBManager dbm;
  RecordingPrinter* printer = nullptr;
};

TEST_F(PrintReportTest, TheLayoutStoresTheDocumentAndItsPageEnds) {
  auto r = Renderer();
  r->SetPreview(true);
  EXPECT_EQ(r->YPos, r->FTopMargin);  // the layout starts where the print does
  Lay(*r, {"Hello", "World"});
  EXPECT_EQ(Joined(Stream(*r)), "{/NEWPAGE}|Hello|World|{/ENDOFFILE}|");
  r->StartPrint();
  EXPECT_EQ(printer->JobsDelivered(), 1);
  ASSERT_EQ(printer->Pages().size(), 1u);
  EXPECT_EQ(Page(0).Texts(), "Hello|World");
  EXPECT_EQ(Joined(r->SrlPgNo), "2|");  // line numbers go on from the first layout
  // The stream lost its closing line for printing.
  EXPECT_EQ(Joined(Stream(*r)), "{/NEWPAGE}|Hello|World|");

  // Page breaks of the layout store the page number, from 0 or from 1.
  for (bool flag : {true, false}) {
    auto paged = Renderer();
    Lay(*paged, {"a", "{/NEWPAGE }", "b", "{/NEWPAGE }", "c", "{/NEWPAGE }", "d"}, flag);
    EXPECT_EQ(Joined(Stream(*paged)),
              flag ? "{/NEWPAGE}|a|{/NEWPAGE }|{/PAGENO=0}|{/NEWPAGE}|b|{/NEWPAGE }|{/PAGENO=1}|{/NEWPAGE}|c|"
                     "{/NEWPAGE }|{/PAGENO=2}|{/NEWPAGE}|d|{/ENDOFFILE}|"
                   : "{/NEWPAGE}|a|{/NEWPAGE }|{/PAGENO=1}|{/NEWPAGE}|b|{/NEWPAGE }|{/PAGENO=2}|{/NEWPAGE}|c|"
                     "{/NEWPAGE }|{/PAGENO=3}|{/NEWPAGE}|d|{/ENDOFFILE}|");
  }
}

TEST_F(PrintReportTest, APageBreakTheLayoutStoredIsPrintedOnce) {
  // A skipped line past the bottom and a page command inside a line break
  // the layout's page, which stores the page end after them.
  for (const char* breaking : {"{/SKIPLINE}", "x{/NEWPAGE }"}) {
    auto r = Renderer(2480, 400);
    Lay(*r, {"a", "b", "c", "d", "e", "f", breaking, "g"});
    r->StartPrint();
    ASSERT_EQ(printer->Pages().size(), static_cast<size_t>(r->PageCount())) << breaking;
    EXPECT_EQ(printer->Pages().back().Texts(), "g") << breaking;
  }
}

TEST_F(PrintReportTest, PageNumbersOfThePrint) {
  pugi::xml_document props;
  for (bool fixed : {false, true}) {
    props.load_string(fixed ? "<root><pagenofix>TRUE</pagenofix></root>" : "<root/>");
    dbm.gf.LocalProps = props.document_element();
    auto r = Renderer();
    EXPECT_EQ(r->PageNoFix, fixed);
    r->PrintPgno = true;
    Lay(*r, {"a", "{/NEWPAGE }", "b", "{/NEWPAGE }", "c"});
    r->StartPrint();
    ASSERT_EQ(printer->Pages().size(), 3u);
    for (int p = 0; p < 3; ++p)
      EXPECT_NE(Text(Page(p), "Page : " + std::to_string(p + 1) + " of 3"), nullptr) << Page(p).Texts();
  }
  dbm.gf.LocalProps = pugi::xml_node();
  // The starting page: the form service's field, the action service's global property.
  struct Start {
    std::string service;
    int field;
    const char* property;
    int offset;
  } starts[] = {{"NexoTStruct", 5, "9", 4}, {"NexoAction", 5, "3", 2}, {"NexoAction", 0, "x", 0}, {"", 0, "3", 0}};
  pugi::xml_document global;
  for (const Start& st : starts) {
    global.load_string(("<props><startpgno>" + std::string(st.property) + "</startpgno></props>").c_str());
    dbm.gf.GlobalProps = global.document_element();
    dbm.gf.CallService = st.service;
    auto r = Renderer();
    r->StartingPageNo = st.field;
    Lay(*r, {"a", "{/NEWPAGE }", "b"});
    EXPECT_EQ(r->IniFilePgno, st.offset) << st.service;
    EXPECT_EQ(Stream(*r)[3], "{/PAGENO=" + std::to_string(st.offset) + "}") << st.service;
  }
  dbm.gf.CallService.clear();
  // The user and time of the page-number line start at the left edge without a table.
  auto details = Renderer();
  details->PrintPgno = details->PrintFooterDetails = true;
  dbm.gf.username = "anna";
  Lay(*details, {"x"});
  details->StartPrint();
  ASSERT_FALSE(Page(0).texts.empty());
  EXPECT_EQ(Page(0).texts.back().text.rfind("anna ", 0), 0u) << Page(0).Texts();
  EXPECT_EQ(Page(0).texts.back().x, 0);

  // The inline page number says nothing on a single page.
  dbm.gf.LocalProps = pugi::xml_node();
  auto single = Renderer();
  Lay(*single, {"{/PAGENO}x"});
  single->StartPrint();
  EXPECT_EQ(Page(0).Texts(), "x");
  auto two = Renderer();
  Lay(*two, {"{/PAGENO}x", "{/NEWPAGE }", "y"});
  two->StartPrint();
  EXPECT_NE(Text(Page(0), "Page No: 1 of 2"), nullptr) << Page(0).Texts();
}

TEST_F(PrintReportTest, MarginsInInchesBecomeEdgesInDots) {
  auto r = Renderer();
  r->SetPreview(true);
  r->SetRightMargin(0.5f);
  r->SetRightMargin(0.5f);
  EXPECT_EQ(r->FRightMargin, 2480 - 300);  // each call takes half an inch more
  r->SetLeftMargin(0.1f);
  EXPECT_EQ(r->FLeftMargin, 0);  // 0.1 - 0.15 is not above the smallest margin
  r->SetTopMargin(0.4f);
  EXPECT_EQ(r->FTopMargin, 60);  // the smallest top margin, 0.2 inch
  r->SetTopMargin(1.0f);
  EXPECT_EQ(r->FTopMargin, 210);  // 0.7 inch

  // A margin of the markup is stored once and applied once by the print, as
  // the layout applied it.
  auto m = Renderer();
  m->SetPreview(true);
  m->SetRightMargin(0.25f);
  m->PrintString("{/RIGHTMARGIN VALUE = 0.5}");
  m->PrintString("{/BOTTOMMARGIN VALUE = 1}");
  m->PrintString("text");
  m->PrintString("{/ENDOFFILE}");
  const int right = m->FRightMargin, bottom = m->FBottomMargin;
  EXPECT_EQ(right, 2480 - 75 - 150);
  EXPECT_EQ(Joined(Stream(*m)),
            "{/NEWPAGE}|{/RIGHTMARGIN VALUE = 0.25}|{/RIGHTMARGIN VALUE = 0.5}|{/BOTTOMMARGIN VALUE = 1}|text|"
            "{/ENDOFFILE}|");
  m->StartPrint();
  EXPECT_EQ(m->FRightMargin, right);
  EXPECT_EQ(m->FBottomMargin, bottom);
}

TEST_F(PrintReportTest, WordsLinesAndCapturedSections) {
  auto r = Renderer();
  Lay(*r, {"{/PHSTART}Company", "{/PhEnd} still header", "{/PHEND}", "Total{/BoldEnd}", "Next", "Total",
           "After", "{/HLINESTART}ab{/HLINESTART}cd{/HLINEEND}", "xyz{/BOXSTART}{/BOXEND}", "{/newline}",
           "a\tb"});
  EXPECT_EQ(r->HeaderString, "Company{/NewLine}{/PhEnd} still header{/NewLine}{/PHEND}");
  r->StartPrint();
  const RecordedPage& page = Page(0);
  const auto* total = Text(page, "Total");
  const auto* next = Text(page, "Next");
  const auto* after = Text(page, "After");
  ASSERT_TRUE(total && next && after) << page.Texts();
  EXPECT_EQ(next->y, total->y);  // a line that ends in a command stays on its line
  EXPECT_GT(next->x, total->x);
  const auto* secondTotal = &page.texts[static_cast<size_t>(std::find_if(page.texts.begin(), page.texts.end(),
                                                                         [&](const auto& t) { return &t != total && t.text == "Total"; }) -
                                                            page.texts.begin())];
  EXPECT_GT(after->y, secondTotal->y);  // one that ends in text moves down
  EXPECT_EQ(after->x, 0);
  // The header heads the page.
  EXPECT_EQ(page.texts[0].text, "Company");
  // Two line starts, one end: the line runs from the first start.
  ASSERT_EQ(page.lines.size(), 1u);
  const auto* ab = Text(page, "ab");
  ASSERT_TRUE(ab);
  EXPECT_EQ(page.lines[0].x1, 0);
  EXPECT_EQ(page.lines[0].x2, ab->x + r->Printer().GetCanvas().TextWidth("abcd"));
  // A box end left of its corner draws nothing and keeps the corner.
  EXPECT_TRUE(page.boxes.empty());
  EXPECT_EQ(r->BoxList.size(), 1u);
  EXPECT_EQ(page.lines[0].y1, ab->y);
  // A tab is two blanks after its word.
  const auto* tab = Text(page, "a  ");
  ASSERT_TRUE(tab) << page.Texts();
}

TEST_F(PrintReportTest, TablesDrawTheirColumnsCellsAndRules) {
  auto r = Renderer();
  Lay(*r, {"{/THSTART TABLEWIDTH = 1800}",
           "{/TCOL WIDTH = 1200; ALIGN = LEFT; VALUE = Item}{/TCOL WIDTH = 600; ALIGN = RIGHT; VALUE = Qty}{/TCOL WIDTH = 0}",
           "{/TCOLEND}", "{/THEND}", "{/TABLESTART BORDER = 1}",
           "{/TRSTART}{/TD VALUE = Pen}{/TD VALUE = 2}{/TD VALUE = z}{/TD VALUE = extra}{/TREND}",
           "{/TRSTART}{/TD VALUE=Ink}{/TD value = 5; fontsize = 9}{/TREND}", "{/TABLEEND}"});
  EXPECT_EQ(Joined(r->Messages), "A table cell without a column is left out:  extra|");
  r->StartPrint();
  const RecordedPage& page = Page(0);
  // The table of 1800 dots is centred in the page less 5 %: (2480 - 124) / 2 - 900.
  ASSERT_EQ(r->ColList.size(), 3u);
  EXPECT_EQ(r->ColList[0].XPosition, 278);
  EXPECT_EQ(r->ColList[1].XPosition, 1478);
  EXPECT_EQ(r->ColList[2].XPosition, 2078);
  qv::print::Canvas& c = r->Printer().GetCanvas();
  // A blank after "=" is part of a caption's or a cell's value.
  const auto* item = Text(page, " Item");
  const auto* pen = Text(page, " Pen");
  const auto* two = Text(page, " 2");
  EXPECT_NE(Text(page, "Ink"), nullptr);
  const auto* five = Text(page, " 5");
  ASSERT_TRUE(item && pen && two && five) << page.Texts();
  c.font = item->font;
  EXPECT_EQ(item->x, 278 + 600 - c.TextWidth(" Item") / 2);
  EXPECT_TRUE(item->font.bold);
  EXPECT_EQ(pen->x, 283);
  c.font = two->font;
  EXPECT_EQ(two->x, 1478 + 600 - c.TextWidth(" 2") - 5);
  EXPECT_EQ(five->font.size, 8);  // "fontsize" in lower case is no key of a cell
  EXPECT_EQ(Text(page, " z"), nullptr);  // a column without alignment prints nothing
  // Rules: the header's top, a vertical rule per column, a bottom rule per row.
  int verticalAt2078 = 0, widest = 0;
  for (const auto& l : page.lines) {
    if (l.x1 == 2078 && l.x2 == 2078) ++verticalAt2078;
    if (l.y1 == l.y2) widest = std::max(widest, l.x2 - l.x1);
  }
  EXPECT_EQ(verticalAt2078, 3);  // header and two rows: the zero-width column closes the table
  EXPECT_EQ(widest, 2078 - 278);
}

TEST_F(PrintReportTest, FontsColoursAndTheirFailures) {
  auto r = Renderer();
  Lay(*r, {"{/FontStart FontName = Courier New; FontSize = 14; FontColour = clRed}a",
           "{/FONTSTART FONTCOLOR = $0000FF}b", "{/COLOURSTART clRed  }c{/COLOUREND}d",
           "{/ITALICSTART}{/UNDERLINESTART}e"});
  r->StartPrint();
  const RecordedPage& page = Page(0);
  ASSERT_EQ(page.Texts(), "a|b|c|d|e");
  EXPECT_EQ(page.texts[0].font.name, "COURIER NEW");
  EXPECT_EQ(page.texts[0].font.size, 14);
  EXPECT_EQ(page.texts[0].font.colour, 0);  // "FontColour" is not the colour key
  EXPECT_EQ(page.texts[1].font.colour, 0xFF);
  EXPECT_EQ(page.texts[2].brush, 0xFF);
  EXPECT_EQ(page.texts[3].brush, 0xFFFFFF);
  EXPECT_TRUE(page.texts[4].font.italic && page.texts[4].font.underline);
  for (const char* bad : {"{/COLOURSTART clRed}", "{/COLOUREND}", "{/FONTSTART FONTSIZE = big}",
                          "{/THSTART TABLEWIDTH = wide}", "{/LEFTMARGIN VALUE = x}"}) {
    auto failing = Renderer();
    failing->SetPreview(true);
    EXPECT_THROW(failing->PrintString(bad), QvException) << bad;
  }
}

TEST_F(PrintReportTest, TheReportFooterIsMeasuredWithoutBreakingPages) {
  auto probe = Renderer();
  probe->SetPreview(true);
  const int h = probe->Printer().GetCanvas().TextHeight("h");
  // A page on which four lines fit and a fifth would break it.
  auto r = Renderer(2480, 60 + 5 * h + 10);
  Lay(*r, {"a", "b", "c", "d", "{/RFSTART}", "End", "{/RFEND}"});
  EXPECT_EQ(r->RepFooterString, "End{/NewLine}{/RFEND}");
  EXPECT_EQ(r->ReportFooterHeight, h);
  for (const std::string& line : Stream(*r)) EXPECT_EQ(line.find("PAGENO"), std::string::npos) << line;
  r->StartPrint();
  ASSERT_EQ(printer->Pages().size(), 1u);
  EXPECT_EQ(Page(0).Texts(), "a|b|c|d|End");
  // A footer with no room left gets a page of its own, unless it is switched off.
  for (bool on : {true, false}) {
    auto tall = Renderer(2480, 60 + 5 * h + 10);
    tall->RepFooter = on;
    Lay(*tall, {"a", "b", "c", "d", "{/RFSTART}", "End", "More", "{/RFEND}"});
    tall->StartPrint();
    ASSERT_EQ(printer->Pages().size(), on ? 2u : 1u) << on;
    if (on) {
      EXPECT_EQ(Page(1).Texts(), "End|More");
    }
    EXPECT_EQ(Page(0).Texts(), "a|b|c|d");
  }
}

TEST_F(PrintReportTest, PrintingARangeAndSaving) {
  auto r = Renderer();
  Lay(*r, {"one", "{/NEWPAGE }", "two", "{/NEWPAGE }", "three"});
  r->PrintRange(2, 2);
  EXPECT_EQ(printer->Pages()[0].Texts(), "two");
  r->PrintRange(1, 3);  // the whole document is the ordinary print
  ASSERT_EQ(printer->Pages().size(), 3u);
  EXPECT_EQ(Page(2).Texts(), "three");
  for (const auto& [from, to] : {std::pair{0, 1}, std::pair{2, 4}, std::pair{3, 2}})
    EXPECT_THROW(r->PrintRange(from, to), QvException) << from << "-" << to;

  for (int flags = 0; flags < 4; ++flags) {
    auto saved = Renderer();
    saved->PrintPgno = flags & 1;
    saved->PrintLogo = flags & 2;
    Lay(*saved, {"x"});
    saved->SaveToFile("copy.txt");
    std::string bytes;
    ASSERT_TRUE(ReadFileText((folder / "copy.txt").string(), bytes));
    const std::string trailer = std::string("printreportfile savedsuccessfully ") + (flags & 1 ? "\xBF" : "") +
                                (flags & 2 ? "\xB6" : "") + "\r\n";
    EXPECT_EQ(bytes.substr(bytes.size() - trailer.size()), trailer) << flags;
    EXPECT_NE(bytes.find("\xBFx\r\n"), std::string::npos);
  }
}

TEST_F(PrintReportTest, ThePreviewRendersAPageAtATime) {
  auto r = Renderer();
  r->Title = "Orders ";
  Lay(*r, {"one", "{/NEWPAGE }", "two", "{/NEWPAGE }", "three"});
  r->ShowForm();
  EXPECT_EQ(r->PreviewTitle(), "Orders Preview");
  EXPECT_EQ(Joined(r->PageChoices()), "1|2|3|");
  EXPECT_EQ(r->PreviewImageWidth(), 2480 * 108 / 300 + 1);  // 892.8 pixels, to the nearest
  ASSERT_EQ(r->PreviewImage().Pages().size(), 1u);
  EXPECT_EQ(r->PreviewImage().Pages()[0].Texts(), "one");
  EXPECT_EQ(r->PreviewImage().Pages()[0].texts[0].y, 0);
  struct Step {
    std::function<void()> act;
    std::string page;
    std::string message;
  } steps[] = {
      {[&] { r->FirstPage(); }, "one", " This is the First Page"},
      {[&] { r->PrevPage(); }, "one", " This is the First Page"},
      {[&] { r->NextPage(); }, "two", ""},
      {[&] { r->ChoosePage("2"); }, "two", " This is the Same Page"},
      {[&] { r->LastPage(); }, "three", ""},
      {[&] { r->NextPage(); }, "three", " This is the Last Page"},
      {[&] { r->PrevPage(); }, "two", ""},
      {[&] { r->ChoosePage("1"); }, "one", ""},
      {[&] { r->ChoosePage(""); }, "one", ""},
      {[&] { r->ChoosePage("9"); }, "one", "There is no page 9"},
      {[&] { r->ChoosePage("3"); }, "three", ""},
      {[&] { r->FirstPage(); }, "one", ""},
  };
  for (const Step& s : steps) {
    r->Messages.Clear();
    s.act();
    EXPECT_EQ(r->PreviewImage().Pages()[0].Texts(), s.page) << s.page << " " << s.message;
    EXPECT_EQ(Joined(r->Messages), s.message.empty() ? "" : s.message + "|");
  }
  EXPECT_EQ(printer->JobsDelivered(), 0);
}

TEST_F(PrintReportTest, EveryRendererHasItsOwnStreamAndServicesPrintNothing) {
  auto a = Renderer();
  auto b = Renderer();
  Lay(*a, {"a"});
  Lay(*b, {"b"});
  EXPECT_NE(a->StreamFile(), b->StreamFile());
  // Inside the folder, though the folder's path has no trailing separator.
  EXPECT_EQ(fs::path(a->StreamFile()).parent_path(), folder);
  EXPECT_EQ(Joined(Stream(*a)), "{/NEWPAGE}|a|{/ENDOFFILE}|");
  const std::string file = a->StreamFile();
  a.reset();
  EXPECT_FALSE(fs::exists(file));

  dbm.gf.IsService = true;
  try {
    b->StartPrint();
    ADD_FAILURE() << "printed in service mode";
  } catch (const QvException& e) {
    EXPECT_STREQ(e.what(), "Printing is not available in service mode: print paths write files");
  }
  EXPECT_FALSE(printer->Printing());
  dbm.gf.IsService = false;
  auto none = std::make_unique<TPrintReport>(&dbm);
  none->SetPrinter(std::make_unique<qv::print::CupsPrinter>(""));
  Lay(*none, {"x"});
  EXPECT_THROW(none->StartPrint(), QvException);
  EXPECT_FALSE(none->Printer().Printing());
}

TEST_F(PrintReportTest, APrintReachesACupsPrinterAsAPdf) {
  if (!qv::print::testing::CupsInstalled()) {
    if (qv::testing::UnderCi()) FAIL() << "cups is not installed";
    GTEST_SKIP() << "cups is not installed (scripts/install installs it)";
  }
  qv::print::testing::CupsTestServer cups;
  TPrintReport r(&dbm);
  r.SetPrinter(std::make_unique<qv::print::CupsPrinter>(cups.Queue(), cups.Server()));
  r.PrintPgno = true;
  Lay(r, {"Hello printer", "{/NEWPAGE }", "Second page"});
  r.StartPrint();
  const std::string job = cups.NextJob();
  ASSERT_EQ(job.rfind("%PDF", 0), 0u) << cups.ErrorLog();
  const std::string pdf = (folder / "job.pdf").string();
  std::ofstream(pdf, std::ios::binary) << job;
  const qv::print::ProgramResult text = qv::print::RunProgram({"pdftotext", "-layout", pdf, "-"});
  EXPECT_NE(text.output.find("Hello printer"), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("Page : 2 of 2"), std::string::npos) << text.output;
}

}  // namespace
}  // namespace qv
