// Tests' metafiles, made record by record: a red rectangle (10,10)-(60,40)
// on a white 100 × 50 picture, with a solid brush and no pen.
#pragma once

#include <cstdint>
#include <string>

namespace qv::pdf::testing {

struct Writer {
  std::string b;
  Writer& U16(uint16_t v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>(v >> 8);
    return *this;
  }
  Writer& U32(uint32_t v) { return U16(static_cast<uint16_t>(v & 0xFFFF)).U16(static_cast<uint16_t>(v >> 16)); }
  void PutU32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  }
};

inline constexpr uint32_t kRed = 0x000000FF;  // COLORREF 0x00BBGGRR

// An EMF of 100 × 50 device pixels: a solid red brush, no pen, the rectangle
// (10,10)-(60,40).
inline std::string Emf() {
  Writer w;
  w.U32(1).U32(108);                       // EMR_HEADER
  w.U32(0).U32(0).U32(99).U32(49);         // bounds, pixels (inclusive)
  w.U32(0).U32(0).U32(2645).U32(1322);     // frame, 0.01 mm at 96 dpi
  w.U32(0x464D4520).U32(0x10000);          // " EMF", version
  w.U32(0).U32(6).U16(3).U16(0);           // bytes (set below), records, handles
  w.U32(0).U32(0).U32(0);                  // no description, no palette
  w.U32(1024).U32(768).U32(271).U32(203);  // reference device: pixels, millimetres
  w.U32(0).U32(0).U32(0);                  // no pixel format, no OpenGL
  w.U32(271000).U32(203000);               // micrometres
  w.U32(39).U32(24).U32(1).U32(0).U32(kRed).U32(0);            // EMR_CREATEBRUSHINDIRECT 1
  w.U32(37).U32(12).U32(1);                                    // EMR_SELECTOBJECT 1
  w.U32(38).U32(28).U32(2).U32(5).U32(0).U32(0).U32(0);        // EMR_CREATEPEN 2, PS_NULL
  w.U32(37).U32(12).U32(2);                                    // EMR_SELECTOBJECT 2
  w.U32(43).U32(24).U32(10).U32(10).U32(60).U32(40);           // EMR_RECTANGLE
  w.U32(14).U32(20).U32(0).U32(16).U32(20);                    // EMR_EOF
  w.PutU32(48, static_cast<uint32_t>(w.b.size()));
  return w.b;
}

// A placeable WMF of 100 × 50 units at 96 an inch, the same drawing.
inline std::string Wmf() {
  Writer w;
  w.U32(0x9AC6CDD7).U16(0);
  w.U16(0).U16(0).U16(100).U16(50).U16(96).U32(0);
  uint16_t sum = 0;
  for (size_t i = 0; i < w.b.size(); i += 2)
    sum ^= static_cast<uint16_t>(static_cast<unsigned char>(w.b[i]) | (static_cast<unsigned char>(w.b[i + 1]) << 8));
  w.U16(sum);
  const size_t header = w.b.size();
  w.U16(1).U16(9).U16(0x0300).U32(0).U16(2).U32(8).U16(0);  // size (words) set below
  w.U32(5).U16(0x020B).U16(0).U16(0);                        // META_SETWINDOWORG
  w.U32(5).U16(0x020C).U16(50).U16(100);                     // META_SETWINDOWEXT
  w.U32(7).U16(0x02FC).U16(0).U32(kRed).U16(0);              // META_CREATEBRUSHINDIRECT
  w.U32(4).U16(0x012D).U16(0);                               // META_SELECTOBJECT 0
  w.U32(8).U16(0x02FA).U16(5).U16(0).U16(0).U32(0);          // META_CREATEPENINDIRECT, PS_NULL
  w.U32(4).U16(0x012D).U16(1);                               // META_SELECTOBJECT 1
  w.U32(7).U16(0x041B).U16(40).U16(60).U16(10).U16(10);      // META_RECTANGLE bottom, right, top, left
  w.U32(3).U16(0);                                           // META_EOF
  w.PutU32(header + 6, static_cast<uint32_t>((w.b.size() - header) / 2));
  return w.b;
}

}  // namespace qv::pdf::testing
