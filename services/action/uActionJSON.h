// The two answer writers of an action run: what a form's action changed, and
// the refreshed values of the report rows an action ran on. The action
// service's worker calls them after the action and before its commit; they
// borrow every object they are given and keep nothing. Not for concurrent
// use on the same objects (they belong to one call).
#pragma once

#include <string>

#include <pugixml.hpp>

namespace qv {

class TDbCall;
class TEVAL;
class TNexoDataObj;
class TDoDebug;

// Fills d.jsonstr with the data part of form engine e after an action: the
// values marked for the client of every plain DC, each grid DC from the
// engine's active row on (only its marked values), with sendRecIds the DC
// node with record ids of every DC written nothing else, then the
// amendment and approval-process fragments of the form (when it has them).
// The fill-grid state (act_fgname, fg_record_count, activerow) is copied to
// d first and every frame's HasDataRows set from the store. Raises what the
// node writers raise.
void WriteFormActionJSON(TDbCall& e, TNexoDataObj& d, bool sendRecIds, TDoDebug& trace);

// The row-refresh fragment {"rowrefresh":"true","row":[{...},...]} of the
// rows under `rows` (each child one row, each grandchild one column): a
// column's value is the variable of that name in `parser` when it has a
// non-empty one (never for a "recordid" column), else the text the client
// sent. Empty for a node without rows.
std::string WriteRowRefreshJSON(pugi::xml_node rows, TEVAL& parser, TDoDebug& trace);

// A row-refresh value on one line with the platform's quote forms: line
// breaks become spaces, a backslash before a double quote becomes five,
// other double and single quotes get one; so that no text can end the JSON
// string early, other backslashes are doubled and other control characters
// written as \u00XX.
std::string RowRefreshValue(const std::string& value);

}  // namespace qv
