// TNexoExecSQL: checking designer SQL and expressions against the project
// database with dummy values for the form's fields.
#include "transactionengine/uExecuteSQL.h"

#include <cctype>
#include <exception>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "platform/sql/SqlTypes.h"
#include "transactionengine/uSqlMarkers.h"

namespace qv {

namespace {

// Carries its own quotes because a list marker takes the value as it stands: SqlValue adds no
// quotes in list form, and '1' is then already a literal.
const char kCharacterDummy[] = "'1'";
const char kNumberDummy[] = "197509";
const char kDateDummy[] = "01/01/2002";
const char kTextDummy[] = "1";
// Goes straight into the SQL text for a date without a value, so the quotes are part of the
// constant.
const char kEmptyDate[] = "'01/01/1800'";

// The dummy value of a type letter (any case); "" for a type that has none.
std::string DummyValue(char type) {
  switch (std::toupper(static_cast<unsigned char>(type))) {
    case 'C': return kCharacterDummy;
    case 'N': return kNumberDummy;
    case 'D': return kDateDummy;
    case 'T': return kTextDummy;
    default: return "";
  }
}

// The type name of a result column, such as Character. The checks below compare the whole name or
// just its first letter.
std::string KindOf(const TXDS& ds, size_t column) {
  return TGeneralFunctions::GetDataType(ds.Fields(column).DataType());
}

}  // namespace

// Both the provider and its database manager are required up front, because gf(), DbType() and the
// datasets reach through them without another check. MXDS is buffered since GetDesignerFieldOrder
// walks its rows again from the first for each name it looks up.
TNexoExecSQL::TNexoExecSQL(TQvProvider* provider) : QvPro(provider) {
  if (!QvPro || !QvPro->dbm) throw QvException("The SQL checker needs a provider with a database manager");
  ExpParser = std::make_unique<TDunmereEVAL>(QvPro);
  MXDS = QvPro->dbm->GetXDS();
  MXDS->SetBuffered(true);
}

// Closes the datasets before releasing them and logs each stage. The provider and its manager must
// still be alive here, as the log is reached through them. An exception is logged and goes no
// further, since one leaving a destructor would end the program.
TNexoExecSQL::~TNexoExecSQL() {
  TGeneralFunctions& g = gf();
  try {
    FgMapFlds.Clear();
    g.DoDebug.Msg("TNexoExecSQL Destroying map field over");
    if (MXDS) MXDS->close();
    if (fgXDS) fgXDS->close();
    g.DoDebug.Msg("TNexoExecSQL cds closing over");
    MXDS.reset();
    fgXDS.reset();
    g.DoDebug.Msg("TNexoExecSQL xds destroying over");
    ExpParser.reset();
  } catch (const std::exception& e) {
    g.DoDebug.Msg(std::string("Error in TNexoExecSQL Destroy : ") + e.what());
  }
}

TGeneralFunctions& TNexoExecSQL::gf() const { return QvPro->dbm->gf; }

const std::string& TNexoExecSQL::DbType() const {
  // The function returns a reference, so the empty answer for a manager without a connection needs
  // storage that outlives the call.
  static const std::string kNone;
  return QvPro->dbm->Connection ? QvPro->dbm->Connection->DbType : kNone;
}

// ---- Registering the form

void TNexoExecSQL::RegisterVariableFromSXML(pugi::xml_node X, const std::string& param,
                                            const std::string& paramtype) {
  // The type comes from paramtype when a name and a type are both given, otherwise from the first
  // letter of the node's a3 child. A node whose a3 reads "Character" is registered under its
  // element name as type c with the value '1'. A type letter without a dummy value registers
  // nothing.
  std::string type;
  if (!param.empty() && !paramtype.empty()) {
    type = UpperCase(paramtype);
  } else if (X) {
    const pugi::xml_node a3 = X.child("a3");
    if (!a3) return;
    const std::string text = a3.text().get();
    if (text.empty()) return;
    type = UpperCase(text.substr(0, 1));
  }
  if (type.empty()) return;
  const std::string value = DummyValue(type[0]);
  if (value.empty()) return;
  ExpParser->RegisterVar(param.empty() ? std::string(X.name()) : param,
                         static_cast<char>(std::tolower(static_cast<unsigned char>(type[0]))), value);
}

// Runs the SQL already set on the dataset against the application schema; text and parameters must
// be in place before the call. A refusal by the provider becomes an exception, so callers can read
// rows straight away.
void TNexoExecSQL::ReadFromAppDB(TXDS& ds) {
  if (!QvPro->GetDataFromAppDB(&ds, "")) throw QvException("Invalid App schema connection name...");
}

// Registers a dummy variable for each typed field of the form, so that SQL and expressions naming
// them can be evaluated. It also leaves MXDS open on the field list, which GetDesignerFieldOrder
// searches later; that lookup answers -1 for every name until this has run.
void TNexoExecSQL::RegisterVariable(const std::string& strnsid) {
  const std::string L = gf().SQLLower;
  const std::string form = LowerCase(strnsid);
  try {
    MXDS->close();
    MXDS->SetSqlText("select name,datatype,fldordno,expression from vw_field_informations where " + L +
                     "(transid)= :ntransid");
    MXDS->AssignParam(0, form, "c");
    ReadFromAppDB(*MXDS);
    std::string type, value;
    for (MXDS->first(); !MXDS->eof(); MXDS->next()) {
      const std::string rowType = MXDS->fieldbyname("datatype").AsString();
      datatype = rowType;
      const std::string dummy = rowType.empty() ? std::string() : DummyValue(rowType[0]);
      if (!dummy.empty()) {
        type = std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(rowType[0]))));
        value = dummy;
      }
      // A row of another type takes the type and value of the row before it.
      if (type.empty()) continue;
      ExpParser->RegisterVar(MXDS->fieldbyname("name").AsString(), type[0], value);
    }
    // The loop left the dataset at its end; it goes back to the first row and stays open for the
    // field order lookups.
    MXDS->first();
    if (fcontrol == "t") {
      std::unique_ptr<TXDS> names = QvPro->dbm->GetXDS();
      names->SetBuffered(true);
      // The two arrays pair up by index, and the lower-case function goes between head and tail.
      // With "lower" the first query ends in "where lower(stransid)= :ntransid", which matches the
      // form id lowered above.
      const char* const kNames[] = {"select name from qvpdef_dc where ", "select title from qvtoolbar where stype= 'tstruct' and "};
      const char* const kTails[] = {"(stransid)= :ntransid", "(name)= :ntransid"};
      for (int k = 0; k < 2; ++k) {
        names->close();
        names->SetSqlText(std::string(kNames[k]) + L + kTails[k]);
        names->AssignParam(0, form, "c");
        ReadFromAppDB(*names);
        for (names->first(); !names->eof(); names->next())
          ExpParser->RegisterVar(names->Fields(0).AsString(), 'c', value);
        names->close();
      }
    }
  } catch (const std::exception& e) {
    // An exception without a message ends the registration quietly and keeps what was registered
    // so far. Any other is passed on as a QvException with the same text.
    if (std::string(e.what()).empty()) return;
    throw QvException(e.what());
  }
}

// ---- Field order and parameter names

std::string TNexoExecSQL::GetDesignerFieldOrder(const std::string& name) {
  // Finds the field in the list RegisterVariable left open and returns its order number as text,
  // or "-1" when it is not there. On the way it sets sParamType, which SqlValue and BindAndOpen
  // read afterwards.
  if (!MXDS->Active() || MXDS->isempty()) return "-1";
  for (MXDS->first(); !MXDS->eof(); MXDS->next()) {
    if (!SameText(MXDS->fieldbyname("name").AsString(), name)) continue;
    const std::string rowType = MXDS->fieldbyname("datatype").AsString();
    sParamType = rowType.substr(0, 1);
    const std::string exp = MXDS->fieldbyname("expression").AsString();
    const std::string order = MXDS->fieldbyname("fldordno").AsString();
    // A field with an expression gets that expression's result in place of its dummy value. If the
    // evaluation fails, the value registered before stays.
    if (!Trim(exp).empty() && ExpParser->Evaluate(exp) && !sParamType.empty())
      ExpParser->RegisterVar(name, static_cast<char>(std::tolower(static_cast<unsigned char>(sParamType[0]))),
                             ExpParser->Value);
    return order;
  }
  return "-1";
}

// The counterpart of GetDesignerFieldOrder for a form held as XML: returns the field's place among
// the children of enode, or -1, and sets sParamType. Nodes that are not fields are counted too, so
// a field after one other node is at position 1. Positions are therefore only comparable with
// others from this function.
int TNexoExecSQL::FindStructureField(const std::string& name) {
  sParamType.clear();
  int position = 0;
  for (pugi::xml_node n = enode.first_child(); n; n = n.next_sibling(), ++position) {
    if (std::string(n.attribute("cat").value()) != "field" || !SameText(n.name(), name)) continue;
    const std::string type = n.child("a3").text().get();
    sParamType = LowerCase(type.substr(0, 1));
    const std::string exp = n.child("a13").text().get();
    if (!Trim(exp).empty() && ExpParser->Evaluate(exp) && !sParamType.empty())
      ExpParser->RegisterVar(name, sParamType[0], ExpParser->Value);
    return position;
  }
  return -1;
}

// Decides whether a parameter may be used in the SQL and leaves its type in sParamType for the
// caller. A is the position of the field being defined; a negative A lifts the order check. With A
// = 3, a field at position 2 is accepted and one at 3, the field itself, is refused.
bool TNexoExecSQL::CheckParamName(const std::string& name, int A) {
  // Accepted under any name containing dynamicfilter, as a character value and before any lookup,
  // because it is not a field of the form.
  if (ContainsText(name, "dynamicfilter")) {
    sParamType = "c";
    return true;
  }
  // Stays -1 in foriviewdef mode, where form fields are not looked up and a name passes as a
  // system or application variable or by having a type in the parser.
  int B = -1;
  if (cmfrom != "foriviewdef")
    B = isonline ? gf().strtointz(GetDesignerFieldOrder(name)) : FindStructureField(name);
  // A query may only use the fields placed before the field being defined.
  if (B != -1) return A < 0 || B < A;
  const bool known = TGeneralFunctions::IsSysVar(name) || gf().IsAppVar(name);
  // Called for its side effect: the lookup sets LastVarType, which has to be read before another
  // variable is looked up.
  ExpParser->GetVarValue(name);
  const std::string type = ExpParser->LastVarType;
  if (known) {
    sParamType = type;
    return true;
  }
  if (cmfrom == "foriviewdef" && !type.empty()) {
    sParamType = type;
    return true;
  }
  return false;
}

// ---- Putting the parameters into the SQL text

std::string TNexoExecSQL::SqlValue(const std::string& name, bool listForm) {
  const std::string value = ExpParser->GetVarValue(name);
  const std::string type = LowerCase(sParamType);
  if (value.empty()) {
    if (type == "n") return "0";
    if (type == "d") return kEmptyDate;
    return listForm ? "''" : "";
  }
  if (!listForm && (type == "c" || type == "d")) return QuotedSqlText(DbType(), value);
  return value;
}

// Replaces each {name} with its value and then, outside foriviewdef mode, the list markers. With
// qty registered as the number 197509, "x = {qty}" becomes "x = 197509". The scan runs over the
// original text, so braces inside an inserted value are not expanded in this pass. An opening
// brace without a closing one is an error.
std::string TNexoExecSQL::SubstituteBraceParams(const std::string& sql, int A) {
  std::string done;
  size_t at = 0;
  while (true) {
    const size_t open = sql.find('{', at);
    if (open == std::string::npos) break;
    const size_t close = sql.find('}', open + 1);
    if (close == std::string::npos) throw qv::sql::SqlError("Invalid SQL");
    std::string name = sql.substr(open + 1, close - open - 1);
    // A trailing star belongs to the marker, not to the name: {code*} looks up code.
    if (!name.empty() && name.back() == '*') name.pop_back();
    if (!CheckParamName(name, A)) throw qv::sql::SqlError("Invalid FieldName " + name);
    done.append(sql, at, open - at);
    done += SqlValue(name, false);
    at = close + 1;
  }
  done += sql.substr(at);
  return cmfrom == "foriviewdef" ? done : SubstituteListParams(done, A);
}

std::string TNexoExecSQL::SubstituteListParams(const std::string& sql, int A) {
  return ReplaceListMarkers(sql, [&](const std::string& name) {
    if (!CheckParamName(name, A)) throw qv::sql::SqlError("Invalid FieldName " + name);
    return SqlValue(name, true);
  });
}

// Wraps the query in an outer select whose condition is never true, so the database must accept
// the text and describe its columns but returns no rows. Blank SQL gives an empty string, which
// ValidateSQL answers with false.
std::string TNexoExecSQL::CheckSQL(const std::string& sql, const std::string& fldname,
                                   const std::string& cfrom) {
  if (Trim(sql).empty()) return "";
  std::string text = sql;
  if (cfrom != "foriviewdef") {
    int A;
    if (isonline) {
      A = gf().strtointz(GetDesignerFieldOrder(fldname));
    } else {
      A = FindStructureField(fldname);
      // Kept for ValidateSQL, which uses gordno as the position limit when the form is not read
      // online.
      gordno = A;
    }
    text = SubstituteBraceParams(text, A);
  }
  // SQL Server refuses a plain order by inside a derived table, so it is cut off with all that
  // follows it. Collapsing the spaces and lowering the case first lets one search find "ORDER
  // BY" as well.
  if (DbType() == "ms sql") {
    text = Trim(LowerCase(TGeneralFunctions::RemoveExtraSpaces(text)));
    const size_t order = text.find("order by");
    if (order != std::string::npos) text.erase(order);
    return "select * from ( " + text + " ) a  where 1=2";
  }
  return "select * from ( " + text + " ) a where 1=2";
}

// ---- Running the check

void TNexoExecSQL::BindAndOpen(TXDS& ds, const std::string& sql, int A) {
  // Closes the dataset, sets the text and binds a value for each named parameter before opening.
  // Outside foriviewdef mode the values stay empty and only the types count; in that mode the
  // registered value is bound too. A parameter without a type is bound as a character.
  ds.close();
  ds.SetBuffered(true);
  ds.SetSqlText(sql);
  const std::vector<std::string> names = ds.GetParamNames();
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    std::string value, type;
    if (cmfrom != "foriviewdef") {
      if (!CheckParamName(name, A)) throw qv::sql::SqlError("Invalid FieldName " + name);
      type = sParamType;
    } else {
      value = ExpParser->GetVarValue(name);
      type = ExpParser->LastVarType;
    }
    ds.AssignParam(static_cast<int>(i), value, type.empty() ? "c" : type);
  }
  try {
    // A refused statement is an expected outcome here. On PostgreSQL it would leave the
    // surrounding transaction unusable, so it runs under a savepoint.
    QvPro->dbm->Connection->UnderSavepoint([&] { ds.open(); });
  } catch (const std::exception& e) {
    throw QvException(e.what());
  }
}

void TNexoExecSQL::OpenCheckQuery(TXDS& ds, const std::string& sql, int A) {
  try {
    BindAndOpen(ds, SubstituteBraceParams(Trim(sql), A), A);
  } catch (const std::exception& e) {
    if (std::string(e.what()).empty()) return;
    throw;
  }
}

// Runs the check query and keeps what callers need of its columns. Offline it relies on the gordno
// that CheckSQL sets, so CheckSQL comes first. Returns false for blank text; a refused query
// throws.
bool TNexoExecSQL::ValidateSQL(const std::string& sql) {
  const int A = isonline ? fldordno : gordno;
  const std::string text = SubstituteBraceParams(Trim(sql), A);
  if (Trim(text).empty()) return false;
  std::unique_ptr<TXDS> ds = QvPro->dbm->GetXDS();
  BindAndOpen(*ds, text, A);
  if (IsMetaData) {
    coldata.clear();
    for (size_t c = 0; c < ds->FieldCount(); ++c) coldata += (c ? "," : "") + ds->Fields(c).FieldName();
  }
  // Holds the type names of the first two columns, as in "Character,Character", or one name for a
  // single column. It is refreshed only when cmfrom is "select", which the two select checks below
  // therefore depend on.
  if (cmfrom == "select" && ds->FieldCount() > 0)
    FldType = KindOf(*ds, 0) + (ds->FieldCount() > 1 ? "," + KindOf(*ds, 1) : std::string());
  ds->close();
  return true;
}

void TNexoExecSQL::ValidateSQLforSelect(const std::string& sqltext) {
  if (Trim(sqltext).empty()) throw QvException("SQL should not be blank");
  if (SameText(combobox, "f") && !ContainsText(sqltext, "dynamicfilter"))
    throw QvException("If Combo Box is unchecked,you need to provide dynamicfilter in SQL.");
  ValidateSQL(CheckSQL(sqltext, fieldname, "select"));
  const std::string first = TGeneralFunctions::GetNthString(FldType, 1);
  const std::string second = TGeneralFunctions::GetNthString(FldType, 2);
  // A normalized field needs its source table and field and is judged by the second column; any
  // other is judged by the first.
  if (savenorm == "t") {
    if (Trim(sourcetable).empty() || Trim(sourcefield).empty())
      throw QvException("Source Table/Source Field should not be empty for normalized query");
    if (second != "Character") throw QvException("Datatype of second field should be character");
  } else if (first != "Character") {
    throw QvException("Datatype of first field should be character");
  }
}

void TNexoExecSQL::ValidateSQLforSelectForm(const std::string& sqltext) {
  if (Trim(sqltext).empty()) throw QvException("SQL should not be blank");
  // The second search leaves out the closing brace, so {dynamicfilter*} is caught as well.
  if (ContainsText(sqltext, "{viewfilter}") || ContainsText(sqltext, "{dynamicfilter"))
    throw QvException("Viewfilter/Dynamicfilter will work only for From SQL Result query");
  ValidateSQL(CheckSQL(sqltext, fieldname, "select"));
  if (TGeneralFunctions::GetNthString(FldType, 2) != "Character")
    throw QvException("Datatype of  second field should be character");
}

// ---- Expressions

void TNexoExecSQL::EvaluateOrRaise(const std::string& exp) {
  // The flag makes errors in actions count as failures. It stays set on the parser for later
  // evaluations.
  ExpParser->raiseonactionerr = true;
  if (!ExpParser->Evaluate(exp)) throw QvException(ExpParser->ErrorMsg);
}

// The two fill grid modes load the grid's definition first, because the SQL, source frame and
// mapped fields they check against come from it.
void TNexoExecSQL::ValidateExpression(const std::string& exp) {
  if (cmfrom == "fgval") {
    LoadFillGridDef(transid, fgname);
    CheckFillGridExpression(sqltextexp, exp);
  } else if (cmfrom == "fgfootstr") {
    LoadFillGridDef(transid, fgname);
    CheckFooterString(sqltextexp, exp);
  } else {
    EvaluateOrRaise(exp);
  }
}

void TNexoExecSQL::LoadFillGridDef(const std::string& form, const std::string& grid) {
  const std::string L = gf().SQLLower;
  // Its own dataset: MXDS keeps the designer's field list for the order checks.
  if (!fgXDS) {
    fgXDS = QvPro->dbm->GetXDS();
    fgXDS->SetBuffered(true);
  }
  fgXDS->close();
  // "sql" is a reserved word in the MySQL family: there the alias is quoted.
  const std::string alias = IsMySqlFamily(DbType()) ? "`sql`" : "sql";
  fgXDS->SetSqlText("select sql_editor_sql as " + alias + ",sourcedc,mappingdetails from v_fillgrid where " + L +
                    "(stransid)=:trnsid and " + L + "(name)=:fgname");
  fgXDS->AssignParam(0, LowerCase(form), "c");
  fgXDS->AssignParam(1, LowerCase(grid), "c");
  if (isonline)
    ReadFromAppDB(*fgXDS);
  else
    fgXDS->open();
  if (fgXDS->isempty()) return;
  fgXDS->first();
  sqltextexp = fgXDS->fieldbyname("sql").AsString();
  srcdc = fgXDS->fieldbyname("sourcedc").AsString();
  const std::string mapping = fgXDS->fieldbyname("mappingdetails").AsString();
  // Entries are separated by $ and only the first item of each is kept: "item,code$qty,amount"
  // adds item and qty.
  for (const std::string& entry : SplitAt(mapping, '$')) {
    const std::string field = Trim(TGeneralFunctions::GetNthString(entry, 1));
    if (!field.empty()) FgMapFlds.Add(field);
  }
}

void TNexoExecSQL::CheckFillGridExpression(const std::string& sql, const std::string& exp) {
  // With a source frame the grid is filled from form fields that already have variables, so only
  // the totals of the numeric ones are added. Without one the variables come from the columns of
  // the grid's SQL.
  if (!Trim(srcdc).empty()) {
    for (const std::string& name : FgMapFlds.Items()) {
      ExpParser->GetVarValue(name);
      const std::string type = ExpParser->LastVarType.empty() ? "c" : ExpParser->LastVarType;
      if (type == "n") ExpParser->RegisterVar("tot" + name, 'n', kNumberDummy);
    }
    EvaluateOrRaise(expression);
    return;
  }
  std::unique_ptr<TXDS> ds = QvPro->dbm->GetXDS();
  // A position of -1 lifts the field order check, so the grid's SQL may use any field of the form.
  OpenCheckQuery(*ds, sql, -1);
  for (size_t c = 0; c < ds->FieldCount(); ++c) {
    const std::string kind = KindOf(*ds, c);
    const std::string& name = ds->Fields(c).FieldName();
    if (kind.rfind("C", 0) == 0) {
      ExpParser->RegisterVar(name, 'c', "1");
    } else if (kind.rfind("N", 0) == 0) {
      // A numeric column gets two variables: amount also registers totamount, so an expression can
      // refer to the column's total.
      ExpParser->RegisterVar(name, 'n', kNumberDummy);
      ExpParser->RegisterVar("tot" + name, 'n', kNumberDummy);
    } else if (kind.rfind("D", 0) == 0) {
      ExpParser->RegisterVar(name, 'd', kDateDummy);
    }
  }
  ds->close();
  EvaluateOrRaise(exp);
}

// Checks that each colon in the footer starts a total of a known numeric field. "Sum :tot_amount"
// yields the name amount, sought among the mapped fields when the grid has a source frame and
// among the SQL's columns otherwise.
void TNexoExecSQL::CheckFooterString(const std::string& sql, const std::string& text) {
  const bool mapped = !Trim(srcdc).empty();
  std::unique_ptr<TXDS> ds;
  if (!mapped) {
    ds = QvPro->dbm->GetXDS();
    OpenCheckQuery(*ds, sql, -1);
  }
  const std::string scanned = LowerCase(mapped ? expression : text);
  for (size_t at = scanned.find(':'); at != std::string::npos; at = scanned.find(':', at + 1)) {
    if (scanned.compare(at, 5, ":tot_") != 0) throw QvException("Variable name should start with ':tot_'");
    size_t end = at + 5;
    while (end < scanned.size() && std::isalnum(static_cast<unsigned char>(scanned[end]))) ++end;
    // The name is the run of letters and digits after the five characters of the prefix.
    const std::string name = scanned.substr(at + 5, end - at - 5);
    bool numeric;
    if (mapped) {
      if (FgMapFlds.IndexOf(name) < 0) throw QvException("Field name " + name + " not found in " + srcdc);
      ExpParser->GetVarValue(name);
      numeric = ExpParser->LastVarType == "n";
    } else {
      const auto column = ds->findfield(name);
      if (!column) throw QvException("Column name " + name + " not found in the sql");
      numeric = column->DataType() == qv::sql::FieldKind::Numeric;
    }
    if (!numeric) throw QvException("Non numeric fields cannot be used for totaling.");
  }
  // The dataset exists only when the grid has no source frame.
  if (ds) ds->close();
}

}  // namespace qv
