// The type letters and value texts of result columns in the provider's XML
// results. Free functions; safe across threads.
#pragma once

#include <string>
#include <string_view>

#include "foundation/uDateTime.h"
#include "platform/sql/SqlResult.h"

namespace qv {

// How a numeric column of engine dbType holds its values.
enum class NumberForm { Integer, Float, FixedPoint, NotNumeric };
NumberForm NumberFormOf(const qv::sql::Column& column, std::string_view dbType);

// "n" for integer and floating-point columns, "d" for dates and times, "c"
// for everything else (fixed-point decimals included).
const char* ColumnTypeLetter(const qv::sql::Column& column, std::string_view dbType);

// The value text of a non-null driver value: dates in the process's short
// date format, date-times with the long time unless at midnight, floating
// point numbers in their shortest form of at most 15 significant digits,
// with `decimalSeparator`; other values as the driver gives them.
std::string ColumnValueText(const qv::sql::Column& column, std::string_view dbType,
                            const std::string& raw, const TFormatSettings& format,
                            std::string_view decimalSeparator);

}  // namespace qv
