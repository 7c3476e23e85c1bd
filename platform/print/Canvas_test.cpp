/*
 * Checks how font names choose a face, and how measuring and drawing behave through a
 * RecordingCanvas. The drawing test sets font, brush and pen width first, because the recorded
 * items are expected to carry the values current when they were drawn. It then reads the recorded
 * pages back.
 */
#include "platform/print/Canvas.h"

#include <gtest/gtest.h>

#include "platform/pdf/PdfDocument.h"
#include "platform/print/RecordingCanvas.h"

namespace qv::print {
namespace {

TEST(Canvas, FacesAreChosenByName) {
  using qv::pdf::FontFamily;
  // "Microsoft Sans Serif" holds SERIF as well as SANS and must stay sans; the empty name takes
  // the fallback.
  const std::pair<const char*, FontFamily> cases[] = {
      {"Courier New", FontFamily::Mono}, {"COURIER", FontFamily::Mono},
      {"Lucida Console", FontFamily::Mono}, {"DejaVu Sans Mono", FontFamily::Mono},
      {"Times New Roman", FontFamily::Serif}, {"Liberation Serif", FontFamily::Serif},
      {"Microsoft Sans Serif", FontFamily::Sans}, {"ARIAL", FontFamily::Sans}, {"", FontFamily::Sans}};
  for (const auto& [name, family] : cases) {
    Font f;
    f.name = name;
    f.bold = true;
    EXPECT_EQ(FaceOf(f).family, family) << name;
    EXPECT_TRUE(FaceOf(f).bold);
  }
}

TEST(Canvas, MeasuresInItsOwnUnitsAndRecordsWhatItDraws) {
  RecordingCanvas at300(300), at600(600);
  for (RecordingCanvas* c : {&at300, &at600}) {
    c->font.name = "Courier New";
    c->font.size = 12;
  }
  // Courier advances 0.6 em: 10 characters of 12 points are 72 points, an inch.
  EXPECT_EQ(at300.TextWidth("0123456789"), 300);
  EXPECT_EQ(at600.TextWidth("0123456789"), 600);
  EXPECT_EQ(at300.TextWidth(""), 0);
  // Each height is rounded on its own, so the doubled one may be off by one unit.
  EXPECT_NEAR(at600.TextHeight("h"), 2 * at300.TextHeight("h"), 1);
  EXPECT_GT(at300.TextHeight("h"), 12 * 300 / 72);  // ascent and descent exceed the em

  at300.penWidth = 3;
  at300.brush = 0x0000FF;
  at300.TextOut(10, 20, "Total");
  at300.TextOut(10, 20, "");  // nothing to draw
  at300.MoveTo(0, 5);
  at300.LineTo(100, 5);
  // Starts where the previous LineTo ended, hence the x1 of 100 expected below.
  at300.LineTo(100, 50);
  at300.Rectangle(1, 2, 3, 4);
  at300.NewPage();
  at300.TextOut(0, 0, "p2");
  ASSERT_EQ(at300.Pages().size(), 2u);
  const RecordedPage& p1 = at300.Pages()[0];
  ASSERT_EQ(p1.texts.size(), 1u);
  EXPECT_EQ(p1.texts[0].x, 10);
  EXPECT_EQ(p1.texts[0].font.size, 12);
  EXPECT_EQ(p1.texts[0].brush, 0x0000FF);
  ASSERT_EQ(p1.lines.size(), 2u);
  EXPECT_EQ(p1.lines[1].x1, 100);
  EXPECT_EQ(p1.lines[1].y2, 50);
  EXPECT_EQ(p1.lines[1].width, 3);
  EXPECT_EQ(p1.boxes.size(), 1u);
  EXPECT_EQ(at300.Pages()[1].Texts(), "p2");
  // Empties the current page but keeps it in the list, so Pages()[1] is still valid.
  at300.ClearPage();
  EXPECT_TRUE(at300.Pages()[1].texts.empty());
}

}  // namespace
}  // namespace qv::print
