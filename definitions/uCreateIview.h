// TCreateIview: turns a report name, caption, SQL text and parameter text
// into a report definition: CreateIviewXML builds or extends the definition
// XML from the property template, stores it and mirrors it into the IVIEW*
// tables. The report SQL is run once to learn its result columns, wrapped so
// that the database answers no rows. Names reach the statements as quoted
// literals; parameter and column names become element names only when they
// are XML names. One call's object, on its thread; not copyable.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "foundation/uStringList.h"

namespace qv {

class TQvProvider;
class TXDS;
class TGeneralFunctions;
class TXField;

// Items of `text` split at commas only; an item in double quotes stays whole
// and loses its quotes.
std::vector<std::string> CommaItems(const std::string& text);

class TCreateIview {
 public:
  // Keeps the provider (borrowed; it outlives the object).
  explicit TCreateIview(TQvProvider* Qvp);
  ~TCreateIview();
  TCreateIview(const TCreateIview&) = delete;
  TCreateIview& operator=(const TCreateIview&) = delete;

  // Builds or extends the definition of report ivName, saves and mirrors it.
  // Answers "" on success, else the failure's message; never raises. defPage
  // "t"/"true" (any case) asks for a menu page when the report is new.
  std::string CreateIviewXML(const std::string& ivName, const std::string& ivCap, const std::string& sqltext,
                             const std::string& paramtext, const std::string& defPage);

  // Runs the SQL given to AddSqlNode to learn its columns (dynamic filters
  // removed, brace tokens replaced, parameters bound empty by type); raises
  // on failure.
  void ExecuteIviewSQL(const std::string& paramtext);
  // `sql` without its "{dynamicfilter ...}" segments; raises "Invalid SQL"
  // for one without its closing brace.
  static std::string ChangeSQLForDynamicFilter(const std::string& sql);
  // `sql` with every "{name}" token replaced by FindParamValue's answer.
  static std::string ChangeSQLForParamValues(const std::string& sql, const std::string& paramtext);
  // The third "~" part of the item of `paramtext` whose first part is `name`.
  static std::string FindParamValue(const std::string& paramtext, const std::string& name);
  // The type word of a parameter type letter.
  static std::string ParamTypeWord(const std::string& letter);

  void LoadIViewPropsXML();
  void AddDefProps(const char* kind, pugi::xml_node node) const;
  void AddIviewNode();
  void AddCompNode();
  void defualtbtnadd(pugi::xml_node comps);
  void AddSqlNode(const std::string& sqltext);

  // The definition being built (after CreateIviewXML, the one saved).
  pugi::xml_document* Definition() const { return vxml.get(); }
  // The dataset that ran the report SQL, standing on its (empty) result.
  TXDS& SqlDataset() const { return *vxds; }

  std::string recid = "0";  // the designer record the call comes from

 private:
  friend struct TCreateIviewRowsProbe;  // tests of the design-row steps

  void AddParamNodes(const std::string& paramtext);
  void AddColumnNodes();
  // A parameter element `name` with the template's defaults, the order
  // number and the type word of `letter`; a column element from a result
  // column. Raise for a name that is no XML name.
  pugi::xml_node AddParamNode(const std::string& name, const std::string& letter, int ord);
  pugi::xml_node AddQueryColNode(const std::string& name, const TXField& field);

  // The report's parameter and column design rows kept in step with the
  // parameter text and the result columns of the report SQL: missing rows
  // added after the highest order number, vanished query rows deleted,
  // existing rows left as they are. Inside the caller's transaction.
  void StoreParams(const std::string& paramtext);
  void LoadParams();
  void StoreParamDetails(pugi::xml_node P);
  void RemoveDeletedParams(const std::string& paramtext);
  void StoreQueryCols();
  void LoadColumns();
  void StoreColDetails(pugi::xml_node C, int ordno);
  void RemoveDeletedCols();
  std::string Quoted(const std::string& text) const;
  void StandardColumns(TXDS& ds);

  void SaveIview(const std::string& defPage);
  TGeneralFunctions& gf() const;
  // Traces "<name> module starts" now and "<name> module ends" when it goes.
  struct TModule;

  TQvProvider* Qvpro;
  std::unique_ptr<pugi::xml_document> pxml;
  std::unique_ptr<pugi::xml_document> vxml;
  pugi::xml_node penode;
  pugi::xml_node venode;
  std::string iViewName;
  std::string iViewCap;
  TStringList ParamList;
  std::unique_ptr<TXDS> vxds;
  std::unique_ptr<TXDS> cxds;  // writes one design row
  std::unique_ptr<TXDS> qxds;  // the report's existing column rows
  int RecCount = 0;
  bool wNewIview = false;
};

}  // namespace qv
