// Shaped text in PDF documents, read back with poppler's pdftotext and
// pdffonts: scripts that join, reorder or run right to left come back in
// logical order, letters the layout's face lacks come from a face that has
// them, every font is embedded, and a password still protects the text.
#include "platform/pdf/TextShaper.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <hb.h>

#include "platform/pdf/PdfDocument.h"

namespace qv::pdf {
namespace {

namespace fs = std::filesystem;

std::string Output(const std::string& commandLine) {
  FILE* pipe = popen((commandLine + " 2>/dev/null").c_str(), "r");
  std::string out;
  if (!pipe) return out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// pdftotext's text of a file without the direction marks it wraps around
// right-to-left text (U+202A to U+202E) and without the page's last breaks.
std::string TextOf(const std::string& file, const std::string& options = "") {
  std::string s = Output("pdftotext " + options + " '" + file + "' -");
  for (const char* mark : {"\u202A", "\u202B", "\u202C", "\u202D", "\u202E"})
    for (size_t at; (at = s.find(mark)) != std::string::npos;) s.erase(at, 3);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\f' || s.back() == ' ')) s.pop_back();
  return s;
}

std::string WithoutBlanks(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  return s;
}

class ShapedPdf : public ::testing::Test {
 protected:
  ShapedPdf() : dir(fs::temp_directory_path() / ("shaped_" + std::to_string(getpid()))) { fs::create_directories(dir); }
  ~ShapedPdf() override { fs::remove_all(dir); }
  // A document of one page holding `text` as one line; answers its file.
  std::string OneLine(const std::string& text, const FontStyle& style, const std::string& password = "") {
    Document doc;
    const size_t page = doc.AddPage(596, 842);
    doc.DrawText(page, 40, 40, text, style, 14, 0x000080);
    if (!password.empty()) doc.SetUserPassword(password);
    const std::string file = (dir / ("line" + std::to_string(++count) + ".pdf")).string();
    doc.Save(file);
    return file;
  }
  fs::path dir;
  int count = 0;
};

TEST_F(ShapedPdf, LinesComeBackInLogicalOrderWithEveryFontEmbedded) {
  const FontStyle sans, serifBold{FontFamily::Serif, true}, monoItalic{FontFamily::Mono, false, true};
  struct Case {
    const char* text;
    FontStyle style;
    const char* face;  // a face the document must name
    // pdftotext puts a blank beside a left-to-right number or word inside
    // right-to-left text on the other side of it: such lines are compared
    // letter by letter without the blanks.
    bool embedded = false;
  } cases[] = {
      {"नमस्ते दुनिया, यह क्रमांक है", sans, "NotoSansDevanagari"},
      {"हिन्दी किताब", serifBold, "NotoSerifDevanagari-Bold"},
      {"مرحبا بالعالم", sans, "NotoSansArabic"},
      {"السعر 125 دينار", serifBold, "NotoSansArabic-Bold", true},  // digits run left to right inside
      {"فاتورة رقم INV-7 للعميل", monoItalic, "NotoSansArabic", true},  // a Latin word inside
      {"سلام عليكم", sans, "NotoSansArabic"},  // lam and alef make one glyph
      {"שלום עולם", sans, "LiberationSans"},  // right to left in the layout's face
      {"Total: नमस्ते and مرحبا", sans, "LiberationSans"},  // three scripts on one line
      {"ሰላም ዓለም", sans, "NotoSansEthiopic"},  // letters Liberation lacks
  };
  for (const Case& c : cases) {
    const std::string file = OneLine(c.text, c.style);
    if (c.embedded) EXPECT_EQ(WithoutBlanks(TextOf(file)), WithoutBlanks(c.text));
    else EXPECT_EQ(TextOf(file), c.text);
    const std::string fonts = Output("pdffonts '" + file + "'");
    EXPECT_NE(fonts.find(c.face), std::string::npos) << c.text << "\n" << fonts;
    // pdffonts: name, type, encoding, then "emb sub uni" as yes/no.
    std::istringstream lines(fonts);
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    int listed = 0;
    while (std::getline(lines, line)) {
      ++listed;
      EXPECT_NE(line.find("Identity-H") != std::string::npos ? line.find("yes yes yes") : line.find("yes"),
                std::string::npos)
          << c.text << ": " << line;
    }
    EXPECT_GT(listed, 0) << c.text;
  }
}

TEST_F(ShapedPdf, APasswordStillProtectsShapedText) {
  const std::string file = OneLine("नमस्ते दुनिया: سلام", {}, "s3cret");
  EXPECT_EQ(TextOf(file), "");
  EXPECT_EQ(TextOf(file, "-upw s3cret"), "नमस्ते दुनिया: سلام");
  const std::string info = Output("pdfinfo -upw s3cret '" + file + "'");
  EXPECT_NE(info.find("Encrypted:       yes"), std::string::npos) << info;
}

unsigned Nominal(const ShapedRun& run, unsigned code) {
  hb_codepoint_t gid = 0;
  hb_font_get_nominal_glyph(static_cast<hb_font_t*>(run.face->font), code, &gid);
  return gid;
}

TEST(TextShaper, ShapesWhatTheScriptsRequireAndLeavesTheRestAsItWas) {
  // Latin, Greek and Cyrillic, pairs that kern and letters that could make
  // ligatures, signs and letters no face has: plain, measured as before.
  for (const char* plain : {"AVATAR Wolf To", "office fi fl", "12.345,67 € — «x»", "Ελληνικά Кириллица", "\xEE\x80\x80"})
    EXPECT_TRUE(ShapeLine(plain, {}).plain) << plain;

  // Arabic joins: no letter of a word keeps its isolated form, and the word
  // runs right to left (its last letter drawn first).
  const ShapedLine arabic = ShapeLine("بيت", {});
  ASSERT_FALSE(arabic.plain);
  ASSERT_EQ(arabic.runs.size(), 1u);
  ASSERT_EQ(arabic.runs[0].glyphs.size(), 3u);
  const unsigned isolated[] = {0x062A, 0x064A, 0x0628};  // display order
  for (int i = 0; i < 3; ++i) EXPECT_NE(arabic.runs[0].glyphs[i].gid, Nominal(arabic.runs[0], isolated[i])) << i;
  EXPECT_EQ(arabic.runs[0].glyphs[0].textStart, 4u);  // the last letter's bytes

  // Devanagari: the vowel sign i is drawn before the consonant it follows.
  const ShapedLine ki = ShapeLine("कि", {});
  ASSERT_FALSE(ki.plain);
  ASSERT_EQ(ki.runs.size(), 1u);
  ASSERT_EQ(ki.runs[0].glyphs.size(), 2u);
  EXPECT_NE(ki.runs[0].glyphs[0].gid, Nominal(ki.runs[0], 0x0915));
  EXPECT_EQ(ki.runs[0].glyphs[1].gid, Nominal(ki.runs[0], 0x0915));

  // Right-to-left line with a number: the number's digits keep their order,
  // and the Arabic words sit on either side in display order.
  const ShapedLine price = ShapeLine("ب 12 ت", {});
  ASSERT_FALSE(price.plain);
  std::vector<size_t> shown;
  for (const ShapedRun& r : price.runs)
    for (const ShapedGlyph& g : r.glyphs) shown.push_back(g.textStart);
  EXPECT_EQ(shown, (std::vector<size_t>{6, 5, 3, 4, 2, 0}));
  // The line measures what its glyphs advance.
  double width = 0;
  for (const ShapedRun& r : price.runs)
    for (const ShapedGlyph& g : r.glyphs) width += static_cast<double>(g.advance) / r.face->unitsPerEm;
  EXPECT_DOUBLE_EQ(price.width, width);
  Document doc;
  EXPECT_DOUBLE_EQ(doc.TextWidth({}, 10, "ب 12 ت"), width * 10);
}

}  // namespace
}  // namespace qv::pdf
