// The page parts drawn around a report's grid: text captions, language
// captions, the runtime menu and the report header and footer.
#include <set>

#include "base/uStrUtils.h"
#include "database/uXDS.h"
#include "expression/uParse.h"
#include "foundation/uGeneralFunctions.h"
#include "reports/uDunmereQuery.h"
#include "reports/uReportHeadFoot.h"
#include "services/report/uNexoIViewRestObj.h"
#include "structuretools/uTasks.h"

namespace qv {
namespace {

// Fills in the parts around a report's grid by changing pugixml nodes in place. Text captions get
// their placeholders from the query's parser, and language rows then override captions and hints
// where a translation is found. The runtime menu turns the enabled task items into children of the
// component that stands for the tasks. Header and footer are first read into a structure and then
// written as XML, so a caller can also take the structure alone.
void SetAttr(pugi::xml_node n, const char* name, const std::string& value) {
  (n.attribute(name) ? n.attribute(name) : n.append_attribute(name)).set_value(value.c_str());
}

// Caption and hint of lookup name in the language rows; empty when none.
void LookUp(TXDS& cds, const std::string& name, std::string& caption, std::string& hint) {
  // Cleared first because callers reuse the same two strings: a name without a row must not keep
  // the texts of the lookup before it.
  caption.clear();
  hint.clear();
  if (!cds.Active()) return;
  // A scan from the first row that moves the dataset's cursor; the first name that matches in any
  // letter case wins.
  for (cds.first(); !cds.eof(); cds.next()) {
    if (SameText(cds.fieldbyname("compname").AsString(), name)) {
      caption = cds.fieldbyname("compcaption").AsString();
      hint = cds.fieldbyname("comphint").AsString();
      return;
    }
  }
}

}  // namespace

void TNexoIViewObj::ReplaceTextCaptions(TDunmereQuery& query) {
  for (pugi::xml_node c : query.cnode.children()) {
    if (std::string(c.attribute("cat").value()) != "txt") continue;
    std::string caption = c.attribute("caption").value();
    // A value that brings back a placeholder already replaced (its own, or
    // one of a chain of values) would start the loop over without end, or
    // double the caption each round: such a round ends it.
    std::set<std::string> replaced;
    while (caption.find(':') != std::string::npos) {
      // A placeholder runs from the first colon to the next blank or the end. In "Sales of :region
      // today" the rest is ":region today" with its blank at 7, so the placeholder is ":region"
      // and the name "region".
      const std::string rest = caption.substr(caption.find(':'));
      std::string placeholder, name;
      if (size_t blank = rest.find(' '); blank != std::string::npos) {
        placeholder = Trim(rest.substr(0, blank));
        name = Trim(rest.substr(1, blank - 1));
      } else {
        placeholder = rest;
        name = rest.substr(1);
      }
      if (!replaced.insert(placeholder).second) break;
      // The loop searches the new caption from its start, so a value that itself holds a
      // placeholder is resolved in a later round.
      caption = TGeneralFunctions::FindAndReplace(caption, placeholder, query.parser->GetVarValue(name));
    }
    SetAttr(c, "caption", caption);
  }
}

void TNexoIViewObj::ApplyLanguageCaptions(pugi::xml_node node) {
  if (!fontCDS) return;
  std::string caption, hint;
  auto apply = [](pugi::xml_node n, const char* attr, const std::string& looked) {
    pugi::xml_attribute a = n.attribute(attr);
    // A translation replaces a text that is there: a missing or empty attribute stays as it is,
    // and an empty translation changes nothing.
    if (a && !looked.empty() && *a.value()) a.set_value(looked.c_str());
  };
  for (pugi::xml_node comp : node.children()) {
    if (comp.type() != pugi::node_element) continue;
    LookUp(*fontCDS, comp.name(), caption, hint);
    apply(comp, "caption", caption);
    apply(comp, "hint", hint);
    for (pugi::xml_node child : comp.children()) {
      if (child.type() != pugi::node_element) continue;
      std::string lookup = child.name();
      // The header lines are looked up under names of their own: "h1" becomes "RH1".
      if (lookup == "h1" || lookup == "h2" || lookup == "h3") lookup = "RH" + lookup.substr(1);
      LookUp(*fontCDS, lookup, caption, hint);
      // A child needs a caption attribute to be translated at all. When that attribute is empty,
      // the caption is taken to be the element's text, and the text is replaced instead.
      if (!caption.empty() && child.attribute("caption")) {
        if (*child.attribute("caption").value())
          child.attribute("caption").set_value(caption.c_str());
        else if (*child.text().get())
          child.text().set(caption.c_str());
      }
      apply(child, "hint", hint);
    }
  }
}

// Adds the menu items below the direct child of comps whose "task" is "tasks"; without such a
// child nothing is built and comps comes back unchanged.
pugi::xml_node TNexoIViewObj::CreateRuntimeMenu(pugi::xml_node comps, pugi::xml_node actions,
                                                const pugi::xml_document& definition) {
  pugi::xml_node tasksComp = comps ? comps.find_child_by_attribute("task", "tasks") : pugi::xml_node();
  if (!tasksComp) return comps;
  Trace("Creating runtime menu");
  TTaskMenu menu;
  std::vector<TTaskRec> actlist;
  TTasks(QvProvider).tasksPopup(menu, definition, "iview", "", TStringList(), actlist);
  Trace("Created runtime menu");
  for (const TTaskMenuItem& item : menu.Items) {
    const std::string lower = LowerCase(item.Caption);
    // These captions are compared in lower case, so they are left out however the menu spells
    // them, as are disabled items.
    if (!item.Enabled || lower == "print form" || lower == "preview form" || lower == "pdf" ||
        lower == "view attachment")
      continue;
    pugi::xml_node node = tasksComp.append_child(item.Name.c_str());
    SetAttr(node, "caption", item.Caption);
    if (actions) {
      // The caption serves as an element name here and must match in letter case. An item found
      // among the actions gets "action" filled and "task" empty; one not found gets the reverse.
      if (pugi::xml_node act = actions.child(item.Caption.c_str())) {
        SetAttr(node, "task", "");
        SetAttr(node, "action", item.Caption);
        // Copied only where the action has them, so the menu node gains no empty attributes.
        for (const char* a : {"fileupload", "fmsg", "ftype"})
          if (act.attribute(a)) SetAttr(node, a, act.attribute(a).value());
      } else {
        SetAttr(node, "task", item.Caption);
        SetAttr(node, "action", "");
      }
    } else {
      // Without an actions node the task is written in lower case: "Save" gives "save" here, but
      // "Save" in the branch above.
      SetAttr(node, "task", LowerCase(item.Caption));
      SetAttr(node, "action", "");
    }
  }
  return comps;
}

// The failure comes back as text beside the parts, so the parts read before it are still returned.
ReportHeadFoot TNexoIViewObj::ReadReportHeaderFooter(TDunmereQuery& query) {
  Trace("Creating Report Header/Footer");
  std::string failure;
  ReportHeadFoot parts = ReadReportHeadFoot(query, failure);
  // A header or footer that cannot be made is left out as far as it failed;
  // the report still shows.
  if (!failure.empty()) Trace("Creating Report Header/Footer failed: " + failure);
  Trace("Creating Report Header/Footer over");
  return parts;
}

// Reads through ReadReportHeaderFooter, so a failed part is traced and left out here too.
void TNexoIViewObj::CreateReportHeaderFooter(pugi::xml_node target, TDunmereQuery& query) {
  WriteReportHeadFootXml(target, ReadReportHeaderFooter(query));
}

}  // namespace qv
