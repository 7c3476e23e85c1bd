// Comma text of a value list, as stored snapshots and file fields keep it:
// joined by ","; an entry holding a character up to the blank, a double
// quote or a comma is written in double quotes with inner quotes doubled; a
// list of one empty entry is written as two double quotes. Free functions;
// safe across threads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/uStringList.h"

namespace qv {

std::string CommaText(const TStringList& list);
// Replaces the entries of `list` by those of `text`; outside quotes both ","
// and characters up to the blank separate entries.
void SetCommaText(TStringList& list, std::string_view text);
// The position in `text` after the comma text that starts at `from`: the
// first line break outside quotes, or the end.
size_t CommaTextEnd(std::string_view text, size_t from);

// How a delimited list is read. Outside quotes, characters up to the blank
// always separate items; an item that starts with a double quote runs to the
// closing quote ("" for a quote inside) and loses its quotes.
struct TDelimitedTextRules {
  char Delimiter = ',';
  // The delimiter separates like a blank: runs of it make no empty items.
  // Otherwise each delimiter ends one item, and a trailing one adds an empty
  // item.
  bool DelimiterLikeBlank = false;
  // Text straight after a closing quote joins the quoted item; otherwise it
  // starts the next one.
  bool JoinAfterQuote = false;
};
std::vector<std::string> DelimitedItems(std::string_view text, const TDelimitedTextRules& rules);

}  // namespace qv
