/*
 * Checks the type letters and the value texts by tables of cases, each building a bare Column from
 * a kind and a native type code. The letters are tried with several engines, the value texts with
 * PostgreSQL codes alone.
 */
#include "metadata/uSqlXmlValues.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using qv::sql::Column;
using qv::sql::FieldKind;

TEST(SqlXmlValuesTest, TypeLettersFollowTheColumnsStorage) {
  struct Case {
    const char* dbType;
    FieldKind kind;
    int nativeType;
    const char* letter;
  };
  // A code counts only together with its engine and kind: 1700 is fixed-point for "postgre" and
  // gives "c", and the kinds other than Numeric and DateTime give "c" whatever the code.
  const Case cases[] = {
      {"oracle", FieldKind::Numeric, 3, "c"},   // NUMBER as a fixed-point decimal
      {"oracle", FieldKind::Numeric, 8, "n"},   // BINARY_DOUBLE
      {"ms sql", FieldKind::Numeric, 4, "n"},   // int
      {"postgre", FieldKind::Numeric, 1700, "c"},
      {"postgre", FieldKind::Numeric, 20, "n"},
      {"mariadb", FieldKind::Numeric, 246, "c"},
      {"mariadb", FieldKind::Numeric, 5, "n"},
      {"postgre", FieldKind::DateTime, 1114, "d"},
      {"postgre", FieldKind::Boolean, 16, "c"},
      {"postgre", FieldKind::Memo, 25, "c"},
      {"postgre", FieldKind::Blob, 17, "c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dbType) + " " + std::to_string(c.nativeType));
    Column column;
    column.kind = c.kind;
    column.nativeType = c.nativeType;
    EXPECT_STREQ(ColumnTypeLetter(column, c.dbType), c.letter);
  }
}

TEST(SqlXmlValuesTest, ValuesReadAsTheProcessWritesThem) {
  struct Case {
    FieldKind kind;
    int nativeType;
    const char* raw;
    const char* separator;
    const char* text;
  };
  // The rows cover a date, midnight, a fraction of a second that is dropped, a time alone, the
  // separator, rounding to 15 digits, trailing zeros and text whose last space must survive.
  const Case cases[] = {
      {FieldKind::DateTime, 1082, "2024-02-29", ".", "29/02/2024"},
      {FieldKind::DateTime, 1114, "2024-02-29 00:00:00", ".", "29/02/2024"},
      {FieldKind::DateTime, 1114, "2024-02-29 08:05:09.25", ".", "29/02/2024 08:05:09"},
      {FieldKind::DateTime, 1083, "08:05:09", ".", "08:05:09"},
      {FieldKind::Numeric, 701, "0.1", ",", "0,1"},
      {FieldKind::Numeric, 701, "123456789.123456789", ".", "123456789.123457"},
      {FieldKind::Numeric, 1700, "12.500", ".", "12.5"},
      {FieldKind::Numeric, 1700, "300.00", ".", "300"},
      {FieldKind::Numeric, 20, "-100000000000123", ".", "-100000000000123"},
      {FieldKind::Character, 1043, "as stored ", ".", "as stored "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    Column column;
    column.kind = c.kind;
    column.nativeType = c.nativeType;
    // The expected dates rest on the formats of a default TFormatSettings, day first with slashes.
    EXPECT_EQ(ColumnValueText(column, "postgre", c.raw, TFormatSettings(), c.separator), c.text);
  }
}

}  // namespace
}  // namespace qv
