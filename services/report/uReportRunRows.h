// The head row and data rows of a report's JSON run put into its XML data
// document. A JSON run renders those rows into its JSON answer only and
// writes just its sub-heading, footer and total rows into the XML document;
// the kept document of a whole run needs them all, in the form of an XML
// run, for the Excel export. Free function; safe across threads.
#pragma once

#include "base/uJson.h"
#include <pugixml.hpp>

namespace qv {

// Adds to `root` (the element of the run's XML document) a first child
// "headrow" made from the answer's "headrow" (one child per column, caption
// as text, display properties as attributes, the counters as attributes of
// "headrow") and one "row" per row of the answer's "row" array, with the
// head row's columns in order, placed among the rows already there by
// their "rowno". Does nothing when the answer has no head row or the
// document has one already.
void AddJsonRunRows(const qv::Json& answer, pugi::xml_node root);

}  // namespace qv
