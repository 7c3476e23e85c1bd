// TDbCall: saves of the application-properties form ("ad_pr") and of the
// application-variables form ("qvvar") become changes of the application's
// properties document (gf.AppXML). The mail password is kept in its
// protected form and never traced.
#include <sstream>

#include <pugixml.hpp>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "transactionengine/uDbCall.h"
#include "transactionengine/uValidate.h"

namespace qv {

namespace {

struct Setting {
  const char* element;
  const char* variable;
};

struct Section {
  const char* name;
  std::vector<Setting> settings;
};

const std::vector<Section>& Sections() {
  static const std::vector<Section> sections = {
      {"mail", {{"host", "smtphost"}, {"port", "smtpport"}, {"userid", "smtpuser"}, {"password", "smtppwd"}}},
      {"pwdsetting",
       {{"maxlogintry", "loginattempt"},
        {"pwdexpdays", "pwdexp"},
        {"pwdalertdays", "pwdchange"},
        {"pwdminchars", "pwdminchar"},
        {"pwdprevnos", "pwdreuse"},
        {"ispwdalphanum", "pwdalphanum"},
        {"pwdaes", "pwdencrypt"}}},
      {"envvar",
       {{"siteno", "siteno"},
        {"millions", "amtinmillions"},
        {"cursep", "currseperator"},
        {"postauto", "autogen"},
        {"oraerrfrom", "customfrom"},
        {"oraerrto", "customto"}}},
  };
  return sections;
}

bool IsMailPassword(const Section& s, const Setting& x) {
  return std::string_view(s.name) == "mail" && std::string_view(x.element) == "password";
}

// The application node: the first child of the document element, made when
// the document has none.
pugi::xml_node ApplicationNode(TGeneralFunctions& g) {
  if (!g.AppXML) g.AppXML = std::make_unique<pugi::xml_document>();
  if (!g.AppXML->document_element()) g.AppXML->append_child("root");
  pugi::xml_node root = g.AppXML->document_element();
  pugi::xml_node app = root.first_child();
  while (app && app.type() != pugi::node_element) app = app.next_sibling();
  return app ? app : root.append_child("app");
}

// The document element's XML without the mail password's text.
std::string WithoutMailPassword(const pugi::xml_document& doc) {
  pugi::xml_document copy;
  copy.reset(doc);
  for (const pugi::xpath_node& x : copy.select_nodes("//mail/password")) x.node().text().set("");
  std::ostringstream out;
  copy.document_element().print(out, "", pugi::format_raw);
  return out.str();
}

}  // namespace

bool TDbCall::CreateAndSaveAppProps() {
  TGeneralFunctions& g = gf();
  bool changed = false;
  try {
    TDunmereEVAL* p = Validate ? Validate->Parser : Parser.get();
    pugi::xml_node app = ApplicationNode(g);
    for (const Section& section : Sections()) {
      pugi::xml_node node = app.child(section.name);
      if (node) {
        for (const Setting& s : section.settings) {
          pugi::xml_node e = node.child(s.element);
          if (!e) continue;
          const std::string value = Trim(p->GetVarValue(s.variable));
          if (IsMailPassword(section, s)) {
            if (TGeneralFunctions::RevealedSecret(e.text().get()) == value) continue;
            e.text().set(TGeneralFunctions::ProtectedSecret(value).c_str());
          } else {
            if (e.text().get() == value) continue;
            e.text().set(value.c_str());
          }
          changed = true;
        }
        continue;
      }
      const bool mail = std::string_view(section.name) == "mail";
      if (mail && p->GetVarValue("smtphost").empty()) continue;
      node = app.append_child(section.name);
      for (const Setting& s : section.settings) {
        std::string value = p->GetVarValue(s.variable);
        if (!mail) value = Trim(value);
        if (IsMailPassword(section, s)) value = TGeneralFunctions::ProtectedSecret(value);
        node.append_child(s.element).text().set(value.c_str());
      }
      changed = true;
    }
  } catch (const std::exception& x) {
    Trace(std::string("Error in CreateAndSaveAppProps :") + x.what());
  }
  return changed;
}

bool TDbCall::CreateAndSaveAppVars(const std::string& pAct, const std::string& pVarName) {
  TGeneralFunctions& g = gf();
  if (!Dbm->webAppCon.empty()) {
    Trace("Getting webapp qvprops ...");
    try {
      const std::shared_ptr<TDBManager> app = AppSchemaManager(Dbm->webAppCon);
      std::ostringstream memo;
      app->ReadMemo("props", "qvprops", app->gf.SQLLower + "(name) = 'app'", std::string_view(), "", memo);
      const std::string text = Trim(memo.str());
      if (!g.AppXML) g.AppXML = std::make_unique<pugi::xml_document>();
      if (text.empty() || !g.AppXML->load_string(text.c_str())) g.AppXML->load_string("<root/>");
      Trace("webapp qvprops xml  = " + WithoutMailPassword(*g.AppXML));
    } catch (const std::exception& x) {
      Trace(std::string("Error in getting webapp qvpropd ") + x.what());
    }
    Trace("Getting webapp qvprops completed...");
  }
  Trace("CreateAndSaveAppVars method starts...");
  Trace("Act : " + pAct);
  Trace("Variable Name : " + pVarName);
  std::unique_ptr<TXDS> q = Dbm->GetXDS();
  try {
    q->SetBuffered(true);
    q->SetSqlText("select vpname,vpvalue,vscript from qvp_vp where vpname = :vpname");
    q->parambyname("vpname").SetAsString(pVarName);
    std::string error;
    if (!Dbm->TryUnderSavepoint([&] { q->open(); }, &error)) throw QvException(error);
    Trace("Variable Count : " + std::to_string(q->RecordCount()));
    pugi::xml_node app = ApplicationNode(g);
    if (pAct != "save") {
      if (pugi::xml_node vars = app.child("appvars")) vars.remove_child(pVarName.c_str());
    } else {
      if (q->eof()) throw QvException("The variable " + pVarName + " has no row in qvp_vp");
      pugi::xml_node vars = app.child("appvars");
      if (!vars) vars = app.append_child("appvars");
      const std::string name = q->fieldbyname("vpname").AsString();
      Trace("Variable Name : " + name);
      if (name.empty()) throw QvException("The variable has no name");
      const std::string value = q->fieldbyname("vpvalue").AsString();
      pugi::xml_node v = vars.child(name.c_str());
      if (v) {
        if (!v.attribute("value")) v.append_attribute("value");
        v.attribute("value").set_value(value.c_str());
      } else {
        v = vars.append_child(name.c_str());
        v.append_attribute("value").set_value(value.c_str());
        v.append_attribute("param").set_value("f");
        v.append_attribute("hidden").set_value("false");
      }
      const std::string script = q->fieldbyname("vscript").AsString();
      if (!Trim(script).empty()) {
        while (v.first_child()) v.remove_child(v.first_child());
        std::istringstream lines(script);
        for (std::string line; std::getline(lines, line);) {
          if (!line.empty() && line.back() == '\r') line.pop_back();
          v.append_child("l").text().set(line.c_str());
        }
      }
    }
    qvprovider->SetStructure("qvprops", "app", "", *g.AppXML, false);
    q->close();
    return true;
  } catch (const std::exception& x) {
    Trace(std::string("Error in CreateAndSaveAppVars :") + x.what());
    q->close();
    return false;
  }
}

}  // namespace qv
