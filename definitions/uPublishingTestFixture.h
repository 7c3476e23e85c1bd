// Rows of the designer views a form is published from (the tables of
// testdata/definitions/publishing), written through a raw connection of a
// scratch project: a form, its frames and its fields, each with the values
// a plain design has unless the test names others. Not safe for concurrent use.
#pragma once

#include <map>
#include <string>

#include <memory>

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

// What a whole publication needs beside the designer views: the form and
// workflow tables, the schema and relation tables the import writes, and a
// call of the action service by a user of role "default".
inline void PreparePublication(ScratchProject& project, TDBManager& dbm) {
  project.Load("../definitions/formtables");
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

}  // namespace qv::testing
