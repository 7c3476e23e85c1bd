// TGetDependencies: works out, for one form, which fields, frames and fill
// grids depend on which of its fields, and writes the result either into the
// form's structure XML (the default: dependents, parents, frame parameter
// lists, form-load lists) or into the field-definition table qvpflds.
// One instance serves one run of one call; not copyable, not thread-safe.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

namespace qv {

class TQvProvider;
class TStructDef;
class TDunmereEVAL;
class TXDS;
class TGeneralFunctions;
struct TFld;
struct TFrm;

// The dependency record of one field. Lists hold names in order of discovery.
struct TFldDep {
  using List = std::vector<std::string>;
  std::string FldName;
  List DPList;  // direct parents
  List PList;   // complete parents
  List DVList;  // system and application variables used directly
  List Slist, Elist, Flist, Aglist, FgList, Sflist, dclist;  // dependents per kind
  List Vlist;   // all variables, own and inherited
  std::string DepOrdStr;  // the dependents text (table mode)
  // The list of kind index 1..8 (order of TGetDependencies::DepType).
  List& Kind(int k);
};
using pFldDep = TFldDep*;

class TGetDependencies {
 public:
  // Builds the definition of form `TransType` from `txml` (shared with the
  // caller, which keeps using it). Raises what building the definition raises.
  TGetDependencies(TQvProvider* Qvpro, std::string TransType, std::shared_ptr<pugi::xml_document> txml);
  ~TGetDependencies();
  TGetDependencies(const TGetDependencies&) = delete;
  TGetDependencies& operator=(const TGetDependencies&) = delete;

  // Runs the analysis, then stores the results in qvpflds (StoreInTable) or
  // annotates the document. The analysis raises "Invalid SQL" and
  // "Invalid FieldName <name>"; only the table store catches its own errors
  // (into ErrStr).
  void GetDependencies();

  // The dependents text of the field at `pos` of the definition's list, for
  // record `dep`, the field named `name`.
  std::string DependentsText(size_t pos, const TFldDep& dep, const std::string& name) const;

  std::vector<std::unique_ptr<TFldDep>> FldsList;  // one per field, definition order
  pFldDep fdep = nullptr;
  std::string ErrStr;
  bool StoreInTable = false;
  std::string StructJson;
  const std::array<std::string, 9> DepType{"", "s", "e", "f", "ag", "fg", "sf", "dc", "v"};

  // The form-load texts (each item appended as "," + item).
  std::string formloadflds, formloadfgs, webserviceflds, formloadpopdcs, nonsaveflds, fldswithoutexp;
  bool callformload = false;

 private:
  TGeneralFunctions& gf() const;
  bool ActionService() const;
  pFldDep Find(const std::string& name) const;
  int DepIndex(const std::string& name) const;
  std::string OrderKey(const TFld& f, int pos) const;
  bool NameTest(const std::string& name, int limit);
  std::vector<std::string> ScanSql(const std::string& sql);
  void Prepare();
  void Classify(const TFld& f);
  void Analyse();
  void AttachParents(TFldDep& r, const std::vector<std::string>& candidates, int kind);
  void Propagate(TFldDep& r, int kind);
  void ParentsFromEmpty(const std::vector<std::string>& candidates, TFldDep::List& plist,
                        bool withVars);
  void CaptionAnalysis(const TFrm& frm);
  void SqlAnalysis(const TFld& f, TFldDep& r);
  void ExprAnalysis(const TFld& f, TFldDep& r);
  void FillGridAnalysis();
  void PopGridAnalysis();
  void StoreDependentInTable();
  void Annotate();
  void ParentText(size_t pos, pugi::xml_node root, std::vector<std::string>& fl);
  void FrameRow(const TFrm& frm);
  void FieldRow(size_t pos, const TFld& f, const std::string& depflds, const std::string& parentflds,
                pugi::xml_node el);

  TQvProvider* Qvp;
  std::string Transid;
  std::shared_ptr<pugi::xml_document> xml;
  std::unique_ptr<TStructDef> sdef;
  std::unique_ptr<TDunmereEVAL> Parser;
  std::unique_ptr<TXDS> q;
  std::string sParamType;
  std::unordered_map<std::string, int> depIndex_;  // lower-case name -> FldsList position
};

}  // namespace qv
