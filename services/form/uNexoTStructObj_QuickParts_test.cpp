// The quick-path descriptor's parts and the DC field list's items, as the
// quick grid operations read them.
#include <gtest/gtest.h>

#include "services/form/uNexoTStructObj.h"

namespace qv {
namespace {

TEST(NexoTStructQuickParts, TheDescriptorSplitsIntoFourParts) {
  struct Case {
    std::string wsflds, flag, fldlist, fglist, dcfldlist;
  } cases[] = {
      {"true~a,b~dc2`fga~dc3`x,dc4`y", "true", "a,b", "dc2`fga", "dc3`x,dc4`y"},
      // A part without a "~" after it reads as empty; the rest stays.
      {"true", "", "", "", "true"},
      {"true~a,b", "true", "", "", "a,b"},
      {"~a~~", "", "a", "", ""},
      {"t~~~a~b", "t", "", "", "a~b"},
  };
  for (const Case& c : cases) {
    const auto p = TNexoTStructObj::SplitQuickParts(c.wsflds);
    EXPECT_EQ(p.flag + "|" + p.fldlist + "|" + p.fglist + "|" + p.dcfldlist,
              c.flag + "|" + c.fldlist + "|" + c.fglist + "|" + c.dcfldlist)
        << c.wsflds;
  }
}

TEST(NexoTStructQuickParts, TheDCFieldListIsReadByDC) {
  const std::string list = "dc2`item,dc12`lot,dc3`ship,dc2`qty,dc1`docno";
  // A DC's own items are matched exactly, not as a prefix.
  EXPECT_EQ(TNexoTStructObj::FieldsOfDC(list, "dc2"), "item,qty,");
  EXPECT_EQ(TNexoTStructObj::FieldsOfDC(list, "dc1"), "docno,");
  EXPECT_EQ(TNexoTStructObj::FieldsOfDC(list, "dc4"), "");
  // The items of later DCs, by number.
  EXPECT_EQ(TNexoTStructObj::FieldsAfterDC(list, 2), "lot,ship");
  EXPECT_EQ(TNexoTStructObj::FieldsAfterDC(list, 0), "item,lot,ship,qty,docno");
  EXPECT_EQ(TNexoTStructObj::FieldsAfterDC("", 1), "");
  EXPECT_THROW(TNexoTStructObj::FieldsAfterDC("dcx`a", 1), std::exception);
}

}  // namespace
}  // namespace qv
