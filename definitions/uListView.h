// TListView: the list view of one form, a report-style definition document
// (nodes named by element and `cat`, properties as child elements named by
// property codes with the report template's defaults). It builds the view's
// properties, columns, SQL node, parameters, toolbar, tasks and hyperlinks,
// stores the view in `lviews` (one shared view "all" per form, optionally one
// own view per user), spreads a change of the shared view into the users'
// own views, and removes every row of a view. One object serves one view
// within one call; not safe for concurrent use.
//
// The three services build views slightly differently; the variant is
// chosen by the service that makes the object (see TListViewVariant).
#pragma once

#include <memory>
#include <string>

#include <pugixml.hpp>

namespace qv {

class TQvProvider;
class TGeneralFunctions;
class TStringList;

enum class TListViewVariant {
  Action,  // publishing: full columns, system columns, cache files kept in service mode
  Form,    // form service: eight-argument columns, no a69 in the template
  Report,  // report service: eight-argument columns
};

class TListView {
 public:
  // Builds the report property template of the variant and keeps it;
  // ForListView on, modify_view empty.
  explicit TListView(TListViewVariant variant = TListViewVariant::Action);
  ~TListView();
  TListView(const TListView&) = delete;
  TListView& operator=(const TListView&) = delete;

  // Takes the document element of `xml` (which must be set) as enode; for the
  // shared view also adds the toolbar and the tasks node (orgNode must be
  // set then).
  void Init();
  // Adds a new iview node (even when one exists) with the template's iview
  // properties, the view's name and caption, and `tname` as the a3 ptable.
  void ViewDefaultProperties(const std::string& tname);
  // Adds or updates column `fname`. The width is set only on a new column.
  // In the Form and Report variants ctype, encrypted, customdecimal and the
  // mask (a69) are left out.
  void ViewDefaultColProperties(const std::string& fname, const std::string& fcaption,
                                const std::string& dType, const std::string& width,
                                const std::string& deci, const std::string& tname,
                                const std::string& acomma, const std::string& ahide,
                                const std::string& customdecimal = "", const std::string& comptype = "",
                                const std::string& encrypt = "", pugi::xml_node mask = {});
  // Adds the SQL node row1 when missing and sets its SQL text.
  void ViewDefaultSqlProperties(const std::string& sqlText);
  // Removes the columns not in flist (exact names; flist must be set) and
  // those whose name does not occur in sqlText before its first "where".
  void ColumnsReset(const std::string& sqlText);
  // Adds or updates recordid and wkstatus and, in the Action variant unless
  // modify_view is "yes", the six system columns.
  void RecordidCol();
  // Adds or updates parameter `pname`.
  void ViewDefaultParamProperties(const std::string& pname, const std::string& pcaption,
                                  const std::string& pType, int ordno);

  // Stores the view with `caption`: an own view under the session user, the
  // shared view under "all" after spreading it into the users' own views. Raises the
  // provider's refusal for the reserved name "resource" before anything is
  // written; database and file failures raise and leave what was written.
  void Save();
  // Deletes every lviews row of `name` (every user) and the session user's
  // and the shared cache files. Failures raise.
  void Remove();
  // `xml` with refreshed hyperlinks and one link per non-numeric column;
  // stores nothing. The document stays the caller's.
  pugi::xml_document& GetXML();
  // Mirrors the view into the report tables (TIViewTables).
  void SaveIntoTable();

  TQvProvider* Qvp = nullptr;       // the call's provider (borrowed)
  pugi::xml_document* xml = nullptr;  // the list-view document (borrowed)
  pugi::xml_node enode;             // xml's root element, taken by Init
  pugi::xml_node orgNode;           // root of a copy of the form's structure XML (borrowed)
  std::string name;                 // the form's transid
  std::string caption;
  std::string uname;                // "all" for the shared view
  std::string source;               // the column that opens the record; empty for none
  std::string ptable;               // primary table; its record id is ptable + "id"
  std::string block;
  std::string modify_view;          // "yes" leaves the system columns out
  const TStringList* flist = nullptr;  // fields the view may show (borrowed)
  bool ForListView = true;

 private:
  TGeneralFunctions& gf() const;
  bool Extended() const { return variant_ == TListViewVariant::Action; }

  // Store (uListView.cpp).
  void CopyDefaultProperties(const std::string& kind, pugi::xml_node node);
  void PropagateToUserViews();
  void PruneUserColumns(pugi::xml_document& doc);
  // Deletes <StartPath>Structures/<AppName>/<name>.lviews.<user> when it
  // exists and its name stays inside that folder.
  void DeleteCacheFile(const std::string& user);

  // Columns (uListView_Columns.cpp).
  // The root's child `element`, added with `cat` and the template's `kind`
  // properties (and a17 = width when given) when missing.
  pugi::xml_node FixedNode(const char* element, const char* cat, const char* kind, const char* width);
  void WorkflowStatusCol();
  void SystemCols();

  // Toolbar, tasks and hyperlinks (uListView_Toolbar.cpp).
  void AddToolbar();
  void AddTasksNode();
  void ListViewToolbar();
  void FormToolbar();
  bool FormHasButton(const std::string& button);
  void RefreshHyperlinks(pugi::xml_node viewRoot);
  void ColumnHyperlinks();
  void AddColumnHyperlink(pugi::xml_node column);
  void AddHeading(bool listView);
  void SetRecordLink(pugi::xml_node link, const std::string& column) const;

  TListViewVariant variant_;
  std::unique_ptr<pugi::xml_document> dxml;  // the report property template
  pugi::xml_node dnode;                      // its root
  pugi::xml_node pnode, cnode, compnode;     // nodes in hand
};

// Sets property `code` of `node`: the text of its first child element of
// that name, added at the end when missing.
void SetViewProperty(pugi::xml_node node, const char* code, const std::string& value);

}  // namespace qv
