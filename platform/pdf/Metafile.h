// Metafile pictures drawn onto a bitmap of their own size: WMF through
// libwmf, EMF through libemf2svg (to SVG) and librsvg, on white. Free
// functions; safe across threads (each call has its own player).
#pragma once

#include <string>
#include <string_view>

#include "platform/pdf/PdfPicture.h"

namespace qv::pdf {

// The bitmap of a WMF or EMF file's bytes: `rgb`, width × height × 3 bytes,
// rows from the top; its kind stays Emf or Wmf. Raises QvException naming the
// reason for bytes that do not play.
DecodedPicture DrawMetafile(PictureKind kind, std::string_view bytes);

// A decoded picture as a 24-bit BMP file's bytes (for the bitmaps written
// beside a converted picture).
std::string BmpOf(const DecodedPicture& picture);

}  // namespace qv::pdf
