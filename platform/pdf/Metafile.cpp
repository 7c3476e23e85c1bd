/*
 * Plays EMF and WMF metafiles into 24-bit RGB bitmaps, and writes such a bitmap out as a BMP file
 * in memory. EMF bytes are first converted to SVG, which librsvg then draws on a cairo surface;
 * WMF bytes are played by libwmf into its own gd image. Both paths call the libraries through one
 * shared table of function pointers, filled on first use, and both take their output buffer from
 * the same size check, so a bad size is refused before a drawing surface is made. Failures surface
 * as QvException.
 */
#include "platform/pdf/Metafile.h"

#include <cairo.h>
#include <dlfcn.h>
#include <emf2svg.h>
#include <librsvg/rsvg.h>
#include <libwmf/api.h>
#include <libwmf/gd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <stb_image_write.h>

#include "base/uQvException.h"

namespace qv::pdf {

namespace {

// Metafiles state their size; a bitmap past this is refused rather than
// allocated (a header can claim any size).
constexpr unsigned kMaxSide = 10000;

// The players' libraries, loaded with the first metafile rather than with the
// platform: SVG drawing brings a whole graphics stack (several megabytes of
// every host's memory), and most hosts never draw a metafile. Never unloaded.
struct TPlayers {
  // decltype takes the signature from the header without using the function, so these fields
  // create no link-time need for the libraries. The leading :: names the library's function, not
  // this field of the same name.
  decltype(&::emf2svg) emf2svg = nullptr;
  decltype(&g_error_free) errorFree = nullptr;
  decltype(&g_object_unref) objectUnref = nullptr;
  decltype(&rsvg_handle_new_from_data) handleNew = nullptr;
  decltype(&rsvg_handle_get_intrinsic_size_in_pixels) intrinsicSize = nullptr;
  decltype(&rsvg_handle_render_document) renderDocument = nullptr;
  decltype(&cairo_image_surface_create) surfaceCreate = nullptr;
  decltype(&cairo_create) create = nullptr;
  decltype(&cairo_set_source_rgb) setSourceRgb = nullptr;
  decltype(&cairo_paint) paint = nullptr;
  decltype(&cairo_destroy) destroy = nullptr;
  decltype(&cairo_surface_flush) surfaceFlush = nullptr;
  decltype(&cairo_image_surface_get_data) surfaceData = nullptr;
  decltype(&cairo_image_surface_get_stride) surfaceStride = nullptr;
  decltype(&cairo_surface_destroy) surfaceDestroy = nullptr;
  decltype(&wmf_gd_function) gdFunction = nullptr;
  decltype(&wmf_api_create) apiCreate = nullptr;
  decltype(&wmf_api_destroy) apiDestroy = nullptr;
  decltype(&wmf_mem_open) memOpen = nullptr;
  decltype(&wmf_scan) scan = nullptr;
  decltype(&wmf_display_size) displaySize = nullptr;
  decltype(&wmf_play) play = nullptr;
  decltype(&wmf_gd_image_pixels) imagePixels = nullptr;
  std::string missing;  // what could not be loaded; empty when all was
};

// The static is filled by the first call, and C++ makes concurrent first callers wait for it.
const TPlayers& Players() {
  static const TPlayers players = [] {
    TPlayers p;
    auto load = [&p](const char* file) {
      // RTLD_NOW resolves the library's symbols here, so an incomplete installation fails at
      // loading and not halfway through a drawing.
      void* lib = dlopen(file, RTLD_NOW | RTLD_LOCAL);
      if (!lib && p.missing.empty()) p.missing = dlerror();
      return lib;
    };
    auto take = [&p](void* lib, const char* name, auto& function) {
      void* at = lib ? dlsym(lib, name) : nullptr;
      // The first failure is the one kept: when a library did not load, its dlerror text stays and
      // is not replaced by the names of its functions.
      if (!at && p.missing.empty()) p.missing = name;
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(at);
    };
    // librsvg brings glib, gobject and cairo with it.
    void* emf = load("libemf2svg.so.1");
    void* svg = load("librsvg-2.so.2");
    void* wmf = load("libwmf-0.2.so.7");
    take(emf, "emf2svg", p.emf2svg);
    // dlsym on a library's handle also searches the libraries it depends on, which is how the glib
    // and cairo names are found through librsvg.
    take(svg, "g_error_free", p.errorFree);
    take(svg, "g_object_unref", p.objectUnref);
    take(svg, "rsvg_handle_new_from_data", p.handleNew);
    take(svg, "rsvg_handle_get_intrinsic_size_in_pixels", p.intrinsicSize);
    take(svg, "rsvg_handle_render_document", p.renderDocument);
    take(svg, "cairo_image_surface_create", p.surfaceCreate);
    take(svg, "cairo_create", p.create);
    take(svg, "cairo_set_source_rgb", p.setSourceRgb);
    take(svg, "cairo_paint", p.paint);
    take(svg, "cairo_destroy", p.destroy);
    take(svg, "cairo_surface_flush", p.surfaceFlush);
    take(svg, "cairo_image_surface_get_data", p.surfaceData);
    take(svg, "cairo_image_surface_get_stride", p.surfaceStride);
    take(svg, "cairo_surface_destroy", p.surfaceDestroy);
    take(wmf, "wmf_gd_function", p.gdFunction);
    take(wmf, "wmf_api_create", p.apiCreate);
    take(wmf, "wmf_api_destroy", p.apiDestroy);
    take(wmf, "wmf_mem_open", p.memOpen);
    take(wmf, "wmf_scan", p.scan);
    take(wmf, "wmf_display_size", p.displaySize);
    take(wmf, "wmf_play", p.play);
    take(wmf, "wmf_gd_image_pixels", p.imagePixels);
    return p;
  }();
  // Thrown outside the initialiser, so the failed table stays in place: later calls raise the same
  // message without trying to load again.
  if (!players.missing.empty()) throw QvException("The metafile players cannot be loaded: " + players.missing);
  return players;
}

// Checks the size a player reports, rounds it to whole pixels and returns a white picture of that
// size, three bytes a pixel. At the limit of 10000 by 10000 that is 300 million bytes.
DecodedPicture Sized(PictureKind kind, double w, double h) {
  // Written as a negation so that NaN, for which every comparison is false, is refused too.
  if (!(w >= 1 && h >= 1)) throw QvException("The metafile has no size");
  if (w > kMaxSide || h > kMaxSide) throw QvException("The metafile is too large to draw");
  DecodedPicture out;
  out.kind = kind;
  out.width = static_cast<unsigned>(std::lround(w));
  out.height = static_cast<unsigned>(std::lround(h));
  out.rgb.assign(static_cast<size_t>(out.width) * out.height * 3, 255);
  return out;
}

DecodedPicture DrawEmf(std::string_view bytes) {
  generatorOptions options{};
  options.nameSpace = const_cast<char*>("svg");
  options.svgDelimiter = true;
  options.emfplus = true;
  char* svg = nullptr;
  size_t length = 0;
  std::string copy(bytes);  // the converter takes a mutable buffer
  const TPlayers& p = Players();
  const int ok = p.emf2svg(copy.data(), copy.size(), &svg, &length, &options);
  // Takes the converter's buffer before the check below, so it is freed on the throwing path as
  // well; free accepts null.
  std::unique_ptr<char, decltype(&std::free)> owned(svg, &std::free);
  if (!ok || !svg || length == 0) throw QvException("The EMF picture does not play");
  GError* error = nullptr;
  RsvgHandle* handle = p.handleNew(reinterpret_cast<const guint8*>(svg), length, &error);
  if (!handle) {
    const std::string why = error ? error->message : "unknown";
    if (error) p.errorFree(error);
    throw QvException("The EMF picture does not draw: " + why);
  }
  // Releases the handle on each way out from here, including the throws for a missing or refused
  // size.
  std::unique_ptr<RsvgHandle, decltype(&g_object_unref)> h(handle, p.objectUnref);
  double w = 0, ht = 0;
  if (!p.intrinsicSize(handle, &w, &ht)) throw QvException("The EMF picture has no size");
  DecodedPicture out = Sized(PictureKind::Emf, w, ht);
  cairo_surface_t* surface =
      p.surfaceCreate(CAIRO_FORMAT_RGB24, static_cast<int>(out.width), static_cast<int>(out.height));
  cairo_t* cr = p.create(surface);
  // The page is painted white first, so parts the drawing leaves uncovered come out white.
  p.setSourceRgb(cr, 1, 1, 1);
  p.paint(cr);
  // The viewport uses the rounded size, so the drawing is fitted to the bitmap: a width of 100.4
  // is drawn into 100 pixels.
  const RsvgRectangle viewport{0, 0, static_cast<double>(out.width), static_cast<double>(out.height)};
  const bool drawn = p.renderDocument(handle, cr, &viewport, &error);
  if (error) p.errorFree(error);
  p.destroy(cr);
  // cairo requires a flush before the surface's memory is read directly.
  p.surfaceFlush(surface);
  if (drawn) {
    const unsigned char* data = p.surfaceData(surface);
    const int stride = p.surfaceStride(surface);
    for (unsigned y = 0; y < out.height; ++y)
      for (unsigned x = 0; x < out.width; ++x) {
        // RGB24 keeps each pixel in a native-endian 32-bit word with the top byte unused, so
        // shifts work on any byte order: 0x00FF8000 gives 255, 128, 0. Rows are found by cairo's
        // stride.
        const uint32_t px = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
        unsigned char* o = &out.rgb[(static_cast<size_t>(y) * out.width + x) * 3];
        o[0] = static_cast<unsigned char>(px >> 16);
        o[1] = static_cast<unsigned char>(px >> 8);
        o[2] = static_cast<unsigned char>(px);
      }
  }
  // The pixels belong to the surface, so it goes after the copy; it has no owning pointer, so it
  // is released before the throw below.
  p.surfaceDestroy(surface);
  if (!drawn) throw QvException("The EMF picture does not draw");
  return out;
}

DecodedPicture DrawWmf(std::string_view bytes) {
  const TPlayers& p = Players();
  wmfAPI* api = nullptr;
  wmfAPI_Options options{};
  options.function = p.gdFunction;
  const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL;
  if (p.apiCreate(&api, flags, &options) != wmf_E_None) {
    // A failed start can still leave an object behind, and the owning pointer does not exist yet.
    if (api) p.apiDestroy(api);
    throw QvException("The WMF player cannot start");
  }
  std::unique_ptr<wmfAPI, decltype(&wmf_api_destroy)> owned(api, p.apiDestroy);
  std::string copy(bytes);
  wmfD_Rect bbox{};
  unsigned int w = 0, h = 0;
  // The order matters: the scan needs the opened data, and the size at 96 dots per inch follows
  // from the scan.
  if (p.memOpen(api, reinterpret_cast<unsigned char*>(copy.data()), static_cast<long>(copy.size())) !=
          wmf_E_None ||
      p.scan(api, 0, &bbox) != wmf_E_None || p.displaySize(api, &w, &h, 96, 96) != wmf_E_None)
    throw QvException("The WMF picture does not play");
  // A placeable header's box is the picture's frame; the scan's box is only
  // what is drawn, which would stretch a drawing with margins to the edges.
  if (copy.size() >= 14 && static_cast<unsigned char>(copy[0]) == 0xD7 && static_cast<unsigned char>(copy[1]) == 0xCD) {
    // Reads a little-endian signed 16-bit number: bytes 38 FF make 0xFF38, which is -200. The last
    // read, at 12, touches byte 13, hence the minimum of 14 bytes above.
    auto s16 = [&](size_t at) {
      return static_cast<int16_t>(static_cast<unsigned char>(copy[at]) | (static_cast<unsigned char>(copy[at + 1]) << 8));
    };
    // An empty or reversed frame is ignored and the scan's box stays.
    if (s16(10) > s16(6) && s16(12) > s16(8)) {
      bbox.TL.x = s16(6);
      bbox.TL.y = s16(8);
      bbox.BR.x = s16(10);
      bbox.BR.y = s16(12);
    }
  }
  DecodedPicture out = Sized(PictureKind::Wmf, w, h);
  wmf_gd_t* gd = WMF_GD_GetData(api);
  // These settings have to be in place before play, which draws by them.
  gd->type = wmf_gd_image;  // the player's own bitmap, read below
  gd->width = out.width;
  gd->height = out.height;
  gd->bbox = bbox;
  if (p.play(api, 0, &bbox) != wmf_E_None || !gd->gd_image) throw QvException("The WMF picture does not draw");
  const int* pixels = p.imagePixels(gd->gd_image);
  if (!pixels) throw QvException("The WMF picture does not draw");
  // Pixels are 0x7FRRGGBB with a 7-bit transparency on top: lay them on white.
  for (size_t i = 0, n = static_cast<size_t>(out.width) * out.height; i < n; ++i) {
    const unsigned px = static_cast<unsigned>(pixels[i]);
    // Turns transparency into opacity, 127 for solid and 0 for clear. A black pixel of
    // transparency 64 has opacity 63 and becomes (0 + 255 * 64) / 127 = 128, a mid grey.
    const unsigned a = 127 - ((px >> 24) & 0x7F);
    for (int c = 0; c < 3; ++c) {
      const unsigned v = (px >> (16 - 8 * c)) & 0xFF;
      out.rgb[i * 3 + c] = static_cast<unsigned char>((v * a + 255 * (127 - a)) / 127);
    }
  }
  return out;
}

// stb's write callback: it may be called many times for one file, so each piece is appended to the
// string passed as context.
void AppendBytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

}  // namespace

DecodedPicture DrawMetafile(PictureKind kind, std::string_view bytes) {
  if (kind == PictureKind::Emf) return DrawEmf(bytes);
  if (kind == PictureKind::Wmf) return DrawWmf(bytes);
  throw QvException("The picture is no metafile");
}

// Expects rgb to hold width * height * 3 bytes, rows from the top without padding, as the drawing
// functions above produce it. An empty picture is refused before the writer sees it.
std::string BmpOf(const DecodedPicture& picture) {
  std::string bmp;
  if (picture.rgb.empty() ||
      !stbi_write_bmp_to_func(AppendBytes, &bmp, static_cast<int>(picture.width), static_cast<int>(picture.height), 3,
                              picture.rgb.data()))
    throw QvException("The bitmap cannot be written");
  return bmp;
}

}  // namespace qv::pdf
