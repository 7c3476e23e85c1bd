// Picture files as the PDF layer takes them: the kind told by the content
// (not the name), JPEG and PNG kept as they are, BMP and GIF decoded to RGB
// (stb_image; transparency laid on white), an ICO's largest image taken from
// its container, metafiles (EMF, WMF) drawn to RGB at their size. Free
// functions; safe across threads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::pdf {

enum class PictureKind { Jpeg, Png, Bmp, Gif, Ico, Emf, Wmf, Unknown };

PictureKind KindOfPicture(std::string_view bytes);

// A picture ready for the document: `bytes` for JPEG and PNG (the file's own
// bytes), else `rgb` (width × height × 3 bytes, rows from the top).
struct DecodedPicture {
  PictureKind kind = PictureKind::Unknown;
  std::string bytes;
  std::vector<unsigned char> rgb;
  unsigned width = 0;
  unsigned height = 0;
};

// Decodes the bytes of a picture file. Raises QvException naming the reason
// for an unknown kind or a picture that does not decode.
DecodedPicture DecodePicture(std::string bytes);

}  // namespace qv::pdf
