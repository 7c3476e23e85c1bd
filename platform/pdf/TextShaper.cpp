#include "platform/pdf/TextShaper.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <fribidi.h>
#include <hb-ot.h>
#include <hb.h>

#include "base/uQvException.h"
#include "base/uUtf8.h"

namespace qv::pdf {

namespace {

const char kNotoFolder[] = "/usr/share/fonts/truetype/noto";  // package fonts-noto-core

int16_t BigEndian16(const char* p) {
  return static_cast<int16_t>((static_cast<unsigned char>(p[0]) << 8) | static_cast<unsigned char>(p[1]));
}

// Optional features that would make a text measure other than the sum of
// its letters.
const hb_feature_t kFeatures[] = {
    {HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    {HB_TAG('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
};

// See FontFace::alwaysPlain. Marks, format characters and controls are left
// out: HarfBuzz composes, hides or replaces them whatever the font says. So
// a text of such letters holds no mark, and the lookups that attach marks
// to their bases change nothing in it.
std::vector<bool> AlwaysPlain(hb_face_t* face, hb_font_t* font) {
  hb_set_t* touched = hb_set_create();
  // The features HarfBuzz applies to left-to-right text of these letters
  // (the fractions' features need a fraction slash, which is beyond them),
  // without the optional ones left off and the mark attachments.
  hb_tag_t features[] = {HB_TAG('r', 'v', 'r', 'n'), HB_TAG('l', 't', 'r', 'a'), HB_TAG('l', 't', 'r', 'm'),
                         HB_TAG('c', 'c', 'm', 'p'), HB_TAG('l', 'o', 'c', 'l'), HB_TAG('r', 'l', 'i', 'g'),
                         HB_TAG('c', 'a', 'l', 't'), HB_TAG('r', 'c', 'l', 't'), HB_TAG('r', 'a', 'n', 'd'),
                         HB_TAG('c', 'u', 'r', 's'), HB_TAG('d', 'i', 's', 't'), HB_TAG_NONE};
  for (hb_tag_t table : {HB_OT_TAG_GSUB, HB_OT_TAG_GPOS}) {
    hb_set_t* lookups = hb_set_create();
    hb_ot_layout_collect_lookups(face, table, nullptr, nullptr, features, lookups);
    for (hb_codepoint_t l = HB_SET_VALUE_INVALID; hb_set_next(lookups, &l);)
      hb_ot_layout_lookup_collect_glyphs(face, table, l, touched, touched, touched, nullptr);
    hb_set_destroy(lookups);
  }
  std::vector<bool> plain(FontFace::kPlainLimit, false);
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  for (unsigned code = 0; code < FontFace::kPlainLimit; ++code) {
    hb_codepoint_t gid = 0;
    if (!hb_font_get_nominal_glyph(font, code, &gid) || hb_set_has(touched, gid) ||
        hb_ot_layout_get_glyph_class(face, gid) == HB_OT_LAYOUT_GLYPH_CLASS_MARK)
      continue;
    switch (hb_unicode_general_category(unicode, code)) {
      case HB_UNICODE_GENERAL_CATEGORY_CONTROL:
      case HB_UNICODE_GENERAL_CATEGORY_FORMAT:
      case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
      case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
      case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
        continue;
      default:
        plain[code] = true;
    }
  }
  hb_set_destroy(touched);
  return plain;
}

// Faces live as long as the process: documents keep pointers to them.
class FaceCache {
 public:
  static FaceCache& Get() {
    static FaceCache cache;
    return cache;
  }

  // The face of `file`, or nullptr when it cannot be read as a font.
  const FontFace* Face(const std::string& file) {
    std::lock_guard<std::mutex> lock(mutex_);
    return FaceLocked(file);
  }

  // A Noto face of `style`'s weight that has `code`, or nullptr.
  const FontFace* Fallback(unsigned code, const FontStyle& style) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int key = static_cast<int>(style.family) * 4 + (style.bold ? 1 : 0) + (style.italic ? 2 : 0);
    auto& memo = fallbacks_[key];
    if (auto it = memo.find(code); it != memo.end()) return it->second;
    const FontFace* face = nullptr;
    for (const Candidate& c : Candidates(style))
      if (hb_set_has(c.coverage, code) && (face = FaceLocked(c.file))) break;
    memo.emplace(code, face);
    return face;
  }

 private:
  const FontFace* FaceLocked(const std::string& file) {
    auto it = faces_.find(file);
    if (it != faces_.end()) return it->second.get();
    std::unique_ptr<FontFace> face = Load(file);
    return faces_.emplace(file, std::move(face)).first->second.get();
  }

  struct Candidate {
    std::string file;
    hb_set_t* coverage = nullptr;
  };

  static std::unique_ptr<FontFace> Load(const std::string& file) {
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(file.c_str());
    if (!blob) return nullptr;
    hb_face_t* hbFace = hb_face_create(blob, 0);
    hb_blob_destroy(blob);
    if (hb_face_get_glyph_count(hbFace) == 0) {
      hb_face_destroy(hbFace);
      return nullptr;
    }
    auto face = std::make_unique<FontFace>();
    face->file = file;
    face->face = hbFace;
    face->unitsPerEm = hb_face_get_upem(hbFace);
    hb_font_t* font = hb_font_create(hbFace);
    hb_font_extents_t extents{};
    hb_font_get_h_extents(font, &extents);
    face->ascender = extents.ascender;
    face->descender = extents.descender;
    face->lineGap = extents.line_gap;
    hb_position_t cap = 0;
    face->capHeight = hb_ot_metrics_get_position(font, HB_OT_METRICS_TAG_CAP_HEIGHT, &cap) ? cap : extents.ascender;
    hb_font_make_immutable(font);
    face->font = font;
    face->alwaysPlain = AlwaysPlain(hbFace, font);
    hb_blob_t* head = hb_face_reference_table(hbFace, HB_TAG('h', 'e', 'a', 'd'));
    unsigned length = 0;
    const char* data = hb_blob_get_data(head, &length);
    if (length >= 44)
      for (int i = 0; i < 4; ++i) face->bbox[i] = BigEndian16(data + 36 + 2 * i);
    hb_blob_destroy(head);
    hb_blob_t* post = hb_face_reference_table(hbFace, HB_TAG('p', 'o', 's', 't'));
    data = hb_blob_get_data(post, &length);
    if (length >= 8) face->italicAngle = BigEndian16(data + 4) + static_cast<uint16_t>(BigEndian16(data + 6)) / 65536.0;
    hb_blob_destroy(post);
    char name[128];
    unsigned size = sizeof name;
    if (hb_ot_name_get_utf8(hbFace, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &size, name) > 0)
      face->postScriptName = name;
    if (face->postScriptName.empty()) face->postScriptName = std::filesystem::path(file).stem().string();
    // A PDF name holds no blanks or delimiters.
    for (char& c : face->postScriptName)
      if (c <= ' ' || c > '~' || std::string_view("()<>[]{}/%#").find(c) != std::string_view::npos) c = '-';
    return face;
  }

  // The Noto files of `style`'s weight, the family the layout names first,
  // then the others; within a family the plain faces before the UI ones,
  // then by name, so that every run picks the same face.
  const std::vector<Candidate>& Candidates(const FontStyle& style) {
    const int key = (style.bold ? 1 : 0) + (style.italic ? 2 : 0);
    auto [it, added] = candidates_.try_emplace(static_cast<int>(style.family) * 4 + key);
    if (!added) return it->second;
    std::vector<std::string> endings;
    if (style.italic) endings.push_back(style.bold ? "-BoldItalic.ttf" : "-Italic.ttf");
    endings.push_back(style.bold ? "-Bold.ttf" : "-Regular.ttf");
    std::vector<std::string> families = style.family == FontFamily::Serif  ? std::vector<std::string>{"NotoSerif", "NotoSans"}
                                        : style.family == FontFamily::Mono ? std::vector<std::string>{"NotoSansMono", "NotoSans", "NotoSerif"}
                                                                           : std::vector<std::string>{"NotoSans", "NotoSerif"};
    families.emplace_back();  // any other Noto face
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(kNotoFolder, ec))
      files.push_back(entry.path().filename().string());
    auto rank = [&](const std::string& name, size_t& ending, size_t& family) {
      ending = family = SIZE_MAX;
      for (size_t e = 0; e < endings.size() && ending == SIZE_MAX; ++e)
        if (name.size() > endings[e].size() && name.compare(name.size() - endings[e].size(), std::string::npos, endings[e]) == 0)
          ending = e;
      for (size_t f = 0; f < families.size() && family == SIZE_MAX; ++f)
        if (name.rfind(families[f], 0) == 0) family = f;
    };
    std::vector<std::tuple<size_t, size_t, bool, std::string>> order;
    for (const std::string& name : files) {
      size_t ending, family;
      rank(name, ending, family);
      if (ending == SIZE_MAX) continue;
      order.emplace_back(ending, family, name.find("UI-") != std::string::npos, name);
    }
    std::sort(order.begin(), order.end());
    for (const auto& o : order) {
      const std::string file = std::string(kNotoFolder) + "/" + std::get<3>(o);
      hb_blob_t* blob = hb_blob_create_from_file_or_fail(file.c_str());
      if (!blob) continue;
      hb_face_t* face = hb_face_create(blob, 0);
      hb_blob_destroy(blob);
      hb_set_t* coverage = hb_set_create();
      hb_face_collect_unicodes(face, coverage);
      hb_face_destroy(face);
      it->second.push_back({file, coverage});
    }
    return it->second;
  }

  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<FontFace>> faces_;
  std::map<int, std::vector<Candidate>> candidates_;
  std::map<int, std::unordered_map<unsigned, const FontFace*>> fallbacks_;
};

const char* FaceFileName(const FontStyle& s) {
  static const char* kFiles[3][4] = {
      {"LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf", "LiberationSans-Italic.ttf",
       "LiberationSans-BoldItalic.ttf"},
      {"LiberationMono-Regular.ttf", "LiberationMono-Bold.ttf", "LiberationMono-Italic.ttf",
       "LiberationMono-BoldItalic.ttf"},
      {"LiberationSerif-Regular.ttf", "LiberationSerif-Bold.ttf", "LiberationSerif-Italic.ttf",
       "LiberationSerif-BoldItalic.ttf"}};
  return kFiles[static_cast<int>(s.family)][(s.bold ? 1 : 0) + (s.italic ? 2 : 0)];
}

hb_font_t* HbFont(const FontFace* face) { return static_cast<hb_font_t*>(face->font); }


// Letters that take the font of the letter before them: marks, joiners and
// variation selectors, which only make sense shaped with their base.
bool FollowsItsBase(unsigned code) {
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), code)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_FORMAT:
      return true;
    default:
      return (code >= 0xFE00 && code <= 0xFE0F) || (code >= 0xE0100 && code <= 0xE01EF);
  }
}

// The shaping buffer of the calling thread, emptied.
hb_buffer_t* ThreadBuffer() {
  struct Buffer {
    hb_buffer_t* buffer = hb_buffer_create();
    ~Buffer() { hb_buffer_destroy(buffer); }
  };
  thread_local Buffer own;
  hb_buffer_clear_contents(own.buffer);
  return own.buffer;
}

struct Letter {
  unsigned code;
  size_t start, end;  // bytes of the text
  const FontFace* face;
  hb_script_t script;
  FriBidiLevel level;
};

// The glyphs of `letters[from, to)` shaped with their face, in display order.
ShapedRun ShapeRun(const std::vector<uint32_t>& codes, const std::vector<Letter>& letters, size_t from, size_t to) {
  hb_buffer_t* buffer = ThreadBuffer();
  hb_buffer_add_codepoints(buffer, codes.data(), static_cast<int>(codes.size()), static_cast<unsigned>(from),
                           static_cast<int>(to - from));
  hb_buffer_set_direction(buffer, letters[from].level % 2 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_set_script(buffer, letters[from].script);
  hb_buffer_guess_segment_properties(buffer);
  ShapedRun run;
  run.face = letters[from].face;
  run.rightToLeft = letters[from].level % 2;
  hb_shape(HbFont(run.face), buffer, kFeatures, sizeof kFeatures / sizeof kFeatures[0]);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
  // A cluster's text runs from its first letter up to the next cluster's
  // first letter in logical order.
  std::vector<unsigned> starts;
  for (unsigned i = 0; i < count; ++i) starts.push_back(info[i].cluster);
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  for (unsigned i = 0; i < count; ++i) {
    ShapedGlyph g;
    g.gid = info[i].codepoint;
    g.advance = pos[i].x_advance;
    g.xOffset = pos[i].x_offset;
    g.yOffset = pos[i].y_offset;
    const auto next = std::upper_bound(starts.begin(), starts.end(), info[i].cluster);
    g.textStart = letters[info[i].cluster].start;
    g.textEnd = next == starts.end() ? letters[to - 1].end : letters[*next].start;
    run.glyphs.push_back(g);
  }
  // The first glyph of a cluster in logical order carries its text.
  std::vector<char> seen(to - from, 0);
  for (size_t k = 0; k < run.glyphs.size(); ++k) {
    const size_t i = run.rightToLeft ? run.glyphs.size() - 1 - k : k;
    char& s = seen[info[i].cluster - from];
    run.glyphs[i].clusterStart = !s;
    s = 1;
  }
  return run;
}

// True when `codes`, shaped left to right in `face`, come out as their own
// glyphs at their own advances.
bool ShapesAsTheyAre(const FontFace* face, const std::vector<uint32_t>& codes) {
  hb_buffer_t* buffer = ThreadBuffer();
  hb_buffer_add_codepoints(buffer, codes.data(), static_cast<int>(codes.size()), 0, static_cast<int>(codes.size()));
  hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(HbFont(face), buffer, kFeatures, sizeof kFeatures / sizeof kFeatures[0]);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
  if (count != codes.size()) return false;
  for (unsigned i = 0; i < count; ++i) {
    hb_codepoint_t nominal = 0;
    hb_font_get_nominal_glyph(HbFont(face), codes[i], &nominal);
    if (info[i].codepoint != nominal || info[i].cluster != i || pos[i].x_offset != 0 || pos[i].y_offset != 0 ||
        pos[i].x_advance != face->Advance(nominal))
      return false;
  }
  return true;
}

const FontFace* PrimaryFace(const FontStyle& style) {
  static std::atomic<const FontFace*> faces[12];
  std::atomic<const FontFace*>& slot = faces[static_cast<int>(style.family) * 4 + (style.bold ? 1 : 0) + (style.italic ? 2 : 0)];
  if (const FontFace* face = slot.load(std::memory_order_acquire)) return face;
  const std::string file = FontFile(style);
  const FontFace* face = FaceCache::Get().Face(file);
  if (!face) throw QvException("The font file " + file + " cannot be read (package fonts-liberation2)");
  slot.store(face, std::memory_order_release);
  return face;
}

}  // namespace

int FontFace::Advance(unsigned gid) const { return hb_font_get_glyph_h_advance(HbFont(this), gid); }

int FontFace::AdvanceOfLetter(uint32_t code) const {
  hb_codepoint_t gid = 0;
  return hb_font_get_nominal_glyph(HbFont(this), code, &gid) ? Advance(gid) : 0;
}

const FontFace* FaceOfFile(const std::string& file) { return FaceCache::Get().Face(file); }

std::string FontFile(const FontStyle& style) { return FontFolder() + "/" + FaceFileName(style); }

bool PlainAtAGlance(std::string_view text, const FontStyle& style) {
  const FontFace* primary = PrimaryFace(style);
  for (size_t at = 0; at < text.size();) {
    const unsigned code = NextCodePoint(text, at);
    if (code >= FontFace::kPlainLimit || !primary->alwaysPlain[code]) return false;
  }
  return true;
}

ShapedLine ShapeLine(std::string_view text, const FontStyle& style) {
  ShapedLine line;
  if (text.empty()) return line;
  if (PlainAtAGlance(text, style)) return line;
  const FontFace* primary = PrimaryFace(style);

  // The letters, each with the face that has it.
  std::vector<Letter> letters;
  std::vector<uint32_t> codes;
  letters.reserve(text.size());
  codes.reserve(text.size());
  bool plain = true;
  for (size_t at = 0; at < text.size();) {
    const size_t start = at;
    unsigned code = NextCodePoint(text, at);
    if (code == kIllFormedUtf8) code = 0xFFFD;
    hb_codepoint_t gid = 0;
    const FontFace* face = primary;
    if (!hb_font_get_nominal_glyph(HbFont(primary), code, &gid)) {
      if (!letters.empty() && FollowsItsBase(code)) face = letters.back().face;
      else if (const FontFace* other = FaceCache::Get().Fallback(code, style)) face = other;
    }
    const FriBidiCharType type = fribidi_get_bidi_type(code);
    if (face != primary || FRIBIDI_IS_RTL(type) || FRIBIDI_IS_EXPLICIT(type) || FRIBIDI_IS_ISOLATE(type)) plain = false;
    letters.push_back({code, start, at, face, HB_SCRIPT_COMMON, 0});
    codes.push_back(code);
  }
  const size_t n = letters.size();
  // Left to right in the layout's face: plain when shaping changes nothing.
  if (plain && ShapesAsTheyAre(primary, codes)) return line;
  line.plain = false;

  // Levels of the bidirectional algorithm (the paragraph's direction from its
  // first strong letter), with trailing blanks reset to the paragraph's.
  std::vector<FriBidiCharType> types(n);
  std::vector<FriBidiBracketType> brackets(n);
  std::vector<FriBidiLevel> levels(n, 0);
  const auto* fcodes = reinterpret_cast<const FriBidiChar*>(codes.data());
  fribidi_get_bidi_types(fcodes, static_cast<FriBidiStrIndex>(n), types.data());
  fribidi_get_bracket_types(fcodes, static_cast<FriBidiStrIndex>(n), types.data(), brackets.data());
  FriBidiParType direction = FRIBIDI_PAR_ON;
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), static_cast<FriBidiStrIndex>(n), &direction,
                                          levels.data()) == 0)
    std::fill(levels.begin(), levels.end(), 0);
  else if (fribidi_reorder_line(FRIBIDI_FLAGS_DEFAULT, types.data(), static_cast<FriBidiStrIndex>(n), 0, direction,
                                levels.data(), nullptr, nullptr) == 0)
    std::fill(levels.begin(), levels.end(), 0);

  // Scripts: a letter common to several takes its neighbours'.
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  hb_script_t current = HB_SCRIPT_INVALID;
  for (Letter& l : letters) {
    const hb_script_t s = hb_unicode_script(unicode, l.code);
    if (s != HB_SCRIPT_COMMON && s != HB_SCRIPT_INHERITED && s != HB_SCRIPT_UNKNOWN) current = s;
    l.script = current;
  }
  for (size_t i = n; i-- > 0;) {
    if (letters[i].script != HB_SCRIPT_INVALID) current = letters[i].script;
    else letters[i].script = current;
  }
  for (size_t i = 0; i < n; ++i) letters[i].level = levels[i];

  // Runs of one face, script and level, shaped, then put in display order:
  // from the highest level down to the lowest odd one, every sequence of
  // runs at that level or above is reversed.
  std::vector<std::pair<ShapedRun, FriBidiLevel>> runs;
  for (size_t from = 0; from < n;) {
    size_t to = from + 1;
    while (to < n && letters[to].face == letters[from].face && letters[to].script == letters[from].script &&
           letters[to].level == letters[from].level)
      ++to;
    runs.emplace_back(ShapeRun(codes, letters, from, to), letters[from].level);
    from = to;
  }
  FriBidiLevel highest = 0, lowestOdd = 255;
  for (const auto& r : runs) {
    highest = std::max(highest, r.second);
    if (r.second % 2) lowestOdd = std::min(lowestOdd, r.second);
  }
  for (int level = highest; level >= lowestOdd && level > 0; --level)
    for (size_t i = 0; i < runs.size();) {
      if (runs[i].second < level) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < runs.size() && runs[j].second >= level) ++j;
      std::reverse(runs.begin() + static_cast<std::ptrdiff_t>(i), runs.begin() + static_cast<std::ptrdiff_t>(j));
      i = j;
    }
  for (auto& r : runs) {
    for (const ShapedGlyph& g : r.first.glyphs) line.width += static_cast<double>(g.advance) / r.first.face->unitsPerEm;
    line.runs.push_back(std::move(r.first));
  }
  return line;
}

}  // namespace qv::pdf
