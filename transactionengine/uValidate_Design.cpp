// TValidate: the design-time checks of the SQL and expressions that the
// platform's designer forms save in their "sql_editor_" and "exp_editor_"
// fields, run through a TNexoExecSQL made for each check.
#include <exception>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "expression/uDunmereEval.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "transactionengine/uExecuteSQL.h"
#include "transactionengine/uValidate.h"

namespace qv {

namespace {

// The actions under which designer values are saved without a check.
bool SkipsDesignChecks(const std::string& action) {
  return action == "isave" || action == "usave" || action == "nextclk" || action == "readivdef";
}

// Registers the field nodes of the stored form `transid` in the checker and
// keeps the form's root as the checker's enode.
void RegisterStoredForm(TNexoExecSQL& checker, TQvProvider& provider, const std::string& transid) {
  checker.transid = transid;
  checker.structure = provider.GetStructure("tstructs", transid, "", "");
  const pugi::xml_node root = checker.structure->document_element();
  for (pugi::xml_node n : root.children())
    if (std::string(n.attribute("cat").value()) == "field") checker.RegisterVariableFromSXML(n);
  checker.enode = root;
}

// Runs `check` on a checker made for it: true when it passes, false with its
// failure's message in ErrorStr; nothing under the actions that skip the checks.
template <class Check>
bool RunDesignCheck(TValidate& v, const std::string& action, Check check) {
  if (SkipsDesignChecks(action)) {
    v.isonline = true;
    return true;
  }
  try {
    TNexoExecSQL checker(v.qvp);
    check(checker);
  } catch (const std::exception& e) {
    v.ErrorStr = e.what();
    return false;
  }
  return true;
}

}  // namespace

bool TValidate::CheckEditorSQL(const std::string& transid, const std::string&, const std::string& sqltext) {
  return RunDesignCheck(*this, gf().actionName, [&](TNexoExecSQL& checker) {
    if (!isonline) {
      if (!transid.empty()) {
        RegisterStoredForm(checker, *qvp, transid);
        checker.ValidateSQL(checker.CheckSQL(sqltext, "", ""));
        return;
      }
      // The report designer: its parameters are the variables.
      for (const std::string& entry : ivParamList.Items()) {
        const size_t tilde = entry.find('~');
        const std::string name = Trim(entry.substr(0, tilde));
        const std::string type = tilde == std::string::npos ? std::string() : Trim(entry.substr(tilde + 1));
        if (!name.empty()) checker.RegisterVariableFromSXML(pugi::xml_node(), name, LowerCase(type));
      }
      checker.cmfrom = "foriviewdef";
      checker.ValidateSQL(checker.CheckSQL(sqltext, "", "foriviewdef"));
      return;
    }
    // Online the definition comes from the designer form's own variables.
    auto var = [this](const char* name) { return Parser->GetVarValue(name); };
    std::string mode = LowerCase(var("modeofentry"));
    if (mode.empty()) mode = "fillgrid";
    if (std::string("accept,select from form,select from sql,fillgrid").find(mode) == std::string::npos)
      throw QvException("Not a Valid Input Parameter - SourceFrom");
    const std::string stransid = var("stransid");
    checker.transid = stransid;
    checker.isonline = isonline;
    checker.datatype = var("datatype");
    checker.expression = var("expression");
    checker.fldordno = mode == "fillgrid" ? -1 : gf().strtointz(var("fldordno"));
    checker.RegisterVariable(stransid);
    if (mode == "select from sql") {
      checker.savenorm = var("savenormalized");
      checker.combobox = var("combobox_sql");
      checker.sourcetable = var("sourcetable");
      checker.sourcefield = var("sourcefield");
      checker.cmfrom = "select";
      checker.ValidateSQLforSelect(var("sql_editor_test"));
    } else if (mode == "select from form") {
      checker.savenorm = var("savenormalized_form");
      checker.combobox = var("combobox_form");
      checker.sourcetable = var("tname");
      checker.sourcefield = var("selectfield");
      checker.cmfrom = "select";
      checker.ValidateSQLforSelectForm(var("sql_editor_sqltextform"));
    } else if (mode == "accept" || mode == "fillgrid") {
      const std::string wrapped =
          checker.CheckSQL(var(mode == "accept" ? "sql_editor_detail" : "sql_editor_sql"), "", "");
      if (!wrapped.empty()) checker.ValidateSQL(wrapped);
    }
  });
}

bool TValidate::CheckEditorExpression(const std::string& transid, const std::string&,
                                      const std::string& expression) {
  return RunDesignCheck(*this, gf().actionName, [&](TNexoExecSQL& checker) {
    if (isonline) {
      checker.RegisterVariable(Parser->GetVarValue("stransid"));
      checker.ValidateExpression(expression);
      return;
    }
    checker.transid = transid;
    if (transid.empty()) return;
    RegisterStoredForm(checker, *qvp, transid);
    checker.ValidateExpression(expression);
  });
}

}  // namespace qv
