// GetQvMemLoadVars: a form's memory-load variables, the JSON texts of the
// database functions configured for the form's loading, computed with the
// request's global variables and data values as their parameters.
#include "services/form/uNexoTStructObj.h"

#include <sstream>

#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "expression/uParse.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uGeneralFunctions.h"
#include "session/uNexoCommonObj.h"

namespace qv {

namespace {

// The text of a variable's element; an element holding elements is no value.
std::string VariableText(pugi::xml_node n) {
  for (pugi::xml_node c : n.children())
    if (c.type() == pugi::node_element)
      throw QvException("The value of variable " + std::string(n.name()) + " is not a text");
  return n.text().get();
}

char TypeOf(const char* type) { return type && *type ? type[0] : 'c'; }

}  // namespace

void TNexoTStructObj::RegisterRequestGlobalVars(TEVAL& engine) {
  Trace("Registering Global variables data ");
  // The request's values are data: outside values of the engine.
  for (pugi::xml_node c : XMLDoc->document_element().child("globalvars").children())
    if (c.type() == pugi::node_element)
      engine.RegisterRequestVar(c.name(), TypeOf(c.attribute("dt").value()), VariableText(c));
  Trace("Registering Global variables data over");
}

void TNexoTStructObj::RegisterRequestVars(TEVAL& engine) {
  Trace("Submiting & Registering data ");
  RegisterRequestGlobalVars(engine);
  pugi::xml_node root = XMLDoc->document_element();
  pugi::xml_node node = root.child("data");
  if (!node) node = root.child("FieldList");
  if (!node) node = root.child("varlist").first_child();
  if (!node) node = root;
  std::ostringstream text;
  node.print(text, "", pugi::format_raw);
  Trace("REgistering Node : " + text.str());
  try {
    for (pugi::xml_node c : node.children()) {
      if (c.type() != pugi::node_element) continue;
      const std::string name = c.name();
      Trace("Var Name : " + name);
      if (name == "globalvars" || name == "uservars") continue;
      const std::string value = TGeneralFunctions::FindAndReplace(VariableText(c), "<br>", "\r\n");
      engine.RegisterRequestVar(name, TypeOf(c.attribute("t").value()), value);
    }
  } catch (const std::exception& e) {
    // The variables registered so far serve the call.
    Trace(std::string("Error : ") + e.what());
  }
}

std::string TNexoTStructObj::GetQvMemLoadVars(const std::string& xml) {
  FastDataFlag = true;
  if (xml.empty()) return FormatError("Input Data not available to execute GetQvMemLoadVars web service...", false);
  TOperation op;
  op.servicename = "GetQvMemLoadVars";
  op.required = {{"sessionid", "Sessionid not specified in GetQvMemLoadVars"},
                 {"qvpapp", "qvpapp tag not specified in call to webservice GetQvMemLoadVars"},
                 {"transid", "transid not specified in call to webservice GetQvMemLoadVars"}};
  op.timing = true;
  op.timingSeparator = "*#*";
  op.completion = "GetQvMemLoadVars webservice completed";
  openConnect = false;
  return RunOperation(op, xml, [&] {
    const auto started = std::chrono::steady_clock::now();
    CheckSession({"Executing Quick GetQvMemLoadVars webservice", std::string(37, '-')});
    Trace("Received XML " + TraceableRequest(xml));
    const std::string transid = XMLDoc->document_element().attribute("transid").value();
    // The form's own variables go only to users who may open it.
    NexoDataObj->CreateAndSetDbCall(transid, "", nullptr);
    dbCall = NexoDataObj->DbCall.get();
    tcstr = NexoDataObj->CheckForAccess(transid);
    TEVAL engine(QvProvider);
    RegisterRequestVars(engine);
    TGeneralFunctions& g = dbm->gf;
    g.QvMemVars.clear();
    NexoCommonObj->GetDBVarsForFormsAndReports(transid, "tstruct", &engine);
    const std::string result = g.QvMemVars.size() > 3 ? g.QvMemVars.substr(3) : std::string();
    Trace("Result : ", result);
    Trace("Time taken by GetQvMemLoadVars - " + std::to_string(Since(started)));
    return result;
  });
}

}  // namespace qv
