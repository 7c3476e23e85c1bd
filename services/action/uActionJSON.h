// The two answer writers of an action run: what a form's action changed, and
// the refreshed values of the report rows an action ran on. The action
// service's worker calls them after the action and before its commit; they
// borrow every object they are given and keep nothing. Not for concurrent
// use on the same objects (they belong to one call).
#pragma once

#include <string>
#include <vector>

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

// What `parser` holds for the columns of report row `row` (each child
// element one column, in order) right after that row's run: the variable of
// the column's name, empty for a "recordid" column and for a name the
// engine holds no variable of. Taken per row, since the next row's run
// changes the same variables.
std::vector<std::string> RowValuesAfterRun(pugi::xml_node row, TEVAL& parser);

// The row-refresh fragment {"rowrefresh":"true","row":[{...},...]} of the
// rows under `rows` (each child element one row, each grandchild element
// one column): column j of row i answers valuesAfterRun[i][j] when that is
// there and not empty, else the text the client sent. Empty for a node
// without rows.
std::string WriteRowRefreshJSON(pugi::xml_node rows, const std::vector<std::vector<std::string>>& valuesAfterRun,
                                TDoDebug& trace);

// A row-refresh value on one line with the platform's quote forms: line
// breaks become spaces, a backslash before a double quote becomes five,
// other double and single quotes get one; so that no text can end the JSON
// string early, other backslashes are doubled and other control characters
// written as \u00XX.
std::string RowRefreshValue(const std::string& value);

}  // namespace qv
