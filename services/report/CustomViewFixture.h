// Test support of the customised list views: a sales form over the sample
// table sales (region, city, amount) with a detail frame of notes, its list
// as publishing writes it, and the tables and columns the form and the
// stored views need in the scratch project.
#pragma once

#include <string>

#include "database/uDBTestProject.h"

namespace qv::testing {

// The form: region, city and amount of table sales; a note per sale in the
// detail frame on table salesnote.
inline const char* const kSalesForm =
    "<root><salesform cat=\"tstruct\"><a1>salesform</a1><a2>Sales</a2></salesform>"
    "<dc1 cat=\"dc\"><a1>dc1</a1><a3>1</a3><a5>sales</a5></dc1>"
    "<region cat=\"field\"><a1>region</a1><a2>Région</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6>"
    "<a12>True</a12></region>"
    "<city cat=\"field\"><a1>city</a1><a2>Ville</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6>"
    "<a12>True</a12></city>"
    "<amount cat=\"field\"><a1>amount</a1><a2>Amount</a2><a3>Numeric</a3><a4>12</a4><a5>2</a5><a6>accept</a6>"
    "<a12>True</a12><a52>True</a52></amount>"
    "<dc2 cat=\"dc\"><a1>dc2</a1><a3>2</a3><a5>salesnote</a5></dc2>"
    "<note cat=\"field\"><a1>note</a1><a2>Note</a2><a3>Character</a3><a4>40</a4><a5>0</a5><a6>accept</a6>"
    "<a12>True</a12></note>"
    "</root>";

// The form's list over `sql`, with the form's columns region and amount and
// `extra` nodes after them.
inline std::string SalesListXml(const std::string& sql, const std::string& extra = "") {
  return "<root><salesform cat=\"iview\"><a0>salesform</a0><a2>Sales list</a2><a3>salesform</a3><a32>1</a32>"
         "</salesform><row1 cat=\"sql\"><a1>Task1</a1><a2>" + sql + "</a2><a4>reportsql</a4></row1>"
         "<region cat=\"querycol\"><a1>Task1</a1><a2>region</a2><a3>Région</a3><a4>c</a4><a5>0</a5><a17>70</a17>"
         "<a59>region</a59></region>"
         "<amount cat=\"querycol\"><a1>Task1</a1><a2>amount</a2><a3>Amount</a3><a4>n</a4><a5>2</a5><a17>60</a17>"
         "<a59>amount</a59></amount>" + extra +
         "<comps><title cat=\"txt\" caption=\"Sales list\"/></comps></root>";
}

// The form's list SQL as publishing writes it, with the view filter's place.
inline const char* const kPublishedSalesSql =
    "select a1.salesid recordid,a1.wkid,a1.app_desc,a1.cancel ,a1.cancelremarks , a1.region, a1.amount from sales a1 "
    "where 1 = 1  {viewfilter}  order by a1.modifiedon  desc";

// The definition tables, the second session (sess3, user lead), the
// columns every form's primary table carries and the notes table.
inline void AddCustomViewTables(ScratchProject& project, const std::string& engine) {
  const std::string blob = engine == "postgre" ? "BYTEA" : "LONGBLOB";
  project.Raw().Execute("drop table if exists tstructs");
  project.Raw().Execute("CREATE TABLE tstructs (name VARCHAR(30), caption VARCHAR(60), props " + blob +
                        ", blobno NUMERIC(3), createdon VARCHAR(30), createdby VARCHAR(30), updatedon VARCHAR(30),"
                        " updatedby VARCHAR(30), importedon VARCHAR(30), importedby VARCHAR(30), workflow VARCHAR(1),"
                        " runtimemod VARCHAR(10), runtimetstruct VARCHAR(10))");
  project.Raw().Execute(
      "INSERT INTO qvmconnections (sessionid, username, usergroup, groupno, userroles, pageaccess, project) "
      "VALUES ('sess3', 'lead', 'leads', '3', 'default', '', 'proj')");
  // The form's primary table carries its record id and the system columns.
  project.Raw().Execute("ALTER TABLE sales ADD salesid NUMERIC(6)");
  project.Raw().Execute("ALTER TABLE sales ADD wkid NUMERIC(6)");
  project.Raw().Execute("ALTER TABLE sales ADD app_desc VARCHAR(20)");
  for (const char* c : {"cancel", "cancelremarks", "createdby", "createdon", "username", "modifiedon"})
    project.Raw().Execute(std::string("ALTER TABLE sales ADD ") + c + " VARCHAR(20)");
  project.Raw().Execute("UPDATE sales SET salesid = id");
  project.Raw().Execute("CREATE TABLE salesnote (salesnoteid NUMERIC(6), salesid NUMERIC(6), note VARCHAR(40))");
  project.Raw().Execute("INSERT INTO salesnote VALUES (1, 1, 'urgent')");
}

}  // namespace qv::testing
