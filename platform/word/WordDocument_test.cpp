// The Word document layer: markers across runs, values in their run's
// formatting and never searched again, tables and rows, the footer block,
// appended bodies, tables split and copied before page breaks, templates
// that are not .docx, a save that reopens, and the layout estimate's lines,
// pages and page starts.
#include "platform/word/WordDocument.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include "base/uQvException.h"
#include "platform/word/WordLayout.h"
#include "testsupport/TestEnv.h"

namespace qv::word {
namespace {

namespace fs = std::filesystem;

const char kNs[] = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

class WordLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("wordlayer" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Docx(const std::string& body, const std::string& name = "t.docx") {
    Package p = Package::BlankDocument();
    p.SetPart("word/document.xml", std::string("<w:document ") + kNs + "><w:body>" + body + "</w:body></w:document>");
    const std::string file = (dir / name).string();
    p.Save(file);
    return file;
  }
  // Replaces every marker by its name in capitals.
  static void FillAll(Document& d) {
    Position at = d.Start();
    while (auto m = d.FindMarker(at)) {
      std::string v = m->text.substr(1);
      for (char& c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      at = d.Write(*m, v + "~x");
    }
  }
  fs::path dir;
};

TEST_F(WordLayerTest, MarkersAreFoundAcrossRunsAndValuesKeepTheirRunsFormatting) {
  auto d = Document::Open(Docx("<w:p><w:r><w:t>Dear ~cu</w:t></w:r><w:r><w:rPr><w:b/></w:rPr>"
                              "<w:t>st, total ~#amount.</w:t></w:r></w:p><w:p><w:r><w:t>~</w:t></w:r></w:p>"),
                          "t.docx");
  std::vector<std::string> found;
  Position at = d->Start();
  while (auto m = d->FindMarker(at)) {
    found.push_back(m->text);
    at = {m->paragraph, m->end};
  }
  EXPECT_EQ(found, (std::vector<std::string>{"~cust", "~#amount"}));
  FillAll(*d);
  // Written values are data: the "~x" they carry is no marker.
  EXPECT_EQ(ParagraphText(d->Body().child("w:p")), "Dear CUST~x, total #AMOUNT~x.");
  // "~cust" began in the plain run: its value is not bold; the total's is.
  const std::string xml = d->Xml();
  EXPECT_NE(xml.find("<w:r><w:t xml:space=\"preserve\">CUST~x</w:t></w:r>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">#AMOUNT~x</w:t>"), std::string::npos) << xml;
  const std::string out = (dir / "out.docx").string();
  d->Save(out);
  EXPECT_EQ(ParagraphText(Document::Open(out, "out.docx")->Body().child("w:p")), "Dear CUST~x, total #AMOUNT~x.");
}

// A value takes its marker's place: what follows the marker in its run (a
// break, a tab, more text) stays after the value, and a text box's markers
// are found after its paragraph's own.
TEST_F(WordLayerTest, AValueTakesItsMarkersPlaceBeforeWhatFollowsItInItsRun) {
  const std::string box = "<w:r><w:drawing><wp:anchor><a:graphic><a:graphicData><wps:wsp><wps:txbx><w:txbxContent>"
                          "<w:p><w:r><w:t>Box ~b</w:t></w:r></w:p></w:txbxContent></wps:txbx></wps:wsp></a:graphicData>"
                          "</a:graphic></wp:anchor></w:drawing></w:r>";
  struct Case {
    std::string paragraph, filled;
  } cases[] = {
      {"<w:p><w:r><w:t>~a</w:t><w:br/><w:t>line two</w:t></w:r></w:p>", "A~x\nline two|"},
      {"<w:p><w:r><w:t>~a</w:t><w:tab/><w:t>next</w:t></w:r></w:p>", "A~x\tnext|"},
      {"<w:p><w:r><w:t xml:space=\"preserve\">x ~a (each)</w:t><w:br/></w:r></w:p>", "x A~x (each)\n|"},
      {"<w:p><w:r><w:t xml:space=\"preserve\">Body ~a </w:t></w:r>" + box + "</w:p>", "Body A~x |Box B~x|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paragraph);
    auto d = Document::Open(Docx(c.paragraph), "t.docx");
    FillAll(*d);
    std::string texts;
    for (pugi::xml_node p = d->Start().paragraph; p; p = NextParagraph(d->Body(), p)) texts += ParagraphText(p) + "|";
    EXPECT_EQ(texts, c.filled);
  }
}

TEST_F(WordLayerTest, TablesRowsCellsAndTheFooterBlock) {
  auto d = Document::Open(Docx("<w:tbl><w:tblGrid><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"2000\"/></w:tblGrid>"
                               "<w:tr><w:trPr><w:trHeight w:val=\"300\" w:hRule=\"exact\"/></w:trPr>"
                               "<w:tc><w:p><w:r><w:rPr><w:i/></w:rPr><w:t>~a</w:t></w:r></w:p></w:tc>"
                               "<w:tc><w:p><w:r><w:t>~b</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
                               "<w:p><w:r><w:t>x ~footer y</w:t></w:r></w:p><w:tbl><w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl>"
                               "<w:p><w:r><w:t>z ~FooterEnd w</w:t></w:r></w:p>"),
                          "t.docx");
  ASSERT_EQ(d->Tables().size(), 2u);
  pugi::xml_node t = d->Tables()[0];
  EXPECT_EQ(Document::ColumnCount(t), 2);
  EXPECT_EQ(Document::HeightRule(Document::Row(t, 1)), 2);
  d->InsertRowBefore(t, 1);
  EXPECT_EQ(Document::RowCount(t), 2);
  EXPECT_EQ(Document::RowText(Document::Row(t, 1)), "\t\t");
  d->SetCellText(Document::Cell(t, 1, 1), "v1");
  EXPECT_EQ(Document::CellText(Document::Cell(t, 1, 1)), "v1");
  EXPECT_NE(d->Xml().find("<w:i/></w:rPr><w:t xml:space=\"preserve\">v1"), std::string::npos);  // the row's formatting
  EXPECT_FALSE(Document::Cell(t, 3, 1));
  Document::DeleteRow(t, 2);
  EXPECT_EQ(Document::RowText(Document::Row(t, 1)), "v1\t\t");
  EXPECT_TRUE(d->RemoveFooterBlock(d->Start()));
  EXPECT_EQ(d->Tables().size(), 1u);
  EXPECT_EQ(ParagraphText(d->Body().child("w:p")), "x ");
  EXPECT_EQ(ParagraphText(d->Body().child("w:p").next_sibling("w:p")), " w");
  EXPECT_FALSE(d->RemoveFooterBlock(d->Start()));
}

TEST_F(WordLayerTest, AnAppendedBodyFollowsAPageBreak) {
  auto d = Document::Open(Docx("<w:p><w:r><w:t>one</w:t></w:r></w:p><w:sectPr/>"), "t.docx");
  BodyCopy copy;
  d->CopyBody(copy);
  d->AppendPageBreak();
  d->AppendBody(copy);
  const std::string xml = d->Xml();
  EXPECT_NE(xml.find("one</w:t></w:r></w:p><w:p><w:r><w:br w:type=\"page\"/></w:r></w:p><w:p><w:r><w:t>one"),
            std::string::npos) << xml;
  EXPECT_NE(xml.find("<w:sectPr/></w:body>"), std::string::npos);
}

TEST_F(WordLayerTest, AProtectedDocumentLetsOnlyFormFieldsChange) {
  const std::string protection = "<w:documentProtection w:edit=\"forms\" w:enforcement=\"1\"/>";
  // A package without settings gets them, with their type and link.
  auto d = Document::Open(Docx("<w:p/>"), "t.docx");
  d->ProtectForForms();
  d->Save((dir / "p.docx").string());
  Package saved = Package::Read((dir / "p.docx").string(), "p.docx");
  EXPECT_NE(saved.Part("word/settings.xml").find(protection), std::string::npos) << saved.Part("word/settings.xml");
  EXPECT_NE(saved.Part("[Content_Types].xml").find("PartName=\"/word/settings.xml\""), std::string::npos);
  EXPECT_NE(saved.Part("word/_rels/document.xml.rels").find("Target=\"settings.xml\""), std::string::npos);
  // Settings of its own keep their order: the protection after the zoom,
  // before the tab stops; protecting twice leaves one.
  Package p = Package::BlankDocument();
  p.SetPart("word/settings.xml", std::string("<w:settings ") + kNs +
                                     "><w:zoom w:percent=\"100\"/><w:documentProtection w:edit=\"readOnly\"/>"
                                     "<w:defaultTabStop w:val=\"720\"/></w:settings>");
  p.Save((dir / "s.docx").string());
  auto s = Document::Open((dir / "s.docx").string(), "s.docx");
  s->ProtectForForms();
  s->ProtectForForms();
  s->Save((dir / "s2.docx").string());
  EXPECT_EQ(Package::Read((dir / "s2.docx").string(), "s2.docx").Part("word/settings.xml"),
            std::string("<?xml version=\"1.0\"?><w:settings ") + kNs + "><w:zoom w:percent=\"100\"/>" + protection +
                "<w:defaultTabStop w:val=\"720\"/></w:settings>");
}

TEST_F(WordLayerTest, OnlyDocxTemplatesOpen) {
  const std::string binary = (dir / "old.doc").string();
  std::ofstream(binary, std::ios::binary) << std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) << "rest";
  const std::string text = (dir / "text.docx").string();
  std::ofstream(text) << "plain";
  struct Case {
    std::string file, shown, error;
  };
  const Case cases[] = {
      {binary, "old.doc", "The template old.doc is a Word 97-2003 document: only .docx templates can be filled"},
      {text, "text.docx", "The file text.docx is not an open XML package"},
      {(dir / "none.docx").string(), "none.docx", "The file none.docx does not exist"},
  };
  for (const Case& c : cases) {
    try {
      Document::Open(c.file, c.shown);
      ADD_FAILURE() << c.shown;
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
}

TEST_F(WordLayerTest, TheLayoutWrapsCellsAndMovesRowsToNewPages) {
  // A page of 100 points of body: 11-point lines of about 12.6 points.
  const std::string sect =
      "<w:sectPr><w:pgSz w:w=\"4000\" w:h=\"3000\"/><w:pgMar w:top=\"500\" w:bottom=\"500\" w:left=\"500\" "
      "w:right=\"500\"/></w:sectPr>";
  std::string rows;
  for (int i = 0; i < 12; ++i) rows += "<w:tr><w:tc><w:p><w:r><w:t>r</w:t></w:r></w:p></w:tc></w:tr>";
  auto d = Document::Open(Docx("<w:p/><w:tbl><w:tblGrid><w:gridCol w:w=\"1200\"/></w:tblGrid>" + rows +
                               "</w:tbl><w:p/>" + sect),
                          "t.docx");
  Metrics metrics;
  pugi::xml_node t = d->Tables()[0];
  {
    Layout layout(*d, metrics);
    EXPECT_EQ(layout.PagesOf(t), 2);
    EXPECT_EQ(layout.PageOf(Document::Row(t, 1)), 1);
    EXPECT_EQ(layout.PageOf(Document::Cell(t, 12, 1).child("w:p")), 2);
    EXPECT_EQ(layout.PageCount(), 2);
  }
  EXPECT_EQ(metrics.LinesOfRow(t, Document::Row(t, 1)), 1);
  d->SetCellText(Document::Cell(t, 1, 1), "a longer text that wraps in a narrow cell");
  EXPECT_GE(metrics.LinesOfRow(t, Document::Row(t, 1)), 3);
  // The document's default font counts for runs that name none.
  Package big = Package::Read((dir / "t.docx").string(), "t.docx");
  big.SetPart("word/styles.xml", std::string("<w:styles ") + kNs +
                                     "><w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"48\"/></w:rPr>"
                                     "</w:rPrDefault></w:docDefaults></w:styles>");
  big.Save((dir / "big.docx").string());
  auto large = Document::Open((dir / "big.docx").string(), "big.docx");
  Metrics bigMetrics;
  bigMetrics.UseStyles(*large);
  EXPECT_EQ(large->DefaultFontSize(), 24);
  EXPECT_GT(Layout(*large, bigMetrics).PagesOf(large->Tables()[0]), 4);
  // A row taller than a page begins where its first line fits and fills
  // the pages after it (about 70 lines of 8 a page); a row that may not
  // split begins a page and stays on it.
  d->SetCellText(Document::Cell(t, 2, 1), std::string(400, 'w'));
  {
    Layout layout(*d, metrics);
    EXPECT_EQ(layout.PageOf(Document::Row(t, 2)), 1);
    EXPECT_GE(layout.PageOf(Document::Row(t, 3)), 8);
  }
  Document::Row(t, 2).prepend_child("w:trPr").append_child("w:cantSplit");
  Layout layout(*d, metrics);
  EXPECT_EQ(layout.PageOf(Document::Row(t, 2)), 2);
  EXPECT_EQ(layout.PageOf(Document::Row(t, 3)), 3);
}

TEST_F(WordLayerTest, ATableSplitAndCopiedBeforeAPageBreak) {
  auto d = Document::Open(Docx("<w:tbl><w:tblPr><w:tblW w:w=\"2000\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"2000\"/>"
                               "</w:tblGrid><w:tr><w:tc><w:p><w:r><w:t>~a</w:t></w:r></w:p></w:tc></w:tr>"
                               "<w:tr><w:tc><w:p><w:r><w:t>b</w:t></w:r></w:p></w:tc></w:tr>"
                               "<w:tr><w:tc><w:p><w:r><w:t>c</w:t></w:r></w:p></w:tc></w:tr></w:tbl><w:p/>"),
                          "t.docx");
  FillAll(*d);  // row 1 now holds the written "A~x"
  pugi::xml_node t = d->Tables()[0];
  EXPECT_THROW(Document::SplitTable(t, 1), std::exception);
  EXPECT_THROW(Document::SplitTable(t, 4), std::exception);
  pugi::xml_node rest = Document::SplitTable(t, 2);
  EXPECT_EQ(Document::RowCount(t), 1);
  EXPECT_EQ(Document::RowCount(rest), 2);
  EXPECT_EQ(Document::CellText(Document::Cell(rest, 1, 1)), "b");
  EXPECT_TRUE(rest.child("w:tblPr").child("w:tblW") && rest.child("w:tblGrid").child("w:gridCol"));
  // A page break and a copy of the first piece before the rest: the copy's
  // written text is no marker, and the break begins page 2.
  pugi::xml_node pageBreak = d->InsertThinParagraph(rest, true);
  pugi::xml_node copy = d->InsertTableCopy(t, rest);
  d->InsertThinParagraph(rest, false);
  EXPECT_EQ(Document::CellText(Document::Cell(copy, 1, 1)), "A~x");
  EXPECT_FALSE(d->FindMarker({copy.child("w:tr").child("w:tc").child("w:p"), 0}));
  Metrics metrics;
  Layout layout(*d, metrics);
  EXPECT_EQ(layout.PageCount(), 2);
  EXPECT_EQ(layout.StartOf(1), t.child("w:tr"));
  EXPECT_EQ(layout.StartOf(2), pageBreak);
  EXPECT_EQ(layout.PageOf(rest), 2);
  EXPECT_FALSE(layout.StartOf(3));
  EXPECT_LT(metrics.HeightOf(pageBreak, 100), 2);
}

// A document that the disk has no room for is said to be on a full disk,
// and nothing of it is left there; the disk is a small one of the test's own
// (a memory file system in a mount namespace of the process).
TEST_F(WordLayerTest, ADocumentOnAFullDiskIsSaidToBeSo) {
  const fs::path disk = dir / "disk";
  fs::create_directories(disk);
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16k") != 0)
    GTEST_SKIP() << "no disk of the test's own can be mounted here";
  Package p = Package::BlankDocument();
  // Text that does not shrink much in the archive.
  std::string noise;
  for (unsigned n = 1; noise.size() < 200000; n = n * 1103515245u + 12345u) noise += static_cast<char>('a' + (n >> 16) % 26);
  p.SetPart("word/document.xml", std::string("<w:document ") + kNs + "><w:body><w:p><w:r><w:t>" + noise +
                                     "</w:t></w:r></w:p></w:body></w:document>");
  try {
    p.Save((disk / "big.docx").string());
    ADD_FAILURE() << "saved";
  } catch (const QvException& e) {
    EXPECT_EQ(std::string(e.what()), "The disk is full: the document big.docx cannot be written");
  }
  EXPECT_TRUE(fs::is_empty(disk));
  umount(disk.c_str());
}

}  // namespace
}  // namespace qv::word
