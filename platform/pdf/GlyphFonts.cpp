#include "platform/pdf/GlyphFonts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>

#include <hb-subset.h>
#include <hb.h>
#include <hpdf.h>
#include <hpdf_doc.h>
#include <hpdf_objects.h>
#include <hpdf_pages.h>

#include "base/uQvException.h"
#include "base/uUtf8.h"

namespace qv::pdf {

namespace {

HPDF_Doc Doc(void* d) { return static_cast<HPDF_Doc>(d); }
HPDF_Dict AsDict(void* d) { return static_cast<HPDF_Dict>(d); }

// A number as the content stream writes it: three decimals at most, in the
// C locale whatever the process's.
void AppendNumber(std::string& out, double value) {
  value = std::round(value * 1000) / 1000;
  if (value == 0) value = 0;  // no "-0"
  char text[32];
  auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 3);
  std::string_view s(text, static_cast<size_t>(end - text));
  while (s.back() == '0') s.remove_suffix(1);
  if (s.back() == '.') s.remove_suffix(1);
  out += s;
  out += ' ';
}

void AppendHex16(std::string& out, unsigned value) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

// `text` as UTF-16 (big-endian) in hexadecimal.
std::string Utf16Hex(std::string_view text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    unsigned code = NextCodePoint(text, at);
    if (code == kIllFormedUtf8) code = 0xFFFD;
    if (code >= 0x10000) {
      code -= 0x10000;
      AppendHex16(out, 0xD800 + (code >> 10));
      AppendHex16(out, 0xDC00 + (code & 0x3FF));
    } else {
      AppendHex16(out, code);
    }
  }
  return out;
}

std::string ReversedLetters(std::string_view text) {
  std::vector<std::string_view> letters;
  for (size_t at = 0; at < text.size();) {
    const size_t start = at;
    NextCodePoint(text, at);
    letters.push_back(text.substr(start, at - start));
  }
  std::string out;
  for (auto it = letters.rbegin(); it != letters.rend(); ++it) out += *it;
  return out;
}

double PerMille(int units, const FontFace& face) { return units * 1000.0 / face.unitsPerEm; }

HPDF_Dict NewObject(HPDF_Doc doc) {
  HPDF_Dict d = HPDF_Dict_New(doc->mmgr);
  if (d) HPDF_Xref_Add(doc->xref, d);
  return d;
}

HPDF_Array Numbers(HPDF_Doc doc, std::initializer_list<double> values) {
  HPDF_Array a = HPDF_Array_New(doc->mmgr);
  for (double v : values) HPDF_Array_AddReal(a, static_cast<HPDF_REAL>(v));
  return a;
}

// A stream object holding `bytes`, compressed.
HPDF_Dict NewStream(HPDF_Doc doc, const std::string& bytes) {
  HPDF_Dict s = HPDF_DictStream_New(doc->mmgr, doc->xref);
  if (!s) return nullptr;
  s->filter = HPDF_STREAM_FILTER_FLATE_DECODE;
  HPDF_Stream_Write(s->stream, reinterpret_cast<const HPDF_BYTE*>(bytes.data()), static_cast<HPDF_UINT>(bytes.size()));
  return s;
}

// A map from two-byte codes to Unicode of `entries` ("<code> <text>" of a
// bfchar, "<low> <high> <first>" of a bfrange), in blocks of at most 100.
std::string UnicodeMap(const char* kind, const std::vector<std::string>& entries) {
  std::string map =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  for (size_t i = 0; i < entries.size(); i += 100) {
    const size_t end = std::min(entries.size(), i + 100);
    map += std::to_string(end - i) + " begin" + kind + "\n";
    for (size_t k = i; k < end; ++k) map += entries[k] + "\n";
    map += std::string("end") + kind + "\n";
  }
  return map + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

// "<hex>" of a two-byte code.
std::string Code(unsigned value) {
  std::string out = "<";
  AppendHex16(out, value);
  return out + ">";
}

std::string ToUnicodeMap(const std::map<unsigned, std::string>& glyphs) {
  std::vector<std::string> entries;
  for (const auto& [gid, text] : glyphs)
    if (!text.empty()) entries.push_back(Code(gid) + " <" + Utf16Hex(text) + ">");
  return UnicodeMap("bfchar", entries);
}

// The map of codes that are their own character, as the UTF-8 fonts of
// libharu write the letters of the Basic Multilingual Plane: one range per
// high byte (a range keeps its high byte), surrogates left out.
std::string IdentityUnicodeMap() {
  std::vector<std::string> ranges;
  for (unsigned high = 0; high <= 0xFF; ++high)
    if (high < 0xD8 || high > 0xDF) ranges.push_back(Code(high << 8) + " " + Code((high << 8) | 0xFF) + " " + Code(high << 8));
  return UnicodeMap("bfrange", ranges);
}

// The face cut down to `glyphs`, keeping their numbers; empty when the
// font cannot be cut.
std::string Subset(const FontFace& face, const std::map<unsigned, std::string>& glyphs) {
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  if (!input) return {};
  hb_set_t* keep = hb_subset_input_glyph_set(input);
  hb_set_add(keep, 0);
  for (const auto& g : glyphs) hb_set_add(keep, g.first);
  hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS);
  // A PDF reader draws glyphs by number: the shaping tables are dead weight.
  hb_set_t* drop = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (hb_tag_t t : {HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'),
                     HB_TAG('k', 'e', 'r', 'n'), HB_TAG('m', 'o', 'r', 'x'), HB_TAG('J', 'S', 'T', 'F')})
    hb_set_add(drop, t);
  hb_face_t* cut = hb_subset_or_fail(face.face, input);
  hb_subset_input_destroy(input);
  if (!cut) return {};
  hb_blob_t* blob = hb_face_reference_blob(cut);
  unsigned length = 0;
  const char* data = hb_blob_get_data(blob, &length);
  std::string bytes(data ? data : "", data ? length : 0);
  hb_blob_destroy(blob);
  hb_face_destroy(cut);
  return bytes;
}

// The six capital letters that mark a subset's name, from what it holds.
std::string SubsetTag(const FontFace& face, const std::map<unsigned, std::string>& glyphs) {
  size_t h = std::hash<std::string>{}(face.file);
  for (const auto& g : glyphs) h = h * 1000003u ^ g.first;
  std::string tag;
  for (int i = 0; i < 6; ++i, h /= 26) tag += static_cast<char>('A' + h % 26);
  return tag;
}

}  // namespace

GlyphFonts::Font& GlyphFonts::FontOf(const FontFace* face) {
  auto [it, added] = fonts_.try_emplace(face);
  if (!added) return it->second;
  HPDF_Doc doc = Doc(doc_);
  Font& f = it->second;
  HPDF_Dict type0 = NewObject(doc), cid = NewObject(doc), descriptor = NewObject(doc);
  if (!type0 || !cid || !descriptor) throw QvException("The PDF library could not add a font");
  HPDF_Dict_AddName(type0, "Type", "Font");
  HPDF_Dict_AddName(type0, "Subtype", "Type0");
  HPDF_Dict_AddName(type0, "Encoding", "Identity-H");
  HPDF_Array descendants = HPDF_Array_New(doc->mmgr);
  HPDF_Dict_Add(type0, "DescendantFonts", descendants);
  HPDF_Array_Add(descendants, cid);

  HPDF_Dict_AddName(cid, "Type", "Font");
  HPDF_Dict_AddName(cid, "Subtype", "CIDFontType2");
  HPDF_Dict info = HPDF_Dict_New(doc->mmgr);
  HPDF_Dict_Add(info, "Registry", HPDF_String_New(doc->mmgr, "Adobe", nullptr));
  HPDF_Dict_Add(info, "Ordering", HPDF_String_New(doc->mmgr, "Identity", nullptr));
  HPDF_Dict_AddNumber(info, "Supplement", 0);
  HPDF_Dict_Add(cid, "CIDSystemInfo", info);
  HPDF_Dict_AddName(cid, "CIDToGIDMap", "Identity");
  HPDF_Dict_Add(cid, "FontDescriptor", descriptor);

  HPDF_Dict_AddName(descriptor, "Type", "FontDescriptor");
  HPDF_Dict_AddNumber(descriptor, "Flags", 4);  // symbolic: the glyphs are not a standard set
  HPDF_Dict_Add(descriptor, "FontBBox",
                Numbers(doc, {PerMille(face->bbox[0], *face), PerMille(face->bbox[1], *face),
                              PerMille(face->bbox[2], *face), PerMille(face->bbox[3], *face)}));
  HPDF_Dict_AddReal(descriptor, "ItalicAngle", static_cast<HPDF_REAL>(face->italicAngle));
  HPDF_Dict_AddReal(descriptor, "Ascent", static_cast<HPDF_REAL>(PerMille(face->ascender, *face)));
  HPDF_Dict_AddReal(descriptor, "Descent", static_cast<HPDF_REAL>(PerMille(face->descender, *face)));
  HPDF_Dict_AddReal(descriptor, "CapHeight", static_cast<HPDF_REAL>(PerMille(face->capHeight, *face)));
  HPDF_Dict_AddNumber(descriptor, "StemV", 80);
  f.type0 = type0;
  f.cid = cid;
  f.descriptor = descriptor;
  return f;
}

void GlyphFonts::Draw(void* page, const ShapedLine& line, std::string_view text, double x, double baseline,
                      double size, Rgb colour) {
  if (finished_) throw QvException("The PDF document is already written");
  HPDF_Page p = static_cast<HPDF_Page>(page);
  std::string ops = "q\nBT\n";
  AppendNumber(ops, ((colour >> 16) & 0xFF) / 255.0);
  AppendNumber(ops, ((colour >> 8) & 0xFF) / 255.0);
  AppendNumber(ops, (colour & 0xFF) / 255.0);
  ops += "rg\n";
  double pen = x;
  for (const ShapedRun& run : line.runs) {
    const FontFace& face = *run.face;
    Font& font = FontOf(run.face);
    const char* name = HPDF_Page_GetLocalFontName(p, AsDict(font.type0));
    if (!name) throw QvException("The PDF library could not add a font to a page");
    ops += "/" + std::string(name) + " ";
    AppendNumber(ops, size);
    ops += "Tf\n";
    // A left-to-right run carries its text: its glyphs may be drawn in
    // another order than their letters (Indic vowel signs). Readers take
    // right-to-left glyphs as drawn right to left and reverse them back, so
    // those are left to their glyphs' own text.
    if (!run.rightToLeft && !run.glyphs.empty()) {
      size_t start = text.size(), end = 0;
      for (const ShapedGlyph& g : run.glyphs) start = std::min(start, g.textStart), end = std::max(end, g.textEnd);
      ops += "/Span <</ActualText <FEFF" + Utf16Hex(text.substr(start, end - start)) + ">>> BDC\n";
    }
    const double scale = size / face.unitsPerEm;
    // Glyphs on one height go in one array; the numbers between them move
    // each glyph from where its width in the font would put it to where
    // shaping placed it.
    bool open = false;
    double at = 0, rise = 0;  // where the last glyph's width leaves the pen; its height
    for (const ShapedGlyph& g : run.glyphs) {
      const double gx = pen + g.xOffset * scale, gy = baseline + g.yOffset * scale;
      if (!open || gy != rise) {
        if (open) ops += "] TJ\n";
        ops += "1 0 0 1 ";
        AppendNumber(ops, gx);
        AppendNumber(ops, gy);
        ops += "Tm [";
        open = true;
        rise = gy;
      } else if (std::abs(at - gx) > 1e-9) {
        ops += " ";
        AppendNumber(ops, (at - gx) * 1000 / size);
      }
      ops += "<";
      AppendHex16(ops, g.gid);
      ops += ">";
      at = gx + face.Advance(g.gid) * scale;
      pen += g.advance * scale;
      std::string& shown = font.glyphs[g.gid];
      if (shown.empty() && g.clusterStart) {
        shown = std::string(text.substr(g.textStart, g.textEnd - g.textStart));
        // Readers take the letters of a right-to-left glyph as drawn from its
        // left and reverse them with the rest: lam-alef gives "لا" back only
        // when it maps to alef, lam.
        if (run.rightToLeft) shown = ReversedLetters(shown);
      }
    }
    if (open) ops += "] TJ\n";
    if (!run.rightToLeft && !run.glyphs.empty()) ops += "EMC\n";
  }
  ops += "ET\nQ\n";
  HPDF_PageAttr attr = static_cast<HPDF_PageAttr>(p->attr);
  HPDF_Stream_Write(attr->stream, reinterpret_cast<const HPDF_BYTE*>(ops.data()), static_cast<HPDF_UINT>(ops.size()));
}

void GlyphFonts::MapCodesToThemselves(void* font) {
  HPDF_Doc doc = static_cast<HPDF_Doc>(doc_);
  HPDF_Dict map = NewStream(doc, IdentityUnicodeMap());
  if (!map || HPDF_Dict_Add(static_cast<HPDF_Dict>(font), "ToUnicode", map) != HPDF_OK)
    throw QvException("The PDF library could not add a font's map of letters");
}

void GlyphFonts::Finish() {
  if (finished_) return;
  finished_ = true;
  HPDF_Doc doc = Doc(doc_);
  for (auto& [face, font] : fonts_) {
    const std::string name = SubsetTag(*face, font.glyphs) + "+" + face->postScriptName;
    HPDF_Dict_AddName(AsDict(font.type0), "BaseFont", name.c_str());
    HPDF_Dict_AddName(AsDict(font.cid), "BaseFont", name.c_str());
    HPDF_Dict_AddName(AsDict(font.descriptor), "FontName", name.c_str());
    HPDF_Array widths = HPDF_Array_New(doc->mmgr);
    for (const auto& g : font.glyphs) {
      HPDF_Array_AddNumber(widths, static_cast<HPDF_INT32>(g.first));
      HPDF_Array_Add(widths, Numbers(doc, {PerMille(face->Advance(g.first), *face)}));
    }
    HPDF_Dict_Add(AsDict(font.cid), "W", widths);
    HPDF_Dict_Add(AsDict(font.type0), "ToUnicode", NewStream(doc, ToUnicodeMap(font.glyphs)));
    std::string bytes = Subset(*face, font.glyphs);
    if (bytes.empty()) throw QvException("The font " + face->file + " cannot be embedded");
    HPDF_Dict file = NewStream(doc, bytes);
    HPDF_Dict_AddNumber(file, "Length1", static_cast<HPDF_INT32>(bytes.size()));
    HPDF_Dict_Add(AsDict(font.descriptor), "FontFile2", file);
  }
}

}  // namespace qv::pdf
