// The page parts drawn around a report's grid: text captions, language
// captions, the runtime menu and the report header and footer.
#include <set>

#include "base/uStrUtils.h"
#include "database/uXDS.h"
#include "expression/uParse.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "reports/uDunmereQuery.h"
#include "services/report/uNexoIViewRestObj.h"
#include "structuretools/uTasks.h"

namespace qv {
namespace {

void SetAttr(pugi::xml_node n, const char* name, const std::string& value) {
  (n.attribute(name) ? n.attribute(name) : n.append_attribute(name)).set_value(value.c_str());
}

// Caption and hint of lookup name in the language rows; empty when none.
void LookUp(TXDS& cds, const std::string& name, std::string& caption, std::string& hint) {
  caption.clear();
  hint.clear();
  if (!cds.Active()) return;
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
      if (lookup == "h1" || lookup == "h2" || lookup == "h3") lookup = "RH" + lookup.substr(1);
      LookUp(*fontCDS, lookup, caption, hint);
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
    if (!item.Enabled || lower == "print form" || lower == "preview form" || lower == "pdf" ||
        lower == "view attachment")
      continue;
    pugi::xml_node node = tasksComp.append_child(item.Name.c_str());
    SetAttr(node, "caption", item.Caption);
    if (actions) {
      if (pugi::xml_node act = actions.child(item.Caption.c_str())) {
        SetAttr(node, "task", "");
        SetAttr(node, "action", item.Caption);
        for (const char* a : {"fileupload", "fmsg", "ftype"})
          if (act.attribute(a)) SetAttr(node, a, act.attribute(a).value());
      } else {
        SetAttr(node, "task", item.Caption);
        SetAttr(node, "action", "");
      }
    } else {
      SetAttr(node, "task", LowerCase(item.Caption));
      SetAttr(node, "action", "");
    }
  }
  return comps;
}

void TNexoIViewObj::CreateReportHeaderFooter(pugi::xml_node target, TDunmereQuery& query) {
  Trace("Creating Report Header/Footer");
  try {
    pugi::xml_node m = query.XMaster;
    const std::string h1 = m.child("b9").text().get(), h2 = m.child("b10").text().get(),
                      h3 = m.child("b11").text().get();
    const std::string hideProj = LowerCase(m.attribute("hideprojname").value());
    const std::string hideDate = LowerCase(m.attribute("hidereportdate").value());
    const std::string headAlign = LowerCase(m.child("b36").text().get());
    const std::string footAlign = LowerCase(m.child("b37").text().get());
    const std::string b2 = m.child("b2").text().get();
    const int size = b2.empty() ? 12 : TextToInt(b2);
    const std::string fontName = m.child("b1").text().get();
    auto font = [&fontName](int s, const char* flag) {
      return "clBlack," + std::to_string(s) + "," + fontName + "," + flag;
    };
    SetAttr(target, "hideprojname", hideProj);
    SetAttr(target, "hidereportdate", hideDate);
    auto header = [&target]() {
      pugi::xml_node h = target.child("header");
      return h ? h : target.append_child("header");
    };
    if (!h1.empty()) {
      pugi::xml_node n = target.append_child("header").append_child("h1");
      n.text().set(query.RePlaceCaption("headercaption", h1).c_str());
      SetAttr(n, "font", font(size, "T"));
      SetAttr(n, "header_aline", headAlign);
    }
    if (!h2.empty()) {
      pugi::xml_node n = header().append_child("h2");
      n.text().set(query.RePlaceCaption("headercaption", h2).c_str());
      SetAttr(n, "font", font(size - 2, "T"));
    }
    if (!h3.empty()) {
      pugi::xml_node n = header().append_child("h3");
      n.text().set(query.RePlaceCaption("headercaption", h3).c_str());
      SetAttr(n, "font", font(size - 4, "T"));
    }
    const std::string b15 = m.child("b15").text().get(), b16 = m.child("b16").text().get();
    if (!Trim(b15).empty()) query.Summary1 = b15;
    if (!Trim(b16).empty()) query.Summary2 = b16;
    if (!query.Summary1.empty()) {
      query.Summary1 = query.RePlaceCaption("footercaption", query.Summary1);
      pugi::xml_node n = target.append_child("footer").append_child("f1");
      n.text().set(query.Summary1.c_str());
      SetAttr(n, "font", font(size - 4, "F"));
      SetAttr(n, "footer_aline", footAlign);
    }
    if (!query.Summary2.empty()) {
      query.Summary2 = query.RePlaceCaption("footercaption", query.Summary2);
      pugi::xml_node f = target.child("footer");
      if (!f) f = target.append_child("footer");
      pugi::xml_node n = f.append_child("f2");
      n.text().set(query.Summary2.c_str());
      SetAttr(n, "font", font(size - 4, "F"));
    }
  } catch (...) {
    // A header or footer that cannot be made is left out; the report still shows.
    Trace("Creating Report Header/Footer failed: " + CurrentFailureText());
  }
  Trace("Creating Report Header/Footer over");
}

}  // namespace qv
