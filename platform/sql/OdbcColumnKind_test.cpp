/*
 * Checks the mapping from an ODBC type code and column size to a FieldKind with a table of columns
 * as the drivers of several engines report them. OdbcColumnKind is a plain function of two
 * numbers, so neither a driver nor a connection is needed.
 */
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include "platform/sql/SqlDrivers.h"

namespace qv::sql {
namespace {

// The types the engines' ODBC drivers report for their columns.
TEST(OdbcColumnKind, EngineColumnsGetTheirKinds) {
  // `column` serves as the label of a failure and is not passed on. The pairs of the same type
  // show where the size decides: SQL_VARCHAR is Character with 60 but Memo with 0, while
  // SQL_LONGVARCHAR is Memo at its full size.
  const struct { const char* column; int type; unsigned long size; FieldKind kind; } cases[] = {
      {"oracle clob", SQL_LONGVARCHAR, 2147483647, FieldKind::Memo},
      {"oracle nclob", SQL_WLONGVARCHAR, 0, FieldKind::Memo},
      {"oracle blob", SQL_LONGVARBINARY, 2147483647, FieldKind::Blob},
      {"oracle date", SQL_TYPE_TIMESTAMP, 19, FieldKind::DateTime},
      {"oracle timestamp", SQL_TYPE_TIMESTAMP, 29, FieldKind::DateTime},
      {"oracle number", SQL_DECIMAL, 38, FieldKind::Numeric},
      {"oracle binary_double", SQL_DOUBLE, 15, FieldKind::Numeric},
      {"oracle varchar2", SQL_VARCHAR, 60, FieldKind::Character},
      {"oracle nvarchar2", SQL_WVARCHAR, 60, FieldKind::Character},
      {"ms sql varchar(max)", SQL_VARCHAR, 0, FieldKind::Memo},
      {"ms sql nvarchar(max)", SQL_WVARCHAR, 0, FieldKind::Memo},
      {"ms sql text", SQL_LONGVARCHAR, 2147483647, FieldKind::Memo},
      {"ms sql varbinary(max)", SQL_VARBINARY, 0, FieldKind::Blob},
      {"ms sql bit", SQL_BIT, 1, FieldKind::Boolean},
      {"ms sql nchar", SQL_WCHAR, 10, FieldKind::Character},
      {"ms sql uniqueidentifier", SQL_GUID, 36, FieldKind::Character},
      {"access date/time", SQL_TYPE_TIMESTAMP, 19, FieldKind::DateTime},
      {"access memo", SQL_WLONGVARCHAR, 1073741823, FieldKind::Memo},
      {"access ole object", SQL_LONGVARBINARY, 1073741823, FieldKind::Blob},
      {"date", SQL_TYPE_DATE, 10, FieldKind::DateTime},
      {"time", SQL_TYPE_TIME, 8, FieldKind::DateTime}};
  for (const auto& c : cases) EXPECT_EQ(OdbcColumnKind(c.type, c.size), c.kind) << c.column;
}

}  // namespace
}  // namespace qv::sql
