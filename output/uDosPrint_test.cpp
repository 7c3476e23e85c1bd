// The text-mode renderer: words, styles, wrapping and alignment as ESC/P
// text lines, tables with their rules and cells, page ends with the
// page-number line, the print file with its batch file queued on a
// throw-away CUPS queue, the text preview and the starting page number.
#include "output/uDosPrint.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "foundation/uFileUtils.h"
#include "output/uTextPrintVisible.h"
#include "platform/print/CupsTestServer.h"
#include "platform/print/PrintSettings.h"
#include "testsupport/TestEnv.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using qv::testing::Visible;

const std::string LS = "<27>F<27>H<20><18>";  // the line start, as Visible shows it

std::string Rep(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class Probe : public TDosPrint {
 public:
  using TDosPrint::TDosPrint;
  using TDosPrint::FLpp;
  using TDosPrint::LinesPrinted;
  using TDosPrint::PreviewFile;
};

class DosPrintRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / qv::testing::UniqueName("qvdosprint");
    fs::create_directories(folder);
    dbm.gf.StartPath = folder.string();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  // The bytes `lines` render to, shown with Visible; `setup` adjusts the
  // renderer first. The document is ended unless `end` is off.
  std::string Render(const std::vector<std::string>& lines, const std::function<void(Probe&)>& setup = {},
                     bool end = true) {
    Probe r(&dbm);
    r.SetLinesPerPage(72);
    if (setup) setup(r);
    r.OpenOutputFile("out.txt");
    for (const std::string& line : lines) r.PrintString(line);
    if (end) r.StartPrint();
    else r.PreviewFile.flush();
    messages = r.Messages.Text();
    std::string bytes;
    ReadFileText((folder / "out.txt").string(), bytes);
    return Visible(bytes);
  }
  // The first line of the output.
  std::string First(const std::vector<std::string>& lines, const std::function<void(Probe&)>& setup = {}) {
    const std::string all = Render(lines, setup, false);
    return all.substr(0, all.find('\n'));
  }
  fs::path folder;
  TDBManager dbm;
  std::string messages;
};

TEST_F(DosPrintRendererTest, WordsStylesAndAlignment) {
  struct Case {
    std::vector<std::string> lines;
    std::string first;
  } cases[] = {
      // A line ending with a command stays open; a word at the line's end ends it.
      {{"Total{/BOLDEND}", "x"}, LS + "Total" + LS + "x"},
      {{"{/BOLDSTART}a {/ITALICSTART}b{/ITALICEND} {/UNDERLINESTART}c{/UNDERLINEEND}", "x"},
       LS + "<27>Ea <27>4b<27>5 <27>-1c<27>-0x"},
      // A tab is two blanks and ends the word; at the line's end it ends no line.
      {{"a\tb"}, LS + "a  b"},
      {{"a\t", "c"}, LS + "a  c"},
      {{"{/ALIGN ALIGN = RIGHT; VALUE = Hello}{/NEWLINE}"}, LS + std::string(75, ' ') + "Hello"},
      {{"{/ALIGN ALIGN = JUSTIFY; VALUE = Hello}", "x"}, LS + "x"},
      {{"{/ALIGN ALIGN = LEFT; VALUE = Hi}", "x"}, LS + "Hix"},
      // Text between the footer commands prints where it stands; the line
      // commands and margins write nothing.
      {{"{/PFSTART}{/SKIPLINE}{/HLINESTART THICKNESS = 2}{/LEFTMARGIN VALUE = 1.5}foot"}, LS + "foot"},
      // Text past the code page is written in it.
      {{"Café"}, LS + "Caf<xE9>"},
  };
  for (const Case& c : cases) EXPECT_EQ(First(c.lines), c.first) << c.lines[0];

  // Word wrap counts the printed characters, not the printer codes: 75
  // characters, a blank and a word of four fill the 80 columns exactly.
  const std::string wrapped = Render({"{/BOLDSTART}{/BOLDSTART}" + std::string(74, 'x') + " abcd efg"}, {}, false);
  EXPECT_EQ(wrapped, LS + "<27>E<27>E" + std::string(74, 'x') + " abcd \n" + LS + "efg\n");

  // Failures of numbers and colours leave the rendering.
  EXPECT_THROW(Render({"{/LEFTMARGIN VALUE = wide}"}), QvException);
  EXPECT_THROW(Render({"{/COLOURSTART nocolor}"}), QvException);
  EXPECT_THROW(Render({"{/THSTART TABLEWIDTH = x}"}), QvException);
  Probe closed(&dbm);
  EXPECT_THROW(closed.PrintString("no file"), QvException);
}

TEST_F(DosPrintRendererTest, LinesPerPageAndPageEnds) {
  Probe r(&dbm);
  for (auto [set, stored] : {std::pair{72, 67}, {62, 62}, {0, 62}, {-1, 62}, {40, 35}}) {
    r.SetLinesPerPage(set);
    EXPECT_EQ(r.LinesPerPage(), stored) << set;
  }
  // Never set, every line is a full page, and a page end pads to 3 lines.
  Probe fresh(&dbm);
  EXPECT_TRUE(fresh.CheckEOP());
  EXPECT_TRUE(fresh.SendTotal);

  // A page end pads to the page length plus 3, then the centred page number
  // (with the starting offset) and the form feed.
  const std::string page = Render({"one", "{/NEWPAGE}two"}, [](Probe& p) {
    p.SetLinesPerPage(10);  // 5 lines
    p.IniFilePgno = 4;
  });
  std::string expected = LS + "one\n" + LS + LS + "\n";
  for (int i = 0; i < 6; ++i) expected += LS + "\n";
  expected += LS + LS + std::string(35, ' ') + "Page No : 5" + std::string(35, ' ') + "\n<12>\n";
  expected += LS + "two\n" + LS + LS + std::string(35, ' ') + "Page No : 6" + std::string(35, ' ') + "\n<12>\n";
  EXPECT_EQ(page, expected);
  // In condensed mode the centre of an 80-column page is column 70, of a
  // 136-column page column 118.
  for (auto [width, lead] : {std::pair{80, 65}, {136, 113}}) {
    const std::string c = Render({}, [w = width](Probe& p) {
      p.CondensedMode = true;
      p.SetPageWidth(w);
    });
    const std::string expect = "<15><15>" + std::string(static_cast<size_t>(lead), ' ') + "Page";
    EXPECT_EQ(c.substr(0, expect.size()), expect) << width;
  }
  // Without page numbers the page end keeps its line and the form feed.
  EXPECT_EQ(Render({}, [](Probe& p) { p.PrintPgno = false; }), LS + "\n<12>\n");
}

TEST_F(DosPrintRendererTest, TablesRulesAndCells) {
  const std::vector<std::string> table = {
      "{/THSTART}",
      "{/TCOL WIDTH = 10; ALIGN = LEFT; VALUE = Item}{/TCOL WIDTH = 5; ALIGN = RIGHT; VALUE = Qty}"
      "{/TCOL}{/TCOLEND LINE = TRUE}{/THEND}",
      "{/TABLESTART BORDER = 1}",
      "{/TRSTART}{/TD VALUE = abcdefghijklmnopq}{/TD VALUE = 7}{/TREND}",
      "{/TRSTART}{/TD VALUE = ab; FONTSTYLE = FSBOLD}{/TD VALUE = 12345678}{/TREND LINE = FALSE}",
      "{/TRSTART}{/TD VALUE = a}{/TD VALUE = 1}{/TD VALUE = x}{/TD VALUE = extra}{/TREND}",
      "{/REPORTEND}",
  };
  const std::string out = Render(table, [](Probe& p) { p.Tableheaderbold = false; }, false);
  std::vector<std::string> lines;
  for (size_t at = 0; at < out.size();) {
    const size_t nl = out.find('\n', at);
    lines.push_back(out.substr(at, nl - at));
    at = nl + 1;
  }
  ASSERT_GE(lines.size(), 9u) << out;
  // The top border: a piece per column, each after its line start.
  EXPECT_EQ(lines[0], LS + LS + "|" + std::string(11, '-') + LS + "|" + std::string(6, '-') + LS + "|");
  // The captions centred in their cells (12 and 7 characters; the last
  // column has no width), then the rule the header's LINE = TRUE asks for.
  const std::string rule = "|" + std::string(11, '-') + "|" + std::string(6, '-') + "|";
  EXPECT_EQ(lines[1], LS + LS + "    Item    " + LS + "   Qty " + LS + "  ");
  EXPECT_EQ(lines[2], LS + "<27>F" + LS + rule);
  // A text longer than its column prints its first width + 1 characters.
  EXPECT_EQ(lines[3], LS + LS + " abcdefghijk      7 ");
  EXPECT_EQ(lines[4], LS + LS + rule);
  EXPECT_EQ(lines[5], LS + LS + "<27>E ab" + std::string(9, ' ') + " 123456 ");  // LINE = FALSE: no rule
  // The fourth cell has no column: it is skipped and reported.
  EXPECT_EQ(lines[6], LS + LS + " a" + std::string(10, ' ') + "      1 ");
  EXPECT_NE(messages.find("The table cell 4 has no column"), std::string::npos) << messages;
  EXPECT_EQ(lines[7], LS + LS + rule);
  EXPECT_EQ(lines[8], LS + " ");  // the report end closes the table
  EXPECT_EQ(lines[9], LS + LS + "|" + std::string(18, '-') + "|");

  // The code-page-437 line characters.
  const std::string graphic = Render(table, [](Probe& p) { p.EnableGraphicChar = true; }, false);
  EXPECT_EQ(graphic.substr(0, graphic.find('\n')), LS + LS + "<27>E<xDA>" + Rep("<xC4>", 11) + LS + "<27>E<xC2>" +
                                                       Rep("<xC4>", 6) + LS + "<27>E<xBF>");
}

TEST_F(DosPrintRendererTest, PrintFileBatchFilePreviewAndStartingPageNumber) {
  std::ofstream(folder / "doc.txt", std::ios::binary) << "first\r\nsecond\r\n\x0C\r\nthird\r\n\x0C\r\n";
  if (!qv::print::testing::CupsInstalled()) {
    if (qv::testing::UnderCi()) FAIL() << "cups is not installed";
    GTEST_SKIP() << "cups is not installed (scripts/install installs it)";
  }
  auto cups = std::make_unique<qv::print::testing::CupsTestServer>();
  setenv("CUPS_SERVER", cups->Server().c_str(), 1);
  qv::print::SetPrintQueue(cups->Queue());
  {
    TDosPrint r(&dbm);
    r.DosPrintFile = "Invoice.txt";
    r.FileSavePath = "doc.txt";
    r.StartPrintDosFile();
    std::string batch;
    ASSERT_TRUE(ReadFileText((folder / "Invoice.bat").string(), batch));
    EXPECT_EQ(batch, "cd " + folder.string() + "\r\ntype Invoice.txt > Prn\r\n");
    const std::string job = cups->NextJob();
    EXPECT_EQ(Visible(job), "<27>F<27>H<20><18><27>P\nfirst\nsecond\n<12>\nthird\n<12>\n") << cups->ErrorLog();

    // The preview: pages cut at form feeds, printer codes removed, the last
    // line of the file hidden, and the navigation's messages.
    r.Title = "Invoice ";
    r.ShowForm();
    EXPECT_EQ(r.PreviewCaption(), "Invoice Preview");
    EXPECT_EQ(r.PageChoices(), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(r.PreviewLines(), (std::vector<std::string>{"  \x1BP", "  first", "  second"}));
    r.NextPage();
    EXPECT_EQ(r.PreviewLines(), (std::vector<std::string>{"  third"}));
    r.NextPage();
    r.FirstPage();
    r.FirstPage();
    EXPECT_EQ(r.Messages.Text(), "This is the Last Page !!!\nThis is the First Page !!!\n");
    r.ChoosePage("2");
    EXPECT_EQ(r.PreviewIndex(), 1);
  }
  std::string ini;
  ASSERT_TRUE(ReadFileText((folder / "DUNMERE5RM.INI").string(), ini));
  EXPECT_EQ(ini, "[dunmere5rm]\r\nstartingpageno=0\r\n");

  // A name the command interpreter would read as more than a file name is
  // refused; a name outside the services' folder fails; no queue, no print.
  TDosPrint r(&dbm);
  r.FileSavePath = "doc.txt";
  r.DosPrintFile = "a&b.txt";
  r.StartPrintDosFile();
  EXPECT_FALSE(fs::exists(folder / "a&b.bat"));
  EXPECT_NE(r.Messages.Text().find("is not a plain file name"), std::string::npos);
  r.DosPrintFile = "../outside.txt";
  EXPECT_THROW(r.StartPrintDosFile(), QvException);
  dbm.gf.IsService = true;
  r.DosPrintFile = "x.txt";
  EXPECT_THROW(r.StartPrintDosFile(), QvException);
  qv::print::SetPrintQueue("");
  unsetenv("CUPS_SERVER");
}

}  // namespace
}  // namespace qv
