// The conversion of a stored PDF layout to the "new" layout format: in every
// band and page of the layout the controls are ordered by their top
// position, and a control lying inside a box is marked with the box's tag
// name (attribute parent). Free functions on the caller's document; safe
// across threads.
#pragma once

#include <pugixml.hpp>

namespace qv {

// Orders the child elements of band by their "top" (smallest first, equal
// tops keep their order), moving the elements themselves with all their
// attributes and children. Answers band. A top that is no integer raises
// QvException (the band may then be partly ordered).
pugi::xml_node SortControlsByTop(pugi::xml_node band);
// For each child whose type is exactly "box", SetBoxParent on it.
void AssignBoxParents(pugi::xml_node band);
// Marks every later child of band that lies strictly inside the box child at
// index (by its left and top) with parent = the box's tag name. A position
// that is no integer raises QvException.
void SetBoxParent(pugi::xml_node band, int index);
// Converts the layout when its root's format is empty or missing: the bands
// reportheader and reportfooter, page's pageheader and pagefooter and every
// page under page/controls sorted and given box parents, then format "new".
// Answers false (nothing changed) for a layout of another format.
bool ConvertToNewPdfLayout(pugi::xml_document& layout);

}  // namespace qv
