#include "upgrade/uInboxDefinitions.h"

#include <initializer_list>
#include <utility>

#include "metadata/uXmlText.h"

namespace qv {

namespace {

using Pairs = std::initializer_list<std::pair<const char*, const char*>>;

pugi::xml_node Element(pugi::xml_node parent, const char* name, Pairs attributes) {
  pugi::xml_node node = parent.append_child(name);
  for (const auto& [key, value] : attributes) node.append_attribute(key).set_value(value);
  return node;
}

// Property elements in order, each with its text (none for an empty one).
void Properties(pugi::xml_node node, Pairs properties) {
  for (const auto& [name, text] : properties) {
    pugi::xml_node p = node.append_child(name);
    if (*text) p.text().set(text);
  }
}

void EmptyRange(pugi::xml_node node, char letter, int from, int to) {
  for (int i = from; i <= to; ++i) node.append_child((letter + std::to_string(i)).c_str());
}

void ToolButton(pugi::xml_node comps, const char* name, const char* hint, const char* img,
                const char* task, const char* font) {
  Element(comps, name,
          {{"caption", ""},
           {"hint", hint},
           {"img", img},
           {"position", "Left"},
           {"flat", "True"},
           {"sname", ""},
           {"container", ""},
           {"action", ""},
           {"task", task},
           {"def", "right"},
           {"cat", "btn"},
           {"parent", "pnlButton"},
           {"tlhw", "7,1,20,20"},
           {"font", font}});
}

struct QueryColumn {
  const char *a2, *a3, *a8, *a21, *a10, *a12, *a9, *a15, *a17;
};

void AddQueryColumn(pugi::xml_node root, const QueryColumn& c) {
  pugi::xml_node col = Element(root, c.a2, {{"cat", "querycol"}});
  Properties(col, {{"a2", c.a2},     {"a3", c.a3},     {"a1", "Task1"}, {"a4", "Character"},
                   {"a5", "0"},      {"a6", ""},       {"a7", "False"}, {"a8", c.a8},
                   {"a21", c.a21},   {"a13", "False"}, {"a10", c.a10},  {"a11", "False"},
                   {"a12", c.a12},   {"a9", c.a9},     {"a14", "Left"}, {"a15", c.a15},
                   {"a16", "False"}, {"a17", c.a17},   {"a18", ""},     {"a19", "False"},
                   {"a53", ""},      {"a54", ""},      {"a55", ""},     {"a58", ""},
                   {"a59", ""},      {"a61", "0"},     {"a62", ""}});
}

}  // namespace

std::string OldInboxPageText() {
  return "<root img=\"send.bmp\" visible=\"T\" updatedon=\"\" name=\"inbox\" caption=\"Inbox "
         "Messages\" readonly=\"Y\" updusername=\"Tavish\"><inboxiview paged=\"False\" "
         "align=\"none\" cat=\"cntr\" parent=\"ClientPanel\" font=\"Tahoma,8,ffff,clWindowText\" "
         "tlhw=\"13,9,308,772\" color=\"$00FAF7F1\"/><view__inbox cat=\"iview\" name=\"inbox\" "
         "parent=\"inboxiview\"/><inboxtstruct paged=\"False\" align=\"none\" cat=\"cntr\" "
         "parent=\"ClientPanel\" font=\"Tahoma,8,ffff,clWindowText\" tlhw=\"323,9,297,773\" "
         "color=\"$00FAF7F1\"/><relations cat=\"rel\"><r1 master=\"iinbox\" source=\"sname\" "
         "detail=\":sname\" container=\"inboxtstruct\" autorefrsh=\"true\"><p1 n=\"recordid\" "
         "v=\":recordid\"/></r1></relations></root>";
}

std::unique_ptr<pugi::xml_document> InboxPageDocument() {
  auto doc = std::make_unique<pugi::xml_document>();
  pugi::xml_node root = Element(*doc, "root",
                                {{"updatedon", "18/11/2008 12:27:30 PM"},
                                 {"name", "inbox"},
                                 {"caption", "Inbox"},
                                 {"img", ""},
                                 {"visible", "F"},
                                 {"type", ""},
                                 {"ordno", ""},
                                 {"levelno", ""},
                                 {"parent", ""}});
  Element(root, "inboxiview",
          {{"paged", "False"},
           {"align", "Client"},
           {"cat", "cntr"},
           {"parent", "ClientPanel"},
           {"font", "Tahoma,,,"},
           {"tlhw", "0,0,645,1022"},
           {"color", "$00FAF7F1"},
           {"st", "view__inbox"}});
  Element(root, "view__inbox",
          {{"cat", "iview"},
           {"name", "inbox"},
           {"parent", "inboxiview"},
           {"align", "Client"},
           {"tlhw", "13,9,308,772"}});
  return doc;
}

std::unique_ptr<pugi::xml_document> InboxReportDocument() {
  auto doc = std::make_unique<pugi::xml_document>();
  pugi::xml_node root = Element(*doc, "root",
                                {{"updatedon", "18/11/2008 01:48:42 PM"},
                                 {"name", "inbox"},
                                 {"caption", "Inbox"},
                                 {"readonly", ""},
                                 {"updusername", ""}});

  pugi::xml_node iview = Element(root, "iview", {{"cat", "iview"}});
  Properties(iview, {{"a0", "inbox"}, {"a2", "Inbox"}});
  iview.append_child("a3").append_attribute("ptable").set_value("");
  Properties(iview, {{"a4", "0"},
                     {"a5", "True"},
                     {"a6", ""},
                     {"a7", ""},
                     {"a8", "0"},
                     {"a9", ""},
                     {"a10", "False"},
                     {"a11", "False"},
                     {"a12", ""},
                     {"a13", ""},
                     {"a14", ""},
                     {"a15", "IView"},
                     {"a16", ""},
                     {"a17", "Enabled"},
                     {"a18", "False"},
                     {"a19", "False"}});
  EmptyRange(iview, 'a', 51, 54);
  Properties(iview, {{"a55", "select row"}, {"a57", "False"}, {"a63", "False"}, {"a64", "False"}});
  EmptyRange(iview, 'b', 9, 17);
  const char* bold9 = "[Tahoma,9,clBlack,,True,False,False,False]";
  const char* bold8 = "[Tahoma,8,clBlack,,True,False,False,False]";
  Properties(iview,
             {{"a31", ""},          {"a32", "1"},     {"a33", "False"},     {"a34", "False"},
              {"a35", ""},          {"a36", ""},      {"a37", ""},          {"a38", ""},
              {"a39", "False"},     {"a40", "False"}, {"a21", "False"},     {"a41", "False"},
              {"a42", "clskyblue"}, {"a43", bold9},   {"a44", bold8},       {"a45", bold8},
              {"a46", "$00F3AFA0"}, {"a47", bold8},   {"a48", "$00EEF1F2"}, {"a49", "$00E2E8E9"},
              {"a50", "18"},        {"a60", "1"}});

  pugi::xml_node comps = Element(
      root, "comps", {{"cat", "comps"}, {"LocalNum", "10"}, {"btn", "7"}, {"pnlheight", "33"}});
  ToolButton(comps, "btn1", "Tasks", "tasks.bmp", "tasks", ",,,");
  ToolButton(comps, "btn2", "Find", "find.bmp", "find", ",,,");
  ToolButton(comps, "btn3", "Analyze", "analyze.bmp", "analyze", "Tahoma,8,ffff,clWindowText");
  ToolButton(comps, "btn4", "Print", "print.bmp", "print", ",,,");
  ToolButton(comps, "btn5", "Preview", "preveiw.bmp", "preview", ",,,");
  ToolButton(comps, "btn6", "View", "view.bmp", "view", ",,,");
  ToolButton(comps, "btn7", "Refresh", "refresh.bmp", "refresh", ",,,");
  Element(comps, "x__head",
          {{"caption", "Inbox"},
           {"cat", "txt"},
           {"parent", "pnlButton"},
           {"color", "cl3DLight"},
           {"align", "none"},
           {"def", "left"},
           {"tlhw", "7,5,19,43"},
           {"font", "_________Tahoma,12,tfff,"},
           {"type", "pnl"}});
  Element(comps, "btn10",
          {{"cat", "btn"},
           {"caption", ""},
           {"img", "delete.bmp"},
           {"position", ""},
           {"flat", "True"},
           {"down", "False"},
           {"sname", ""},
           {"container", ""},
           {"action", "msgdel"},
           {"task", ""},
           {"hint", "Remove"},
           {"def", ""},
           {"pop", "False"},
           {"rel", ""},
           {"parent", "pnlButton"},
           {"tlhw", "8,550,20,20"},
           {"font", "MS Sans Serif,,,"}});

  const QueryColumn columns[] = {
      {"readflag", "ReadFlag", "False", "True", "False", "clWhite", "", "False", "80"},
      {"sname", "sname", "False", "True", "False", "clWhite", "", "False", "80"},
      {"msgfrom", "From", "True", "False", "True", "clWhite", "", "True", "86"},
      {"msgtime", "Received", "False", "False", "False", "clWhite", "", "False", "146"},
      {"recordid", "recordid", "True", "True", "True", "clWhite", "", "True", "95"},
      {"msg", "Message", "True", "False", "True", "Clwindow",
       "[Arial,8,clBlack,,False,False,False,False]", "True", "518"},
  };
  for (const QueryColumn& c : columns) AddQueryColumn(root, c);

  pugi::xml_node actions = Element(root, "actions", {{"cat", "actions"}});
  pugi::xml_node msgdel = Element(actions, "msgdel",
                                  {{"type", "iview"},
                                   {"apply", "Selected Row"},
                                   {"applyon", ""},
                                   {"sname", "inbox"},
                                   {"localnum", "4"},
                                   {"desc", "Message Delete"}});
  pugi::xml_node r1 = Element(msgdel, "r1",
                              {{"id", "a1"},
                               {"op", "5"},
                               {"task", "User Defined Task"},
                               {"type", ""},
                               {"sname", ""},
                               {"apply", ""},
                               {"applyon", ""}});
  pugi::xml_node param1 = Element(r1, "param1", {{"task", "user defined task"}, {"op", "7"}});
  param1.append_child("exprset").append_child("l0").text().set(
      "firesql({d11},{delete from msgs}+usergroupno+{ where msgfrom = :msgfrom and msgtime = "
      ":msgtime} )");
  pugi::xml_node r2 = Element(msgdel, "r2",
                              {{"id", "a2"},
                               {"op", "5"},
                               {"task", "Refresh"},
                               {"type", ""},
                               {"sname", ""},
                               {"apply", ""},
                               {"applyon", ""}});
  Element(r2, "param2", {{"task", "refresh"}, {"op", "7"}});

  std::string dtasks;
  for (int i = 0; i < 14; ++i) dtasks += "msgdel,";
  Element(root, "dtasks", {{"cat", "dtasks"}}).text().set(dtasks.c_str());

  pugi::xml_node param = Element(root, "usergroupno", {{"cat", "params"}});
  Properties(param, {{"a1", "Task1 "},
                     {"a0", "usergroupno"},
                     {"a2", "usergroupno"},
                     {"a4", "Character"},
                     {"a9", "False"},
                     {"a6", ""},
                     {"a10", ""},
                     {"a21", "false"},
                     {"a11", ""},
                     {"a5", "0"},
                     {"a12", "False"},
                     {"a14", "False"},
                     {"a56", "1"},
                     {"a13", "Accept"}});

  pugi::xml_node sql = Element(root, "row1", {{"cat", "sql"}});
  Properties(sql, {{"a1", "Task1"},
                   {"a2",
                    "select  readflag,msgfrom, msgtime ,msg,sname,recordid   from  "
                    "msgs{usergroupno} order by msgno desc     "},
                   {"a3", ""},
                   {"a4", "reportsql"}});

  pugi::xml_node links = Element(root, "hyperlinks", {{"cat", "hyperlinks"}});
  pugi::xml_node h1 = Element(
      links, "h1", {{"sname", ""}, {"source", "msgfrom"}, {"pop", "True"}, {"load", "True"}});
  Element(h1, "p1", {{"n", "recordid"}, {"v", ":recordid"}});
  return doc;
}

}  // namespace qv
