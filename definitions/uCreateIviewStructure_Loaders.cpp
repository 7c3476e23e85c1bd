// The parameter, SQL, hyperlink, script and action nodes of the report
// structure builder, and the column extras: conditional formats and merged
// heading groups.
#include <memory>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "definitions/uCreateIviewStructure.h"
#include "definitions/uDesignRows.h"
#include "definitions/uReportValueForms.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"

namespace qv {

namespace {

// Parameters use this lower-case form, hyperlinks the capital one below; the two are not
// interchangeable in the finished structure.
std::string LowerFlag(const std::string& value) {
  return FlagText(DesignFlagSet(value), TFlagForm::Lower);
}
std::string CapitalFlag(const std::string& value) {
  return FlagText(DesignFlagSet(value), TFlagForm::Capital);
}

// The comma-separated items of `text` up to the first empty one, trimmed.
std::vector<std::string> ItemsUpToEmpty(const std::string& text) {
  std::vector<std::string> items;
  for (int i = 1;; ++i) {
    const std::string item = TGeneralFunctions::GetNthString(text, i);
    if (item.empty()) return items;
    items.push_back(item);
  }
}

// The columns and captions of a parameter SQL's "{dynamicfilter cols~caps}".
void GetDynamicData(const std::string& sql, std::vector<std::string>& columns,
                    std::vector<std::string>& captions) {
  // Finds the first clause whatever its case. "{dynamicfilter t.city,t.zone~City,Zone}" yields the
  // columns city and zone and the captions City and Zone. With no clause, no closing brace or no
  // tilde, both lists stay as they were passed in.
  const size_t at = LowerCase(sql).find("{dynamicfilter");
  if (at == std::string::npos) return;
  const size_t close = sql.find('}', at);
  std::string clause = close == std::string::npos ? std::string() : Trim(sql.substr(at, close - at));
  // 14 is the length of "{dynamicfilter"; what follows it is the column list, the tilde and the
  // captions.
  clause = clause.size() > 14 ? clause.substr(14) : std::string();
  const size_t tilde = clause.find('~');
  if (tilde == std::string::npos) return;
  for (const std::string& item : ItemsUpToEmpty(clause.substr(0, tilde))) {
    // The table alias is cut off at the first dot, so "t.city" is kept as "city".
    const size_t dot = item.find('.');
    columns.push_back(Trim(dot == std::string::npos ? item : item.substr(dot + 1)));
  }
  for (const std::string& item : ItemsUpToEmpty(clause.substr(tilde + 1))) captions.push_back(Trim(item));
}

// The match is exact, and any letter other than C or D, or none, reads as numeric.
std::string TypeWordOfLetter(const std::string& letter) {
  if (letter == "C") return kTypeCharacter;
  if (letter == "D") return kTypeDateTime;
  return kTypeNumeric;
}

}  // namespace

// Stores a requested parameter order first and then reads the rows back by ordno, so the nodes
// come out in the new order. Each node starts from the template defaults, which LoadParamProps
// then overwrites.
void TCreateIviewStructure::AddParamNodes() {
  gf().DoDebug.Msg("AddParamNodes Method Starts");
  TblName = TblPrefix + "iviewparams";
  Step("AddParamNodes", [&] {
    if (ChangedParamOrder) {
      // An empty order gives no names at all, so no update runs for a parameter without a name.
      const std::vector<std::string> names =
          ParamOrder.empty() ? std::vector<std::string>() : SplitText(ParamOrder, ',');
      for (size_t i = 0; i < names.size(); ++i) {
        const std::string number = std::to_string(i + 1);
        // Both order columns get the same number, counted from 1: ordno sorts the select below,
        // and pord becomes the node's ord attribute. Parameters that the request leaves out keep
        // their numbers.
        Qvpro->ExecSQL("update " + TblName + " SET pord = " + number + ", ordno = " + number +
                           " where iname = " + Quoted(iviewname) + " and pname = " + Quoted(Trim(names[i])),
                       "", "", false);
      }
    }
    OpenOn(*vxds, "select * from " + TblName + " where iname = " + Quoted(iviewname) + " order by ordno");
    for (vxds->first(); !vxds->eof(); vxds->next()) {
      pugi::xml_node node = enode.append_child(DesignText(*vxds, "pname").c_str());
      node.append_attribute("cat").set_value("params");
      node.append_attribute("ord").set_value(DesignText(*vxds, "pord").c_str());
      CopyTemplateDefaults("params", node);
      LoadParamProps(node);
    }
  });
  vxds->close();
  gf().DoDebug.Msg("AddParamNodes Method Ends");
}

// Copies the current vxds row into the parameter's node and then rebuilds its pick list under a16.
// The list comes from picklist_cols for the form service and from the dynamic filter clause of the
// parameter's SQL otherwise.
void TCreateIviewStructure::LoadParamProps(pugi::xml_node node) {
  gf().DoDebug.Msg("LoadParamProps Method Starts");
  const TXDS& row = *vxds;
  auto text = [&](const char* column) { return DesignText(row, column); };
  SetProperty(node, "a1", text("query_name"));
  SetProperty(node, "a0", text("pname"));
  SetProperty(node, "a2", text("pcaption"));
  SetProperty(node, "a4", TypeWordOfLetter(text("dtype")));
  // SetProperty returns the element it filled, which lets the suggestive flag go on a6 itself
  // instead of on the parameter node.
  SetAttribute(SetProperty(node, "a6", text("exp")), "sugg", LowerFlag(text("suggestive")));
  SetProperty(node, "a10", text("val_exp"));
  SetProperty(node, "a21", LowerFlag(text("hidden")));
  SetProperty(node, "a11", text("scripttext"));
  SetProperty(node, "a5", text("decimals"));
  SetProperty(node, "a67", text("pixelwidth"));
  SetProperty(node, "a56", text("pvalue"));
  SetProperty(node, "a13", text("moe"));
  SetProperty(node, "a15", text("deps"));
  SetProperty(node, "a9", LowerFlag(text("multiselect")));
  SetProperty(node, "a14", LowerFlag(text("dynamic_param")));
  SetProperty(node, "a12", LowerFlag(text("save_value")));
  SetProperty(node, "a68", LowerFlag(text("clrcache")));
  std::vector<std::string> columns, captions;
  if (FormService()) {
    // The form service keeps its pick lists in their own design column.
    for (int i = 1;; ++i) {
      // Pairs are parted by "@#" and each holds column and caption around a tilde:
      // "city~City@#zone~Zone" gives two entries. The first empty pair ends the list.
      const std::string pair = TGeneralFunctions::GetNthString(text("picklist_cols"), i, std::string("@#"));
      if (pair.empty()) break;
      columns.push_back(TGeneralFunctions::GetNthString(pair, 1, '~'));
      captions.push_back(TGeneralFunctions::GetNthString(pair, 2, '~'));
    }
    // The form service gets an a16 element even when it has no pairs to put in it.
    pugi::xml_node list = node.child("a16") ? node.child("a16") : node.append_child("a16");
    while (list.first_child()) list.remove_child(list.first_child());
  } else {
    GetDynamicData(text("scripttext"), columns, captions);
  }
  // The loop below indexes columns by caption, so more captions than columns would read past the
  // end. Surplus columns are allowed and are not written. The form branch fills both lists in step
  // and can't trigger this.
  if (captions.size() > columns.size())
    throw QvException("The dynamic filter of parameter " + text("pname") + " has " +
                      std::to_string(captions.size()) + " captions for " + std::to_string(columns.size()) +
                      " columns");
  // Entries that came with the template are removed, so the list shows just those of this
  // parameter. Outside the form service an a16 is added only when there are captions to hold.
  pugi::xml_node filter = node.child("a16");
  if (filter) {
    while (filter.first_child()) filter.remove_child(filter.first_child());
  } else if (!captions.empty()) {
    filter = node.append_child("a16");
  }
  for (size_t i = 0; i < captions.size(); ++i) {
    pugi::xml_node item = filter.append_child("l");
    item.append_attribute("ci").set_value(columns[i].c_str());
    item.append_attribute("cn").set_value(captions[i].c_str());
  }
  gf().DoDebug.Msg("LoadParamProps Method Ends");
}

// Makes one node for each SQL row, in ordno order.
void TCreateIviewStructure::AddSQLNodes() {
  gf().DoDebug.Msg("AddSQLNodes Method Starts");
  TblName = TblPrefix + "iviewsql";
  Step("AddSQLNodes", [&] {
    OpenOn(*vxds, "select * from " + TblName + " where iname = " + Quoted(iviewname) + " order by ordno");
    for (vxds->first(); !vxds->eof(); vxds->next()) {
      // Set again for each row, so after the loop it holds the value of the last SQL row; a report
      // without rows leaves it unchanged.
      sIncludePage = DesignText(*vxds, "includepage");
      pugi::xml_node node = enode.append_child(DesignText(*vxds, "sname").c_str());
      // The cat attribute comes from the row, but the defaults are those of the "sql" template
      // whatever it says.
      node.append_attribute("cat").set_value(DesignText(*vxds, "cat").c_str());
      CopyTemplateDefaults("sql", node);
      LoadSQLProps(node);
    }
  });
  vxds->close();
  gf().DoDebug.Msg("AddSQLNodes Method Ends");
}

void TCreateIviewStructure::LoadSQLProps(pugi::xml_node node) {
  gf().DoDebug.Msg("LoadSQLProps Method Starts");
  SetProperty(node, "a1", DesignText(*vxds, "task"));
  // An a2 from the template is reused, and one is added when the template has none, so SetLines
  // has an element to put the script text in.
  pugi::xml_node sql = node.child("a2") ? node.child("a2") : node.append_child("a2");
  SetLines(sql, DesignText(*vxds, "scripttext"));
  SetProperty(node, "a3", DesignText(*vxds, "relation_field"));
  SetProperty(node, "a4", DesignText(*vxds, "type"));
  gf().DoDebug.Msg("LoadSQLProps Method Ends");
}

// The hyperlinks element is added before the query, so it is there even for a report without
// links. Each link is filled while vxds stands on its row.
void TCreateIviewStructure::AddHyperLinkNodes() {
  gf().DoDebug.Msg("AddHyperLinkNodes Method Starts");
  pugi::xml_node links = enode.append_child("hyperlinks");
  links.append_attribute("cat").set_value("hyperlinks");
  TblName = TblPrefix + "IVIEWHYPLINK";
  Step("AddHyperLinkNodes", [&] {
    OpenOn(*vxds, "select * from " + TblName + " where iname = " + Quoted(iviewname) + " order by ordno");
    for (vxds->first(); !vxds->eof(); vxds->next()) {
      pugi::xml_node link = links.append_child(DesignText(*vxds, "hypname").c_str());
      LoadHLinkProps(link);
    }
  });
  vxds->close();
  gf().DoDebug.Msg("AddHyperLinkNodes Method Ends");
}

// Writes the link's own attributes and then its parameters. Unlike the column and parameter nodes,
// a link gets no template defaults.
void TCreateIviewStructure::LoadHLinkProps(pugi::xml_node node) {
  gf().DoDebug.Msg("LoadHLinkProps Method Starts");
  const TXDS& row = *vxds;
  SetAttribute(node, "sname", DesignText(row, "sname"));
  SetAttribute(node, "source", DesignText(row, "hypsource"));
  SetAttribute(node, "pop", CapitalFlag(DesignText(row, "popup")));
  SetAttribute(node, "refresh", CapitalFlag(DesignText(row, "hyprefresh")));
  SetAttribute(node, "load", CapitalFlag(DesignText(row, "loadname")));
  // The column is looked for first, because a design table may lack it; the ronly attribute is
  // then left out instead of being written empty.
  if (!FormService() && HasDesignColumn(row, "hreadonly")) SetAttribute(node, "ronly", LowerCase(DesignText(row, "hreadonly")));
  AddHLinkParamNodes(node);
}

// Finds the parameters by report and by the name of the node, so the node has to carry the link's
// hypname already. The rows are read through dxds, since vxds still stands on the link.
void TCreateIviewStructure::AddHLinkParamNodes(pugi::xml_node node) {
  const bool dynamic = DesignFlagSet(DesignText(*vxds, "isdynamichl"));
  TblName = TblPrefix + "IVIEWHYPPARVAL";
  // Row number, then key: the same order on every engine.
  OpenOn(*dxds, "select * from " + TblName + " where hiname = " + Quoted(iviewname) +
                    " and HHYPNAME = " + Quoted(node.name()) +
                    " order by dwb_iviewhypparvalrow, dwb_iviewhypparvalid");
  int k = 0;
  for (dxds->first(); !dxds->eof(); dxds->next()) {
    pugi::xml_node p = node.append_child(("p" + std::to_string(++k)).c_str());
    // The flag on the link's own row decides which column names the field, and it holds for all
    // parameters of that link. They are numbered p1, p2 and so on in row order.
    p.append_attribute("n").set_value(DesignText(*dxds, dynamic ? "pfield_dhl" : "pfield").c_str());
    p.append_attribute("v").set_value(DesignText(*dxds, "parvalue").c_str());
  }
  dxds->close();
}

// Copies the action elements of actnode into the structure and leaves out those marked
// script="true", as scripts get nodes of their own in AddScriptNodes. Without an actnode nothing
// is added.
void TCreateIviewStructure::AddActionNodes() {
  if (!actnode) return;
  pugi::xml_node actions;
  for (pugi::xml_node action : actnode.children()) {
    if (action.type() != pugi::node_element) continue;
    if (std::string_view(action.attribute("script").value()) == "true") continue;
    // The container is made when the first action qualifies, so a report with nothing but scripts
    // there gets no empty actions element.
    if (!actions) {
      actions = enode.append_child("actions");
      actions.append_attribute("cat").set_value("actions");
    }
    // Copies the whole subtree, so actnode keeps its children and later changes to the copy don't
    // reach it.
    actions.append_copy(action);
  }
}

// Adds the actions first, unless the skip flag is set, and then one node for each script row. In
// the document the actions element therefore stands before the scripts element.
void TCreateIviewStructure::AddScriptNodes() {
  if (!bSkipActionNodePreparation) AddActionNodes();
  // Order column, then key: the same order on every engine.
  OpenOn(*vxds, "select * from dwb_iviewscripts where iname = " + Quoted(iviewname) +
                    " order by sorderno, dwb_iviewscriptsid");
  // Without script rows no scripts element is written.
  if (vxds->isempty()) return vxds->close();
  pugi::xml_node scripts = enode.append_child("scripts");
  scripts.append_attribute("cat").set_value("actions");
  for (vxds->first(); !vxds->eof(); vxds->next()) {
    const std::string name = DesignText(*vxds, "name");
    pugi::xml_node script = scripts.append_child(name.c_str());
    const std::pair<const char*, std::string> attributes[] = {
        {"script", "true"},   {"cap", DesignText(*vxds, "caption")}, {"type", "iview"},
        {"apply", DesignText(*vxds, "event")}, {"applyon", ""},     {"sname", iviewname},
        {"desc", ""},         {"failmessage", ""},                   {"validate", "no"},
        {"web", "no"},        {"breakonerror", "no"}};
    for (const auto& [attribute, value] : attributes) SetAttribute(script, attribute, value);
    // The steps are the rows that share this script's name. They are read through dxds while vxds
    // walks the scripts, so each script opens and closes dxds once.
    OpenOn(*dxds, "select * from dwb_iviewscripts where " + gf().SQLLower + "(iname)= " +
                      Quoted(LowerCase(iviewname)) + " and name = " + Quoted(name) +
                      " order by sorderno, dwb_iviewscriptsid");
    // A script without text steps reads as one without lines.
    int localnum = 1;
    int e = 0;
    for (dxds->first(); !dxds->eof(); dxds->next()) {
      // The number runs through all the names of a step: the second row gives r2 with id "a2",
      // holding param2.
      const std::string step = std::to_string(++e);
      pugi::xml_node r = script.append_child(("r" + step).c_str());
      for (const auto& [attribute, value] :
           {std::pair{"id", "a" + step}, std::pair{"op", std::string("5")}, std::pair{"task", std::string("scripts")},
            std::pair{"type", std::string()}, std::pair{"sname", std::string()}, std::pair{"apply", std::string()},
            std::pair{"applyon", std::string()}})
        SetAttribute(r, attribute, value);
      pugi::xml_node param = r.append_child(("param" + step).c_str());
      SetAttribute(param, "task", "scripts");
      SetAttribute(param, "op", "7");
      const std::string text = DesignText(*dxds, "exp_editor_script");
      // A step without text gets no exprset and leaves localnum alone, so the last step that has
      // text decides the value: one more than the number SetLines returns.
      if (!text.empty()) localnum = SetLines(param.append_child("exprset"), text) + 1;
    }
    dxds->close();
    SetAttribute(script, "localnum", std::to_string(localnum));
  }
  vxds->close();
}

// Puts the column's conditional formats under a22, one s element for each detail row, with the
// condition as its text. A failure is logged and traced but not passed on, so the column stays in
// the structure and the build goes on.
void TCreateIviewStructure::CheckAndAddConditionalFormat(pugi::xml_node node, const std::string& column) {
  try {
    OpenOn(*dxds,
           "select a.dwb_iviewcformatid,a.iname,a.name,b.cnd,b.font from dwb_iviewcformat a,"
           "dwb_iviewcformatdtl b where a.iname = " + Quoted(iviewname) + " and a.name = " + Quoted(column) +
               " and a.dwb_iviewcformatid = b.dwb_iviewcformatid"
               " order by b.dwb_iviewcformatdtlrow, b.dwb_iviewcformatdtlid");
    if (!dxds->isempty()) {
      // Formats from the template are cleared only when the column has formats of its own; without
      // any, the template's a22 is left as it is.
      pugi::xml_node formats = node.child("a22");
      if (formats) {
        while (formats.first_child()) formats.remove_child(formats.first_child());
      } else {
        formats = node.append_child("a22");
      }
      for (dxds->first(); !dxds->eof(); dxds->next()) {
        pugi::xml_node s = formats.append_child("s");
        s.text().set(DesignText(*dxds, "cnd").c_str());
        std::string style = DesignText(*dxds, "font");
        // Drops every square bracket from the stored font, so "[Arial,8]" is written as "Arial,8".
        style = TGeneralFunctions::FindAndReplace(TGeneralFunctions::FindAndReplace(style, "[", ""), "]", "");
        s.append_attribute("textstyle").set_value(style.c_str());
      }
    }
  } catch (const std::exception& e) {
    TGeneralFunctions& g = gf();
    g.DoDebug.Log(g.Qvp_logstr + "\\uCreateIviewStructure\\CheckAndAddConditionalFormat of " + column +
                  " - " + e.what());
    g.DoDebug.Msg(e.what());
  }
  // Placed after the catch so that dxds is closed on both paths; the next column opens it again.
  dxds->close();
}

// Looks the column up among the entries AddColumnNodes set aside. For "amt=120|1|Totals" it writes
// group "1" to a61 and heading "Totals" to a62 and stores both in the merge table. True means the
// row was written; no match or a failure gives false, and the caller then leaves the column out of
// its list of merged ones.
bool TCreateIviewStructure::AddColumnMergingDetails(pugi::xml_node node, const std::string& column) {
  if (grpColList.empty()) return false;
  try {
    for (const std::string& item : grpColList) {
      const size_t eq = item.find('=');
      // Names are compared exactly, including case and blanks, and the first matching entry is the
      // one used.
      if (item.substr(0, eq) != column) continue;
      const std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
      const std::string group = TGeneralFunctions::GetNthString(value, 2, '|');
      const std::string heading = TGeneralFunctions::GetNthString(value, 3, '|');
      SetProperty(node, "a61", group);
      SetProperty(node, "a62", heading);
      // A dataset of its own is used for writing, because vxds is in the middle of the column
      // loop.
      std::unique_ptr<TXDS> write = Qvpro->dbm->GetXDS();
      write->ClearEdit();
      write->Submit("iname", iviewname, "c");
      write->Submit("colname", column, "c");
      write->Submit("groupid", group, "n");
      write->Submit("groupname", heading, "c");
      // The condition names both report and column, so a rebuild addresses the same row again.
      write->AddOrEdit("dwb_iviewcolsmerge",
                       "iname =" + Quoted(iviewname) + " and colname =" + Quoted(column));
      return true;
    }
  } catch (const std::exception& e) {
    gf().DoDebug.Msg(std::string("Error in AddColumnMergingDetails - ") + e.what());
  }
  return false;
}

}  // namespace qv
