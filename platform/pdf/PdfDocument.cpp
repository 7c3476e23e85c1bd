/*
 * Draws into a libharu document held in memory and writes it out in one go when saved. Callers
 * give distances from the top of a page, and the drawing methods turn them into PDF's upward y
 * using the page height. Text takes one of two ways: plain lines go straight to libharu in a
 * Liberation face, the others through the shaping cache and GlyphFonts, and measuring and drawing
 * make the same choice so that widths agree. Library errors gather in one shared state, so groups
 * of calls end with Check, which raises the first of them. A page must be added before anything is
 * drawn on it, and the glyph fonts are finished before the document is serialized.
 */
#include "platform/pdf/PdfDocument.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include <hpdf.h>

#include "base/uQvException.h"
#include "base/uWriteFailure.h"
#include "platform/pdf/GlyphFonts.h"
#include "platform/pdf/PdfPicture.h"
#include "platform/pdf/TextShaper.h"

namespace qv::pdf {

// libharu reports errors through a callback; the document keeps the first
// one until Check turns it into an exception (no exception crosses C code).
struct Document::ErrorState {
  HPDF_STATUS code = HPDF_OK;
  HPDF_STATUS detail = 0;
};

namespace {

// Runs inside libharu calls, so it only records. `user` is the ErrorState the constructor handed
// to HPDF_New.
void OnHpdfError(HPDF_STATUS code, HPDF_STATUS detail, void* user) {
  auto* state = static_cast<Document::ErrorState*>(user);
  if (state->code == HPDF_OK) {
    state->code = code;
    state->detail = detail;
  }
}

HPDF_Doc Doc(void* d) { return static_cast<HPDF_Doc>(d); }

// A write of `file` that failed with `reason`, said as such: a full disk
// as a full disk.
[[noreturn]] void ThrowWriteFailure(const std::string& file, int reason) {
  throw QvException(WriteFailureText("the PDF file " + file, reason,
                                     "The PDF file " + file + " cannot be written: " + std::strerror(reason)));
}
HPDF_Page AsPage(void* p) { return static_cast<HPDF_Page>(p); }
HPDF_Font AsFont(void* f) { return static_cast<HPDF_Font>(f); }

// Splits 0xRRGGBB into the 0 to 1 range PDF uses: 0xFF8000 becomes 1.0, 0.502, 0.
void SetStroke(HPDF_Page page, double width, Rgb colour, LineDash dash) {
  HPDF_Page_SetLineWidth(page, static_cast<HPDF_REAL>(width));
  HPDF_Page_SetRGBStroke(page, ((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f,
                         (colour & 0xFF) / 255.0f);
  // Lengths drawn and skipped in turn, in points and not scaled by the line width: {3, 1} draws 3
  // points and skips 1. The count given to SetDash is the number of entries.
  static const HPDF_UINT16 kDash[] = {3, 1}, kDot[] = {1, 1}, kDashDot[] = {3, 1, 1, 1},
                         kDashDotDot[] = {3, 1, 1, 1, 1, 1};
  switch (dash) {
    case LineDash::Dash: HPDF_Page_SetDash(page, kDash, 2, 0); break;
    case LineDash::Dot: HPDF_Page_SetDash(page, kDot, 2, 0); break;
    case LineDash::DashDot: HPDF_Page_SetDash(page, kDashDot, 4, 0); break;
    case LineDash::DashDotDot: HPDF_Page_SetDash(page, kDashDotDot, 6, 0); break;
    // Solid must clear the pattern an earlier line left on the page. None does not get here, since
    // Stroke returns before it.
    default: HPDF_Page_SetDash(page, nullptr, 0, 0); break;
  }
}

}  // namespace

std::string FontFolder() { return "/usr/share/fonts/truetype/liberation2"; }

// The error state exists before HPDF_New because the library keeps its address for the callback.
Document::Document() : error_(std::make_unique<ErrorState>()) {
  HPDF_Doc d = HPDF_New(OnHpdfError, error_.get());
  // Tested apart from Check, which needs a document to reset.
  if (!d) throw QvException("The PDF library could not start a document");
  doc_ = d;
  HPDF_SetCompressionMode(d, HPDF_COMP_ALL);
  // Registers the UTF-8 encoder; without it neither the next call nor HPDF_GetFont in Font could
  // find "UTF-8".
  HPDF_UseUTFEncodings(d);
  HPDF_SetCurrentEncoder(d, "UTF-8");
  Check("start a document");
  glyphFonts_ = std::make_unique<GlyphFonts>(d);
}

Document::~Document() {
  // GlyphFonts was built on the libharu document, so it goes before the document is freed.
  glyphFonts_.reset();
  if (doc_) HPDF_Free(Doc(doc_));
}

// Does nothing while no error is recorded. Otherwise it builds the message first, then clears both
// the record and libharu's own error, since the library would go on refusing calls and the next
// failure could not be told from this one.
void Document::Check(const char* what) {
  if (error_->code == HPDF_OK) return;
  char text[160];
  std::snprintf(text, sizeof text, "The PDF library failed to %s (error 0x%04X, detail %u)", what,
                static_cast<unsigned>(error_->code), static_cast<unsigned>(error_->detail));
  error_->code = HPDF_OK;
  HPDF_ResetError(Doc(doc_));
  throw QvException(text);
}

size_t Document::AddPage(double width, double height) {
  HPDF_Page page = HPDF_AddPage(Doc(doc_));
  Check("add a page");
  HPDF_Page_SetWidth(page, static_cast<HPDF_REAL>(width));
  HPDF_Page_SetHeight(page, static_cast<HPDF_REAL>(height));
  Check("size a page");
  // Both vectors grow together, so one index serves the page and its pen. A page that failed above
  // gets no index. The new pen has width -1, which no valid line has, so the page's first stroke
  // sets its pen.
  pages_.push_back(page);
  pens_.emplace_back();
  return pages_.size() - 1;
}

void* Document::Page(size_t index) const {
  // Stroke relies on this check before it indexes pens_.
  if (index >= pages_.size()) throw QvException("No page " + std::to_string(index) + " in the document");
  return pages_[index];
}

// Loads and embeds each face once per document, on first use. The entry is stored last, so a face
// that failed to load is not remembered.
void* Document::Font(const FontStyle& style) {
  if (auto it = fonts_.find(style); it != fonts_.end()) return it->second;
  const std::string file = FontFile(style);
  if (!std::filesystem::exists(file))
    throw QvException("The font file " + file + " is missing (package fonts-liberation2)");
  const char* name = HPDF_LoadTTFontFromFile(Doc(doc_), file.c_str(), HPDF_TRUE);
  // Must come before HPDF_GetFont, as a failed load leaves no name to pass on.
  Check("load a font");
  HPDF_Font font = HPDF_GetFont(Doc(doc_), name, "UTF-8");
  Check("load a font");
  glyphFonts_->MapCodesToThemselves(font);
  fonts_[style] = font;
  return font;
}

// The reference stays good only until the cache is next emptied, so use it before asking for
// another text. Plain texts share one empty line and take no room in the cache.
const ShapedLine& Document::Shaped(const FontStyle& style, std::string_view text) {
  static const ShapedLine kPlain;
  if (PlainAtAGlance(text, style)) return kPlain;
  // The first byte packs the face: bold and italic fill the two low bits and the family sits above
  // them, so bold italic Serif gives 2 × 4 + 1 + 2 = 11. The same text in two faces thus keeps two
  // entries.
  std::string key(1, static_cast<char>(static_cast<int>(style.family) * 4 + (style.bold ? 1 : 0) + (style.italic ? 2 : 0)));
  key += text;
  if (auto it = shaped_.find(key); it != shaped_.end()) return *it->second;
  // Emptied before the new line goes in, so the reference returned below survives.
  if (shaped_.size() >= 20000) shaped_.clear();  // bounded, whatever the document holds
  auto line = std::make_unique<ShapedLine>(ShapeLine(text, style));
  return *shaped_.emplace(std::move(key), std::move(line)).first->second;
}

double Document::TextWidth(const FontStyle& font, double size, std::string_view text) {
  if (text.empty()) return 0;
  const ShapedLine& line = Shaped(font, text);
  // A shaped line's width is for size 1, hence the plain product.
  if (!line.plain) return line.width * size;
  HPDF_TextWidth w = HPDF_Font_TextWidth(AsFont(Font(font)),
                                         reinterpret_cast<const HPDF_BYTE*>(text.data()),
                                         static_cast<HPDF_UINT>(text.size()));
  Check("measure a text");
  // libharu measures in thousandths of the size: "Hello" in Sans is 2278, so 22.78 points at size
  // 10.
  return w.width * size / 1000.0;
}

double Document::Ascent(const FontStyle& font, double size) {
  return HPDF_Font_GetAscent(AsFont(Font(font))) * size / 1000.0;
}

double Document::LineHeight(const FontStyle& font, double size) {
  HPDF_Font f = AsFont(Font(font));
  // The descent is negative, below the baseline, so subtracting it adds: 900 and -200 at size 10
  // give 11 points.
  return (HPDF_Font_GetAscent(f) - HPDF_Font_GetDescent(f)) * size / 1000.0;
}

std::vector<std::string> Document::WrapText(
    std::string_view text, double width, const std::function<double(std::string_view)>& measure) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  // Bytes in the UTF-8 character at `at`: the lead byte and the 10xxxxxx bytes after it, so C3 A9
  // gives 2. It is at least 1 even for a stray byte, which keeps the loops moving.
  auto charLength = [](std::string_view s, size_t at) {
    size_t n = 1;
    while (at + n < s.size() && (static_cast<unsigned char>(s[at + n]) & 0xC0) == 0x80) ++n;
    return n;
  };
  size_t start = 0;
  while (true) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view para = text.substr(start, end - start);
    // An empty paragraph still takes a line, also after a final line end: "a\n" gives "a" and "".
    if (para.empty()) lines.emplace_back();
    while (!para.empty()) {
      // The longest head that fits; cut at its last blank when it has one.
      double used = 0;
      size_t fit = 0, lastBlank = std::string_view::npos;
      while (fit < para.size()) {
        const size_t n = charLength(para, fit);
        const double w = measure(para.substr(fit, n));
        // `fit > 0` lets the first character in whatever its width; without it a width of 0 would
        // loop for ever.
        if (used + w > width && fit > 0) break;
        used += w;
        if (para[fit] == ' ') lastBlank = fit;
        fit += n;
        if (used > width) break;  // a single character wider than the line
      }
      if (fit == para.size()) {
        lines.emplace_back(para);
        break;
      }
      // The line ends at `cut` and the rest begins at `next`. "abc def" at width 5 stops at fit 5,
      // inside "def", with its last blank at 3, so the line is "abc" and the rest starts at 4. At
      // width 3 it stops on the blank itself, which is skipped. A blank at position 0 does not
      // count, as cutting there would give an empty line.
      size_t cut = fit, next = fit;
      if (para[fit] == ' ') next = fit + 1;  // the whole word fits
      else if (lastBlank != std::string_view::npos && lastBlank > 0) cut = lastBlank, next = lastBlank + 1;
      lines.emplace_back(para.substr(0, cut));
      para.remove_prefix(next);
      while (!para.empty() && para.front() == ' ') para.remove_prefix(1);
    }
    if (end == text.size()) break;
    // CR LF is stepped over as one line end, or it would add an empty line.
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return lines;
}

void Document::DrawText(size_t page, double x, double top, std::string_view text,
                        const FontStyle& font, double size, Rgb colour) {
  if (text.empty()) return;
  HPDF_Page p = AsPage(Page(page));
  HPDF_Font f = AsFont(Font(font));
  // The baseline comes from the style's Liberation face for shaped text too, so both kinds of text
  // given the same `top` line up. With an ascent of 11 and `top` 32 on a page 842 high, y becomes
  // 842 - 43 = 799.
  const double baseline = top + Ascent(font, size);
  const ShapedLine& line = Shaped(font, text);
  if (!line.plain) {
    glyphFonts_->Draw(p, line, text, x, HPDF_Page_GetHeight(p) - baseline, size, colour);
    Check("draw a text");
    return;
  }
  // TextOut needs a terminated string, which a string_view does not promise.
  const std::string s(text);
  HPDF_Page_BeginText(p);
  HPDF_Page_SetFontAndSize(p, f, static_cast<HPDF_REAL>(size));
  HPDF_Page_SetRGBFill(p, ((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f,
                       (colour & 0xFF) / 255.0f);
  HPDF_Page_TextOut(p, static_cast<HPDF_REAL>(x),
                    static_cast<HPDF_REAL>(HPDF_Page_GetHeight(p) - baseline), s.c_str());
  HPDF_Page_EndText(p);
  // One check covers the whole group, because the first error is kept.
  Check("draw a text");
}

void Document::StrokeLine(size_t page, double x1, double y1, double x2, double y2, double width,
                          Rgb colour, LineDash dash) {
  Stroke(page, width, colour, dash, [&](void* p, double h) {
    HPDF_Page_MoveTo(AsPage(p), static_cast<HPDF_REAL>(x1), static_cast<HPDF_REAL>(h - y1));
    HPDF_Page_LineTo(AsPage(p), static_cast<HPDF_REAL>(x2), static_cast<HPDF_REAL>(h - y2));
  });
}

void Document::StrokeRect(size_t page, double x, double y, double w, double h, double width,
                          Rgb colour, LineDash dash) {
  Stroke(page, width, colour, dash, [&](void* p, double ph) {
    // PDF places a rectangle by its lower-left corner, hence the height is subtracted too: y 30
    // and h 20 on a page 842 high start at 792 and reach up to 812.
    HPDF_Page_Rectangle(AsPage(p), static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(ph - y - h),
                        static_cast<HPDF_REAL>(w), static_cast<HPDF_REAL>(h));
  });
}

void Document::FillRect(size_t page, double x, double y, double w, double h, Rgb colour) {
  HPDF_Page p = AsPage(Page(page));
  // The fill colour is separate from the stroke colour in PDF, so the remembered pen stays true.
  HPDF_Page_SetRGBFill(p, ((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f,
                       (colour & 0xFF) / 255.0f);
  HPDF_Page_Rectangle(p, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(HPDF_Page_GetHeight(p) - y - h),
                      static_cast<HPDF_REAL>(w), static_cast<HPDF_REAL>(h));
  HPDF_Page_Fill(p);
  Check("fill a rectangle");
}

// Sets the pen only when it differs from the page's last one. Code that changes width, stroke
// colour or dash on a page by another way must also update pens_, or later lines would keep the
// wrong pen.
void Document::Stroke(size_t page, double width, Rgb colour, LineDash dash,
                      const std::function<void(void*, double)>& path) {
  if (dash == LineDash::None) return;
  HPDF_Page p = AsPage(Page(page));
  Pen& pen = pens_[page];
  if (pen.width != width || pen.colour != colour || pen.dash != dash) {
    SetStroke(p, width, colour, dash);
    pen = Pen{width, colour, dash};
  }
  // The path comes after the pen, since PDF allows no pen changes between building a path and
  // stroking it.
  path(p, HPDF_Page_GetHeight(p));
  HPDF_Page_Stroke(p);
  Check("draw a line");
}

Picture Document::LoadPicture(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw QvException("The picture file " + file + " cannot be read");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return LoadPictureBytes(std::move(bytes), file);
}

// JPEG data, and PNG data where the decoder kept it, go to libharu in their own format; other
// pictures go in as decoded RGB, 8 bits a channel. The image handle belongs to the document and is
// freed with it.
Picture Document::LoadPictureBytes(std::string bytes, const std::string& file) {
  DecodedPicture d = DecodePicture(std::move(bytes));
  HPDF_Image image = nullptr;
  const auto* data = reinterpret_cast<const HPDF_BYTE*>(d.bytes.data());
  if (d.kind == PictureKind::Jpeg)
    image = HPDF_LoadJpegImageFromMem(Doc(doc_), data, static_cast<HPDF_UINT>(d.bytes.size()));
  else if (d.kind == PictureKind::Png && !d.bytes.empty())
    image = HPDF_LoadPngImageFromMem(Doc(doc_), data, static_cast<HPDF_UINT>(d.bytes.size()));
  else
    image = HPDF_LoadRawImageFromMem(Doc(doc_), d.rgb.data(), d.width, d.height,
                                     HPDF_CS_DEVICE_RGB, 8);
  Check("load a picture");
  if (!image) throw QvException("The picture file " + file + " cannot be loaded");
  return Picture{image, d.width, d.height};
}

void Document::DrawPicture(size_t page, const Picture& picture, double x, double y, double w,
                           double h) {
  HPDF_Page p = AsPage(Page(page));
  HPDF_Page_DrawImage(p, static_cast<HPDF_Image>(picture.handle), static_cast<HPDF_REAL>(x),
                      static_cast<HPDF_REAL>(HPDF_Page_GetHeight(p) - y - h),
                      static_cast<HPDF_REAL>(w), static_cast<HPDF_REAL>(h));
  Check("draw a picture");
}

void Document::SetUserPassword(const std::string& user) {
  if (user.empty()) throw QvException("A PDF password cannot be empty");
  std::random_device random;
  std::string owner;
  // 32 hexadecimal digits carry 128 random bits and fill the 32 bytes PDF uses of a password.
  for (int i = 0; i < 32; ++i) owner += "0123456789abcdef"[random() % 16];
  HPDF_SetPassword(Doc(doc_), owner.c_str(), user.c_str());
  Check("set the password");
  // Must follow HPDF_SetPassword, which creates the encryption record this call changes. The 16 is
  // the key length in bytes.
  HPDF_SetEncryptionMode(Doc(doc_), HPDF_ENCRYPT_R3, 16);
  Check("set the encryption");
}

void Document::Save(const std::string& file) {
  // Made in the target's own folder because a rename can replace a file in one step only within
  // one file system.
  std::string temp = file + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) throw QvException("The PDF file " + file + " cannot be created");
  std::error_code ec;
  bool closed = false;
  try {
    // Must come before the document is serialized, so that the shaped fonts are part of what is
    // written.
    glyphFonts_->Finish();
    Check("embed the fonts");
    // The document is written here, not by the library, which does not tell
    // a full disk from any other failure (nor sees one its last buffer meets).
    HPDF_SaveToStream(Doc(doc_));
    Check("write the document");
    std::string bytes(HPDF_GetStreamSize(Doc(doc_)), '\0');
    // Goes in as the room available and comes back as the bytes read, to which the buffer is then
    // cut.
    HPDF_UINT32 size = static_cast<HPDF_UINT32>(bytes.size());
    HPDF_ReadFromStream(Doc(doc_), reinterpret_cast<HPDF_BYTE*>(bytes.data()), &size);
    Check("write the document");
    bytes.resize(size);
    // write may take only part of the data, so the loop goes on from where it stopped and repeats
    // a call broken by a signal. A result of 0 sets no errno, so it is reported as EIO.
    for (size_t at = 0; at < bytes.size();) {
      const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ThrowWriteFailure(file, n < 0 ? errno : EIO);
      at += static_cast<size_t>(n);
    }
    // Forces the data to disk before the rename, so the final name does not come to stand for
    // unwritten data, and brings out errors that write did not report.
    if (fsync(fd) != 0) ThrowWriteFailure(file, errno);
    // Set before close, because a descriptor must not be closed again even when close fails.
    closed = true;
    if (close(fd) != 0) ThrowWriteFailure(file, errno);
  } catch (...) {
    if (!closed) close(fd);
    std::filesystem::remove(temp, ec);
    throw;
  }
  // mkstemp makes the file readable by its owner alone; this gives the usual 0644.
  std::filesystem::permissions(temp, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read | std::filesystem::perms::others_read,
                               ec);
  // Replaces an existing file in one step, so a reader finds either the old document or the whole
  // new one.
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    std::filesystem::remove(temp);
    throw QvException("The PDF file " + file + " cannot be written: " + ec.message());
  }
}

}  // namespace qv::pdf
