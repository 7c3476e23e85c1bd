// The template engine without a database: HTML views read into blocks,
// numeric display formats, stretching memos and bands, master and detail
// bands with their header, and the fixed-pitch text export.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/uBase64.h"
#include "base/uQvException.h"
#include "platform/barcode/BarCodeReader.h"
#include "testsupport/TestEnv.h"
#include "platform/reporttemplate/ReportExport.h"
#include "platform/reporttemplate/ReportHtml.h"
#include "platform/reporttemplate/ReportPrepare.h"
#include "platform/reporttemplate/ReportTemplate.h"

namespace qv::reporttemplate {
namespace {

// Flattens a block into one string, so that a case can list its blocks as plain text and a
// mismatch prints readably. The size a picture asks for is left out and therefore not compared.
std::string Describe(const HtmlBlock& b) {
  std::string d = b.text;
  if (b.bold) d += " +b";
  if (b.italic) d += " +i";
  if (b.underline) d += " +u";
  if (b.center) d += " +c";
  if (b.fontSize > 0) d += " @" + std::to_string(static_cast<int>(b.fontSize));
  if (!b.picture.empty()) d += "<picture " + std::to_string(b.picture.size()) + " bytes>";
  return d;
}

// Font sizes are expected in points: 20px gives 20 * 0.75 = 15.
TEST(ReportHtml, ReadsTheSubsetIntoBlocks) {
  struct Case {
    const char* html;
    std::vector<std::string> blocks;
  } cases[] = {
      {"<p>one</p><p>two <b>bold</b></p>", {"one", "two bold"}},  // bold on part of a block: none
      {"<p><b>all</b> <strong>bold</strong></p>", {"all bold +b"}},
      {"<h1>Title</h1>text<br>next<br/>line", {"Title +b @18", "text", "next", "line"}},
      {"<div style=\"text-align: center\"><i>mid</i></div>", {"mid +i +c"}},
      {"<center><u>under</u></center>", {"under +u +c"}},
      {"<p style='font-size: 20px'>big</p>", {"big @15"}},
      {"a&nbsp;&amp;&lt;b&gt; &#65;&#x42; &unknown;", {"a &<b> AB &unknown;"}},
      {"  spaced \n  out  ", {"spaced out"}},
      {"<img src=\"data:image/png;base64,QUJD\" style=\"height: 10px; width: 20px\">", {"<picture 3 bytes>"}},
      {"<img src=\"logo.png\">x", {"x"}},  // only inline pictures
      {"<span>open <b>never closed", {"open never closed"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const HtmlBlock& b : ReadHtml(c.html)) got.push_back(Describe(b));
    EXPECT_EQ(got, c.blocks) << c.html;
  }
  EXPECT_EQ(FromBase64Text("SGVsbG8="), "Hello");
  // Lengths of 1, 2 and 3 bytes cover the endings of base64 with two, one and no padding
  // characters; the last text adds bytes outside ASCII.
  for (const char* bytes : {"", "a", "ab", "abc", "Hello, pictures\xff\x01"})
    EXPECT_EQ(FromBase64Text(Base64Text(bytes)), bytes) << bytes;
  EXPECT_EQ(Base64Text("Hello"), "SGVsbG8=");
}

// Covers both ways to write a format, rounding where no decimals are asked for (12.7 to 13),
// grouping behind a minus sign, and values that are no number.
TEST(ReportPrepare, FormatsNumbers) {
  struct Case {
    const char* format;
    const char* value;
    const char* expected;
  } cases[] = {
      {"%2.2n", "1234.5", "1,234.50"}, {"%2.2f", "1234.5", "1234.50"}, {"%d", "12.7", "13"},
      {"#,##0.00", "-1234567.891", "-1,234,567.89"}, {"0.0", "3", "3.0"}, {"%2.2n", "abc", "abc"},
      {"%2.2n", "", ""}, {"%g", "0.5", "0.5"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatNumber(c.format, c.value), c.expected) << c.format << " " << c.value;
}

// With margins of zero the tops of items are plain sums of band heights. The page has room for 60
// * 96 / 25.4 = 226.8 pixels. The header stands directly before the detail band, which is where
// Data looks for it.
constexpr const char* kTemplate = R"(<TfrxReport Name="R">
  <TfrxReportPage Name="P" PaperWidth="100" PaperHeight="60" TopMargin="0" LeftMargin="0" BottomMargin="0">
    <TfrxMasterData Name="M" DataSet="rows" Height="20">
      <TfrxMemoView Name="a" Left="0" Top="0" Width="60" Height="20" StretchMode="smActualHeight" Text="[rows.&quot;text&quot;]"/>
      <TfrxMemoView Name="b" Left="70" Top="0" Width="60" Height="20" StretchMode="smMaxHeight" Text="x"/>
      <TfrxMemoView Name="c" Left="140" Top="0" Width="60" Height="20" Text="fixed"/>
    </TfrxMasterData>
    <TfrxHeader Name="H" Height="10"><TfrxMemoView Name="h" Left="0" Top="0" Width="60" Height="10" Text="head"/></TfrxHeader>
    <TfrxDetailData Name="D" DataSet="sub" Height="15">
      <TfrxMemoView Name="d" Left="0" Top="0" Width="100" Height="15" Text="sub [sub.&quot;n&quot;] of [rows.&quot;text&quot;]"/>
    </TfrxDetailData>
  </TfrxReportPage>
</TfrxReport>)";

TEST(ReportPrepare, StretchesMemosAndPrintsDetailsUnderTheirHeader) {
  Template tpl;
  ASSERT_TRUE(tpl.LoadFromText(kTemplate)) << tpl.ErrorText();
  // Answers for both datasets. at() throws when the master row is not handed over, so the test
  // also proves that the detail query sees it. For the long row the detail dataset has no rows.
  const auto open = [](const std::string& name, const CurrentRows& current) {
    DataRows r;
    if (name == "rows") {
      r.columns = {"text"};
      r.rows = {{"short"}, {"a text long enough to wrap over several lines of its narrow memo"}};
    } else if (current.at("rows").at("text") == "short") {
      r.columns = {"n"};
      r.rows = {{"1"}, {"2"}};
    }
    return r;
  };
  PreparedReport out;
  Prepare(tpl, open, out);
  // Each item becomes "text@top+height", with the fractions of a pixel cut off.
  std::vector<std::string> items;
  for (const PreparedPage& p : out.pages)
    for (const PreparedItem& it : p.items)
      items.push_back(it.text + "@" + std::to_string(static_cast<int>(it.top)) + "+" +
                      std::to_string(static_cast<int>(it.height)));
  // Six items come from the first row and three memos from the second. The test stops here if
  // there are fewer, since the iterators below would run past the end.
  ASSERT_GE(items.size(), 9u);
  // The first row: its memos as designed, the header once, its two detail rows.
  EXPECT_EQ(std::vector<std::string>(items.begin(), items.begin() + 6),
            (std::vector<std::string>{"short@0+20", "x@0+20", "fixed@0+20", "head@20+10", "sub 1 of short@30+15",
                                      "sub 2 of short@45+15"}));
  // The long row wraps: its memo grows, the max-height memo grows with it,
  // the fixed one stays; no detail rows, so no header.
  const PreparedItem& longMemo = out.pages.back().items[out.pages.back().items.size() - 3];
  const PreparedItem& maxMemo = out.pages.back().items[out.pages.back().items.size() - 2];
  const PreparedItem& fixed = out.pages.back().items.back();
  // Only a lower bound, because the exact height depends on the font's measures.
  EXPECT_GT(longMemo.height, 40);
  EXPECT_EQ(maxMemo.height, longMemo.height);
  EXPECT_EQ(fixed.height, 20);
  // The first row takes 20 for the master band, 10 for the header and 2 * 15 for the details, so
  // the second starts at 60.
  EXPECT_EQ(longMemo.top, 60);
  // A third, stretched row no longer fits the page's rest: it starts the next page.
  ASSERT_EQ(out.pages.size(), 1u);
  // A fresh report, as Prepare appends to what it is given.
  PreparedReport again;
  Prepare(tpl, [&](const std::string& name, const CurrentRows& current) {
    DataRows r = open(name, current);
    // Repeats the long row, so the master rows are short, long and long. The details still see
    // their master's row, because the call goes on to `open`.
    if (name == "rows") r.rows.push_back(r.rows.back());
    return r;
  }, again);
  ASSERT_EQ(again.pages.size(), 2u);
  // The new page starts at its top margin, which is 0, with no page header above the band.
  EXPECT_EQ(again.pages[1].items.front().top, 0);
}

TEST(ReportExport, WritesFixedPitchText) {
  PreparedReport report;
  PreparedPage page;
  // The values follow the order of PreparedItem's fields, so a field added in between would shift
  // them. The third item starts at 32, one 16-pixel line below the end of the first two, hence the
  // blank line expected.
  page.items.push_back({0, 0, 96, 16, "Left", 10, false, false, false, "", "", ""});
  page.items.push_back({96, 0, 96, 16, "Right", 10, false, false, false, "haright", "", ""});
  page.items.push_back({0, 32, 96, 16, "two\nlines", 10, false, false, false, "", "", ""});
  report.pages = {page, page};
  EXPECT_EQ(ExportText(report, false),
            "Left           Right\r\n\r\ntwo\r\nlines\r\nLeft           Right\r\n\r\ntwo\r\nlines\r\n");
  // Both pages are equal, so a form feed at half the length of the plain text stands exactly
  // between them.
  EXPECT_EQ(ExportText(report, true).find('\f'), ExportText(report, false).size() / 2);
}

// Bar-code objects print their filled text in their symbology, read back
// by zbar from the exported PDF; a text the bar type cannot hold refuses the
// report naming the bar code, its field and the text, and an empty text
// prints no bar code.
TEST(ReportExport, BarCodesReadBackFromThePdf) {
  Template tpl;
  ASSERT_TRUE(tpl.LoadFromText(R"(<TfrxReport Name="R">
  <TfrxReportPage Name="P" PaperWidth="210" PaperHeight="100" TopMargin="0" LeftMargin="0" BottomMargin="0">
    <TfrxMasterData Name="M" DataSet="rows" Height="370">
      <TfrxBarCodeView Name="c" Left="20" Top="20" BarType="bcCode128" Text="[rows.&quot;code&quot;]"/>
      <TfrxBarCodeView Name="e" Left="20" Top="200" Width="250" Height="100" BarType="bcCodeEAN13" Text="[rows.&quot;ean&quot;]"/>
      <TfrxBarcode2DView Name="q" Left="450" Top="20" Width="200" Height="200" BarType="bcCodeQR" Text="[rows.&quot;note&quot;]"/>
      <TfrxMemoView Name="m" Left="450" Top="300" Width="200" Height="20" Text="row [rows.&quot;code&quot;]"/>
    </TfrxMasterData>
  </TfrxReportPage>
</TfrxReport>)")) << tpl.ErrorText();
  // Gives the same rows whatever the name, as the template has a single dataset.
  const auto open = [](const std::string&, const CurrentRows&) {
    DataRows r;
    r.columns = {"code", "ean", "note"};
    // The first EAN has twelve digits, and the code read back carries the check digit as its
    // thirteenth. Weighted 1 and 3 in turn the digits add up to 89, and 1 is missing to 90.
    r.rows = {{"INV-0001", "400638133393", "Invoice INV-0001\r\nTotal 12.50"},
              {"INV-0002", "", "Second invoice"}};
    return r;
  };
  PreparedReport out;
  Prepare(tpl, open, out);
  // The page is 100 mm or 378 pixels high and the band 370, so each row fills a page of its own.
  ASSERT_EQ(out.pages.size(), 2u);
  const std::filesystem::path pdf = std::filesystem::temp_directory_path() / qv::testing::UniqueName("qvbc.pdf");
  ExportPdf(out, pdf.string());
  std::stringstream bytes;
  // The temporary stream closes at the end of this statement, before the file is removed.
  bytes << std::ifstream(pdf, std::ios::binary).rdbuf();
  std::filesystem::remove(pdf);
  std::vector<std::string> codes = barcode::testing::ReadBarCodesOfPdf(bytes.str());
  // Sorted so that the order in which the reader finds the codes does not matter.
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<std::string>{"4006381333931", "INV-0001", "INV-0002", "Invoice INV-0001\r\nTotal 12.50",
                                             "Second invoice"}));
  // The memo beside the empty EAN-13 still prints.
  EXPECT_EQ(out.pages[1].items.back().text, "row INV-0002");

  // Three ways to fail: no digits at all, too few of them, and thirteen whose last is not the
  // check digit, which would be 1.
  for (const char* ean : {"not digits", "123", "4006381333932"}) {
    SCOPED_TRACE(ean);
    const auto refused = [&](const std::string&, const CurrentRows&) {
      DataRows r;
      r.columns = {"code", "ean", "note"};
      r.rows = {{"INV-0003", ean, "Third"}};
      return r;
    };
    PreparedReport none;
    // Caught by hand rather than with EXPECT_THROW, because the message is checked as well.
    try {
      Prepare(tpl, refused, none);
      ADD_FAILURE() << "prepared";
    } catch (const QvException& e) {
      // The design's text appears in brackets here since it differs from the filled one. The
      // comparison ends before the encoder's own reason.
      EXPECT_NE(std::string(e.what()).find(std::string("The bar code e ([rows.\"ean\"]) cannot print '") + ean + "': "),
                std::string::npos)
          << e.what();
    }
  }
}

}  // namespace
}  // namespace qv::reporttemplate
