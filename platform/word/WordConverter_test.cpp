// The office converter against the real one (Debian's libreoffice-writer-nogui):
// a laid-out PDF and its page count from one kept office, a Word 97-2003
// file read into .docx and kept beside it while it is unchanged, an office
// that dies or whose client is killed (started afresh, nothing left behind),
// a long conversion that holds up one office of two only, and the failures:
// a file it cannot read, a converter that is missing, that fails to start or
// that never answers.
#include "platform/word/WordConverter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cctype>
#include <cstdio>
#include <functional>
#include <map>
#include <future>
#include <thread>

#include <csignal>
#include <unistd.h>

#include "base/uQvException.h"
#include "platform/word/OfficeProbe.h"
#include "platform/word/TestPictures.h"

#include "platform/print/LpRunner.h"
#include "platform/word/WordDocument.h"
#include "platform/word/WordLayout.h"
#include "testsupport/TestData.h"

namespace qv::word {
namespace {

namespace fs = std::filesystem;
using testing::kLogoRelation;
using testing::kPictureNs;
using testing::Logo;
using testing::Picture;

const char kNs[] = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
const char kRelNs[] = "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
class ConverterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/soffice", X_OK) != 0) {
      if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") FAIL() << "soffice is not installed";
      GTEST_SKIP() << "soffice is not installed (scripts/install installs libreoffice-writer-nogui)";
    }
    dir = fs::temp_directory_path() / ("wordconv" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    SetConverterProgram("soffice");
    SetConverterSeconds(120);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string Docx(int paragraphs) {
    std::string body;
    for (int i = 0; i < paragraphs; ++i)
      body += "<w:p><w:r><w:t>Paragraph " + std::to_string(i) + " of the document, with words to fill a line.</w:t></w:r></w:p>";
    Package p = Package::BlankDocument();
    p.SetPart("word/document.xml", std::string("<w:document ") + kNs + "><w:body>" + body + "</w:body></w:document>");
    const std::string file = (dir / ("p" + std::to_string(paragraphs) + ".docx")).string();
    p.Save(file);
    return file;
  }
  std::string Copy(const std::string& fixture, const std::string& name) {
    const fs::path to = dir / name;
    fs::copy_file(qv::testing::TestDataDir() + fixture, to, fs::copy_options::overwrite_existing);
    return to.string();
  }
  std::string Script(const std::string& name, const std::string& text) {
    const fs::path file = dir / name;
    std::ofstream(file) << "#!/bin/sh\n" << text << "\n";
    fs::permissions(file, fs::perms::owner_all);
    return file.string();
  }
  static std::string Failure(const std::function<void()>& f, std::string* detail = nullptr) {
    try {
      f();
    } catch (const QvException& e) {
      if (detail) *detail = e.Detail();
      return e.what();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no failure";
  }
  static size_t Count(const fs::path& folder, const std::string& suffix) {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(folder))
      n += e.path().string().size() >= suffix.size() &&
           e.path().string().compare(e.path().string().size() - suffix.size(), suffix.size(), suffix) == 0;
    return n;
  }
  fs::path dir;
};

TEST_F(ConverterTest, OneKeptConverterLaysDocumentsOutAndCountsTheirPages) {
  Converter converter(1);
  const std::string pdf = (dir / "out.pdf").string();
  EXPECT_EQ(converter.ToPdf(Docx(120), pdf, "long.docx"), 3);
  std::ifstream in(pdf, std::ios::binary);
  std::string head(4, '\0');
  in.read(head.data(), 4);
  EXPECT_EQ(head, "%PDF");
  EXPECT_EQ(converter.ToPdf(Docx(1), pdf, "short.docx"), 1);
  // A file it cannot read fails alone: the converter goes on. The office's
  // own words (a file URL) are the operator's detail, not the message.
  std::string detail;
  EXPECT_EQ(Failure([&] { converter.ToPdf((dir / "none.docx").string(), pdf, "none.docx"); }, &detail),
            "The Word converter could not convert none.docx");
  EXPECT_EQ(detail.rfind("soffice: ", 0), 0u) << detail;
  EXPECT_FALSE(fs::exists(pdf));
  EXPECT_EQ(converter.ToPdf(Docx(1), pdf, "short.docx"), 1);
  EXPECT_EQ(converter.Starts(), 1);
  EXPECT_EQ(converter.Conversions(), 4);
  converter.Stop();
  EXPECT_EQ(converter.ToPdf(Docx(1), pdf, "short.docx"), 1);
  EXPECT_EQ(converter.Starts(), 2);
}

TEST_F(ConverterTest, AWord97FileIsConvertedOnceWhileItIsUnchanged) {
  const std::string doc = Copy("/word/invoice.doc", "invoice.doc");
  const int before = Converter::Host().Conversions();
  const std::string docx = ConvertedDocx(doc, "invoice.doc");
  EXPECT_EQ(fs::path(docx).parent_path(), dir);
  auto d = Document::Open(docx, "invoice.doc");
  EXPECT_EQ(ParagraphText(d->Start().paragraph), "Invoice ~docno for ~customer");
  EXPECT_EQ(ConvertedDocx(doc, "invoice.doc"), docx);
  EXPECT_EQ(Converter::Host().Conversions(), before + 1);
  // Another content is another conversion; the old one goes.
  std::ofstream(doc, std::ios::app | std::ios::binary) << std::string(512, '\0');
  const std::string again = ConvertedDocx(doc, "invoice.doc");
  EXPECT_NE(again, docx);
  EXPECT_EQ(Converter::Host().Conversions(), before + 2);
  EXPECT_FALSE(fs::exists(docx));
  EXPECT_EQ(Count(dir, ".docx"), 1u);

  // A file with the compound-file mark that holds no Word document, and one
  // that is not there.
  const std::string junk = (dir / "junk.doc").string();
  std::ofstream(junk, std::ios::binary) << std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) << "no document here";
  EXPECT_EQ(Failure([&] { ConvertedDocx(junk, "junk.doc"); }),
            "The Word converter could not convert junk.doc: it is not a Word 97-2003 document (read as Text)");
  EXPECT_EQ(Failure([&] { ConvertedDocx((dir / "none.doc").string(), "none.doc"); }), "The file none.doc does not exist");
  EXPECT_EQ(Count(dir, ".docx"), 1u);  // nothing half-made is left
}

TEST_F(ConverterTest, AConverterThatIsMissingFailsOrNeverAnswersFailsTheConversionNamingIt) {
  const std::string pdf = (dir / "out.pdf").string();
  const std::string docx = Docx(1);
  struct Case {
    std::string program;
    std::string error;
    std::string detail;  // the program's own words, for the operator
  } cases[] = {
      {"qv-no-such-office", " is not installed (Debian's libreoffice-writer-nogui)", ""},
      {Script("broken", "echo 'cannot open display' >&2\nexit 3"), " did not start: it ended with status 3",
       ": cannot open display"},
      {Script("silent", "exec sleep 30"), " did not start: it did not start within 2 seconds", ""},
  };
  SetConverterSeconds(2);
  for (const Case& c : cases) {
    Converter converter;
    SetConverterProgram(c.program);
    std::string detail;
    EXPECT_EQ(Failure([&] { converter.ToPdf(docx, pdf, "t.docx"); }, &detail), "The Word converter " + c.program + c.error);
    EXPECT_EQ(detail, c.detail.empty() ? "" : c.program + c.detail);
    EXPECT_FALSE(fs::exists(pdf));
    EXPECT_EQ(converter.Running(), 0);
  }
}

// The office dying (a crash or the out-of-memory killer), between
// conversions or during one, and the client being killed: the conversion in
// flight fails, the next one gets a new office, and the old one leaves no
// process (nor a zombie launcher), no profile folder and no pipe socket.
TEST_F(ConverterTest, AnOfficeThatEndsIsStartedAfreshAndLeavesNothingBehind) {
  const std::string pdf = (dir / "out.pdf").string();
  const std::string shortDoc = Docx(1), longDoc = Docx(20000);
  Converter::Host().Stop();  // the offices and clients below are the test's own
  enum Kill { kOfficeBetween, kOfficeDuring, kClientBetween };
  for (Kill kill : {kOfficeBetween, kOfficeDuring, kClientBetween}) {
    SCOPED_TRACE(kill);
    Converter converter(1);
    ASSERT_EQ(converter.ToPdf(shortDoc, pdf, "short.docx"), 1);
    const std::vector<testing::OfficeProcess> offices = testing::OfficesOf(getpid());
    ASSERT_EQ(offices.size(), 1u);
    const testing::OfficeProcess office = offices[0];
    EXPECT_GE(office.sockets.size(), 1u);
    if (kill == kOfficeDuring) {
      auto running = std::async(std::launch::async, [&] {
        std::string detail;
        const std::string error = Failure([&] { converter.ToPdf(longDoc, pdf, "long.docx"); }, &detail);
        return error + "|" + (detail.empty() ? "no detail" : "detail");
      });
      EXPECT_TRUE(testing::BusyWithin(office.pid, 50, 30000));  // at work on the long document
      ::kill(office.pid, SIGKILL);
      EXPECT_EQ(running.get(), "The Word converter could not convert long.docx|detail");
      EXPECT_FALSE(fs::exists(pdf));
    } else if (kill == kOfficeBetween) {
      ::kill(office.pid, SIGKILL);
    } else {
      const std::vector<pid_t> clients = testing::ClientsOf(getpid());
      ASSERT_EQ(clients.size(), 1u);
      ::kill(clients[0], SIGKILL);
    }
    EXPECT_EQ(testing::LeftBehindAfter(office, 10000), "");
    EXPECT_EQ(converter.ToPdf(shortDoc, pdf, "short.docx"), 1);
    EXPECT_EQ(converter.Starts(), 2);
  }
}

// Two offices: a short conversion passes a long one; with one it waits.
TEST_F(ConverterTest, ALongConversionHoldsUpOneOfficeOnly) {
  const std::string shortDoc = Docx(1), longDoc = Docx(12000);
  for (int offices : {1, 2}) {
    SCOPED_TRACE(offices);
    Converter::Host().Stop();  // the offices at work below are this converter's
    Converter converter(offices);
    // Every office started first, so that the timing below is the conversions'.
    std::vector<std::future<int>> warm;
    for (int i = 0; i < offices; ++i)
      warm.push_back(std::async(std::launch::async, [&, i] {
        return converter.ToPdf(shortDoc, (dir / ("w" + std::to_string(i) + ".pdf")).string(), "short.docx");
      }));
    for (auto& w : warm) EXPECT_EQ(w.get(), 1);
    EXPECT_EQ(converter.Running(), offices);
    std::atomic<bool> longDone{false};
    auto running = std::async(std::launch::async, [&] {
      const int pages = converter.ToPdf(longDoc, (dir / "long.pdf").string(), "long.docx");
      longDone = true;
      return pages;
    });
    // The short one is asked once an office is at work on the long one.
    bool atWork = false;
    for (int round = 0; round < 100 && !atWork; ++round)
      for (const testing::OfficeProcess& o : testing::OfficesOf(getpid()))
        if (!atWork) atWork = testing::BusyWithin(o.pid, 5, 200);
    EXPECT_TRUE(atWork);
    EXPECT_EQ(converter.ToPdf(shortDoc, (dir / "short.pdf").string(), "short.docx"), 1);
    EXPECT_EQ(longDone.load(), offices == 1);
    EXPECT_GT(running.get(), 100);
    EXPECT_EQ(converter.Starts(), offices);
  }
}

// The layout estimate against the office's own layout of the same document:
// every row and paragraph on the page where the office prints it, for a
// template as Word makes them (theme fonts, styles, table borders, spacing),
// one with heading rows that repeat, one that names no font at all, and runs
// in other faces with rows that wrap.
TEST_F(ConverterTest, TheLayoutEstimatePutsEachRowOnThePageTheOfficePrintsItOn) {
  const std::string themed = qv::testing::TestDataDir() + "/word/themed/";
  const char* parts[] = {"[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels", "word/styles.xml",
                         "word/theme/theme1.xml"};
  auto row = [](const std::string& cells, const std::string& props = "") {
    return "<w:tr>" + props + cells + "</w:tr>";
  };
  auto cell = [](const std::string& text, const std::string& runProps = "", int width = 4508) {
    return "<w:tc><w:tcPr><w:tcW w:w=\"" + std::to_string(width) + "\" w:type=\"dxa\"/></w:tcPr><w:p><w:r>" +
           runProps + "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p></w:tc>";
  };
  auto label = [](int n) {
    char text[8];
    std::snprintf(text, sizeof text, "r%03d", n);
    return std::string(text);
  };
  const std::string grid = "<w:tblGrid><w:gridCol w:w=\"4508\"/><w:gridCol w:w=\"4508\"/></w:tblGrid>";
  const std::string styled = "<w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr>";
  const std::string arial = "<w:rPr><w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\"/></w:rPr>";
  const std::string title = "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t>Stock</w:t></w:r></w:p>"
                            "<w:p><w:r><w:t>Every row below is one movement of the month.</w:t></w:r></w:p>";
  struct Case {
    std::string what;
    bool styles;
    std::string body;
    std::string headers = {};  // the section's header and footer references
    std::vector<std::pair<std::string, std::string>> parts = {};  // their parts: name, body
    std::string last = {};  // the body's own section properties, where not the A4 ones with `headers`
  };
  auto lines = [](const std::string& text, int n) {
    std::string out;
    for (int i = 1; i <= n; ++i) out += "<w:p><w:r><w:t>" + text + " " + std::to_string(i) + "</w:t></w:r></w:p>";
    return out;
  };
  std::vector<Case> cases;
  {
    std::string rows = row(cell("Item") + cell("Qty"));
    for (int i = 1; i <= 100; ++i) rows += row(cell(label(i) + " item of the month") + cell(std::to_string(i)));
    cases.push_back({"a template as Word makes them", true, title + "<w:tbl>" + styled + grid + rows + "</w:tbl>"});
    rows = row(cell("Item") + cell("Qty"), "<w:trPr><w:tblHeader/></w:trPr>");
    for (int i = 1; i <= 100; ++i) rows += row(cell(label(i) + " item") + cell(std::to_string(i)));
    cases.push_back({"a heading row that repeats", true, title + "<w:tbl>" + styled + grid + rows + "</w:tbl>"});
    rows.clear();
    for (int i = 1; i <= 100; ++i) rows += row(cell(label(i)) + cell(std::to_string(i)));
    cases.push_back({"no styles at all", false, "<w:p><w:r><w:t>Stock</w:t></w:r></w:p><w:tbl>" + grid + rows + "</w:tbl>"});
    rows.clear();
    for (int i = 1; i <= 60; ++i)
      rows += row(cell(label(i) + (i % 3 ? " short" : " a longer text that wraps onto a second line here"), arial, 2000) +
                  cell(std::to_string(i), arial, 7016));
    const std::string narrow = "<w:tblGrid><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"7016\"/></w:tblGrid>";
    cases.push_back({"rows that wrap, in Arial", true, title + "<w:tbl>" + styled + narrow + rows + "</w:tbl>"});
    std::string text;
    for (int i = 1; i <= 90; ++i)
      text += "<w:p><w:r><w:t>" + label(i) + " a paragraph of the body with spacing after it</w:t></w:r></w:p>";
    cases.push_back({"paragraphs", true, title + text});
    // A letterhead: a page header and footer taller than the margins leave
    // room for push the body down and up.
    rows = row(cell("Item") + cell("Qty"));
    for (int i = 1; i <= 100; ++i) rows += row(cell(label(i) + " item of the month") + cell(std::to_string(i)));
    const std::string table = title + "<w:tbl>" + styled + grid + rows + "</w:tbl>";
    cases.push_back({"a letterhead's page header and footer", true, table,
                     "<w:headerReference w:type=\"default\" r:id=\"rIdH1\"/>"
                     "<w:footerReference w:type=\"default\" r:id=\"rIdF1\"/>",
                     {{"header1", "<w:hdr>" + lines("Letterhead", 6) + "</w:hdr>"},
                      {"footer1", "<w:ftr>" + lines("Registered office", 4) + "</w:ftr>"}}});
    cases.push_back({"a title page with a taller header of its own", true, table,
                     "<w:headerReference w:type=\"default\" r:id=\"rIdH1\"/>"
                     "<w:headerReference w:type=\"first\" r:id=\"rIdH2\"/><w:titlePg/>",
                     {{"header1", "<w:hdr>" + lines("Continued", 3) + "</w:hdr>"},
                      {"header2", "<w:hdr>" + lines("Letterhead", 9) + "</w:hdr>"}}});
    // A row taller than a page.
    rows = row(cell("Item") + cell("Qty"));
    for (int i = 1; i <= 30; ++i) {
      std::string words = label(i) + " item";
      if (i == 12)
        for (int w = 0; w < 400; ++w) words += " word" + std::to_string(w);
      rows += row(cell(words) + cell(std::to_string(i)));
    }
    cases.push_back({"a row taller than a page", true, title + "<w:tbl>" + styled + grid + rows + "</w:tbl>"});
    // One that begins a page (the first of a table after a page break): what
    // goes on fills the next page, and the rows after it follow there.
    std::string tall = label(1) + " item";
    for (int w = 0; w < 400; ++w) tall += " word" + std::to_string(w);
    rows = row(cell(tall) + cell("1"));
    for (int i = 2; i <= 30; ++i) rows += row(cell(label(i) + " item") + cell(std::to_string(i)));
    const std::string pageBreak = "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
    cases.push_back({"a row taller than a page that begins one", true,
                     title + pageBreak + "<w:tbl>" + styled + grid + rows + "</w:tbl>"});
    // Rows given a height hold their border within it.
    for (const char* rule : {"atLeast", "exact"}) {
      rows = row(cell("Item") + cell("Qty"));
      const std::string height = std::string("<w:trPr><w:trHeight w:val=\"500\" w:hRule=\"") + rule + "\"/></w:trPr>";
      for (int i = 1; i <= 80; ++i)
        rows += row(cell(label(i) + (i % 7 || rule[0] == 'e' ? " item" : " item whose text wraps onto three lines of "
                                                                     "the narrow cell it stands in"), "", 2000) +
                        cell(std::to_string(i), "", 7016),
                    height);
      const std::string narrow = "<w:tblGrid><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"7016\"/></w:tblGrid>";
      cases.push_back({std::string("rows ") + rule + " 25 points high", true,
                       title + "<w:tbl>" + styled + narrow + rows + "</w:tbl>"});
    }
  }
  {
    // Pictures: a logo in the page header, a small one there that leaves
    // the body where it was, one in the page footer, a letterhead's in the
    // body above the table, a VML one, and anchored ones that text goes
    // above and below or beside.
    std::string rows = row(cell("Item") + cell("Qty"));
    for (int i = 1; i <= 100; ++i) rows += row(cell(label(i) + " item of the month") + cell(std::to_string(i)));
    const std::string table = "<w:tbl>" + styled + grid + rows + "</w:tbl>";
    const std::string header = "<w:headerReference w:type=\"default\" r:id=\"rIdH1\"/>";
    const std::string footer = "<w:footerReference w:type=\"default\" r:id=\"rIdF1\"/>";
    cases.push_back({"a logo in the page header", true, title + table, header,
                     {{"header1", "<w:hdr><w:p>" + Picture(72, 72) + "</w:p></w:hdr>"}}});
    cases.push_back({"a small logo in the page header", true, title + table, header,
                     {{"header1", "<w:hdr><w:p>" + Picture(40, 20) + "</w:p></w:hdr>"}}});
    cases.push_back({"a logo in the page footer", true, title + table, footer,
                     {{"footer1", "<w:ftr><w:p>" + Picture(72, 72) + "</w:p></w:ftr>"}}});
    cases.push_back({"a letterhead's logo above the table", true, "<w:p>" + Picture(108, 108) + "</w:p>" + title + table});
    cases.push_back({"a logo beside a line of text", true,
                     "<w:p><w:r><w:t xml:space=\"preserve\">Our shop </w:t></w:r>" + Picture(108, 108) + "</w:p>" + table});
    cases.push_back({"a VML logo", true, "<w:p>" + Picture(108, 108, "vml") + "</w:p>" + title + table});
    cases.push_back({"a picture that text goes above and below", true,
                     "<w:p>" + Picture(108, 108, "topAndBottom") + "</w:p>" + title + table});
    cases.push_back({"a picture that text flows beside", true, "<w:p>" + Picture(108, 108, "square") + "</w:p>" + title + table});
    // Pictures that text goes above and below, of half an inch to two and a
    // half by quarters, above the title or right above the table, below the
    // title's paragraphs (whose tail the office sets it apart by once more).
    for (int points = 36; points <= 180; points += 18) {
      const std::string size = std::to_string(points) + " points";
      cases.push_back({"a picture of " + size + " that text goes above and below, above the title", true,
                       "<w:p>" + Picture(points, points, "topAndBottom") + "</w:p>" + title + table});
      cases.push_back({"a picture of " + size + " that text goes above and below, above the table", true,
                       title + "<w:p>" + Picture(points, points, "topAndBottom") + "</w:p>" + table});
    }
  }
  {
    // Sections: a cover page, then the table on Letter landscape pages or
    // on pages of other margins; the table in a first section before a
    // landscape one; a continuous section of the same pages before it;
    // sections with page headers of their own, and one that keeps the
    // header of the section before it.
    auto sect = [](int w, int h, int margin, const std::string& more = "") {
      const std::string m = std::to_string(margin);
      return "<w:sectPr>" + more + "<w:pgSz w:w=\"" + std::to_string(w) + "\" w:h=\"" + std::to_string(h) +
             "\"/><w:pgMar w:top=\"" + m + "\" w:right=\"" + m + "\" w:bottom=\"" + m + "\" w:left=\"" + m +
             "\" w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/></w:sectPr>";
    };
    std::string rows = row(cell("Item") + cell("Qty"));
    for (int i = 1; i <= 120; ++i) rows += row(cell(label(i) + " item of the month") + cell(std::to_string(i)));
    const std::string table = "<w:tbl>" + styled + grid + rows + "</w:tbl>";
    const std::string cover = "<w:p><w:pPr>" + sect(11906, 16838, 1440) + "</w:pPr><w:r><w:t>Cover</w:t></w:r></w:p>";
    const std::string landscape = sect(15840, 12240, 1440);
    cases.push_back({"a cover page, then Letter landscape pages", true, cover + title + table, "", {}, landscape});
    cases.push_back({"a cover page, then pages of narrower margins", true, cover + title + table, "", {},
                     sect(11906, 16838, 720)});
    cases.push_back({"the table in a first section before a landscape one", true,
                     title + table + "<w:p><w:pPr>" + sect(11906, 16838, 1440) + "</w:pPr><w:r><w:t>End</w:t></w:r></w:p>" +
                         "<w:p><w:r><w:t>Appendix</w:t></w:r></w:p>",
                     "", {}, landscape});
    cases.push_back({"a continuous section before the table", true,
                     "<w:p><w:pPr>" + sect(11906, 16838, 1440) + "</w:pPr><w:r><w:t>Intro</w:t></w:r></w:p>" + title + table,
                     "", {}, sect(11906, 16838, 1440, "<w:type w:val=\"continuous\"/>")});
    const std::string letterhead = "<w:headerReference w:type=\"default\" r:id=\"rIdH1\"/>";
    const std::string continued = "<w:headerReference w:type=\"default\" r:id=\"rIdH2\"/>";
    cases.push_back({"sections with page headers of their own", true,
                     "<w:p><w:pPr>" + sect(11906, 16838, 1440, letterhead) + "</w:pPr><w:r><w:t>Cover</w:t></w:r></w:p>" +
                         title + table,
                     "", {{"header1", "<w:hdr>" + lines("Letterhead", 9) + "</w:hdr>"},
                          {"header2", "<w:hdr>" + lines("Continued", 3) + "</w:hdr>"}},
                     sect(11906, 16838, 1440, continued)});
    cases.push_back({"a section that keeps the page header of the one before", true,
                     "<w:p><w:pPr>" + sect(11906, 16838, 1440, letterhead) + "</w:pPr><w:r><w:t>Cover</w:t></w:r></w:p>" +
                         title + table,
                     "", {{"header1", "<w:hdr>" + lines("Letterhead", 9) + "</w:hdr>"}}, sect(15840, 12240, 1440)});
  }
  {
    // Cells that hold a table of their own.
    std::string rows = row(cell("Item") + cell("Qty"));
    for (int i = 1; i <= 50; ++i)
      rows += row("<w:tc><w:tcPr><w:tcW w:w=\"4508\" w:type=\"dxa\"/></w:tcPr><w:tbl><w:tblGrid><w:gridCol "
                  "w:w=\"4000\"/></w:tblGrid><w:tr><w:tc><w:p><w:r><w:t>" + label(i) + " item</w:t></w:r></w:p></w:tc>"
                  "</w:tr></w:tbl><w:p/></w:tc>" + cell(std::to_string(i)));
    cases.push_back({"cells holding a table", true, title + "<w:tbl>" + styled + grid + rows + "</w:tbl>"});
  }
  auto sectOf = [](const std::string& headers) {
    return "<w:sectPr>" + headers + "<w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
           "w:bottom=\"1440\" w:left=\"1440\" w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/></w:sectPr>";
  };
  Converter converter(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Package p = Package::BlankDocument();
    if (c.styles)
      for (const char* part : parts) {
        std::ifstream in(themed + part, std::ios::binary);
        p.SetPart(part, std::string(std::istreambuf_iterator<char>(in), {}));
      }
    p.SetPart("word/media/logo.png", Logo());
    {
      std::string rels = p.Has("word/_rels/document.xml.rels")
                             ? p.Part("word/_rels/document.xml.rels")
                             : "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"></Relationships>";
      std::string types = p.Part("[Content_Types].xml");
      rels.insert(rels.rfind("</Relationships>"), kLogoRelation);
      types.insert(types.find('>', types.find("<Types")) + 1, "<Default Extension=\"png\" ContentType=\"image/png\"/>");
      p.SetPart("word/_rels/document.xml.rels", rels);
      p.SetPart("[Content_Types].xml", types);
    }
    for (const auto& [name, xml] : c.parts) {
      p.SetPart("word/_rels/" + name + ".xml.rels",
                std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">") +
                    kLogoRelation + "</Relationships>");
      const bool header = name.rfind("header", 0) == 0;
      const std::string id = (header ? "rIdH" : "rIdF") + name.substr(6);
      std::string rels = p.Part("word/_rels/document.xml.rels"), types = p.Part("[Content_Types].xml");
      rels.insert(rels.rfind("</Relationships>"),
                  "<Relationship Id=\"" + id + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                  "relationships/" + (header ? "header" : "footer") + "\" Target=\"" + name + ".xml\"/>");
      types.insert(types.rfind("</Types>"),
                   "<Override PartName=\"/word/" + name + ".xml\" ContentType=\"application/vnd.openxmlformats-"
                   "officedocument.wordprocessingml." + (header ? "header" : "footer") + "+xml\"/>");
      p.SetPart("word/_rels/document.xml.rels", rels);
      p.SetPart("[Content_Types].xml", types);
      std::string part = xml;
      part.insert(part.find('>'), std::string(" ") + kNs + " " + kRelNs + " " + kPictureNs);
      p.SetPart("word/" + name + ".xml", part);
    }
    p.SetPart("word/document.xml", std::string("<w:document ") + kNs + " " + kRelNs + " " + kPictureNs + "><w:body>" + c.body +
                                       (c.last.empty() ? sectOf(c.headers) : c.last) + "</w:body></w:document>");
    const std::string docx = (dir / "layout.docx").string(), pdf = (dir / "layout.pdf").string();
    p.Save(docx);
    const int pages = converter.ToPdf(docx, pdf, "layout.docx");
    auto d = Document::Open(docx, "layout.docx");
    Metrics metrics;
    metrics.UseStyles(*d);
    const Layout layout(*d, metrics);
    EXPECT_EQ(layout.PageCount(), pages);
    // The page of each label, as printed and as estimated.
    std::map<std::string, int> printed, estimated;
    for (int page = 1; page <= pages; ++page) {
      const std::string text = print::RunProgram({"pdftotext", "-f", std::to_string(page), "-l", std::to_string(page), pdf, "-"}).output;
      for (size_t at = text.find('r'); at != std::string::npos; at = text.find('r', at + 1))
        if (at + 4 <= text.size() && std::isdigit(static_cast<unsigned char>(text[at + 1])) &&
            std::isdigit(static_cast<unsigned char>(text[at + 3])))
          printed.emplace(text.substr(at, 4), page);
    }
    for (pugi::xml_node p = d->Start().paragraph; p; p = NextParagraph(d->Body(), p)) {
      const std::string text = ParagraphText(p);
      if (text.size() >= 4 && text[0] == 'r' && std::isdigit(static_cast<unsigned char>(text[1])))
        estimated.emplace(text.substr(0, 4), layout.PageOf(p));
    }
    EXPECT_GT(pages, 1);
    EXPECT_EQ(estimated.size(), printed.size());
    std::string wrong;  // label: estimated page/printed page
    for (const auto& [text, page] : estimated)
      if (printed[text] != page) wrong += " " + text + ":" + std::to_string(page) + "/" + std::to_string(printed[text]);
    EXPECT_EQ(wrong, "");
  }
}

}  // namespace
}  // namespace qv::word
