// The kept report of a whole JSON run: its XML data document with the head
// row and data rows in it, in the form of an XML run, for the Excel export.
// A JSON run renders those rows into its JSON answer only and writes just its
// sub-heading, footer and total rows into the XML document. The head row is
// put into the document; the data rows are written straight into the
// document's text from the run's row buffer, with no node made for them,
// and the file written in pieces as they are made.
// Free functions; safe across threads.
#pragma once

#include <string>
#include <vector>

#include "base/uJson.h"
#include "reports/uWebJsonRows.h"
#include <pugixml.hpp>

namespace qv {

// Adds to `root` (the element of the run's XML document) a first child
// "headrow" made from the answer's "headrow" (one child per column, caption
// as text, display properties as attributes, the counters as attributes of
// "headrow") and sets `columns` to the children each data row holds after
// "rowno", in order. False, with nothing added, when the answer has no head
// row or the document has one already: then no data rows go in either.
bool AddJsonRunHead(const qv::Json& answer, pugi::xml_node root, std::vector<std::string>& columns);

// The text of `doc` as SaveXmlFileAtomically prints it (tab indents,
// declaration) when each row of `rows` (none when null) stands in its root
// element as a "row" with "rowno" (the row's first "rowno" member) and one
// child per name of `columns` (the row's first member of that name, empty
// without one). A row goes before the first of the root's own "row"
// children whose "rowno" is not below its own, searching on from where the
// row before it went; after the root's last child when there is none.
std::string KeptReportText(const pugi::xml_document& doc, const std::vector<std::string>& columns,
                           const TWebJsonRows* rows);

// KeptReportText written as the report's file, as WriteFileAtomically
// writes a file (complete or not at all) but in pieces as they are made;
// false when it could not be written.
bool WriteKeptReportFile(const std::string& file, const pugi::xml_document& doc,
                         const std::vector<std::string>& columns, const TWebJsonRows* rows);

}  // namespace qv
