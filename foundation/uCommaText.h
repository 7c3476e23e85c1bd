// Comma text of a value list, as stored snapshots and file fields keep it:
// joined by ","; an entry holding a character up to the blank, a double
// quote or a comma is written in double quotes with inner quotes doubled; a
// list of one empty entry is written as two double quotes. Free functions;
// safe across threads.
#pragma once

#include <string>
#include <string_view>

#include "foundation/uStringList.h"

namespace qv {

std::string CommaText(const TStringList& list);
// Replaces the entries of `list` by those of `text`; outside quotes both ","
// and characters up to the blank separate entries.
void SetCommaText(TStringList& list, std::string_view text);
// The position in `text` after the comma text that starts at `from`: the
// first line break outside quotes, or the end.
size_t CommaTextEnd(std::string_view text, size_t from);

}  // namespace qv
