// TStoreDependencies: records which component of a form depends on which of
// its fields, as qvrelations rows (rtype "ex", "vx", "sp", "fl", "md", "gm",
// "lb") and as the dependency lists under each read field's a58 in the
// form's structure XML ("e", "s", "f", "ag", "fg", "sf", "lbl"). Expressions
// are evaluated by an engine of its own in design mode, which runs nothing
// that writes or reaches outside the database; SQL texts are parsed, never
// run. The store writes no transaction data and opens no transaction: its
// rows belong to the caller's transaction when one is open.
//
// One store serves the forms of one import object on one call's thread; it
// borrows the provider. Not copyable.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

namespace qv {

class TQvProvider;
class TDunmereEVAL;
class TXDS;
class TGeneralFunctions;

class TStoreDependencies {
 public:
  // Keeps the provider (borrowed) and the flag, and makes the expression
  // engine in design mode.
  TStoreDependencies(TQvProvider* PQvpro, bool PFromService);
  ~TStoreDependencies();
  TStoreDependencies(const TStoreDependencies&) = delete;
  TStoreDependencies& operator=(const TStoreDependencies&) = delete;

  // Scans SXML for form transid: inserts the relation rows and rewrites the
  // dependency lists in SXML (every field's a58 is emptied first). A relation
  // row that cannot be inserted is left out (under a savepoint inside an open
  // transaction). Raises QvException "Invalid SQL" for a
  // "{" without "}" in an SQL text, and "Invalid FieldName <name>" for a
  // braced or "(:" name that is no field within bound, application or system
  // variable; rows and XML changes made before stay for the caller to keep
  // or roll back. In the form service ("NexoTStruct") no "md", "gm" or
  // label rows are written.
  void StoreDependencies();
  // Empties the scratch lists.
  void ClearValues();
  // Deletes form name's relation rows of the kinds StoreDependencies writes
  // (its own "ex", "vx", "sp", "fl", "lb"; "md" where it is the detail form;
  // "gm" where it is the source form). Each delete stands alone: a failing
  // one is logged and the next runs; nothing is raised.
  void DeleteRelationData(const std::string& name);

  std::shared_ptr<pugi::xml_document> SXML;  // the form's structure document; changed in place
  std::string transid;                       // the form's transaction id
  std::unique_ptr<TDunmereEVAL> ExpParser;   // the store's engine, in design mode

 private:
  TGeneralFunctions& gf() const;
  bool FormService() const;
  pugi::xml_node FindComponentNode(const std::string& name) const;
  // Position among all root children of the first field of that name, -1 when none.
  int FindFieldIndex(const std::string& name, pugi::xml_node* found) const;
  bool IsDependencyName(const std::string& name, int bound);
  void CheckBraceNames(std::string sql, int bound);
  void AddRelation(const std::string& mstruct, const std::string& dstruct, const std::string& mfield,
                   const std::string& dfield, const std::string& rtype);
  void DeleteStatement(const std::string& sql, const char* where);
  std::vector<std::string> SqlParams(TXDS& ds, const std::string& sql, bool scanNames);
  void StoreCaptionLabels(pugi::xml_node fld);
  void StoreMasterSource(pugi::xml_node fld);
  void StoreSqlParams(pugi::xml_node fld, TXDS& ds);
  void StoreExpressionDependencies(pugi::xml_node fld);
  void StoreExpression(pugi::xml_node fld, const char* code, const char* rtype, bool withList);
  void StoreFillDependencies(pugi::xml_node fld);
  void StoreAutoGenDependencies(pugi::xml_node fld);
  void StoreFillGridDependencies(pugi::xml_node grid);
  void StorePopupDependencies(pugi::xml_node dc);
  void StoreGenMapRelations(pugi::xml_node map);
  void StoreComponentLabels(pugi::xml_node comps);

  TQvProvider* Qvpro;  // borrowed
  bool FromService;    // kept, not consulted
  pugi::xml_node enode;
  std::string sParamType;
  std::vector<std::string> DepFldList;
  std::vector<std::string> pplist, dlist;  // dependant=master, master=kind; nothing reads them
};

}  // namespace qv
