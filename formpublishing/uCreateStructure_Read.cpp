// TCreateStructure: a form's definition handed out as one document, built as
// publishing builds it, with the designer settings a later write needs in a
// temp node, and the form's struct-table rows rewritten from it.
#include <cstdlib>
#include <memory>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "formpublishing/uCreateStructure.h"
#include "formpublishing/uCreateStructure_Internal.h"
#include "definitions/uStructInTable.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "metadata/uXmlText.h"
#include "structure/uStructDef.h"

namespace qv {

void TCreateStructure::ReadTStructDef(const std::string& sTransid) {
  Trace("ReadTStructDef starts");
  bSkipPageRelatedProcess = true;
  bSkipActionNodePreparation = true;
  struct FlagReset {
    TCreateStructure& cs;
    ~FlagReset() {
      cs.bSkipPageRelatedProcess = false;
      cs.bSkipActionNodePreparation = false;
    }
  } reset{*this};
  FName = sTransid;
  // A read starts from no stored document: no user actions are merged.
  storedDef_.reset();
  actnode = pugi::xml_node();
  LoadPropertyTemplate();
  AddComponentNodes();

  const std::string include = LowerCase(sIncludePage);
  const bool includePage = include == "t" || include == "true";
  const bool formService = FormService();
  // The form service's older reader keeps the page rule on the root too.
  if (formService) enode.append_attribute("defpage") = IsACoreTrans || includePage ? "n" : "y";
  StampRoot();
  EnsureCompsNode();
  try {
    // The form service's fixed toolbar already holds its tasks button.
    if (AddToolbarStep()) {
      AddTasksButton(cnode);
      AddHeadingNode(cnode);
    }
  } catch (...) {
    errstr = CutMessage(CurrentFailureText());
    if (!TrimView(errstr).empty())
      throw QvException("Error while loading Toolbar details for Tstruct(" + FName + ") - " + errstr,
                        CurrentFailureDetail());
  }
  EnsureIframesNode();

  pugi::xml_node temp = enode.append_child("temp");
  const bool keepsNoPage = IsACoreTrans || (formService && includePage);
  const std::pair<const char*, std::string> settings[] = {
      {"menupos", menupos},
      {"menulist", menulist},
      {"listview", createlview ? "true" : "false"},
      {"layout", layout},
      {"fcaption", FCaption},
      {"defpage", keepsNoPage ? "false" : "true"},
      {"includepage", sIncludePage},
      {"changeddc", CheckDCTableChange()},
  };
  for (const auto& [name, value] : settings) SetText(temp.append_child(name), value);

  if (!formService) {
    TStructDef definition(Qvp, sTransid, "", "", fxml);
    TstructInTable writer(Qvp);
    writer.sdef = &definition;
    writer.RewriteFormRows(sTransid);
  }
  Trace("ReadTStructDef ends");
}

void TCreateStructure::AddTasksButton(pugi::xml_node node) {
  if (!node) return;
  for (pugi::xml_node child : node.children())
    if (LowerCase(child.attribute("hint").value()) == "tasks" || LowerCase(child.attribute("task").value()) == "tasks")
      return;
  const std::string btn = Trim(node.attribute("btn").value());
  const int n = btn.empty() ? 1 : static_cast<int>(std::strtol(btn.c_str(), nullptr, 10)) + 1;
  TToolbarRow tasks;
  tasks.title = "Tasks";
  tasks.task = "tasks";
  tasks.key = "tasks";
  tasks.icon = "fact_check|material-icons";
  tasks.haschildren = "F";
  tasks.visible = "true";
  tasks.folder = "true";
  tasks.position = "Default";
  AddToolbarButton("btn" + std::to_string(n), tasks, n * 35 + 179);
  SetAttribute(node, "btn", std::to_string(n));
}

void TCreateStructure::AddHeadingNode(pugi::xml_node node) {
  pugi::xml_node heading = node.append_child("x__heading");
  heading.append_attribute("t") = "head";
  heading.append_attribute("tlhw") = "0,0,32,1108";
  heading.append_attribute("color") = "00F2F0F0";
  heading.append_attribute("font") = ",,,";
}

}  // namespace qv
