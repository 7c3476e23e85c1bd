#include "platform/sql/SqlResult.h"

#include <gtest/gtest.h>

namespace qv::sql {
namespace {

TEST(Result, NullIsNotEmptyAndRowsNavigate) {
  Result r({{"Id", FieldKind::Numeric}, {"Name", FieldKind::Character}});
  r.AppendValue(std::string_view("1"));
  r.AppendNull();
  r.AddRow({"2", ""}, {false, false});
  ASSERT_EQ(r.RecordCount(), 2u);
  EXPECT_EQ(r.ColumnIndex("name"), 1);
  EXPECT_EQ(r.ColumnIndex("nope"), -1);
  EXPECT_TRUE(r.IsNull(1));
  EXPECT_EQ(r.Text(1), "");
  r.Next();
  EXPECT_EQ(r.Text(0), "2");
  EXPECT_FALSE(r.IsNull(1));
  r.Next();
  EXPECT_TRUE(r.Eof());
  r.Prior();
  EXPECT_EQ(r.RecNo(), 1u);
  EXPECT_THROW(r.AddRow({"3"}, {false}), SqlError);
}

}  // namespace
}  // namespace qv::sql
