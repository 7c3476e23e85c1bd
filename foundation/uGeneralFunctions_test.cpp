#include "foundation/uGeneralFunctions.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(GeneralFunctionsFields, NewObjectHasTheDefaults) {
  TGeneralFunctions gf;
  EXPECT_EQ(gf.qvdecimal, -1);
  EXPECT_EQ(gf.PickListMode, plmAnywhere);
  EXPECT_EQ(gf.defaultdbtimeout, 30);
  EXPECT_EQ(gf.MaxRecid, 15);
  EXPECT_TRUE(gf.DisplayTotRows);
  EXPECT_EQ(gf.LocDecimalSeparator, ".");
  EXPECT_EQ(gf.LocThousandSeparator, ",");
  EXPECT_EQ(gf.ShortDateFormat.ShortDateFormat, "dd/mm/yyyy");
  EXPECT_EQ(gf.ShortDateFormat.DateSeparator, '/');
  EXPECT_EQ(gf.DummyDate, "01/01/1900");
  EXPECT_FALSE(gf.AppVars);
  EXPECT_FALSE(gf.AutoGenData);
  EXPECT_TRUE(gf.username.empty());
  EXPECT_FALSE(gf.IsService);
  EXPECT_FALSE(gf.DoDebug.Active());
}

}  // namespace
}  // namespace qv
