/*
 * Sorts picture files by their opening bytes and turns them into a form the PDF layer can place.
 * DecodePicture asks KindOfPicture for the kind, then either passes the file's bytes through with
 * their measured size or hands them to a decoder that fills RGB. An icon goes back through the
 * same two functions when its chosen image is a PNG, and otherwise gains a file header and goes to
 * stb_image. Failures found here are thrown as QvException.
 */
#include "platform/pdf/PdfPicture.h"

#include <cstdint>
#include <cstring>

#include <stb_image.h>

#include "base/uQvException.h"
#include "platform/pdf/Metafile.h"

namespace qv::pdf {

namespace {

// Little-endian; the caller must ensure that at + 1 is inside the view. The casts to unsigned char
// stop bytes from 0x80 up being sign-extended into the other half.
uint16_t U16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) |
                               (static_cast<unsigned char>(b[at + 1]) << 8));
}

uint32_t U32(std::string_view b, size_t at) {
  return static_cast<uint32_t>(U16(b, at)) | (static_cast<uint32_t>(U16(b, at + 2)) << 16);
}

void PutU32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

bool StartsWith(std::string_view b, std::string_view head) {
  return b.size() >= head.size() && b.substr(0, head.size()) == head;
}

// RGB of a stb_image decode, laid on white where it is transparent.
DecodedPicture FromStb(PictureKind kind, std::string_view bytes) {
  int w = 0, h = 0, channels = 0;
  // The last argument forces four channels whatever the file holds, so the loop below can step by
  // 4 and find alpha at offset 3.
  unsigned char* pixels =
      stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                            static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (!pixels) throw QvException(std::string("The picture does not decode: ") + stbi_failure_reason());
  DecodedPicture out;
  out.kind = kind;
  out.width = static_cast<unsigned>(w);
  out.height = static_cast<unsigned>(h);
  out.rgb.resize(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i) {
    // Alpha 255 keeps the colour and alpha 0 gives white; a black pixel with alpha 128 becomes 255
    // * 127 / 255 = 127.
    const unsigned a = pixels[i * 4 + 3];
    for (int c = 0; c < 3; ++c)
      out.rgb[i * 3 + c] = static_cast<unsigned char>((pixels[i * 4 + c] * a + 255 * (255 - a)) / 255);
  }
  stbi_image_free(pixels);
  return out;
}

// The largest image of an icon container: a PNG as it is, a DIB made a BMP
// file (its height counts the mask too, which is dropped).
DecodedPicture FromIco(std::string_view b) {
  if (b.size() < 6) throw QvException("The icon file is too short");
  const unsigned count = U16(b, 4);
  size_t bestOffset = 0, bestSize = 0;
  unsigned bestArea = 0;
  for (unsigned i = 0; i < count; ++i) {
    const size_t e = 6 + 16 * static_cast<size_t>(i);
    // A directory cut short ends the search, but entries already accepted still count.
    if (e + 16 > b.size()) break;
    // A side is stored in one byte, so 0 stands for 256.
    const unsigned w = static_cast<unsigned char>(b[e]) ? static_cast<unsigned char>(b[e]) : 256;
    const unsigned h = static_cast<unsigned char>(b[e + 1]) ? static_cast<unsigned char>(b[e + 1]) : 256;
    const size_t size = U32(b, e + 8), offset = U32(b, e + 12);
    // Testing the offset first keeps the subtraction from wrapping below zero.
    if (offset >= b.size() || size > b.size() - offset) continue;
    // Only a strictly larger area replaces the choice, so the first of equally large images wins.
    if (w * h > bestArea) bestArea = w * h, bestOffset = offset, bestSize = size;
  }
  if (!bestArea) throw QvException("The icon file holds no image");
  std::string_view entry = b.substr(bestOffset, bestSize);
  // The result then has kind Png and carries the entry's own bytes, not Ico and RGB.
  if (KindOfPicture(entry) == PictureKind::Png) return DecodePicture(std::string(entry));
  if (entry.size() < 40) throw QvException("The icon image is too short");
  const uint32_t headerSize = U32(entry, 0);
  const unsigned bpp = U16(entry, 14);
  uint32_t colours = U32(entry, 32);
  // A count of 0 means the full palette for the depth, such as 256 colours at 8 bits.
  if (!colours && bpp <= 8) colours = 1u << bpp;
  std::string bmp(14, '\0');
  bmp[0] = 'B';
  bmp[1] = 'M';
  bmp.append(entry);
  PutU32(bmp, 2, static_cast<uint32_t>(bmp.size()));
  // Pixels start after file header, DIB header and palette: 14 + 40 + 256 * 4 = 1078 for a 40-byte
  // header and 256 colours.
  PutU32(bmp, 10, 14 + headerSize + colours * 4);
  const int32_t height = static_cast<int32_t>(U32(entry, 8));
  // A 32-row icon states 64 rows, colour plus mask, so 32 is written back.
  PutU32(bmp, 14 + 8, static_cast<uint32_t>(height / 2));
  return FromStb(PictureKind::Ico, bmp);
}

}  // namespace

PictureKind KindOfPicture(std::string_view b) {
  if (StartsWith(b, "\xFF\xD8\xFF")) return PictureKind::Jpeg;
  if (StartsWith(b, "\x89PNG\r\n\x1A\n")) return PictureKind::Png;
  if (StartsWith(b, "BM")) return PictureKind::Bmp;
  if (StartsWith(b, "GIF87a") || StartsWith(b, "GIF89a")) return PictureKind::Gif;
  // The explicit length is needed because a plain literal would end at its first zero byte.
  if (b.size() >= 6 && StartsWith(b, std::string_view("\0\0\1\0", 4))) return PictureKind::Ico;
  if (b.size() >= 44 && StartsWith(b, std::string_view("\1\0\0\0", 4)) && b.substr(40, 4) == " EMF")
    return PictureKind::Emf;
  if (StartsWith(b, "\xD7\xCD\xC6\x9A") || StartsWith(b, std::string_view("\1\0\x09\0", 4)) ||
      StartsWith(b, std::string_view("\2\0\x09\0", 4)))
    return PictureKind::Wmf;
  return PictureKind::Unknown;
}

DecodedPicture DecodePicture(std::string bytes) {
  const PictureKind kind = KindOfPicture(bytes);
  switch (kind) {
    case PictureKind::Jpeg:
    case PictureKind::Png: {
      DecodedPicture out;
      int w = 0, h = 0, channels = 0;
      // Reads just the dimensions; the pixel data stays undecoded here.
      if (!stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                 static_cast<int>(bytes.size()), &w, &h, &channels))
        throw QvException(std::string("The picture does not decode: ") + stbi_failure_reason());
      out.kind = kind;
      out.width = static_cast<unsigned>(w);
      out.height = static_cast<unsigned>(h);
      out.bytes = std::move(bytes);
      return out;
    }
    case PictureKind::Bmp:
    case PictureKind::Gif:
      return FromStb(kind, bytes);
    case PictureKind::Ico:
      return FromIco(bytes);
    case PictureKind::Emf:
    case PictureKind::Wmf:
      return DrawMetafile(kind, bytes);
    case PictureKind::Unknown:
      break;
  }
  throw QvException("The file is no picture of a known kind (JPEG, PNG, BMP, GIF, ICO)");
}

}  // namespace qv::pdf
