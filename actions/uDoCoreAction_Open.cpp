// TDoCoreAction: the tasks that move the client to another form, report or
// page, or load a record of a form. They check the user's access where the
// platform asks for it and write one command for the client.
#include "actions/uDoCoreAction.h"

#include "actions/uDoCoreAction_Internal.h"
#include "base/uQvException.h"
#include "base/uQvRefusal.h"
#include "base/uStrUtils.h"
#include "expression/uDunmereEval.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"

namespace qv {

namespace {

// The "###"-joined names and values of a fieldvalues list.
struct TParamLists {
  std::string names, values;
  bool first = true;
  void Add(const std::string& n, const std::string& v) {
    if (!first) {
      names += "###";
      values += "###";
    }
    first = false;
    names += n;
    values += v;
  }
};

}  // namespace

bool TDoCoreAction::AccessExempt() const {
  for (const std::string& role : SplitAt(gf().userroles, ','))
    if (SameText(Trim(role), "default")) return true;
  return false;
}

void TDoCoreAction::ReadContainer(pugi::xml_node node) {
  Container = LowerCase(ChildText(node, "showin"));
  if (Container == "popup") Container = "pop";
  if (LowerCase(ChildText(node, "visible")) == "false") Container.clear();
}

std::string TDoCoreAction::OpenTStruct(pugi::xml_node node, const std::string& mode) {
  TDunmereEVAL& parser = *CoreParser;
  std::string formId = ChildText(node, "name");
  if (formId.empty()) formId = ChildText(node, "caption");
  if (!formId.empty() && formId.front() == ':') formId = parser.GetVarValue(formId.substr(1));

  if (!AccessExempt()) {
    TXmlDoc access = qvp->CheckStructureAccess("tstructs", formId);
    if (!access) throw QvRefusal("User does not have access to the structure...");
    // Kept apart from the request document, whose variables later tasks read.
    StructAccessXML = std::move(access);
  }
  std::string result = mode + "," + formId + ",";
  ReadContainer(node);
  const std::string refresh = LowerCase(ChildText(node, "Refresh"));
  result += Container + ",";
  const pugi::xml_node params = node.child("fieldvalues");

  if (mode == "open") {
    createcmdnode("opentstruct", formId);
    AddCmdMember("showin", Container);
    AddCmdMember("parentrefresh", refresh);
    Moved_To_Other_Page = true;
    if (FirstElement(params)) {
      TParamLists lists;
      for (pugi::xml_node item : params.children()) {
        if (item.type() != pugi::node_element) continue;
        const std::string value = parser.GetVarValue(WithoutColon(item.attribute("v").value()));
        lists.Add(WithoutColon(item.attribute("n").value()),
                  TGeneralFunctions::FindAndReplace(value, "\"", "^^dq"));
      }
      AddCmdMember("pname", lists.names);
      AddCmdMember("pvalue", lists.values);
    }
    cmdnode += "},";
  } else if (mode == "load") {
    if (!LoadDataInAction) ThrowNoCallback(act, "LoadDataInAction");
    const std::string before = LoadDataInAction(formId, params);
    if (before != formId) {
      const std::string recordId = parser.GetVarValue("recordid");
      if (recordId.empty() || recordId == "0") {
        createmsgnode("Recordid not available to load the transaction.");
      } else {
        createcmdnode("loadtstruct", formId);
        AddCmdMember("showin", Container);
        AddCmdMember("parentrefresh", refresh);
        AddCmdMember("pname", "recordid");
        AddCmdMember("pvalue", recordId);
        cmdnode += "},";
      }
      result += "recordid=" + parser.GetVarValue("recordid");
    }
  }
  return result;
}

std::string TDoCoreAction::OpenIview(pugi::xml_node node) {
  TDunmereEVAL& parser = *CoreParser;
  const std::string report = ChildText(node, "name");
  ReadContainer(node);
  const std::string result = report + "," + Container + ",";
  Moved_To_Other_Page = true;
  createcmdnode("openiview", report);
  AddCmdMember("showin", Container);
  if (const pugi::xml_node params = node.child("fieldvalues")) {
    // The form service reads the parser alone and strips only the list's
    // first colon; the action service also reads the request's variables.
    const bool formService = gf().CallService == "NexoTStruct";
    const pugi::xml_node requestRow =
        tmpxml ? tmpxml->document_element().child("varlist").child("row") : pugi::xml_node();
    TParamLists lists;
    for (pugi::xml_node item : params.children()) {
      if (item.type() != pugi::node_element) continue;
      const std::string source = WithoutColon(item.attribute("v").value());
      std::string value = parser.GetVarValue(source);
      if (value.empty() && !formService && requestRow) {
        bool firstText = true;
        for (pugi::xml_node e = requestRow.child(source.c_str()); e;
             e = e.next_sibling(source.c_str())) {
          if (!firstText) value += ',';
          firstText = false;
          value += e.text().get();
        }
      }
      const char* n = item.attribute("n").value();
      lists.Add(formService ? std::string(n) : WithoutColon(n), value);
    }
    if (formService) lists.names = WithoutColon(lists.names);
    AddCmdMember("pname", lists.names);
    AddCmdMember("pvalue", lists.values);
  }
  cmdnode += "},";
  return result;
}

std::string TDoCoreAction::OpenPage(pugi::xml_node node, const std::string& cmd) {
  const std::string page = ChildText(node, "name");
  if (page.empty()) return {};
  if (!AccessExempt() && !qvp->CheckStructureAccess("qvpages", page))
    throw QvRefusal("Open/Load Page action failed since user does not have access to the page...");
  const TXmlDoc definition = qvp->GetStructure("qvpages", page, "", "");
  if (Tracing() && definition) {
    std::string ids;
    for (pugi::xml_node part : definition->document_element().children())
      if (std::string_view(part.attribute("cat").value()) == "tstruct")
        ids += std::string(part.attribute("transid").value()) + ",";
    Trace("Structures in Page : ", ids);
  }
  createcmdnode(cmd, page);
  AddCmdMember("showin", Container);
  if (const pugi::xml_node params = node.child("fieldvalues")) {
    TParamLists lists;
    for (pugi::xml_node item : params.children()) {
      if (item.type() != pugi::node_element) continue;
      lists.Add(LowerCase(WithoutColon(item.attribute("n").value())),
                CoreParser->GetVarValue(WithoutColon(item.attribute("v").value())));
    }
    AddCmdMember("pname", lists.names);
    AddCmdMember("pvalue", lists.values);
  }
  cmdnode += "},";
  Moved_To_Other_Page = true;
  return page;
}

}  // namespace qv
