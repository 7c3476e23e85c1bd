// The event actions of a form definition: the actions and scripts whose
// attribute "apply" names an event of the form, and the script lines of
// those that run a user-defined task or scripts. Shared by the transaction
// engine and the generation-map poster. Free functions; safe across threads.
#pragma once

#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "foundation/uSharedTypes.h"
#include "foundation/uStringList.h"

namespace qv {

// Fills `list` (emptied first) from the definition's root: the children of
// its "actions" element (ActNode; the "scripts" element when there is none)
// and then those of its "scripts" element (ScriptNode) unless that is the
// node already read; each child whose "apply" is not empty once.
void ReadEventActions(pugi::xml_node root, std::vector<TEventRec>& list, pugi::xml_node& ActNode,
                      pugi::xml_node& ScriptNode);

// The first entry of the event (and, when given, the element), case ignored.
const TEventRec* FindEventAction(const std::vector<TEventRec>& list, std::string_view event,
                                 std::string_view element);

// The script lines of an event action whose first step is a do step of a
// "user defined task" or "scripts" task: the values of the children of the
// first child of the step's first child. False (lines untouched) for any
// other node.
bool EventScriptLines(pugi::xml_node action, TStringList& lines);

}  // namespace qv
