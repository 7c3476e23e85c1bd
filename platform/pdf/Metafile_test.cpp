// Metafiles made by the tests (MetafileFixtures.h), drawn to a bitmap of
// their size and taken by the PDF layer.
#include "platform/pdf/Metafile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/uQvException.h"
#include "platform/pdf/MetafileFixtures.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/pdf/PdfPicture.h"

namespace qv::pdf {
namespace {

using testing::Emf;
using testing::Wmf;
using testing::Writer;

// A sample position, counted from the top-left corner, and the colour expected there.
struct Pixel {
  unsigned x, y;
  unsigned char r, g, b;
};

TEST(Metafile, DrawnToABitmapOfTheirSize) {
  struct Case {
    const char* name;
    std::string bytes;
    PictureKind kind;
  } cases[] = {{"emf", Emf(), PictureKind::Emf}, {"wmf", Wmf(), PictureKind::Wmf}};
  // The red rectangle spans (10,10)-(60,40), so the first two samples lie inside it and the others
  // right of it, below it and before its corner. Each keeps at least five pixels from an edge, so
  // a size one pixel off or a softened edge does not change the result.
  const Pixel pixels[] = {{30, 25, 255, 0, 0}, {15, 15, 255, 0, 0}, {80, 25, 255, 255, 255}, {30, 45, 255, 255, 255},
                          {5, 5, 255, 255, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(KindOfPicture(c.bytes), c.kind);
    const DecodedPicture d = DecodePicture(c.bytes);
    // The EMF's inclusive bounds 0 to 99 give 100 pixels, while its frame of 26.45 mm gives 99.97
    // at 96 dpi, so rounding may move the size by one.
    EXPECT_NEAR(d.width, 100u, 1);
    EXPECT_NEAR(d.height, 50u, 1);
    ASSERT_EQ(d.rgb.size(), static_cast<size_t>(d.width) * d.height * 3);
    for (const Pixel& p : pixels) {
      // Rows follow one another without padding: at width 100 the pixel (30,25) starts at byte (25
      // × 100 + 30) × 3 = 7590.
      const unsigned char* px = &d.rgb[(static_cast<size_t>(p.y) * d.width + p.x) * 3];
      EXPECT_EQ(std::to_string(px[0]) + "," + std::to_string(px[1]) + "," + std::to_string(px[2]),
                std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b))
          << "at " << p.x << "," << p.y;
    }
    // Its bitmap file decodes to the same picture.
    const DecodedPicture again = DecodePicture(BmpOf(d));
    EXPECT_EQ(again.width, d.width);
    EXPECT_EQ(again.rgb, d.rgb);
    // And the PDF layer takes it.
    Document doc;
    const Picture pic = doc.LoadPictureBytes(c.bytes, c.name);
    EXPECT_EQ(pic.width, d.width);
  }
}

TEST(Metafile, BrokenOrHugeMetafilesAreRefused) {
  // 60 bytes keep the signature at offset 40 but end inside the 108-byte header.
  std::string truncatedEmf = Emf().substr(0, 60);
  std::string hugeEmf = Emf();
  Writer w;
  w.b = hugeEmf;
  w.PutU32(16, 2000000);  // bounds right
  w.PutU32(20, 2000000);  // bounds bottom
  // Offsets 32 and 36 hold the frame's right and bottom in 0.01 mm; the value still fits a signed
  // 32-bit number, so the size reads as huge, not negative.
  w.PutU32(32, 2000000000);
  w.PutU32(36, 2000000000);
  // 30 bytes hold the whole 22-byte placeable header, but only 8 of the 18 bytes of the header
  // after it.
  std::string truncatedWmf = Wmf().substr(0, 30);
  for (const std::string& bytes : {truncatedEmf, w.b, truncatedWmf}) EXPECT_THROW(DecodePicture(bytes), QvException);
}

}  // namespace
}  // namespace qv::pdf
