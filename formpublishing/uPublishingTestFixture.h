// Rows of the designer tables a form is published from (the platform's,
// read back through its designer views), written through a raw connection of
// a scratch project: a form, its frames, fields, maps, scripts and toolbar
// rows, each with the values a plain design has unless the test names
// others. Values are named as the views name them; a map's text ("$"-separated
// items) becomes its detail rows, up to its first empty item. Not safe for
// concurrent use.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "database/uDBManager.h"
#include "database/uDBTestProject.h"
#include "database/uDbDialect.h"
#include "foundation/uGeneralFunctions.h"

namespace qv::testing {

class DesignRows {
 public:
  using Values = std::map<std::string, std::string>;

  explicit DesignRows(ScratchProject& project) : project_(project) {}

  void Form(const std::string& transid, const Values& values = {}) {
    Values row = Renamed(Merge({{"transid", transid}, {"caption", transid + " form"}, {"listview", "true"},
                                {"isacoretrans", "no"}, {"menuposition", "Default"}},
                               values),
                         {{"transid", "ntransid"}, {"savecontrol", "savecontrolfield"},
                          {"deletecontrol", "deletecontrolfield"}});
    row["qvpdef_tstructid"] = NextId();
    Insert("qvpdef_tstruct", row);
  }
  // A frame; its number (ctdc, the frame order) is the one its name ends in.
  void Frame(const std::string& transid, const std::string& name, const Values& values = {}) {
    size_t digits = name.find_last_not_of("0123456789") + 1;
    if (digits == name.size()) digits = std::string::npos;
    Values row = Renamed(Merge({{"transid", transid}, {"name", name}, {"caption", name + " frame"},
                                {"tablename", transid + name}, {"asgrid", "false"}, {"allowchange", "true"},
                                {"adddcrows", "true"}, {"deletedcrows", "true"}, {"allowempty", "true"},
                                {"ctdc", digits == std::string::npos ? "" : name.substr(digits)}},
                               values),
                         {{"transid", "stransid"}});
    row["qvpdef_dcid"] = NextId();
    Insert("qvpdef_dc", row);
  }
  // A field; an API definition it names (execapidefname and the other API
  // columns) becomes a row of executeapidef that the field points to.
  void Field(const std::string& transid, const std::string& frame, const std::string& name, int order,
             const Values& values = {}) {
    Values row = Merge({{"transid", transid}, {"dcname", frame}, {"sleveno", "1"}, {"sordno", std::to_string(order)},
                        {"fldordno", std::to_string(order)}, {"name", name}, {"caption", name},
                        {"modeofentry", "Accept"}, {"customdatatype", "Simple Text"}, {"datatype", "Character"},
                        {"datawidth", "10"}, {"fdecimal", "0"}, {"allowempty", "true"}, {"savevalue", "true"},
                        {"hideinsearch", "T"}},
                       values);
    Values api;
    for (const char* column : {"execapidefname", "execapiurl", "execapiparameterstring", "execapiheaderstring",
                               "execapirequeststring", "apiresponsetype", "apiresponseformat"}) {
      auto it = row.find(column);
      if (it == row.end()) continue;
      api[column] = it->second;
      row.erase(it);
    }
    if (!api.empty()) row["apidefname"] = Api(api["execapidefname"], api);
    row = Renamed(row, {{"transid", "stransid"}, {"sleveno", "ctdc"}, {"sordno", "sorderno"},
                        {"savevalue", "savevale"}, {"clientvalidation", "clienvalidation"},
                        {"expression", "exp_editor_expression"},
                        {"validateexpression", "exp_editor_validateexpression"}, {"password_character", "pwdchar"},
                        {"search_sql", "searchsql"}, {"displaydetail", "displaydetails"},
                        {"password_alphanumeric", "pwdalphachar"}, {"password_minlength", "pwdlength"},
                        {"password_expirydays", "pwdexpiry"}, {"refresh", "refreshonsave"},
                        {"detail", "sql_editor_detail"}, {"sourcekey", "namecheck"}, {"listvalues", "def_list"},
                        {"source_table", "sourcetable"}, {"combobox", "combobox_sql"}, {"sql", "v_sql"}});
    row["coretstructhdrid"] = NextId();
    Insert("coretstructhdr", row);
  }
  // A master-detail map of frame dc1 adding detail field qty to the
  // balance of master form itemm's table itembal, found by item name.
  void MdMap(const std::string& transid, const std::string& name, const Values& values = {}) {
    Values row = Merge({{"stransid", transid}, {"dcname", "dc1"}, {"name", name}, {"caption", name},
                        {"extended", "False"}, {"mastertransaction", "Items (itemm)"}, {"masterfield", "balance"},
                        {"detailfield", "qty"}, {"mastersearchfield", "itemname"}, {"detailsearchfield", "item"},
                        {"mastertable", "itembal"}, {"updatetype", "Add"}, {"append", "False"},
                        {"initondel", "True"}, {"masterfielddec", "0"}, {"onapprove", "False"},
                        {"onreject", "False"}},
                       values);
    row["qvpdef_mdmapid"] = NextId();
    Insert("qvpdef_mdmap", row);
  }
  // A fill grid (stransid, dcname, name and the view's other columns); its
  // mappingdetails items (source, caption, target) become its detail rows.
  void FillGrid(const Values& values) {
    Values row = Renamed(values, {{"groupfield", "grpfield"}, {"validateexpression", "exp_editor_validateexpression"}});
    const std::string map = Take(row, "mappingdetails");
    const std::string id = NextId();
    row["qvpdef_fillgridid"] = id;
    Insert("qvpdef_fillgrid", row);
    int n = 0;
    for (const std::vector<std::string>& item : Items(map, 3)) {
      Insert("qvpdef_fillgriddtl", {{"qvpdef_fillgriddtlid", NextId()}, {"qvpdef_fillgridid", id},
                                    {"htransid", values.at("stransid")}, {"qvpdef_fillgriddtlrow", std::to_string(++n)},
                                    {"sourcefield", item[0]}, {"sourcecaption", item[1]}, {"targetfield", item[2]}});
    }
  }
  // A generation map; its mapping items (kind, value, source field, grid
  // flag, target field, target row) and rowcontrol items (target row,
  // control field) become its detail rows.
  void GenMap(const Values& values) {
    Values row = values;
    const std::string mapping = Take(row, "mapping");
    const std::string rowcontrol = Take(row, "rowcontrol");
    const std::string id = NextId();
    row["qvpdef_genmapid"] = id;
    Insert("qvpdef_genmap", row);
    int n = 0;
    for (const std::vector<std::string>& item : Items(mapping, 6)) {
      Insert("qvpdef_genmapdtl", {{"qvpdef_genmapdtlid", NextId()}, {"qvpdef_genmapid", id},
                                  {"qvpdef_genmapdtlrow", std::to_string(++n)}, {"sourcefrom", item[0]},
                                  {"source", item[1]}, {"fsource", item[2]}, {"sourcedcasgrid", item[3]},
                                  {"targetfield", item[4]}, {"targetrow", item[5]}});
    }
    n = 0;
    for (const std::vector<std::string>& item : Items(rowcontrol, 2)) {
      Insert("qvpdef_genmaprowctrl", {{"qvpdef_genmaprowctrlid", NextId()}, {"qvpdef_genmapid", id},
                                      {"qvpdef_genmaprowctrlrow", std::to_string(++n)}, {"targetrow", item[0]},
                                      {"controlfield", item[1]}});
    }
  }
  // A toolbar row of form `transid`: top level unless values name a parent.
  void Button(const std::string& transid, const std::string& key, int order, const Values& values = {}) {
    Insert("QvToolBar", Merge({{"name", transid}, {"stype", "tstruct"}, {"key", key}, {"title", key},
                               {"ordno", std::to_string(order)}, {"haschildren", "F"}, {"visible", "true"},
                               {"footer", "false"}, {"position", "Default"}},
                              values));
  }
  // An API definition toolbar buttons and fields can name; answers its id.
  std::string Api(const std::string& name, const Values& values = {}) {
    const std::string id = NextId();
    Insert("executeapidef", Merge({{"executeapidefid", id}, {"execapidefname", name},
                                   {"execapiurl", "https://api.example/" + name}, {"execapimethod", "POST"}},
                                  values));
    return id;
  }
  // One script row of form `transid`: no event, object or text unless given.
  void Script(const std::string& transid, const std::string& name, const Values& values = {}) {
    Insert("qvpdef_script", Merge({{"qvpdef_scriptid", NextId()}, {"stransid", transid}, {"name", name},
                                   {"caption", name}, {"event", ""}, {"object", ""}, {"control_type", ""},
                                   {"exp_editor_script", ""}},
                                  values));
  }
  // One row of `table` with the given columns; an empty value of a numeric
  // column is left out (NULL).
  void Insert(const std::string& table, const Values& values) {
    std::string columns, texts;
    for (const auto& [column, value] : values) {
      if (value.empty() && NumericColumns().count(column)) continue;
      columns += (columns.empty() ? "" : ", ") + Name(column);
      texts += (texts.empty() ? "" : ", ") + QuotedSqlText(project_.dbType, value);
    }
    project_.Raw().Execute("insert into " + table + " (" + columns + ") values (" + texts + ")");
  }
  // A column name as the engine takes it: some are reserved words on MySQL.
  std::string Name(const std::string& column) const {
    const bool reserved = column == "schema" || column == "separator" || column == "key" || column == "master" ||
                          column == "source" || column == "sql";
    return reserved && project_.dbType != "postgre" ? "`" + column + "`" : column;
  }

 private:
  static Values Merge(Values base, const Values& values) {
    for (const auto& [k, v] : values) base[k] = v;
    return base;
  }
  static Values Renamed(const Values& values, const std::map<std::string, std::string>& names) {
    Values out;
    for (const auto& [k, v] : values) {
      auto it = names.find(k);
      out[it == names.end() ? k : it->second] = v;
    }
    return out;
  }
  static std::string Take(Values& values, const std::string& column) {
    auto it = values.find(column);
    if (it == values.end()) return {};
    std::string value = it->second;
    values.erase(it);
    return value;
  }
  // The "$"-separated items of `text` up to the first empty one, each cut
  // into `pieces` comma-separated pieces (missing ones empty).
  static std::vector<std::vector<std::string>> Items(const std::string& text, size_t pieces) {
    std::vector<std::vector<std::string>> out;
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find('$', start);
      if (end == std::string::npos) end = text.size();
      const std::string item = text.substr(start, end - start);
      if (item.empty()) break;
      std::vector<std::string> parts;
      size_t p = 0;
      while (parts.size() < pieces) {
        size_t comma = item.find(',', p);
        parts.push_back(item.substr(p, comma == std::string::npos ? std::string::npos : comma - p));
        if (comma == std::string::npos) break;
        p = comma + 1;
      }
      parts.resize(pieces);
      out.push_back(parts);
      start = end + 1;
    }
    return out;
  }
  static const std::set<std::string>& NumericColumns() {
    static const std::set<std::string> names = {
        "ctdc", "sorderno", "fldordno", "datawidth", "fdecimal", "dbdecimal", "windowwidth", "windowheight",
        "pwdlength", "pwdexpiry", "lastcharmask", "firstcharmask", "apidefname", "fieldcount", "ordno"};
    return names;
  }
  std::string NextId() { return std::to_string(++lastId_); }

  ScratchProject& project_;
  long lastId_ = 1000000;
};

// A stored definition's element tree as text: names, attributes sorted
// (the store's stamps left out), texts; so two definitions compare apart
// from attribute order and from when and by whom they were stored.
inline std::string NormalizedDefinition(pugi::xml_node node) {
  static const std::vector<std::string> stamps = {"createdon", "createdby", "updatedon",
                                                  "updatedby", "importedon", "importedby"};
  std::vector<std::string> attributes;
  for (pugi::xml_attribute a : node.attributes())
    if (std::find(stamps.begin(), stamps.end(), a.name()) == stamps.end())
      attributes.push_back(" " + std::string(a.name()) + "=" + a.value());
  std::sort(attributes.begin(), attributes.end());
  std::string out = "<" + std::string(node.name());
  for (const std::string& a : attributes) out += a;
  out += ">";
  for (pugi::xml_node child : node.children())
    out += child.type() == pugi::node_element ? NormalizedDefinition(child) : std::string(child.value());
  return out + "</" + node.name() + ">";
}

// What a whole publication needs beside the designer views: the workflow
// tables, the schema and relation tables the import writes, and a
// call of the action service by a user of role "default".
inline void PreparePublication(ScratchProject& project, TDBManager& dbm) {
  project.Load("../workflow/workflow");
  project.Raw().Execute("drop table if exists qvschema");
  project.Raw().Execute("create table qvschema (transid varchar(30), tablename varchar(50), schemaname varchar(30))");
  project.Raw().Execute("drop table if exists qvrelations");
  project.Raw().Execute("create table qvrelations (mstruct varchar(30), dstruct varchar(30), mfield varchar(50), "
                        "dfield varchar(50), rtype varchar(5))");
  dbm.gf.CallService = "NexoAction";
  dbm.gf.AppXML = std::make_unique<pugi::xml_document>();
  dbm.gf.AppXML->load_string("<root><props/></root>");
  dbm.gf.GlobalProps = dbm.gf.AppXML->document_element().first_child();
  dbm.gf.userroles = "default";
}

// The scripted form "scr" whose published action nodes are
// testdata/definitions/publishing/scripted.xml: a frame, a field, three
// scripts (one of two rows, both rows of one name) and, for the definition
// stored before it, user actions of which "oldscript" came from a script.
inline void ScriptedForm(DesignRows& rows) {
  rows.Form("scr", {{"caption", "Scripted"}});
  rows.Frame("scr", "dc1", {{"tablename", "scrhdr"}});
  rows.Field("scr", "dc1", "cust", 1);
  rows.Script("scr", "twice", {{"caption", "Twice"}, {"event", "On Form Load"}, {"exp_editor_script", "a := 1"}});
  rows.Script("scr", "aftersave",
              {{"caption", "After save"}, {"event", "After save transaction"}, {"control_type", "T"},
               {"exp_editor_script", "x := 1\r\ny := {x} < 2 & 1\nz := 3"}});
  rows.Script("scr", "blank", {{"caption", "Blank"}, {"object", "cust"}});
  rows.Script("scr", "twice", {{"caption", "Twice"}, {"event", "On Form Load"}, {"control_type", "f"},
                               {"exp_editor_script", "b := 2\r\rc := 3\r\n"}});
}
inline constexpr const char* kScriptedFormStored =
    "<root><scr cat=\"tstruct\"><a1>scr</a1></scr><actions cat=\"actions\">"
    "<saveorder localnum=\"1\"><s1 op=\"5\" id=\"1\" task=\"save\"><p op=\"7\"/></s1></saveorder>"
    "<oldscript scripts=\"yes\" apply=\"On Form Load\"/>"
    "<manual scripts=\"Yes\" apply=\"On Form Load\" localnum=\"1\"><s1 op=\"5\" id=\"1\" task=\"scripts\">"
    "<p op=\"7\"><script><l0>x := 0</l0></script></p></s1></manual></actions></root>";

}  // namespace qv::testing
