// TNexoCommonObj: database variables, configuration parameters and the
// application variables of a login.
#include <algorithm>
#include <vector>

#include "base/uJson.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uUserNames.h"
#include "expression/uParse.h"
#include "expression/uProjectSettings.h"
#include "expression/uVarTypeLetter.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "session/uNexoCommonObj.h"
#include "session/uSessionHelpers.h"
#include "upgrade/uUpdateMgrVerDetails.h"

namespace qv {

namespace {

using qv::sql::ParamType;

// Callers read these columns by position: 0 and 1 are the function and its parameters, 2 and 3 the
// form and report names, 4 to 6 the event flags. Reordering the list would silently change what
// each index means.
constexpr const char* kVarColumns =
    "select db_function,db_function_params,forms_transid,reports_transid,event_onlogin,"
    "event_onformload,event_onreportload from qvpdef_qvvars";

// Users-table columns that never go into the login answer.
constexpr const char* kHiddenUserColumns =
    ",qvusersid,pusername,ppassword,modifiedon,cancelremarks,cancel,sourceid,app_desc,wkid,"
    "app_level,app_slevel,createdon,updatedon,importedon,createdby,updatedby,importedby,mapname,"
    "wfroles,password,status,";

// Line breaks of a stored JSON value as "<br>".
std::string BrokenLines(const std::string& value) {
  // The CR LF pair has to go first: replaced singly, "a\r\nb" would get two breaks instead of one.
  std::string text = TGeneralFunctions::FindAndReplace(value, "\r\n", "<br>");
  text = TGeneralFunctions::FindAndReplace(text, "\n", "<br>");
  return TGeneralFunctions::FindAndReplace(text, "\r", "<br>");
}

// AppVars and AppVarTypes run in parallel, letter i being the type of entry i, so `type` has to be
// exactly one character. The entry is appended without looking for an existing one of the same
// name.
void AddAppVar(TGeneralFunctions& g, const std::string& name, const std::string& value,
               const std::string& type) {
  if (!g.AppVars) g.AppVars = std::make_unique<TStringList>();
  g.AppVars->Add(name + "=" + value);
  g.AppVarTypes += type;
}

// `text` for a LIKE pattern with "!" as the escape character.
std::string LikeEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    // "a_b" becomes "a!_b", so the underscore matches only itself. The escape character is escaped
    // too. The result is only right in a LIKE that declares escape '!'.
    if (c == '!' || c == '%' || c == '_') out += '!';
    out += c;
  }
  return out;
}

// The variables of the application definition's appvars node: each child's
// value, or what its script gives in `eval`.
void ReadDefinitionAppVars(pugi::xml_node appvars, TEVAL& eval, std::vector<TAppVar>& out) {
  // Values from the definition carry no type of their own and are all registered as character
  // variables.
  for (auto& [name, value] : DefinitionAppVars(appvars, eval)) out.push_back({std::move(name), 'c', std::move(value)});
}

// The global variables of `user` (form qvglo, table qvglovar): every column
// but the standard ones, the record id as "qvglo_recordid", empty when the
// user has no row. The form's name, or "" when the project has no such form.
std::string ReadUserGlobalVars(TConnection* connection, TGeneralFunctions& g, const std::string& user,
                               std::vector<TAppVar>& out) {
  TXDS q("globalvars", connection, &g);
  q.SetSqlText("select name from tstructs where " + g.SQLLower + "(name) = 'qvglo' and blobno = 1");
  q.open();
  if (q.isempty()) return {};
  // Copied out now because q is given another statement further down.
  const std::string structure = q.Fields(0).AsString();
  TXDS types("globalvartypes", connection, &g);
  types.SetSqlText("select fname, datatype from qvpflds where " + g.SQLLower + "(tstruct) = 'qvglo'");
  types.open();
  // Limits the rows to this user, including where the table's collation would take another
  // spelling as equal. The filter supplies both the SQL and its parameter, and both have to be
  // used together.
  const TUserColumnFilter who = UserColumnFilter(connection, g, "username", "u", user);
  q.SetSqlText("select * from qvglovar where " + who.sql);
  q.AssignParams({who.param});
  q.open();
  // Runs over the columns and not the rows, so a user without a row still gets each variable, with
  // an empty value.
  for (size_t i = 0; i < q.FieldCount(); ++i) {
    const TXField field = q.Fields(i);
    std::string name = field.FieldName();
    const bool isKey = SameText(name, "qvglovarid");
    // The record id counts as a standard column, so it is let through explicitly and renamed
    // further down.
    if (!isKey && TGeneralFunctions::IsDefaultFldName(LowerCase(name))) continue;
    std::string type;
    // Locate moves `types` to the field's definition, and Fields(1) then reads that row's
    // datatype.
    if (types.Locate("fname", name)) {
      type = LowerCase(types.Fields(1).AsString());
    } else {
      // Without a definition the first letter of the database type decides; anything other than c,
      // n or d is handled as character.
      type = LowerCase(TGeneralFunctions::GetDataType(field.DataType()).substr(0, 1));
      if (type != "c" && type != "n" && type != "d") type = "c";
    }
    // Renamed only after the type lookup, which needs the real column name.
    if (isKey) name = "qvglo_recordid";
    out.push_back({name, VarTypeLetter(type), q.isempty() ? "" : field.AsString()});
  }
  return structure;
}

// The global configuration parameters, then "configparam_transids" naming
// the forms that have their own when there are any.
void ReadGlobalConfigParams(TConnection* connection, TGeneralFunctions& g, std::vector<TAppVar>& out) {
  // The leading comma puts every name between two commas, so the search for ",inv," cannot hit
  // part of "xinv". Targets inv, sal and inv again give ",inv,sal,".
  std::string forms = ",";
  TXDS q("configparams", connection, &g);
  q.SetSqlText("select config_name,input_value_json,apply_formtransid from qvconfigdata");
  q.open();
  for (q.first(); !q.eof(); q.next()) {
    const std::string target = q.Fields(2).AsString();
    if (target != "Global") {
      if (forms.find("," + target + ",") == std::string::npos) forms += target + ",";
    } else {
      out.push_back({q.Fields(0).AsString(), 'c', BrokenLines(q.Fields(1).AsString())});
    }
  }
  // A length of 1 means only the leading comma is there, so no form has parameters of its own.
  // This entry comes last and is missing if the reading fails earlier.
  if (forms.size() > 1) out.push_back({"configparam_transids", 'c', forms});
}

// `vars` into gf.AppVars: a name it holds takes the new value and type.
void MergeAppVars(TGeneralFunctions& g, const std::vector<TAppVar>& vars) {
  if (!g.AppVars) g.AppVars = std::make_unique<TStringList>();
  for (const TAppVar& v : vars) {
    // Unlike AddAppVar this replaces in place, so the entry keeps its position and its type letter
    // stays aligned.
    const int at = g.AppVars->IndexOfName(v.name);
    if (at >= 0) {
      (*g.AppVars)[at] = v.name + "=" + v.value;
      // The length test avoids writing past the end when fewer letters than entries were recorded.
      if (static_cast<size_t>(at) < g.AppVarTypes.size()) g.AppVarTypes[at] = v.type;
    } else {
      AddAppVar(g, v.name, v.value, std::string(1, v.type));
    }
  }
}

}  // namespace

// Builds a user's variables as a separate list, leaving gf.AppVars alone. Definition values come
// first, then the user's global variables, then the configuration parameters, each able to replace
// an earlier one of the same name.
std::vector<TAppVar> UserApplicationVariables(TQvProvider& provider, TConnection* connection,
                                              const std::string& user) {
  TGeneralFunctions& g = provider.dbm->gf;
  std::vector<TAppVar> vars;
  const TXmlDoc app = provider.GetStructure("qvprops", "app", "", "");
  // Without an application definition the list consists of the user's and the configuration values
  // alone.
  if (app) {
    // As the login: no value the call's request sent reaches the scripts.
    TEVAL eval(&provider, g, TEVAL::TServerOnly{});
    const pugi::xml_node props = app->document_element().first_child();
    ReadDefinitionAppVars(props.child("appvars"), eval, vars);
  }
  std::vector<TAppVar> own;
  ReadUserGlobalVars(connection, g, user, own);
  // As at the login, the configuration parameters may be missing.
  try {
    // Parameters read before a failure are already in `own` and stay there; only the rest is lost.
    ReadGlobalConfigParams(connection, g, own);
  } catch (const std::exception& e) {
    g.DoDebug.Line(std::string("Error in GetConfigParamDetails : ") + e.what());
  }
  // A later name wins, as in the login's list.
  for (const TAppVar& v : own) {
    const auto same = std::find_if(vars.begin(), vars.end(), [&](const TAppVar& x) { return SameText(x.name, v.name); });
    // The whole entry is replaced, so the later spelling and type win along with the value. Names
    // are compared without regard to case.
    if (same != vars.end()) *same = v;
    else vars.push_back(v);
  }
  return vars;
}

// Runs the functions marked for login and records which forms and reports have functions of their
// own, so these can be loaded when one is opened. A failure is only traced, so it does not stop
// the login.
void TNexoCommonObj::AddDBVariables(TEVAL* parser) {
  TGeneralFunctions& g = gf();
  std::string forms = ",", reports = ",";
  try {
    TXDS q("dbvars", connection, &g);
    q.SetSqlText(std::string(kVarColumns) +
                 " where event_onlogin = 'T' or event_onformload = 'T' or event_onreportload = 'T' ");
    q.open();
    for (q.first(); !q.eof(); q.next()) {
      // The flags are tested in this order and the first "T" decides: a row marked for both login
      // and form load is run now and not listed among the forms.
      if (q.Fields(4).AsString() == "T") {
        if (parser) parser->QvMemLoad(q.Fields(0).AsString(), q.Fields(1).AsString());
      } else if (q.Fields(5).AsString() == "T") {
        // The column can hold several names: "inv,sal" extends "," to ",inv,sal,". A blank column
        // would only add an empty name.
        if (!Trim(q.Fields(2).AsString()).empty()) forms += q.Fields(2).AsString() + ",";
      } else if (q.Fields(6).AsString() == "T") {
        if (!Trim(q.Fields(3).AsString()).empty()) reports += q.Fields(3).AsString() + ",";
      }
    }
    // Added after the loop, so an error halfway through the rows adds neither list.
    if (forms.size() > 1) AddAppVar(g, "forms_transids", forms, "c");
    if (reports.size() > 1) AddAppVar(g, "reports_names", reports, "c");
  } catch (const std::exception& e) {
    Trace("Error in AddDBVariables : " + std::string(e.what()));
  }
}

void TNexoCommonObj::GetConfigParamDetails() {
  TGeneralFunctions& g = gf();
  std::vector<TAppVar> vars;
  try {
    ReadGlobalConfigParams(connection, g, vars);
  } catch (const std::exception& e) {
    Trace("Error in GetConfigParamDetails : " + std::string(e.what()));
  }
  // Placed after the catch on purpose of its effect: parameters read before an error still become
  // variables.
  for (const TAppVar& v : vars) AddAppVar(g, v.name, v.value, std::string(1, v.type));
}

// Loads the functions of one form or report when it is opened and leaves their combined text in
// gf.QvMemVars. Any other `callfrom` does nothing, and errors are only traced.
void TNexoCommonObj::GetDBVarsForFormsAndReports(const std::string& sname,
                                                 const std::string& callfrom, TEVAL* vParser) {
  TGeneralFunctions& g = gf();
  std::string event, column;
  if (callfrom == "tstruct") {
    event = "event_onformload";
    column = "forms_transid";
  } else if (callfrom == "iview") {
    event = "event_onreportload";
    column = "reports_transid";
  } else {
    return;
  }
  try {
    // The name is bound, never pasted: a quote in it cannot change the statement.
    const std::string like = " like :p1 escape '!'";
    std::string where = column + like;
    qv::sql::Params params;
    if (sname.find(',') == std::string::npos) {
      // The stored column is a list of names, so the name is searched for anywhere in it. Escaping
      // keeps an underscore in a name such as "inv_a" from matching any character.
      params.push_back({"p1", ParamType::Text, "%" + LikeEscaped(sname) + "%"});
    } else {
      where = "(" + column + like + " or " + column + " like :p2 escape '!')";
      params.push_back({"p1", ParamType::Text, "%," + LikeEscaped(sname) + "%"});
      params.push_back({"p2", ParamType::Text, "%" + LikeEscaped(sname) + ",%"});
    }
    TXDS q("dbvars", connection, &g);
    q.SetSqlText(std::string(kVarColumns) + " where " + event + " = 'T' and " + where);
    q.AssignParams(params);
    q.open();
    std::string collected;
    // Each part is the memory-variable text after the function: a function
    // that gives nothing leaves the text of the one before.
    for (q.first(); !q.eof(); q.next()) {
      if (vParser) vParser->QvMemLoad(q.Fields(0).AsString(), q.Fields(1).AsString());
      // Every part starts with the separator, so two functions giving x and y yield "*#*x*#*y".
      collected += "*#*" + g.QvMemVars;
    }
    // When no row matched, the text already in QvMemVars is kept.
    if (!collected.empty()) g.QvMemVars = collected;
  } catch (const std::exception& e) {
    Trace("Error in GetDBVarsForFormsAndReports : " + std::string(e.what()));
  }
}

// Returns the form's own parameters as {"configdata":{...}}, or an empty string when there are
// none or reading fails. Variables registered before a failure stay registered in the parser.
std::string TNexoCommonObj::GetConfigParamForFormsAndReports(const std::string& sname,
                                                             TEVAL* vParser) {
  TGeneralFunctions& g = gf();
  try {
    TXDS q("configparams", connection, &g);
    q.SetSqlText(
        "select config_name,input_value_json,apply_formtransid from qvconfigdata where "
        "apply_formtransid = :sname");
    q.AssignParams({{"sname", ParamType::Text, sname}});
    q.open();
    if (q.isempty()) return {};
    qv::Json inner = qv::Json::object();
    for (q.first(); !q.eof(); q.next()) {
      const std::string name = q.Fields(0).AsString();
      const std::string value = q.Fields(1).AsString();
      // The parser gets the value as stored, while the JSON gets it with line breaks turned into
      // "<br>".
      if (vParser) vParser->RegisterVar(name, 'c', value);
      inner[name] = BrokenLines(value);
    }
    return qv::Json{{"configdata", inner}}.dump();
  } catch (const std::exception& e) {
    Trace("Error in GetDBVarsForFormsAndReports : " + std::string(e.what()));
    return {};
  }
}

// The login's form: it checks the application version and uses an AppXML that is already loaded.
void TNexoCommonObj::LoadAppVars() { LoadVars(true); }

// Always reads the definition again and skips the version check.
void TNexoCommonObj::LoadNewAppVars() { LoadVars(false); }

// Rebuilds AppVars, AppVarTypes and UserVars from the definition, then adds the user's, the
// database's and the configuration's values. It throws on a version conflict or when the
// application refuses the login, and by then the lists have already been reset.
void TNexoCommonObj::LoadVars(bool versionCheck) {
  TGeneralFunctions& g = gf();
  // One evaluator serves all the steps, so what the earlier ones register in it is there for the
  // functions run by AddDBVariables.
  auto eval = std::make_unique<TEVAL>(QvProvider.get(), g);
  g.AppVars = std::make_unique<TStringList>();
  g.AppVarTypes.clear();  // one letter per entry, from the first on
  g.UserVars = std::make_unique<TStringList>();
  if (!versionCheck || !g.AppXML) {
    g.AppXML = QvProvider->GetStructure("qvprops", "app", "", "");
  }
  const pugi::xml_node root = g.AppXML->document_element();
  if (versionCheck && root.attribute("appverno")) {
    g.appverno = root.attribute("appverno").value();
    // Only an application version below the program's leads to the update check, and only an
    // available update stops the login.
    if (TGeneralFunctions::GetNumericVerNo(g.appverno) <
        TGeneralFunctions::GetNumericVerNo(g.exeverno)) {
      TUpdateMgrVerDetails registry(QvProvider.get());
      registry.addRecord();
      registry.CheckForUpdate();
      if (registry.updateavailable) throw QvException("Error in login - Version conflict");
    }
  }
  // This node is a handle into AppXML and owns nothing, so it is valid only as long as that
  // document is kept.
  g.GlobalProps = root.first_child();

  if (pugi::xml_node appvars = g.GlobalProps.child("appvars")) {
    pugi::xml_node millions = appvars.child("millions");
    if (versionCheck && millions) {
      if (std::string(millions.text().get()) == "T") g.Millions = true;
      // Has to happen before the definition is read, or the switch would be listed as a variable
      // too. It changes the AppXML in memory, so a later pass over the same document no longer
      // finds the node; g.Millions keeps the result.
      appvars.remove_child(millions);
    }
    std::vector<TAppVar> vars;
    ReadDefinitionAppVars(appvars, *eval, vars);
    for (const TAppVar& v : vars) AddAppVar(g, v.name, v.value, std::string(1, v.type));
  }
  if (pugi::xml_node uservars = g.GlobalProps.child("uservars")) {
    g.UserVars->Clear();
    for (pugi::xml_node child = uservars.first_child(); child; child = child.next_sibling()) {
      if (child.type() != pugi::node_element) continue;
      // Only the name is stored; ResetUserVars adds the value from the user's row.
      g.UserVars->Add(child.name());
      Trace("User Vars :" + std::string(child.name()));
    }
  }
  const std::string proceed = LowerCase(g.AppVars->Values("qvp_proceed"));
  Trace("Qvp_Proceed :" + proceed);
  // No qvp_proceed at all lets the login go on, as do "T" and "True" in any case. Everything else,
  // for example "F", ends it with the application's own message.
  if (!proceed.empty() && proceed != "t" && proceed != "true") {
    const std::string message = g.AppVars->Values("qvp_loginmessage");
    Trace("Qvp_loginMessage :" + message);
    throw QvException(message);
  }
  // Only ever switches the flag on; a missing or off setting leaves it as it was.
  if (IsSettingOn(g.AppVars->Values("qvp_lockonread"))) g.Qvp_LockOnRead = true;
  // Comes after the definition's variables because a user's global variable replaces one of the
  // same name.
  LoadUserGlobalVars(eval.get());
  AddDBVariables(eval.get());
  GetConfigParamDetails();
}

// Does nothing when the project has no qvglo form. Otherwise qvglo is set to "yes~" and the form's
// name, and the values are merged even when the user has no row. Mobile requests get them in
// AppVars but not in the parser.
void TNexoCommonObj::LoadUserGlobalVars(TEVAL* parser) {
  TGeneralFunctions& g = gf();
  std::vector<TAppVar> vars;
  const std::string structure = ReadUserGlobalVars(connection, g, g.username, vars);
  if (structure.empty()) return;
  qvglo = "yes~" + structure;
  MergeAppVars(g, vars);
  if (!g.MobileWSFlag && parser)
    for (const TAppVar& v : vars) parser->RegisterVar(v.name, v.type, v.value);
}

void TNexoCommonObj::AddUserDetailsToJSON(TXDS& txds) {
  if (gf().MobileWSFlag) UserRowToJSON(txds);
}

void TNexoCommonObj::UserRowToJSON(TXDS& txds) {
  // The object is created before the row is checked, so JObject exists afterwards even when there
  // is no row to copy.
  if (!JObject) JObject = std::make_unique<qv::Json>(qv::Json::object());
  if (!txds.Active() || txds.isempty()) return;
  for (size_t i = 0; i < txds.FieldCount(); ++i) {
    const TXField field = txds.Fields(i);
    const std::string name = field.FieldName();
    // The commas around the name force a whole match: "level" is not hidden because of
    // "app_level". The list is in lower case, hence the conversion.
    if (std::string(kHiddenUserColumns).find("," + LowerCase(name) + ",") != std::string::npos)
      continue;
    (*JObject)[name] = field.AsString();
  }
}

// Returns the stored address on success and an error document on failure, both as plain text, so
// the caller has to tell them apart by content. An empty `email` asks for whatever address is
// stored.
std::string TNexoCommonObj::ValidateUser(const std::string& uname, const std::string& email) {
  TGeneralFunctions& g = gf();
  std::string error, stored;
  TXDS q("menuquery", connection, &g);
  Trace("Username checking in DB");
  q.SetSqlText("Select * from QVUSERS where USERNAME = :U");
  q.AssignParams({{"u", ParamType::Text, uname}});
  Trace(q.GetSqlText());
  Trace("User Name : " + uname);
  q.open();
  // The database may match a name that differs only in letter case, so the row found still has to
  // be the one that names this user.
  if (!SeekNamedUser(q, uname)) {
    error = "Invalid Username / email";
  } else {
    const auto column = q.findfield("email");
    // A users table without an email column is handled like a user without an address.
    stored = column ? Trim(column->AsString()) : "";
    Trace("User Email : " + stored);
    if (email.empty() && stored.empty()) {
      error = "email Id is not available";
    } else if (!email.empty() && stored.empty()) {
      error = "email cannot be sent.Please contact administrator";
    } else if (!email.empty() && email != stored) {
      // The same text as for an unknown user, so a wrong address does not confirm that the name
      // exists. The comparison is exact, and only the stored side has been trimmed.
      error = "Invalid Username / email";
    } else if (email.empty() && !TGeneralFunctions::IsValidEmailid(stored)) {
      // The format is checked only when no address was given; a given one has already matched the
      // stored text.
      error = "Invalid Email ID";
    }
  }
  if (error.empty()) return stored;
  if (g.MobileWSFlag) return qv::Json{{"error", error}}.dump();
  return "<error>" + error + "</error>";
}

}  // namespace qv
