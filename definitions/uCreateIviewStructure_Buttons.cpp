// The "comps" node of the report structure builder: from the published
// toolbar, with the task button, the heading text and the sub-caption
// labels, or from the components and buttons design rows.
#include <algorithm>
#include <memory>
#include <sstream>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "definitions/uCreateIviewStructure.h"
#include "definitions/uDesignRows.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"

namespace qv {

namespace {

// Applies the pairs in list order. The tests compare the raw XML text, so the order of a list here
// is part of the expected output and can't be shuffled freely.
void SetAttributes(pugi::xml_node node,
                   std::initializer_list<std::pair<const char*, std::string>> attributes) {
  for (const auto& [name, value] : attributes) SetAttribute(node, name, value);
}

// The attribute as a whole number; raises when it is none.
int WholeAttribute(pugi::xml_node node, const char* name) {
  // AddTaskButton screens out an empty text before it calls this, and AddSubCaptionLabels calls it
  // inside its own try block. A new caller has to be ready for the exception as well.
  int value = 0;
  if (!TryTextToInt(node.attribute(name).value(), value))
    throw QvException(NotAnIntegerMessage(node.attribute(name).value()));
  return value;
}

}  // namespace

// Picks one of two sources for the whole node. One published toolbar row of this report is enough
// to choose the toolbar branch, and the components and buttons design rows are then not read at
// all. The toolbar branch fills the comps attributes first, then the buttons, then the task
// button, heading and labels, because the later steps read the btn and LocalNum values set by the
// earlier ones.
void TCreateIviewStructure::AddButtonNodes() {
  gf().DoDebug.Msg("AddButtonNodes Method Starts");
  pugi::xml_node comps = enode.append_child("comps");
  comps.append_attribute("cat").set_value("comps");
  if (IviewHasToolbar()) {
    SetAttribute(comps, "dwbtb", "true");
    // This opens and closes vxds itself, so it has to finish before the button query below takes
    // over the same dataset.
    LoadToolbarCompAttr(comps);
    TblName = "QvToolbar";
    OpenOn(*vxds, "select * from QvToolbar where name = " + Quoted(iviewname) + " and stype = " +
                      Quoted("iview") + " and (parent is null or parent = '') order by ordno");
    // Names the top buttons btn1, btn2 and so on by their place in this result, whatever their
    // keys are.
    int n = 0;
    for (vxds->first(); !vxds->eof(); vxds->next()) {
      // Each top button starts with an empty chain, so a key used under one top button doesn't
      // count as a repeat under the next.
      std::vector<std::string> chain;
      LoadToolbarButtonProps(comps.append_child(("btn" + std::to_string(++n)).c_str()), *vxds, chain);
    }
    vxds->close();
    AddTaskButton(comps);
    AddHeadingPanel(comps);
    AddSubCaptionLabels(comps);
    return;
  }
  LoadCompAttr(comps);
  TblName = TblPrefix + "iviewbuttons";
  Step("AddButtonNodes", [&] {
    OpenOn(*vxds, "select * from " + TblName + " where iname = " + Quoted(iviewname) + " order by ordno");
    for (vxds->first(); !vxds->eof(); vxds->next())
      LoadButtonProps(comps.append_child(DesignText(*vxds, "BUTTON_NAME").c_str()));
  });
  vxds->close();
  gf().DoDebug.Msg("AddButtonNodes Method Ends");
}

// A report without a components row leaves comps with its cat attribute alone. The return inside
// the step leaves just the lambda, not the method.
void TCreateIviewStructure::LoadCompAttr(pugi::xml_node comps) {
  gf().DoDebug.Msg("LoadCompAttr Method Starts");
  TblName = TblPrefix + "iviewcomps";
  Step("LoadCompAttr", [&] {
    OpenOn(*vxds, "select * from " + TblName + " where iname = " + Quoted(iviewname));
    if (vxds->isempty()) return;
    SetAttributes(comps, {{"LocalNum", DesignText(*vxds, "LocalNum")},
                          {"btn", DesignText(*vxds, "ABTN")},
                          {"vupd", DesignText(*vxds, "VUPD")},
                          {"pnlheight", DesignText(*vxds, "pnl_height")}});
  });
  vxds->close();
  gf().DoDebug.Msg("LoadCompAttr Method Ends");
}

// Toolbar counterpart of LoadCompAttr: three values are fixed, and btn is the number of parentless
// toolbar rows. The count has no stype condition, unlike the button query, and AddTaskButton
// numbers its button from it. LocalNum 9 is the base from which AddSubCaptionLabels numbers its
// labels.
void TCreateIviewStructure::LoadToolbarCompAttr(pugi::xml_node comps) {
  gf().DoDebug.Msg("LoadCompAttr Method Starts");
  TblName = "QvToolbar";
  Step("LoadCompAttr", [&] {
    OpenOn(*vxds, "select Count(*) as cnt from " + TblName + " where name = " + Quoted(iviewname) +
                      " and (parent is null or parent = '')");
    SetAttributes(comps, {{"LocalNum", "9"},
                          {"btn", DesignText(*vxds, "cnt")},
                          {"vupd", ""},
                          {"pnlheight", "35"}});
  });
  vxds->close();
  gf().DoDebug.Msg("LoadCompAttr Method Ends");
}

// Expects vxds to stand on the button's row. Four attributes go on every button; the rest depend
// on cat, which is compared with case. A row with cat "BTN" matches no branch and keeps the four
// common attributes.
void TCreateIviewStructure::LoadButtonProps(pugi::xml_node node) {
  gf().DoDebug.Msg("LoadButtonProps Method Starts");
  const TXDS& row = *vxds;
  auto text = [&](const char* column) { return DesignText(row, column); };
  const std::string cat = text("CAT");
  SetAttributes(node, {{"caption", text("CAPTION")}, {"cat", cat}, {"tlhw", text("TLHW")},
                       {"parent", text("BPARENT")}});
  if (cat == "btn")
    SetAttributes(node, {{"font", text("FONT")}, {"def", text("BDEF")}, {"task", text("BTASK")},
                         {"action", text("ACTION")}, {"container", text("BCONTAINER")},
                         {"sname", text("SNAME")}, {"flat", text("FLAT")}, {"position", text("POSITION")},
                         {"img", text("IMG")}, {"hint", text("HINT")}, {"down", text("DOWN")}});
  else if (cat == "img")
    SetAttributes(node, {{"hint", text("HINT")}, {"file", text("BFILE")}});
  else if (cat == "txt")
    SetAttributes(node, {{"font", text("FONT")}, {"def", text("BDEF")}, {"type", text("PTYPE")},
                         {"align", text("BALIGN")}, {"color", text("BCOLOR")}});
  gf().DoDebug.Msg("LoadButtonProps Method Ends");
}

// Fills one toolbar button from the current row of ds, then descends into its sub-buttons. It
// calls AddToolbarSubButtons, which calls back here for each child row, so ds is the caller's
// dataset at that level and has to stay on its row until this returns.
void TCreateIviewStructure::LoadToolbarButtonProps(pugi::xml_node node, TXDS& ds,
                                                   std::vector<std::string>& chain) {
  gf().DoDebug.Msg("LoadButtonProps Method Starts");
  auto text = [&](const char* column) { return DesignText(ds, column); };
  const std::string key = text("key");
  const std::string parent = text("parent");
  const std::string task = text("task");
  const bool tasks = LowerCase(Trim(task)) == "tasks";
  // A row without a parent is hung on btnPanel, while a sub-button keeps the key of the button
  // above it.
  SetAttributes(node, {{"key", key}, {"caption", text("title")}, {"cat", "btn"}, {"tlhw", "7,1,20,20"},
                       {"parent", parent.empty() ? std::string("btnPanel") : parent},
                       {"font", "Tahoma,8,clWindowText,ffff"}, {"def", "right"}, {"task", task}});
  // An action wins over a script. The script text is used when the action is empty, and
  // script="true" then marks the action attribute as holding a script.
  const std::string action = text("action"), script = text("script");
  if (!action.empty()) {
    SetAttribute(node, "action", action);
  } else if (!script.empty()) {
    SetAttribute(node, "action", script);
    SetAttribute(node, "script", "true");
  } else {
    SetAttribute(node, "action", "");
  }
  SetAttributes(node, {{"container", ""}, {"sname", ""}, {"flat", "true"}, {"position", "Left"}});
  // An icon text with a bar splits at the first one: "menu|material-icons" gives a text element
  // "menu" and an addClass element "material-icons". Without a bar the whole text becomes the img
  // attribute, and an empty text writes neither.
  const std::string icon = text("icon");
  if (!icon.empty()) {
    const size_t bar = icon.find('|');
    if (bar == std::string::npos) {
      SetAttribute(node, "img", icon);
    } else {
      pugi::xml_node element = node.append_child("icon");
      element.append_child("text").text().set(icon.substr(0, bar).c_str());
      element.append_child("addClass").text().set(icon.substr(bar + 1).c_str());
    }
  }
  // The two flags read differently: footer accepts "t" or "true" with blanks around it, while
  // visible accepts just "true", in either case. A row with 'T' in both columns gives
  // footer="true" and visible="false".
  const std::string footer = LowerCase(Trim(text("footer")));
  SetAttributes(node, {{"visible", LowerCase(text("visible")) == "true" ? "true" : "false"},
                       {"footer", footer == "t" || footer == "true" ? "true" : "false"},
                       {"hint", text("title")}, {"down", ""}});
  // Printed before the sub-buttons are added, so the trace shows this button alone and not the
  // tree below it.
  std::ostringstream xml;
  node.print(xml, "", pugi::format_raw);
  gf().DoDebug.Msg("Before Creating Child Nodes of " + key + " : " + xml.str());
  if (LowerCase(text("haschildren")) == "t") AddToolbarSubButtons(node, key, chain);
  // A task button is marked as a folder even when it has no child rows.
  if (tasks) SetAttribute(node, "folder", "true");
  gf().DoDebug.Msg("LoadButtonProps Method Ends");
}

// Here chain holds the keys of the buttons whose sub-buttons are being built, outermost first. For
// rows k2 > k4 > k2 it grows to k2, k4; the second k2 is then found in it, so that button is
// written and marked as a folder but gets no children.
void TCreateIviewStructure::AddToolbarSubButtons(pugi::xml_node node, const std::string& key,
                                                 std::vector<std::string>& chain) {
  SetAttribute(node, "folder", "true");
  // The parent links are meant to form a tree: a key met again in its own
  // chain, or a chain too deep, ends the sub-buttons there.
  if (std::find(chain.begin(), chain.end(), key) != chain.end() || chain.size() >= kMaxToolbarDepth) {
    gf().DoDebug.Msg("The toolbar button " + key + " of " + iviewname +
                     " leads back into its own chain or nests too deep; its sub-buttons end here");
    return;
  }
  // The push comes after the check above, and the matching pop at the end takes the key off again,
  // so siblings see just their own ancestors. The early return needs no pop.
  chain.push_back(key);
  // Each level opens its own dataset, because the caller is still stepping through the rows of the
  // level above.
  std::unique_ptr<TXDS> ds = Qvpro->dbm->GetXDS();
  OpenOn(*ds, "select * from QvToolBar where name = " + Quoted(iviewname) + " and stype = " +
                  Quoted("iview") + "and parent = " + Quoted(key) + "order by ordno");
  int n = 0;
  for (ds->first(); !ds->eof(); ds->next())
    LoadToolbarButtonProps(node.append_child(("pop" + std::to_string(++n)).c_str()), *ds, chain);
  ds->close();
  chain.pop_back();
}

// Rows of any level count, but only those with stype 'iview'; a form's toolbar of the same name
// doesn't switch the report to the toolbar branch. The local dataset leaves vxds untouched.
bool TCreateIviewStructure::IviewHasToolbar() {
  std::unique_ptr<TXDS> ds = Qvpro->dbm->GetXDS();
  OpenOn(*ds, "select * from QvToolbar where name = " + Quoted(iviewname) + " and stype = 'iview'");
  const bool found = !ds->isempty();
  ds->close();
  return found;
}

// Adds the task button unless a direct child of comps already has "tasks", in any case, as its
// hint or task. Sub-buttons are not searched.
void TCreateIviewStructure::AddTaskButton(pugi::xml_node comps) {
  for (pugi::xml_node child : comps.children())
    if (LowerCase(child.attribute("hint").value()) == "tasks" ||
        LowerCase(child.attribute("task").value()) == "tasks")
      return;
  // With btn="3" the new button is btn4 and btn becomes 4. An empty or absent btn counts as 0,
  // which gives btn1, while any other text that is not a whole number raises.
  const int n = (*comps.attribute("btn").value() ? WholeAttribute(comps, "btn") : 0) + 1;
  pugi::xml_node button = comps.append_child(("btn" + std::to_string(n)).c_str());
  SetAttributes(button, {{"key", "btnTask"}, {"caption", "Tasks"}, {"cat", "btn"}, {"tlhw", "7,1,20,20"},
                         {"parent", "btnPanel"}, {"font", "Tahoma,8,clWindowText,ffff"}, {"def", "right"},
                         {"task", "tasks"}, {"action", ""}, {"container", ""}, {"sname", ""},
                         {"flat", "true"}, {"position", "Left"}});
  pugi::xml_node icon = button.append_child("icon");
  icon.append_child("text").text().set("fact_check");
  icon.append_child("addClass").text().set("material-icons");
  SetAttributes(button, {{"visible", "true"}, {"footer", "false"}, {"folder", "true"}, {"hint", "Tasks"},
                         {"down", ""}});
  SetAttribute(comps, "btn", std::to_string(n));
}

// The heading node has a fixed name and is counted in neither btn nor LocalNum.
void TCreateIviewStructure::AddHeadingPanel(pugi::xml_node comps) {
  SetAttributes(comps.append_child("x__head"),
                {{"caption", iviewCap}, {"cat", "txt"}, {"parent", "pnlButton"}, {"color", "$00F2F0F0"},
                 {"align", "none"}, {"def", "left"}, {"tlhw", "7,5,19,53"}, {"font", "_Tahoma,,,clWindowText"},
                 {"type", "pnl"}});
}

// Splits the sub-caption at "~$~" into labels numbered on from LocalNum, each 100 further along
// than the last. With LocalNum 9, "North~$~South" gives lbl10 at 100 and lbl11 at 200, and
// LocalNum becomes 11. A failure is traced and not passed on, so the buttons and heading survive
// it.
void TCreateIviewStructure::AddSubCaptionLabels(pugi::xml_node comps) {
  try {
    const int first = WholeAttribute(comps, "LocalNum");
    std::unique_ptr<TXDS> ds = Qvpro->dbm->GetXDS();
    OpenOn(*ds, "select qvpiv_sub_caption from dwb_iviewmain where " + gf().SQLLower + "(iname) = " +
                    Quoted(LowerCase(iviewname)));
    const std::string caption = ds->isempty() ? std::string() : ds->Fields(0).AsString();
    ds->close();
    if (Trim(caption).empty()) return;
    int k = 0;
    for (int part = 1;; ++part) {
      const std::string text = TGeneralFunctions::GetNthString(caption, part, std::string("~$~"));
      // The first blank part ends the labels, even when text follows it: "North~$~ ~$~South"
      // yields North alone.
      if (Trim(text).empty()) break;
      ++k;
      SetAttributes(comps.append_child(("lbl" + std::to_string(first + k)).c_str()),
                    {{"cat", "text"}, {"caption", text}, {"parent", "pnlButton"}, {"type", "pnl"},
                     {"tlhw", "11," + std::to_string(k * 100) + ",18,150"}, {"color", "$00FDEDE1"},
                     {"font", ",8,,"}, {"align", "none"}, {"hint", text}});
    }
    // Written once, after the last label; if a label raises, LocalNum keeps its old value.
    SetAttribute(comps, "LocalNum", std::to_string(first + k));
  } catch (const std::exception& e) {
    gf().DoDebug.Msg(e.what());
  }
}

}  // namespace qv
