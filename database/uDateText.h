// Date-times between text and TDateTime for the database layer: the driver's
// ISO texts, and texts in the process's date format (values from forms and
// parameters). Free functions; safe across threads.
#pragma once

#include <string>
#include <string_view>

#include "foundation/uDateTime.h"

namespace qv {

// Reads a driver text "yyyy-mm-dd[ hh:mm:ss[.f]]" (an offset after it is
// ignored) or "hh:mm:ss". False when it is none of these.
bool ParseDriverDateTime(std::string_view text, TDateTime* value);
// The text a date-time parameter is bound with: "yyyy-mm-dd hh:nn:ss".
std::string DriverDateTimeText(TDateTime value);
// Reads a date in the order of `format`'s ShortDateFormat (day, month and
// year in any order, any non-digit as separator), optionally followed by a
// time "hh:nn[:ss]". False when it is not a real date.
bool ParseProcessDateTime(std::string_view text, const TFormatSettings& format, TDateTime* value);

}  // namespace qv
