// TNexoExecSQL: the design-time checker of the SQL and expressions that a
// form or report designer types into a field definition. It registers the
// form's fields (from a stored structure or from the designer tables) or the
// report's parameters as dummy values in an engine of its own, then parses,
// binds and opens the SQL against the project database wrapped so that it
// returns no rows, checks the column types a select field needs, or
// evaluates the expression. Every failure raises (QvException; qv::sql::
// SqlError for "Invalid FieldName <name>" and "Invalid SQL"). One checker
// serves one check on one thread; not copyable.
#pragma once

#include <memory>
#include <string>

#include <pugixml.hpp>

#include "foundation/uStringList.h"

namespace qv {

class TDunmereEVAL;
class TGeneralFunctions;
class TQvProvider;
class TXDS;

class TNexoExecSQL {
 public:
  // A checker on the call's provider (borrowed) with its own engine and a
  // buffered work dataset; fcontrol "f", everything else empty.
  explicit TNexoExecSQL(TQvProvider* QvPro);
  virtual ~TNexoExecSQL();
  TNexoExecSQL(const TNexoExecSQL&) = delete;
  TNexoExecSQL& operator=(const TNexoExecSQL&) = delete;

  // ---- Registering the form

  // Dummy values for the fields of form strnsid as the designer tables
  // (vw_field_informations through the application schema's connection)
  // define them; with fcontrol "t" also its frame names and toolbar titles.
  // The field list stays in MXDS for the order checks.
  void RegisterVariable(const std::string& strnsid);
  // One dummy value from a structure field node (its a3 type), or for
  // `param` with `paramtype` when both are given. Other types register nothing.
  void RegisterVariableFromSXML(pugi::xml_node X, const std::string& param = "",
                                const std::string& paramtype = "");

  // ---- Checks

  // The SQL with its brace and list parameters put in (unless cfrom is
  // "foriviewdef") wrapped as "select * from ( <sql> ) a where 1=2" (MS SQL:
  // one line, lower case, without its ordering, two blanks before where);
  // "" for a blank SQL.
  std::string CheckSQL(const std::string& sql, const std::string& fldname, const std::string& cfrom);
  // True when the SQL parses, binds and opens; false for an empty SQL.
  bool ValidateSQL(const std::string& sql);
  // The column checks of a select field's query ("select from sql" / "select from form").
  void ValidateSQLforSelect(const std::string& sqltext);
  void ValidateSQLforSelectForm(const std::string& sqltext);
  // The expression evaluates (for the fill-grid sources: fits the fill grid).
  void ValidateExpression(const std::string& exp);

  // ---- Fields (as the designer operations set them)

  TQvProvider* QvPro;
  std::unique_ptr<TDunmereEVAL> ExpParser;
  std::unique_ptr<TXDS> MXDS;  // the designer's field list after RegisterVariable
  TStringList FgMapFlds;       // mapped fields of a fill grid
  std::string sqltextexp, srcdc;
  std::string FldType;  // kinds of the first (two) columns of the last select checked
  int gordno = -1;
  std::string sParamType;
  std::string fieldname;
  std::string expression;
  std::string transid;
  std::string datatype;
  std::string sourcetable, sourcefield, savenorm, combobox;
  std::string cmfrom;  // "select", "foriviewdef", "fgval", "fgfootstr" or ""
  std::string fgname;
  int fldordno = -1;
  bool isonline = false;
  pugi::xml_node enode;  // root of the stored structure searched for fields
  std::shared_ptr<pugi::xml_document> structure;  // keeps enode's document alive
  std::string fcontrol = "f";
  bool IsMetaData = false;
  std::string coldata;

 private:
  TGeneralFunctions& gf() const;
  const std::string& DbType() const;
  bool CheckParamName(const std::string& name, int A);
  std::string SubstituteBraceParams(const std::string& sql, int A);
  std::string SubstituteListParams(const std::string& sql, int A);
  // The value a parameter of type sParamType takes in the SQL text.
  std::string SqlValue(const std::string& name, bool listForm);
  std::string GetDesignerFieldOrder(const std::string& name);
  int FindStructureField(const std::string& name);
  void LoadFillGridDef(const std::string& transid, const std::string& fgname);
  void CheckFillGridExpression(const std::string& sql, const std::string& exp);
  void CheckFooterString(const std::string& sql, const std::string& text);
  // Opens sql into `ds` with its parameters substituted and bound (A the
  // order number the names must come before); raises the opening's error.
  void OpenCheckQuery(TXDS& ds, const std::string& sql, int A);
  // Binds the ":name" parameters of the substituted SQL and opens it, under
  // a savepoint inside a transaction so that a failed check leaves it usable.
  void BindAndOpen(TXDS& ds, const std::string& sql, int A);
  // Fills `ds` through the application schema's connection.
  void ReadFromAppDB(TXDS& ds);
  void EvaluateOrRaise(const std::string& exp);

  std::unique_ptr<TXDS> fgXDS;  // the fill grid's definition row
};

}  // namespace qv
