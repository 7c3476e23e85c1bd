#include "platform/pdf/PdfDocument.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <zlib.h>

#include <sys/mount.h>
#include <sched.h>
#include <unistd.h>

#include <regex>
#include <sstream>

#include "base/uQvException.h"
#include "platform/pdf/PdfPicture.h"

namespace qv::pdf {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Wrap(const std::string& text, double width) {
  return Document::WrapText(text, width, [](std::string_view) { return 1.0; });
}

TEST(PdfWrapText, BreaksAtBlanksAndInsideLongWordsAndAlwaysEnds) {
  struct Case {
    std::string text;
    double width;
    std::vector<std::string> lines;
  } cases[] = {
      {"", 5, {}},
      {"abc def", 5, {"abc", "def"}},
      {"abc def", 7, {"abc def"}},
      {"abc  def ghi", 8, {"abc  def", "ghi"}},
      {"abcdefgh", 3, {"abc", "def", "gh"}},
      {"a\r\nb\rc\nd", 5, {"a", "b", "c", "d"}},
      {"a\n\nb", 5, {"a", "", "b"}},
      {"abc", 0, {"a", "b", "c"}},  // nothing fits: one letter a line, never stuck
      {"\xC3\xA9\xC3\xA9\xC3\xA9", 2, {"\xC3\xA9\xC3\xA9", "\xC3\xA9"}},  // letters, not bytes
  };
  for (const Case& c : cases) EXPECT_EQ(Wrap(c.text, c.width), c.lines) << c.text << " / " << c.width;
}

std::string Bytes(const std::vector<unsigned char>& v) { return std::string(v.begin(), v.end()); }

// A 2 × 2 picture in the format stb_image_write writes.
std::string Written(int (*write)(stbi_write_func*, void*, int, int, int, const void*)) {
  const unsigned char rgb[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  std::string out;
  write([](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size); },
        &out, 2, 2, 3, rgb);
  return out;
}

int WriteBmp(stbi_write_func* f, void* c, int w, int h, int comp, const void* d) {
  return stbi_write_bmp_to_func(f, c, w, h, comp, d);
}
int WritePng(stbi_write_func* f, void* c, int w, int h, int comp, const void* d) {
  return stbi_write_png_to_func(f, c, w, h, comp, d, w * comp);
}

// An icon container holding `image` as its only entry.
std::string Icon(const std::string& image) {
  std::string ico = std::string("\0\0\1\0\1\0", 6);
  std::string entry(16, '\0');
  entry[0] = entry[1] = 2;
  const uint32_t size = static_cast<uint32_t>(image.size()), offset = 22;
  for (int i = 0; i < 4; ++i) entry[8 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  for (int i = 0; i < 4; ++i) entry[12 + i] = static_cast<char>((offset >> (8 * i)) & 0xFF);
  return ico + entry + image;
}

TEST(PdfPicture, TellsTheKindByContentAndDecodesWhatItDraws) {
  const std::string bmp = Written(WriteBmp), png = Written(WritePng);
  // 1 × 1 GIF.
  const std::string gif = Bytes({0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00,
                                 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
                                 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B});
  // An icon's own bitmap: the DIB of the BMP with its height doubled (mask rows).
  std::string dib = bmp.substr(14);
  dib[8] = 4;
  struct Case {
    std::string bytes;
    PictureKind kind;
    unsigned width, height;
    bool raw;  // decoded to RGB rather than kept as it is
  } cases[] = {
      {png, PictureKind::Png, 2, 2, false},
      {bmp, PictureKind::Bmp, 2, 2, true},
      {gif, PictureKind::Gif, 1, 1, true},
      {Icon(png), PictureKind::Ico, 2, 2, false},
      {Icon(dib), PictureKind::Ico, 2, 2, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KindOfPicture(c.bytes), c.kind);
    const DecodedPicture d = DecodePicture(c.bytes);
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
    EXPECT_EQ(d.rgb.size(), c.raw ? c.width * c.height * 3 : 0u);
  }
  // The bitmap's first pixel (bottom-up rows): blue at the lower left.
  const DecodedPicture fromBmp = DecodePicture(bmp);
  EXPECT_EQ(fromBmp.rgb[0], 255);
  EXPECT_EQ(fromBmp.rgb[1], 0);

  std::string emf(44, '\0');
  emf[0] = 1;
  emf.replace(40, 4, " EMF");
  EXPECT_EQ(KindOfPicture(emf), PictureKind::Emf);
  EXPECT_EQ(KindOfPicture(std::string("\xD7\xCD\xC6\x9A", 4)), PictureKind::Wmf);
  for (const std::string& refused : {emf, std::string("\xD7\xCD\xC6\x9A", 4), std::string("plain text"),
                                     std::string("BM broken")})
    EXPECT_THROW(DecodePicture(refused), QvException);
}

TEST(PdfDocumentTest, MeasuresInTheLiberationFacesAndSavesCompleteOrNothing) {
  Document doc;
  // Liberation Sans is metric-compatible: "Hello" is 2278/1000 em.
  EXPECT_NEAR(doc.TextWidth({}, 10, "Hello"), 22.78, 0.01);
  EXPECT_NEAR(doc.TextWidth({FontFamily::Mono}, 10, "Hello"), 30.0, 0.01);  // 600/1000 em each
  EXPECT_GT(doc.TextWidth({FontFamily::Sans, true}, 10, "Hello"), doc.TextWidth({}, 10, "Hello"));
  const size_t page = doc.AddPage(596, 842);
  doc.DrawText(page, 32, 32, "Gr\xC3\xBC\xC3\x9F" "e", {}, 12, 0);
  doc.StrokeRect(page, 30, 30, 100, 20, 0, 0xFF0000, LineDash::Dash);

  const fs::path dir = fs::temp_directory_path() / ("pdfdoc_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string missing = (dir / "no-such-folder" / "x.pdf").string();
  EXPECT_THROW(doc.Save(missing), QvException);
  EXPECT_FALSE(fs::exists(missing));

  const std::string file = (dir / "x.pdf").string();
  doc.Save(file);
  std::ifstream in(file, std::ios::binary);
  std::string head(5, '\0');
  in.read(head.data(), 5);
  EXPECT_EQ(head, "%PDF-");
  size_t left = 0;
  for (const auto& e : fs::directory_iterator(dir)) left += e.path().filename() != "x.pdf";
  EXPECT_EQ(left, 0u) << "no temporary file stays beside the document";
  fs::remove_all(dir);
}

// The streams the document's fonts name as their ToUnicode maps, inflated.
std::vector<std::string> UnicodeMaps(const std::string& pdf) {
  std::vector<std::string> maps;
  const std::regex ref("/ToUnicode (\\d+) 0 R");
  for (std::sregex_iterator it(pdf.begin(), pdf.end(), ref), end; it != end; ++it) {
    const size_t obj = pdf.find("\n" + (*it)[1].str() + " 0 obj");
    const size_t start = pdf.find("stream", obj) + 6;
    const size_t data = start + (pdf[start] == '\r' ? 2 : 1);
    const std::string packed = pdf.substr(data, pdf.find("endstream", data) - data);
    std::string out(1 << 20, '\0');
    uLongf size = out.size();
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(packed.data()),
                   packed.size()) != Z_OK)
      out = "<not inflated>";
    else
      out.resize(size);
    maps.push_back(out);
  }
  return maps;
}

// Every font, the plain ones of the library and the shaped ones, names a map
// from its codes to Unicode that readers take as one: a map of Unicode
// (CMapType 2) without code-to-glyph ranges, its blocks of at most 100
// entries, each counted as it holds, and each range inside one high byte.
TEST(PdfDocumentTest, EveryFontMapsItsCodesToTheirLettersInAWellFormedMap) {
  Document doc;
  const size_t page = doc.AddPage(596, 842);
  doc.DrawText(page, 32, 32, "Gr\xC3\xBC\xC3\x9F" "e \xCE\xA9mega", {}, 12, 0);
  doc.DrawText(page, 32, 60, "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7", {}, 12, 0);  // Arabic, shaped
  const fs::path file = fs::temp_directory_path() / ("pdfmaps_" + std::to_string(getpid()) + ".pdf");
  doc.Save(file.string());
  std::stringstream bytes;
  bytes << std::ifstream(file, std::ios::binary).rdbuf();
  fs::remove(file);
  const std::vector<std::string> maps = UnicodeMaps(bytes.str());
  ASSERT_GE(maps.size(), 2u);
  const std::regex block("(\\d+) begin(bfchar|bfrange)\\n([^]*?)end\\2");
  const std::regex range("<([0-9A-F]{2})([0-9A-F]{2})> <([0-9A-F]{2})([0-9A-F]{2})> <");
  for (const std::string& map : maps) {
    SCOPED_TRACE(map.substr(0, 400));
    EXPECT_NE(map.find("/CMapType 2 def"), std::string::npos);
    EXPECT_EQ(map.find("cidrange"), std::string::npos);
    EXPECT_EQ(map.find("notdefrange"), std::string::npos);
    int blocks = 0;
    for (std::sregex_iterator it(map.begin(), map.end(), block), end; it != end; ++it, ++blocks) {
      const std::string entries = (*it)[3].str();
      const int count = std::stoi((*it)[1].str());
      EXPECT_LE(count, 100);
      EXPECT_EQ(std::count(entries.begin(), entries.end(), '\n'), count);
      for (std::sregex_iterator r(entries.begin(), entries.end(), range), rend; r != rend; ++r)
        EXPECT_EQ((*r)[1].str(), (*r)[3].str()) << (*r)[0].str();
    }
    EXPECT_GT(blocks, 0);
  }
}

// A disk that fills while the document is written is said to be full, and
// no file, whole or partial, is left on it. The disk is a small one of the
// test's own (a memory file system in a mount namespace of the process).
TEST(PdfDocumentTest, AFullDiskIsSaidToBeFullAndLeavesNoFile) {
  const fs::path dir = fs::temp_directory_path() / ("pdffull_" + std::to_string(getpid()));
  fs::create_directories(dir);
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=16k") != 0) {
    fs::remove_all(dir);
    GTEST_SKIP() << "no disk of the test's own can be mounted here";
  }
  Document doc;
  for (int i = 0; i < 40; ++i) {
    const size_t page = doc.AddPage(596, 842);
    for (int line = 0; line < 40; ++line)
      doc.DrawText(page, 32, 32 + 18 * line, "Page " + std::to_string(i) + " line " + std::to_string(line), {}, 12, 0);
  }
  const std::string file = (dir / "x.pdf").string();
  try {
    doc.Save(file);
    ADD_FAILURE() << "saved";
  } catch (const QvException& e) {
    EXPECT_EQ(std::string(e.what()), "The disk is full: the PDF file " + file + " cannot be written");
  }
  EXPECT_TRUE(fs::is_empty(dir));
  umount(dir.c_str());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qv::pdf
