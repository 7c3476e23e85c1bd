// The print-form filler over field lists and templates: placing values,
// commands and the fill's ends; tables with fixed slots and growing rows,
// their totals, wrapping, repeated values and one table at a time; the
// moved sections, the command block's events and the output file; the
// markup of a rich-text template into the text-mode renderer, the page
// renderer and a printer; and a whole tag-dialect form with its page totals.
#include "output/uDocObject.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "database/uDBTestProject.h"
#include "foundation/uFileUtils.h"
#include "metadata/uQvProvider.h"
#include "output/uDosPrintDoc.h"
#include "output/uPrintReport.h"
#include "output/uTextPrintVisible.h"
#include "platform/barcode/BarCodeReader.h"
#include "platform/print/CupsTestServer.h"
#include "platform/print/LpRunner.h"
#include "platform/print/Printer.h"
#include "platform/print/RecordingCanvas.h"
#include "testsupport/TestEnv.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using qv::testing::TextPrintFixture;
using qv::testing::Visible;

struct Value {
  int frame;
  std::string name, type;
  int width, decimals;
  std::string value;
  int row;
  bool grid;
};

struct Options {
  std::string printType = "D";
  bool autoGrow = false;
  bool autoSize = false;
  bool singleTable = false;
};

// On every engine: the filler reaches the call's manager through its
// provider, and the document table's column definitions are a query.
class DocObjectTest : public qv::testing::ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    if (IsSkipped()) return;
    folder = fs::temp_directory_path() / qv::testing::UniqueName("qvdocobject");
    fs::create_directories(folder);
    dbm = project->Manager(true, false);
    dbm->gf.StartPath = folder.string();
    dbm->gf.IsService = true;
    dbm->gf.Millions = true;
    provider = std::make_unique<TQvProvider>(dbm.get());
  }
  void TearDown() override {
    provider.reset();
    dbm.reset();
    std::error_code ec;
    if (!folder.empty()) fs::remove_all(folder, ec);
  }
  // A filler over `values` and `templateText`, set up as the runner sets it up.
  std::unique_ptr<Tprintdocument> Filler(const std::string& templateText, const std::vector<Value>& values,
                                         const Options& o = Options()) {
    auto f = std::make_unique<Tprintdocument>();
    f->qvpro = provider.get();
    f->PrintType = o.printType;
    f->AutoGrow = o.autoGrow;
    f->AutoSize = o.autoSize;
    f->SingleTablePrint = o.singleTable;
    tmp.Load(templateText);
    work.Clear();
    main.Clear();
    f->TmpRichEdit = &tmp;
    f->RichEdit = &work;
    f->MainRichEdit = &main;
    f->ClearFieldList();
    for (const Value& v : values) f->AddToList(v.frame, v.name, v.type, v.width, v.decimals, v.value, v.row, v.grid);
    return f;
  }
  // The lines a fill of the tag dialect emits, each followed by "\n".
  std::string Fill(const std::string& templateText, const std::vector<Value>& values, const Options& o = Options()) {
    auto f = Filler(templateText, values, o);
    TDosPrintDoc doc(dbm.get());
    f->PR = &doc;
    f->PrepareDoc();
    messages = f->Messages.Text();
    return f->EmittedLines().Text();
  }
  // `n` item rows of frame 2: item "i<r>", qty r (totalled), amount r * 1.5 (totalled).
  static std::vector<Value> Items(int n) {
    std::vector<Value> v;
    for (int r = 1; r <= n; ++r) {
      v.push_back({2, "item", "cFt", 6, 0, "i" + std::to_string(r), r, true});
      v.push_back({2, "qty", "nT", 4, 0, std::to_string(r), r, true});
      v.push_back({2, "amount", "nT", 8, 2, std::to_string(r * 1.5), r, true});
    }
    return v;
  }
  fs::path folder;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
  TTextBuffer tmp, work, main;
  std::string messages;
};

TEST_P(DocObjectTest, ValuesCommandsAndTheEndsOfAFill) {
  const std::vector<Value> values = {
      {1, "name", "c", 10, 0, "Jo", 1, false},           {1, "amount", "n", 12, 2, "1234.5", 1, false},
      {1, "zero", "n", 7, 0, "0", 1, false},             {1, "empty", "c", 5, 0, "NuLL", 1, false},
      {1, "ref", "c", 10, 0, "<{name-}>", 1, false},     {1, "loop", "c", 10, 0, "{loop}", 1, false},
      {1, "big", "n", 12, 0, "1234567", 1, false},      {1, "amt", "n", 12, 2, "1234.5", 1, false},
  };
  struct Case {
    const char* line;
    const char* printed;
  } cases[] = {
      {"[{name  }]", "[Jo      ]"},
      {"[{name-}]", "[Jo]"},
      {"[{NAME-}]", "[Jo]"},
      {"[{amount    }] [{amount}] [{amt}]", "[    1,234.50] [1,234.50] [*****]"},
      {"[{zero }]", "[       ]"},
      {"[{empty}]", "[       ]"},
      {"[{nothing }]", "[          ]"},
      {"{NEWPAGE} {pagenote}", "</NEWPAGE> </pagenote>"},
      {"[{ref      }]", "[<Jo>  ]"},  // a placed value is filled in its turn
      {"a } b {name-}", "a } b Jo"},
      {"[{big         }]", "[     1,234,567]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Fill(c.line, values), std::string(c.printed) + "\n") << c.line;

  // Every fill ends: a "{" without a "}" on its line prints as text and the
  // next lines still fill; a value that brings itself back is printed as it
  // stands after a bound, with a message.
  EXPECT_EQ(Fill("a {b c\n{name-}", values), "a {b c\nJo\n");
  EXPECT_EQ(Fill("x {loop}\n{name-}", values), "x {loop}\nJo\n");
  EXPECT_NE(messages.find("keeps bringing placeholders back"), std::string::npos);
  // An empty placeholder ends the fill; the rest goes out unfilled.
  EXPECT_EQ(Fill("{name-}\n{name-}!\n{}\n{name-}", values), "Jo\nJo!\n{}\n{name-}\n");
  // A number that is none fails where it is added.
  Tprintdocument f;
  f.qvpro = provider.get();
  EXPECT_THROW(f.AddToList(1, "n", "n", 5, 0, "five", 1, false), QvException);
  f.AddToList(1, "n", "n", 5, 0, "5", 1, false);
  f.AddToList(1, "N", "c", 5, 0, "again", 1, false);  // the same name and row: replaced
  ASSERT_EQ(f.Fieldlist.size(), 1u);
  EXPECT_EQ(f.Fieldlist[0]->value, "again");
}

TEST_P(DocObjectTest, TablesSlotsRowsAndTotals) {
  // Three slots: two rows leave the third blank and the totals line is the
  // grand total; four rows carry the first three forward, and the fourth
  // does not print: the template is filled once.
  const std::string fixed = "{TableStart}\n{item  }|{qty }|{amount  }\n\n\n{TableEnd}\nafter";
  EXPECT_EQ(Fill(fixed, Items(2)),
            "</TableStart>\ni1      |     1|      1.50\ni2      |     2|      3.00\n        |      |          \n"
            "TOTAL   |     3|      4.50\n</TableEnd>\nafter\n");
  EXPECT_EQ(Fill(fixed, Items(4)),
            "</TableStart>\ni1      |     1|      1.50\ni2      |     2|      3.00\ni3      |     3|      4.50\n"
            "C/F     |     6|      9.00\n</TableEnd>\nafter\n");
  Options grow;
  grow.autoGrow = true;
  const std::string growing = "{TableStart}\n{item  }|{qty }|{amount  }\n{TableEnd}\nafter";
  EXPECT_EQ(Fill(growing, Items(5), grow),
            "</TableStart>\ni1      |     1|      1.50\ni2      |     2|      3.00\ni3      |     3|      4.50\n"
            "i4      |     4|      6.00\ni5      |     5|      7.50\nTOTAL   |    15|     22.50\n</TableEnd>\nafter\n");
  // A caption of three characters shortens; without a caption column the
  // first placeholder takes it.
  std::vector<Value> noCaption = Items(1);
  noCaption.push_back({2, "n", "c", 1, 0, "a", 1, true});
  EXPECT_EQ(Fill("{TableStart}\n{n}{qty }\n{TableEnd}", noCaption, grow),
            "</TableStart>\na       1\nTOT     1\n</TableEnd>\n");
  // A long text wraps into continuation rows at blanks; their other
  // columns stay blank.
  std::vector<Value> wrap = Items(2);
  wrap[0].value = "alpha beta gamma";
  EXPECT_EQ(Fill(growing, wrap, grow),
            "</TableStart>\nalpha   |     1|      1.50\nbeta    |      |          \ngamma   |      |          \n"
            "i2      |     2|      3.00\nTOTAL   |     3|      4.50\n</TableEnd>\nafter\n");
  // A grid field used above the table takes row 1 there; two occurrences
  // on one row line take two rows (no column is totalled: the totals line
  // is blank).
  EXPECT_EQ(Fill("{item-}\n{TableStart}\n{item  }{item  }\n{TableEnd}", Items(3), grow),
            "i1\n</TableStart>\ni2      i3      \n                \n                \n                \n"
            "</TableEnd>\n");
  // One table at a time: the second table's rows wait for the first one's
  // grand total, which a full table of slots never reaches. Each grand
  // total prints its values before the turn passes on.
  Options single;
  single.singleTable = true;
  Options singleGrow = single;
  singleGrow.autoGrow = true;
  std::vector<Value> two = Items(2);
  for (int r = 1; r <= 2; ++r) {
    two.push_back({3, "code", "c", 4, 0, "K" + std::to_string(r), r, true});
    two.push_back({3, "n2", "nT", 5, 0, std::to_string(r + 4), r, true});
  }
  struct SingleCase {
    const char* templateText;
    Options options;
    const char* printed;
  } singleCases[] = {
      {"{TableStart}\n{item  }{qty }\n\n{TableEnd}\n{TableStart}\n{code}\n{TableEnd}", single,
       "</TableStart>\ni1           1\ni2           2\nTOTAL        3\n</TableEnd>\n</TableStart>\nK1    \n"
       "      \n</TableEnd>\n"},
      {"{TableStart}\n{item  }{qty }\n{TableEnd}\n{TableStart}\n{code}\n{TableEnd}", single,
       "</TableStart>\ni1           1\nC/F          1\n</TableEnd>\n</TableStart>\n      \n      \n</TableEnd>\n"},
      {"{TableStart}\n{item  }{qty }\n{TableEnd}\n{TableStart}\n{code}{n2 }\n{TableEnd}", singleGrow,
       "</TableStart>\ni1           1\ni2           2\nTOTAL        3\n</TableEnd>\n</TableStart>\nK1        5\n"
       "K2        6\nTOTAL    11\n</TableEnd>\n"},
  };
  for (const SingleCase& c : singleCases)
    EXPECT_EQ(Fill(c.templateText, two, c.options), c.printed) << c.templateText;
  // A table without its end marker ends with the buffer.
  EXPECT_EQ(Fill("{TableStart}\n{item  }\nlast", Items(2), grow), "</TableStart>\ni1      \ni2      \n");
  EXPECT_EQ(Fill("{TableStart}\n{item  }\nlast", Items(2)), "</TableStart>\ni1      \ni2      \n");
}

TEST_P(DocObjectTest, SectionsEventsMessagesAndTheOutputFile) {
  const std::vector<Value> values = {{1, "docno", "c", 8, 0, "T-1", 1, false}};
  auto f = Filler("{commandstart}\n<reportstart>\n#27 #64\n<reportend>\n#12 #10\n{commandend}\n"
                  "body {docno-}\n{PHStart}\nHEAD {docno-}\n{PHEnd}\n{RFStart}\nno end",
                  values);
  TDosPrintDoc doc(dbm.get());
  f->PR = &doc;
  f->DosPrint = true;
  f->FormName = "slip";
  f->PrepareDoc();
  // The moved header is filled first; the report start comes before the
  // first line and the report end after the last.
  // "{RFStart}" is a command: its section stays open to the end and takes
  // the document's end with it, which the filler hands in but does not end.
  EXPECT_EQ(f->EmittedLines().Text(), "</PHStart>\nHEAD T-1\n</PHEnd>\nbody T-1\n</RFStart>\nno end\n");
  EXPECT_EQ(doc.Output().Text(), "\x1B@\nHEAD T-1\nbody T-1\n\x0C\n\n");
  EXPECT_EQ(doc.RFStrList.Text(), "no end\n</ENDOFFILE>\n");
  EXPECT_EQ(f->Messages.Text(), "{RFEnd} not found.\n");
  EXPECT_EQ(main.Text(), "</PHStart>\nHEAD T-1\n</PHEnd>\nbody T-1\n</RFStart>\nno end");
  // In service mode the lines are saved as the form's name; outside it as
  // dpfile.txt; a print writes none.
  std::string saved;
  ASSERT_TRUE(ReadFileText((folder / "slip.txt").string(), saved));
  EXPECT_EQ(saved, "</PHStart>\r\nHEAD T-1\r\n</PHEnd>\r\nbody T-1\r\n</RFStart>\r\nno end\r\n");
  dbm->gf.IsService = false;
  auto desk = Filler("{commandstart}\nx {docno-}", values);
  TDosPrint text(dbm.get());  // not exactly the dialect's class: no events
  text.OpenOutputFile("t.txt");
  desk->PR = &text;
  desk->DosPrint = true;
  desk->PrepareDoc();
  EXPECT_EQ(desk->Messages.Text(), "{commandend} not found.\n");
  ASSERT_TRUE(ReadFileText((folder / "dpfile.txt").string(), saved));
  EXPECT_EQ(saved, std::string(14, ' ') + "\r\nx T-1\r\n");  // its lines fill like others
  fs::remove(folder / "dpfile.txt");
  auto printing = Filler("x", values);
  printing->PR = &text;
  printing->DosPrint = printing->Print = true;
  printing->PrepareDoc();
  EXPECT_FALSE(fs::exists(folder / "dpfile.txt"));
  // Without a renderer there is nothing to fill into.
  EXPECT_THROW(Filler("x", values)->PrepareDoc(), QvException);
}

TEST_P(DocObjectTest, ARichTextTemplateAsMarkupOnTheRenderers) {
  const std::vector<Value> values = {{1, "docno", "c", 8, 0, "T-1", 1, false},
                                     {1, "qty", "n", 4, 0, "5", 1, false},
                                     {1, "amount", "n", 10, 2, "12.5", 1, false}};
  Options markup;
  markup.printType = "";
  auto f = Filler(TextPrintFixture("styled.rtf"), values, markup);
  TDosPrint text(dbm.get());
  text.OpenOutputFile("styled.txt");
  f->PR = &text;
  f->PrepareDoc();
  text.StartPrint();
  // Fonts open when face, size or colour change (the colour under the key
  // the page renderer does not read), styles open and close across lines,
  // "|" is a column mark, a tab two blanks and a tag a command.
  const char* font = "{/FontEnd}{/FontStart FontName = ";
  EXPECT_EQ(f->EmittedLines().Text(),
            std::string(font) + "Courier New; FontSize = 10; FontColour = clBlack}Invoice {/BoldStart}T-1        \n" +
                font + "Courier New; FontSize = 10; FontColour = clRed}{/BoldEnd}red" + font +
                "Courier New; FontSize = 10; FontColour = clBlack} {/NEWPAGE}\n" + font +
                "Arial; FontSize = 12; FontColour = clBlack}{/UnderLineStart}Sum{/UnderLineEnd}        12.50\n" + font +
                "Courier New; FontSize = 10; FontColour = clBlack}{/TCol} {/ItalicStart}code{/ItalicEnd}  {/TCol}"
                "      5{/TCol} \n");
  std::string bytes;
  ASSERT_TRUE(ReadFileText((folder / "styled.txt").string(), bytes));
  const std::string shown = Visible(bytes);
  EXPECT_NE(shown.find("Invoice <27>ET-1"), std::string::npos) << shown;
  EXPECT_NE(shown.find("<27>-1Sum<27>-0        12.50"), std::string::npos) << shown;

  // The same lines on the page renderer, drawn on a recording printer.
  auto g = Filler("Invoice {docno-}\n{NEWPAGE}\nnext", values, markup);
  TPrintReport page(dbm.get());
  auto printer = std::make_unique<qv::print::RecordingPrinter>();
  qv::print::RecordingPrinter& recorded = *printer;
  page.SetPrinter(std::move(printer));
  dbm->gf.IsService = false;
  page.SetPreview(false);
  g->PR = &page;
  g->PrepareDoc();
  page.StartPrint();
  std::string drawn;
  for (const auto& p : recorded.Pages())
    for (const auto& t : p.texts) drawn += t.text + "|";
  EXPECT_NE(drawn.find("Invoice"), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("T-1"), std::string::npos) << drawn;
  EXPECT_GE(recorded.Pages().size(), 2u);  // the tag's page break
}

TEST_P(DocObjectTest, ATagDialectFormWithItsPageTotals) {
  std::vector<Value> values = Items(14);
  values.push_back({1, "docno", "c", 8, 0, "L-7", 1, false});
  values.push_back({1, "party", "c", 20, 0, "Acme", 1, false});
  // An auto-sized form leaves the table's start tag out of its result, and
  // still carries its totals over the pages.
  for (const bool autoSize : {false, true}) {
    Options grow;
    grow.autoGrow = true;
    grow.autoSize = autoSize;
    auto f = Filler(TextPrintFixture("ledger.tpl"), values, grow);
    TDosPrintDoc doc(dbm.get());
    doc.DosPrintFile = "ledger.txt";
    f->PR = &doc;
    f->PrepareDoc();
    doc.StartPrint();
    std::string bytes;
    ASSERT_TRUE(ReadFileText((folder / "ledger.txt").string(), bytes));
    EXPECT_EQ(Visible(bytes), Visible(TextPrintFixture("ledger.txt"))) << "AutoSize " << autoSize;
    EXPECT_EQ(f->EmittedLines().Text().find("</TableStart>") == std::string::npos, autoSize);
  }
}

TEST_P(DocObjectTest, ColumnDefinitionsGroupAndBlankRows) {
  project->Raw().Execute("INSERT INTO doccoldef (doctableid, columnname, collatetype) VALUES (7, 'Item', 'group'), (7, 'code', ' norepeat '), "
                         "(7, 'PrintInstruction', 'onlytext'), (8, 'qty', 'GROUP')");
  std::vector<Value> values = Items(4);
  values[3].value = "I1";  // row 2's item equals row 1's in another case
  for (int r = 1; r <= 5; ++r)
    values.push_back({2, "code", "c", 2, 0, r <= 2 ? "A" : "B", r, true});
  values.push_back({2, "s.no", "n", 2, 0, "4", 4, true});
  Options grow;
  grow.autoGrow = true;
  auto f = Filler("{TableStart}\n{item  }{code}{qty }{s.no}\n{TableEnd}\nend {item-}", values, grow);
  f->SetDocTableId(7);
  EXPECT_EQ(f->GroupField(), "Item");
  EXPECT_EQ(f->Instruction(), "onlytext");
  EXPECT_EQ(f->NoRepeatColumns().Text(), "code\n");
  TDosPrintDoc doc(dbm.get());
  f->PR = &doc;
  f->PrepareDoc();
  // Rows 1 and 2 share the group value (letter case aside): row 2 merges
  // into row 1 (its values go, later rows move up), and the grouping ends.
  // The NOREPEAT column prints a run of equal values once. Its fifth row
  // (now the fourth) never prints, so the table ends with a carried-forward
  // total, after which "onlytext" leaves only the template's own text.
  EXPECT_EQ(f->EmittedLines().Text(), "</TableStart>\ni1      A          1      \ni3      B          3      \n"
                                      "i4                 4      \nC/F                8      \n</TableEnd>\nend \n");
  // The later rows' serial numbers went down by one with them.
  bool serial = false;
  for (const auto& r : f->Fieldlist)
    if (r->Fieldname == "s.no") serial = r->rowno == 3 && r->value == "3";
  EXPECT_TRUE(serial);
}

// The bar code's place holds the filled bar-code data as a QR code, read
// back by zbar from the PDF the printer queued; the next line prints below
// the picture. Without bar-code data the place stays empty with the reason.
TEST_P(DocObjectTest, TheBarCodePrintsItsFilledData) {
  if (!qv::print::testing::CupsInstalled()) {
    if (qv::testing::UnderCi()) FAIL() << "cups is not installed";
    GTEST_SKIP() << "cups is not installed (scripts/install installs it)";
  }
  struct Case {
    std::vector<std::string> format;
    std::string data;     // what zbar reads; empty: no bar code
    std::string message;  // what the print reports
  } cases[] = {
      {{"DOC:{docno}", "{tablestart}", "ITEM:{item}", "{tableend}", "AMT:{amount}"},
       "DOC:A-17\r\nITEM:i1\r\nITEM:i2\r\nAMT:1234.50\r\n", ""},
      {{}, "", "The bar code has no text to encode; its place is left empty\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    std::vector<Value> values = {{1, "docno", "c", 10, 0, "A-17", 1, false},
                                 {1, "amount", "n", 12, 2, "1234.5", 1, false},
                                 {2, "item", "c", 6, 0, "i1", 1, true},
                                 {2, "item", "c", 6, 0, "i2", 2, true}};
    auto f = Filler("Invoice {docno}\n{BarCode}\nend", values);
    for (const std::string& line : c.format) f->BarCodeFormat.Add(line);
    f->SaveBarCodeFile();
    EXPECT_EQ(tmp.Line(1), "B a r C o d e");
    main.Clear();
    main.AddLine("Invoice A-17");
    main.AddLine("B a r C o d e");
    main.AddLine("end");
    qv::print::RecordingPrinter recorded;
    TTextBuffer copy;
    copy.Load(main.Text());
    f->MainRichEdit = &copy;
    f->PrintToPrinter(&recorded);
    EXPECT_EQ(f->Messages.Text(), c.message);
    const auto& page = recorded.Pages().front();
    ASSERT_EQ(page.pictures.size(), c.data.empty() ? 0u : 1u);
    if (!c.data.empty()) {
      EXPECT_EQ(page.pictures[0].x, 400);
      EXPECT_GE(page.texts.back().y, page.pictures[0].y + page.pictures[0].h);  // "end" under the picture
      qv::print::testing::CupsTestServer cups;
      qv::print::CupsPrinter printer(cups.Queue(), cups.Server());
      f->MainRichEdit = &main;
      f->PrintToPrinter(&printer);
      const std::string job = cups.NextJob();
      ASSERT_EQ(job.rfind("%PDF", 0), 0u) << cups.ErrorLog();
      EXPECT_EQ(qv::barcode::testing::ReadBarCodesOfPdf(job), std::vector<std::string>{c.data});
    }
  }
}

QV_ON_EVERY_ENGINE(DocObjectTest);

// The result buffer on a printer: its lines in their own faces and sizes,
// a page per screenful, through the PDF canvas to a CUPS queue.
TEST(DocObjectPrint, TheResultBufferPrintsThroughThePdfCanvas) {
  if (!qv::print::testing::CupsInstalled()) {
    if (qv::testing::UnderCi()) FAIL() << "cups is not installed";
    GTEST_SKIP() << "cups is not installed (scripts/install installs it)";
  }
  qv::print::testing::CupsTestServer cups;
  qv::print::CupsPrinter printer(cups.Queue(), cups.Server());
  TTextBuffer result;
  result.Load(TextPrintFixture("styled.rtf"));
  for (int i = 0; i < 120; ++i) result.AddLine("line " + std::to_string(i));
  result.AddLine("B a r C o d e");
  Tprintdocument f;
  f.MainRichEdit = &result;
  f.PrintToPrinter(&printer);
  EXPECT_EQ(result.Length(), 0u);  // each line leaves the buffer once printed
  EXPECT_EQ(f.Messages.Text(), "The bar code has no text to encode; its place is left empty\n");
  const std::string job = cups.NextJob();
  ASSERT_EQ(job.rfind("%PDF", 0), 0u) << cups.ErrorLog();
  const fs::path pdf = fs::temp_directory_path() / qv::testing::UniqueName("qvresult.pdf");
  std::ofstream(pdf, std::ios::binary) << job;
  const qv::print::ProgramResult text = qv::print::RunProgram({"pdftotext", "-layout", pdf.string(), "-"});
  fs::remove(pdf);
  EXPECT_NE(text.output.find("Invoice {docno"), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("line 119"), std::string::npos) << text.output;
  // 120 lines of 10 points do not fit one page.
  EXPECT_NE(text.output.find('\f'), text.output.rfind('\f')) << text.output;
}

}  // namespace
}  // namespace qv
