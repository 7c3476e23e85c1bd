/*
 * Checks that TRowColumns turns column names, in any letter case, into one bit per standard column
 * and passes over every other name. Both tests lean on one table that pairs each name with its
 * enumerator: names go in through Note and the whole table is asked back through Has, so a bit set
 * by mistake shows as well as a missing one.
 */
#include "transaction/uRowColumns.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {
namespace {

// Nothing ties this table to the enum's length: a column added to TRowColumn is tested only once
// it has a pair here.
constexpr std::pair<std::string_view, TRowColumn> kStandard[] = {
    {"approval", TRowColumn::approval},       {"CreatedBy", TRowColumn::createdby},
    {"CREATEDON", TRowColumn::createdon},     {"UserName", TRowColumn::username},
    {"modifiedOn", TRowColumn::modifiedon},   {"MasterRecord", TRowColumn::masterrecord},
    {"secondaryRecord", TRowColumn::secondaryrecord}, {"app_desc", TRowColumn::app_desc},
    {"APP_LEVEL", TRowColumn::app_level},     {"ParentRow", TRowColumn::parentrow},
    {"SiteNo", TRowColumn::siteno},           {"mapname", TRowColumn::mapname},
    {"Cancel", TRowColumn::cancel},           {"TransId", TRowColumn::transid}};

TEST(RowColumns, EachStandardColumnIsNotedInAnyCaseAndNoOtherName) {
  for (const auto& [name, column] : kStandard) {
    // A fresh row for each name, since bits add up and an earlier name's would still be held.
    TRowColumns row;
    row.Note(name);
    for (const auto& [other, otherColumn] : kStandard)
      EXPECT_EQ(row.Has(otherColumn), otherColumn == column) << name << " noted, " << other << " asked";
  }
  // Names beside them: the same length, one letter off, a prefix, longer
  // than any, empty.
  const std::vector<std::string> others = {"approvax", "createdbx", "app_levek", "parentrox", "cancels", "cance",
                                           "siten",    "mapnames",  "secondaryrecords", "", "fdhdrid", "docno",
                                           "app desc", "app-level", "transidx", "transi"};
  // One row takes all these names, so a single false match fails below. "app desc" has the length
  // and first letter of "app_desc" and is refused only by the full comparison; "secondaryrecords",
  // at 16 characters, exceeds the longest name and returns at once.
  TRowColumns row;
  for (const std::string& name : others) row.Note(name);
  for (const auto& [name, column] : kStandard) EXPECT_FALSE(row.Has(column)) << name;
}

TEST(RowColumns, ARowHoldsWhatItsColumnsNameUntilCleared) {
  TRowColumns row;
  // CREATEDON and CREATEDBY share length 9 and their first letter, so only the full comparison
  // tells them apart.
  for (std::string_view name : {"FDHDRID", "DOCNO", "CREATEDON", "CREATEDBY", "SITENO", "CANCEL", "TOTAL"}) row.Note(name);
  EXPECT_TRUE(row.Has(TRowColumn::createdon));
  EXPECT_TRUE(row.Has(TRowColumn::createdby));
  EXPECT_TRUE(row.Has(TRowColumn::siteno));
  EXPECT_TRUE(row.Has(TRowColumn::cancel));
  EXPECT_FALSE(row.Has(TRowColumn::modifiedon));
  EXPECT_FALSE(row.Has(TRowColumn::app_level));
  row.Clear();
  for (const auto& [name, column] : kStandard) EXPECT_FALSE(row.Has(column)) << name;
}

}  // namespace
}  // namespace qv
