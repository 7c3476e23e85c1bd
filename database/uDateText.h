// Date-times between TDateTime and the drivers' ISO texts. (Texts in the
// process's date format are read by TryStrToDateTime.) Free functions; safe
// across threads.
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

}  // namespace qv
