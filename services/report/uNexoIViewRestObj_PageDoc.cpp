// Hidden components, the selection tables of multi-select parameters and the
// page cut out of a kept report document.
#include <ctime>

#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "services/report/uNexoIViewRestObj.h"
#include "services/report/uSelectionTables.h"

namespace qv {
// Works on report documents already held as pugixml trees, and makes the tables that hold a
// multi-select parameter's values. RemoveHiddenNodes edits the caller's component tree in place,
// since pugixml nodes are handles and not copies. SelectionTableName yields a name and
// CreateSelectionTable makes and fills the table of the name it is given, noting it in the call's
// shared state. GetTotalRows reads the page number and size from that same state and moves one
// page of a kept document into a new one.
void TNexoIViewObj::RemoveHiddenNodes(const pugi::xml_node& access, pugi::xml_node comps) {
  if (!access || !access.first_child()) return;
  for (pugi::xml_node n : access.first_child().children()) {
    if (n.type() != pugi::node_element) continue;
    // The names to hide are children of the access document's first element; an "a" of "h" marks
    // one, and the component of the same name goes.
    if (std::string(n.attribute("a").value()) != "h") continue;
    if (pugi::xml_node hit = comps.child(n.name())) comps.remove_child(hit);
  }
}

std::string TNexoIViewObj::SelectionTableName(int position) {
  return NewSelectionTableName(dbm->gf.SessionId, dbm->gf.username, position, std::time(nullptr));
}

void TNexoIViewObj::CreateSelectionTable(const std::string& table, const std::string& values,
                                         const std::string& dataType) {
  TGeneralFunctions& gf = dbm->gf;
  // The name is noted before the create statement runs, so it is in the list even when the
  // creation below fails.
  gf.selectTable += table + ",";
  // With no connection the type stays empty, which leads to "date" and "varchar2(600)" below.
  const std::string db = connection ? connection->DbType : "";
  std::string column;
  if (dataType == "n") {
    column = "numeric(16)";
  } else if (dataType == "d") {
    column = db == "ms sql" || db == "mysql" || db == "mariadb" ? "datetime" : "date";
  } else {
    column = db == "ms sql" || db == "mysql" || db == "mariadb" || db == "postgre" ? "varchar(600)"
                                                                                    : "varchar2(600)";
  }
  // A table that cannot be made is a failure: filling one that exists
  // already would mix another call's values into this one's.
  try {
    QvProvider->ExecSQL("create table " + table + " (selection " + column + " primary key)", "", "", false);
  } catch (const std::exception& e) {
    throw QvException("The selection table of a multi-select parameter cannot be created: " +
                      std::string(e.what()));
  }
  // The added "~" closes the last value: "A~B" becomes "A~B~", giving A, then B, then an empty
  // item that ends the loop.
  const std::string list = values + "~";
  for (int n = 1;; ++n) {
    const std::string item = TGeneralFunctions::GetNthString(list, n, '~');
    if (item.empty()) break;
    try {
      QvProvider->ExecSQL("insert into " + table + " values (:selection)", std::vector<std::string>{item}, "c", false);
    } catch (...) {
      // A value given twice meets the key: the table holds it once already.
      Trace("Selection value " + item + " not added: " + CurrentFailureText());
    }
  }
}

// Takes the two leading heading nodes out of the kept document, so a second call on the same
// object would take its first two rows for headings.
std::unique_ptr<pugi::xml_document> TNexoIViewObj::GetTotalRows(pugi::xml_document& kept) {
  TGeneralFunctions& gf = dbm->gf;
  pugi::xml_node root = kept.document_element();
  pugi::xml_node first = root.first_child();
  pugi::xml_node second = first.next_sibling();
  if (!first || !second) throw QvException("The kept report holds no headings");
  auto page = LoadXMLText("<data></data>");
  pugi::xml_node proot = page->document_element();
  proot.append_copy(first);
  proot.append_copy(second);
  const int64_t last = static_cast<int64_t>(gf.pagination_pageno) * gf.pagination_pagesize;
  root.remove_child(second);
  root.remove_child(first);
  std::vector<pugi::xml_node> rows;
  for (pugi::xml_node r : root.children()) rows.push_back(r);
  Trace("Row Counto : " + std::to_string(rows.size()));
  // A report without rows answers its headings alone, before the range check and without a
  // "reccount".
  if (rows.empty()) return page;
  // With 25 rows and size 10, page 3 has last 30 and from 20, so rows 20 to 24 are placed and
  // reccount is 5; page 4 starts at 30 and throws.
  const int64_t from = last - gf.pagination_pagesize;
  int placed = 0;
  if (gf.pagination_pagesize >= 1) {
    if (from < 0 || from >= static_cast<int64_t>(rows.size()))
      throw QvException("List index out of bounds (" + std::to_string(from) + ")");
    for (int64_t i = from; i < last && i < static_cast<int64_t>(rows.size()); ++i, ++placed)
      proot.append_copy(rows[static_cast<size_t>(i)]);
  }
  pugi::xml_node head = proot.first_child().next_sibling();
  auto set = [&head](const char* name, const std::string& value) {
    (head.attribute(name) ? head.attribute(name) : head.append_attribute(name)).set_value(value.c_str());
  };
  // The total is carried over on page 1 alone, from the "tmptotalrows" that came with the copied
  // second heading.
  if (gf.pagination_pageno == 1) set("totalrows", head.attribute("tmptotalrows").value());
  set("reccount", std::to_string(placed));
  return page;
}

}  // namespace qv
