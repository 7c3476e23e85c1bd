// TCreateIview: turns a report name, caption, SQL text and parameter text
// into a report: CreateIviewXML builds or extends the definition XML from the
// property template, stores it and mirrors it into the IVIEW* tables;
// CreateIview writes or brings up to date the report's design rows instead,
// as one unit of work. The report SQL is run once to learn its result
// columns, wrapped so that the database answers no rows. Names reach the
// statements as quoted literals or bound values; parameter and column names
// become element names only when they are XML names. One call's object, on
// its thread; not copyable.
#pragma once

#include <functional>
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

  // Writes report ivName into the design tables, or brings its rows up to
  // date: main row, components and buttons of a new report, SQL row,
  // parameter and column rows in step with the texts, sub-total head row, and
  // the page caption when its page exists. All in one transaction on the
  // session's connection, or under a savepoint when the caller holds one
  // open. Answers "" on success; raises the failure's message after taking
  // the work back, and then deletes the report's dwb_iviews and
  // dwb_iviewcomps rows when the report was new to this call and recid is
  // "0".
  std::string CreateIview(const std::string& ivName, const std::string& ivCap, const std::string& sqltext,
                          const std::string& paramtext);

  // Runs the SQL given to AddSqlNode to learn its columns and their
  // decimals (dynamic filters removed, brace tokens replaced, parameters
  // bound empty by type). Raises on failure: for SQL the database refuses,
  // "The SQL of report <name> was refused by the database", with the kind
  // of fault its SQL state tells, the database's own words going to the
  // host's log.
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
  // A report (the source of a copy) whose parameter rows type the SQL's
  // parameters that the parameter text leaves out, so that the SQL runs to
  // learn its columns with each of them bound empty (as text where the
  // report has no row either); empty: such parameters stay unbound.
  std::string paramTypesFrom;

 private:

  void AddParamNodes(const std::string& paramtext);
  void AddColumnNodes();
  // A parameter element `name` with the template's defaults, the order
  // number and the type word of `letter`; a column element from a result
  // column. Raise for a name that is no XML name.
  pugi::xml_node AddParamNode(const std::string& name, const std::string& letter, int ord);
  pugi::xml_node AddQueryColNode(const std::string& name, const TXField& field, size_t index);
  // Adds to the bind entries ("name=letter") one for each parameter of
  // `sql` that they do not name, typed as report paramTypesFrom's parameter
  // rows give it, else as text.
  void AddSourceParamTypes(const std::string& sql, std::vector<std::string>& entries);
  // Runs the report SQL on `ds`, on the application's connection where the
  // project keeps its data on a second one.
  void OpenReportSql(TXDS& ds);
  // The decimals of each result column of vxds (-1 for one that is no
  // number): the scale the database declares, else the most decimals among
  // the values of the report's first rows (at most 6), else the
  // application's qvdecimal, else 2. `sql` is the rewritten report SQL and
  // `bind` gives a dataset its parameters.
  void ColumnDecimals(const std::string& sql, const std::function<void(TXDS&)>& bind);

  // The heading a new report gets: its caption, its name when it has none.
  std::string DefaultHeading() const;
  // Whether an existing report's heading is one this builder gave it (its
  // caption `oldCaption`, or its name as earlier builds gave it), which a
  // new caption replaces; a heading of the designer's own stays.
  bool IsGivenHeading(const std::string& heading, const std::string& oldCaption) const;

  // The report's own design rows (uCreateIview_Design.cpp).
  void StoreIviewDetails();
  bool IviewExists(const std::string& name);
  // An existing report's title component (x__head) takes the new caption
  // when it still shows the old one.
  void UpdateTitleCaption();
  void StoreDefaultButtons();
  void StoreCompsDetails(pugi::xml_node comps);
  void StoreSqlDetails(const std::string& sqltext);
  bool SqlExists();
  void StoreSubTotalDetails();
  bool SubTotalExists();
  bool CheckPageExist(const std::string& page);
  void UpdatePageCaption();
  void DeleteIviewRows(const std::string& name);
  std::string NewRecordId();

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
  // The server's date-time as the rows' date-time text.
  std::string ServerNow() const;
  void StandardColumns(TXDS& ds);

  void SaveIview(const std::string& defPage);
  TGeneralFunctions& gf() const;
  // Runs `step` as design-row routine `name`: "<name> module <begins>" traced
  // first (unless begins is null) and "<name> module ends" last when
  // traceEnd; a failure is logged and traced under the name and raised again
  // with its message.
  void Routine(const char* name, const char* begins, bool traceEnd, const std::function<void()>& step);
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
  std::vector<int> decimals_;  // per result column, from ColumnDecimals
  bool wNewIview = false;
  std::string IviewMainid;  // the existing main row's key
  // An existing report's caption and first heading, as they were before
  // the call.
  std::string IviewCaption, IviewHeading;
  std::string Iviewsqld;    // the existing SQL row's key
};

}  // namespace qv
