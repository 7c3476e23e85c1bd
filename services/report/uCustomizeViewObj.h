// TCustomizeViewObj: turns one user's customisation of a form's list view
// (the request's `customizeview` node: columns, no-repeat columns,
// conditions, subtotals, sort and grouping) into a list view of its own. It
// loads the form's list view into its report engine, keeps the customisation
// in a settings document (structure kind "qvcustomviews"), builds the
// customised list view through TListView and, when asked to save, stores
// both documents for the session user. Afterwards the engine holds the
// customised list ready to run.
//
// Names from the request (condition columns, the sort column) become SQL
// only when they are fields of the form or columns of the list; the sort
// order is asc or desc. Failures raise QvException. The caller owns the
// transaction in which the two stores are written. One object serves one
// call; not copyable.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "foundation/uStringList.h"
#include "services/report/uCustomizeViewSql.h"

namespace qv {

class TDunmereQuery;
class TListView;
class TQvProvider;
class TStructDef;
class TXDS;
struct TFld;

// One subtotal of the request.
struct TSubtotals {
  std::string name;        // the subtotal's node name
  std::string blockedcol;  // a1
  std::string captioncol;  // a12
  std::string headercap;   // a4
  std::string footercap;   // a5
  std::string totorder;    // a13
  std::string linespace;   // a18
  std::string totlontop;   // never filled: a written subtotal carries totalontop "False"
};

// One customisation of the request.
struct TCustomviews {
  std::string cond_cols;      // the selected columns, comma text
  std::string cus_view_name;  // the view's name
  std::string norepeat;       // the no-repeat columns, comma text
  bool Condition_status = false;
  bool save_tag = false;
  std::string sortby, sortorder, groupby;
  std::vector<TConditions> Conditions;
  std::vector<TSubtotals> Subtotals;
};

class TCustomizeViewObj {
 public:
  explicit TCustomizeViewObj(TQvProvider* qvp);
  ~TCustomizeViewObj();
  TCustomizeViewObj(const TCustomizeViewObj&) = delete;
  TCustomizeViewObj& operator=(const TCustomizeViewObj&) = delete;

  // Makes the report engine, on the provider's manager, and the list-view object.
  void Init();
  // Loads the form's list view `name` (the user's own, else the shared one),
  // the form's definition and the request's nodes. Needs InputXml.
  void SetQueryName(const std::string& name);
  const std::string& QueryName() const { return tname; }
  // Reads the customisation, loads the settings document, builds the
  // customised list view into the engine and, when the request says save,
  // stores the settings document and the list view for the session user.
  void Save();

  pugi::xml_node customizenode;  // the request's document element
  pugi::xml_node cvnode;         // its `customizeview`, null when absent
  pugi::xml_document* InputXml = nullptr;  // the request (the caller's)
  std::string customviewname;
  std::unique_ptr<TDunmereQuery> Dunmerequery;
  TXDS* fontCDS = nullptr;  // borrowed; may be null

  // What the build reads and made, for the caller's checks.
  const std::vector<TCustomviews>& CustomList() const { return Custom_list; }
  const pugi::xml_document& SettingsDocument() const { return QvCustomviewXMLdoc; }
  const std::string& ViewSql() const { return sqltext; }
  const TStringList& ViewFieldList() const { return ViewFields; }
  const std::string& FormName() const { return loadstruct; }

 private:
  void ReadInputXML();
  void LoadCustomViewXML(const std::string& name);
  void BuildCustomView();
  void SetNoRepeatColumns();
  void InitListView();
  void AddViewColumns();
  void AddConditionFields(const TStringList& condcols);
  void ApplyToListView();
  void PutSubtotalNode(pugi::xml_node node, const std::string& name);
  static void ClearChildNodes(pugi::xml_node node);
  // The first field whose caption, else whose name, is `text` (case ignored).
  TFld* FindField(const std::string& text) const;
  // Raises unless `name` is a field of the form or a column of the list.
  void CheckColumn(const std::string& name, const std::string& what) const;
  // The form's non-hidden fields, in definition order.
  std::vector<std::string> AliasFields() const;
  std::string MergeListSQL();
  pugi::xml_node ListRoot() const;

  TQvProvider* Qvprovider;
  pugi::xml_document QvCustomviewXMLdoc;
  std::shared_ptr<pugi::xml_document> txml;
  std::vector<TCustomviews> Custom_list;
  std::string tname, Constring, cvsqltext, loadstruct, sqltext, chng_sqltext;
  std::unique_ptr<TListView> lview;
  TStringList ViewFields, Vflist, selectedcollist, Repeatlist, norepeatlist;
  std::unique_ptr<TStructDef> sdef;
  bool can_save = false;
};

}  // namespace qv
