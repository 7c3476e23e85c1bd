/*
 * Gives result columns their type letter and their values the text written for them. Both go by
 * NumberFormOf, which reads the driver's native type code in the light of the engine, since the
 * same code means different things to different drivers. Dates are settled by the column's kind
 * before any number form is asked for.
 */
#include "metadata/uSqlXmlValues.h"

#include <cstdio>
#include <cstdlib>

#include "database/uDbDialect.h"
#include "platform/sql/SqlDates.h"

namespace qv {

using qv::sql::Engine;
using qv::sql::FieldKind;

namespace {

// Native type codes of the drivers: PostgreSQL type OIDs, MariaDB field
// types, ODBC SQL types.
NumberForm PgForm(int type) {
  // The codes listed as Integer give the same answer as the default; an unlisted numeric type is
  // treated as an integer, so its text passes unchanged.
  switch (type) {
    case 20: case 21: case 23: case 26: return NumberForm::Integer;
    case 700: case 701: case 790: return NumberForm::Float;
    case 1700: return NumberForm::FixedPoint;
    default: return NumberForm::Integer;
  }
}

NumberForm MyForm(int type) {
  switch (type) {
    case 4: case 5: return NumberForm::Float;
    case 0: case 246: return NumberForm::FixedPoint;
    default: return NumberForm::Integer;
  }
}

NumberForm OdbcForm(int type) {
  switch (type) {
    case 6: case 7: case 8: return NumberForm::Float;
    case 2: case 3: return NumberForm::FixedPoint;
    default: return NumberForm::Integer;
  }
}

// Replaces the first point only; a number text has no more than one. "0.1" with "," becomes "0,1".
std::string WithSeparator(std::string text, std::string_view separator) {
  const size_t point = text.find('.');
  if (point != std::string::npos && separator != ".") text.replace(point, 1, separator);
  return text;
}

}  // namespace

NumberForm NumberFormOf(const qv::sql::Column& column, std::string_view dbType) {
  if (column.kind != FieldKind::Numeric) return NumberForm::NotNumeric;
  switch (EngineOfDbType(dbType)) {
    case Engine::Postgres: return PgForm(column.nativeType);
    case Engine::MySql: return MyForm(column.nativeType);
    case Engine::Odbc: return OdbcForm(column.nativeType);
  }
  return NumberForm::Integer;
}

const char* ColumnTypeLetter(const qv::sql::Column& column, std::string_view dbType) {
  if (column.kind == FieldKind::DateTime) return "d";
  const NumberForm form = NumberFormOf(column, dbType);
  return form == NumberForm::Integer || form == NumberForm::Float ? "n" : "c";
}

std::string ColumnValueText(const qv::sql::Column& column, std::string_view dbType,
                            const std::string& raw, const TFormatSettings& format,
                            std::string_view decimalSeparator) {
  if (column.kind == FieldKind::DateTime) {
    qv::sql::DateTimeParts parts;
    // A text that cannot be read as a date is handed back as it came, not dropped.
    if (!qv::sql::ParseDateTime(raw, &parts)) return raw;
    // A time alone gets 1899-12-30, day zero of TDateTime, as its date; the next step prints only
    // the time.
    const TDateTime value =
        parts.hasDate ? EncodeDateTime(parts.year, parts.month, parts.day, parts.hour,
                                       parts.minute, parts.second)
                      : EncodeDateTime(1899, 12, 30, parts.hour, parts.minute, parts.second);
    if (!parts.hasDate) return FormatDateTime(format.LongTimeFormat, value, format);
    const bool midnight = parts.hour == 0 && parts.minute == 0 && parts.second == 0;
    // "2024-02-29 00:00:00" prints as a date alone, like a value that has no time.
    if (!parts.hasTime || midnight) return FormatDateTime(format.ShortDateFormat, value, format);
    return FormatDateTime(format.ShortDateFormat + " " + format.LongTimeFormat, value, format);
  }
  switch (NumberFormOf(column, dbType)) {
    case NumberForm::Float: {
      char* end = nullptr;
      const double number = std::strtod(raw.c_str(), &end);
      // strtod found no number at the start, so the raw text stands.
      if (end == raw.c_str()) return raw;
      char text[40];
      std::snprintf(text, sizeof text, "%.15g", number);
      return WithSeparator(text, decimalSeparator);
    }
    case NumberForm::FixedPoint: {
      // Decimals without the zeros that end their fraction.
      std::string text = raw;
      // Without a point the zeros belong to the whole number and must stay: "300" is left alone,
      // while "300.00" shrinks to "300." and then loses the point.
      if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
      }
      return WithSeparator(text, decimalSeparator);
    }
    default: return raw;
  }
}

}  // namespace qv
