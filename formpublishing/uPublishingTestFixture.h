// Rows of the designer views a form is published from (the tables of
// testdata/definitions/publishing), written through a raw connection of a
// scratch project: a form, its frames and its fields, each with the values
// a plain design has unless the test names others. Not safe for concurrent use.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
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
    Insert("vw_tstructs", Merge({{"transid", transid}, {"caption", transid + " form"}, {"listview", "true"},
                                 {"isacoretrans", "no"}, {"menuposition", "Default"}},
                                values));
  }
  void Frame(const std::string& transid, const std::string& name, const Values& values = {}) {
    Insert("vw_dc", Merge({{"transid", transid}, {"name", name}, {"caption", name + " frame"},
                           {"tablename", transid + name}, {"asgrid", "false"}, {"allowchange", "true"},
                           {"adddcrows", "true"}, {"deletedcrows", "true"}, {"allowempty", "true"}},
                          values));
  }
  void Field(const std::string& transid, const std::string& frame, const std::string& name, int order,
             const Values& values = {}) {
    Insert("vw_field_informations",
           Merge({{"transid", transid}, {"dcname", frame}, {"sleveno", "1"}, {"sordno", std::to_string(order)},
                  {"fldordno", std::to_string(order)}, {"name", name}, {"caption", name},
                  {"modeofentry", "Accept"}, {"customdatatype", "Simple Text"}, {"datatype", "Character"},
                  {"datawidth", "10"}, {"fdecimal", "0"}, {"allowempty", "true"}, {"savevalue", "true"},
                  {"hideinsearch", "T"}},
                 values));
  }
  // A master-detail map of frame dc1 adding detail field qty to the
  // balance of master form itemm's table itembal, found by item name.
  void MdMap(const std::string& transid, const std::string& name, const Values& values = {}) {
    Insert("vw_mdmap", Merge({{"stransid", transid}, {"dcname", "dc1"}, {"name", name}, {"caption", name},
                              {"extended", "False"}, {"mastertransaction", "Items (itemm)"},
                              {"masterfield", "balance"}, {"detailfield", "qty"},
                              {"mastersearchfield", "itemname"}, {"detailsearchfield", "item"},
                              {"mastertable", "itembal"}, {"updatetype", "Add"}, {"append", "False"},
                              {"initondel", "True"}, {"masterfielddec", "0"}, {"onapprove", "False"},
                              {"onreject", "False"}},
                             values));
  }
  // A toolbar row of form `transid`: top level unless values name a parent.
  void Button(const std::string& transid, const std::string& key, int order, const Values& values = {}) {
    Insert("QvToolBar", Merge({{"name", transid}, {"stype", "tstruct"}, {"key", key}, {"title", key},
                               {"ordno", std::to_string(order)}, {"haschildren", "F"}, {"visible", "true"},
                               {"footer", "false"}, {"position", "Default"}},
                              values));
  }
  // An API definition toolbar buttons can name.
  void Api(const std::string& name, const Values& values = {}) {
    Insert("executeapidef", Merge({{"execapidefname", name}, {"execapiurl", "https://api.example/" + name},
                                   {"execapimethod", "POST"}},
                                  values));
  }
  // One script row of form `transid`: no event, object or text unless given.
  void Script(const std::string& transid, const std::string& name, const Values& values = {}) {
    Insert("qvpdef_script", Merge({{"stransid", transid}, {"name", name}, {"caption", name}, {"event", ""},
                                   {"object", ""}, {"control_type", ""}, {"exp_editor_script", ""}},
                                  values));
  }
  // One row of `table` with the given columns.
  void Insert(const std::string& table, const Values& values) {
    std::string columns, texts;
    for (const auto& [column, value] : values) {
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
  ScratchProject& project_;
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
