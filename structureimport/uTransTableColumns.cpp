/*
 * Builds column lists as plain SQL text for several database engines. A list function fills an
 * array of TColumnTypes, one row per column with a type for each engine, and Joined picks the
 * fitting type through TypeOn and strings the items together. The lists that take a table name
 * derive their key column and a named primary key constraint from it. ColumnNamesOf goes the other
 * way and takes the names out of a finished text. Nothing here talks to a database.
 */
#include "structureimport/uTransTableColumns.h"

#include "base/uStrUtils.h"
#include "database/uDbDialect.h"

namespace qv {
namespace {

// One column's type on each engine; "other" serves Oracle and every engine
// a list has no column of its own for.
struct TColumnTypes {
  const char* name;
  // Null in the lists that have no Access type; TypeOn then goes on to the last field.
  const char* access;
  const char* mssql;
  const char* mysql;
  const char* postgre;
  const char* other;
};

// The tests run in order and the last field catches the rest: oracle, an unknown word, and access
// when its entry is null. The words spelled out here match exactly, in lower case.
const char* TypeOn(std::string_view dbType, const TColumnTypes& c) {
  if (dbType == "access" && c.access) return c.access;
  if (dbType == "ms sql") return c.mssql;
  if (IsMySqlFamily(dbType)) return c.mysql;
  if (dbType == "postgre") return c.postgre;
  return c.other;
}

// N is deduced from the array, so the loop covers a row added to a list without further change.
// The separator goes before each item but the first: two rows give "blobno numeric(3),img blob".
template <size_t N>
std::string Joined(std::string_view dbType, const TColumnTypes (&columns)[N], const char* separator) {
  std::string out;
  for (size_t i = 0; i < N; ++i) out += (i ? separator : "") + std::string(columns[i].name) + " " + TypeOn(dbType, columns[i]);
  return out;
}

// For table ord this gives " Constraint BRLordid Primary Key(ordid)". The leading space follows
// the comma the callers write. The list has to contain that id column, which both callers put
// first.
std::string KeyConstraint(const std::string& TableName) {
  return " Constraint BRL" + TableName + "id Primary Key(" + TableName + "id)";
}

}  // namespace

std::string PrimaryTableColumns(std::string_view dbType, bool unicode, const std::string& TableName) {
  // The array below keeps only the pointer from c_str(), so key must stay alive and unchanged
  // until Joined has run. The same goes for the three names in DCTableColumns.
  const std::string key = TableName + "id";
  // Used in the SQL Server position alone, so the flag changes nothing on other engines.
  const char* remarks = unicode ? "NVARCHAR(500)" : "Varchar(150)";
  const TColumnTypes columns[] = {
      {key.c_str(), "Double", "numeric(16,0)", "numeric(16) Not Null", "numeric(16) Not Null", "Integer"},
      {"Cancel", "Text(1)", "char(1)", "varchar(1)", "varchar(1)", "char(1)"},
      {"Sourceid", "Double", "numeric(16,0)", "numeric(16)", "numeric(16)", "integer"},
      {"MapName", "Text(20)", "varchar(20)", "varchar(20)", "varchar(20)", "varchar2(20)"},
      {"UserName", "Text(50)", "varchar(50)", "varchar(50)", "varchar(50)", "varchar2(50)"},
      {"Modifiedon", "Date", "Datetime", "Datetime", "timestamp", "Date"},
      {"CreatedBy", "Text(50)", "varchar(50)", "varchar(50)", "varchar(50)", "varchar2(50)"},
      {"CreatedOn", "Date", "Datetime", "Datetime", "timestamp", "Date"},
      {"Wkid", "Text(15)", "Varchar(15)", "Varchar(15)", "Varchar(15)", "Varchar2(15)"},
      {"App_level", "integer", "numeric(3)", "numeric(3)", "numeric(3)", "number(3)"},
      {"App_desc", "integer", "numeric(1)", "numeric(1)", "numeric(1)", "number(1)"},
      {"App_slevel", "integer", "numeric(3)", "numeric(3)", "numeric(3)", "number(3)"},
      {"CancelRemarks", "Text(150)", remarks, "Varchar(150)", "Varchar(150)", "Varchar2(150)"},
      {"WFRoles", "Text(250)", "Varchar(250)", "Varchar(250)", "Varchar(250)", "Varchar2(250)"},
  };
  return Joined(dbType, columns, ",") + "," + KeyConstraint(TableName);
}

// For table ord2 under primary table ord, a grid gets ord2id, ordId and ord2Row, then the key
// constraint; without AsGrid the row column is absent. The parent's id may be null, while the
// table's own id is the key.
std::string DCTableColumns(std::string_view dbType, const std::string& TableName, const std::string& PrimaryTable,
                           bool AsGrid) {
  const std::string key = TableName + "id", parent = PrimaryTable + "Id", row = TableName + "Row";
  const TColumnTypes keys[] = {
      {key.c_str(), "Double", "Numeric(16,0) Not Null", "Decimal(16) Not Null", "Decimal(16) Not Null", "Integer"},
      {parent.c_str(), "Double", "Numeric(16,0)", "Decimal(16)", "Decimal(16)", "Integer"},
  };
  // Kept in an array of its own because Joined writes whole arrays, and this column is optional.
  const TColumnTypes rowColumn[] = {{row.c_str(), "integer", "numeric(4,0)", "numeric(4)", "integer", "Integer"}};
  std::string out = Joined(dbType, keys, ", ") + ", ";
  if (AsGrid) out += Joined(dbType, rowColumn, ", ") + ", ";
  return out + KeyConstraint(TableName);
}

std::string ImageTableColumns(std::string_view dbType) {
  // Static is possible because no entry depends on an argument. Access has no types here and gets
  // the last one, so its recordid becomes numeric(16).
  static const TColumnTypes columns[] = {
      {"recordid", nullptr, "numeric(16,0)", "numeric(16,0)", "numeric(16,0)", "numeric(16)"},
      {"img", nullptr, "varBinary(MAX)", "blob", "bytea", "blob"},
      {"blobno", nullptr, "numeric(3)", "numeric(3)", "numeric(3)", "numeric(3)"},
      {"ftype", nullptr, "varchar(3)", "varchar(3)", "varchar(4)", "varchar2(3)"},
  };
  return Joined(dbType, columns, ",");
}

// Matches the image list except in the last column, where a filename of up to 100 characters takes
// the place of ftype.
std::string DCImageTableColumns(std::string_view dbType) {
  static const TColumnTypes columns[] = {
      {"recordid", nullptr, "numeric(16,0)", "numeric(16,0)", "numeric(16,0)", "numeric(16)"},
      {"img", nullptr, "varBinary(MAX)", "blob", "bytea", "blob"},
      {"blobno", nullptr, "numeric(3)", "numeric(3)", "numeric(3)", "numeric(3)"},
      {"filename", nullptr, "varchar(100)", "varchar(100)", "varchar(100)", "varchar2(100)"},
  };
  return Joined(dbType, columns, ",");
}

// The column order is the same on each engine, so ColumnNamesOf answers recordid, filename,
// template, blobno, recid whatever dbType was.
std::string AttachTableColumns(std::string_view dbType) {
  static const TColumnTypes columns[] = {
      {"recordid", nullptr, "numeric(16,0)", "numeric(16,0)", "numeric(16,0)", "numeric(16)"},
      {"filename", nullptr, "varchar(200)", "varchar(200)", "varchar(200)", "varchar2(200)"},
      {"template", nullptr, "varbinary(max)", "blob", "bytea", "blob"},
      {"blobno", nullptr, "numeric(3)", "numeric(3)", "numeric(3)", "numeric(3)"},
      {"recid", nullptr, "varchar(217)", "varchar(217)", "varchar(217)", "varchar2(217)"},
  };
  return Joined(dbType, columns, ",");
}

std::string HistoryTableColumns(std::string_view dbType, bool unicode) {
  // Both conditions are needed: with mysql and unicode set, u is false and the national types are
  // not chosen.
  const bool u = unicode && dbType == "ms sql";
  const char* text250 = u ? "nvarchar(250)" : "varchar(250)";
  // Not static, since some entries follow the arguments; a static array would keep the choice of
  // the first call for all later ones.
  const TColumnTypes columns[] = {
      {"recordid", nullptr, "numeric(16)", "numeric(16)", "numeric(16)", "numeric(16)"},
      {"modifieddate", nullptr, "datetime", "date", "timestamp", "date"},
      {"username", nullptr, "varchar(30)", "varchar(30)", "varchar(30)", "varchar2(30)"},
      {"fieldname", nullptr, "varchar(30)", "varchar(30)", "varchar(30)", "varchar2(30)"},
      {"oldvalue", nullptr, text250, "varchar(250)", "varchar(250)", "varchar2(250)"},
      {"newvalue", nullptr, text250, "varchar(250)", "varchar(250)", "varchar2(250)"},
      {"rowno", nullptr, "numeric(38)", "numeric(38)", "numeric(38)", "numeric(38)"},
      {"delflag", nullptr, "varchar(1)", "varchar(1)", "varchar(1)", "varchar2(1)"},
      {"modno", nullptr, "numeric(10)", "numeric(10)", "numeric(10)", "numeric(10)"},
      {"frameno", nullptr, "numeric(10)", "numeric(10)", "numeric(10)", "numeric(10)"},
      {"parentrow", nullptr, "numeric(10)", "numeric(10)", "numeric(10)", "numeric(10)"},
      {"tablerecid", nullptr, "numeric(16)", "numeric(16)", "numeric(16)", "numeric(16)"},
      {"idvalue", nullptr, "numeric(16)", "numeric(16)", "numeric(16)", "numeric(16)"},
      {"oldidvalue", nullptr, "numeric(16)", "numeric(16)", "numeric(16)", "numeric(16)"},
      {"transdeleted", nullptr, "varchar(5)", "varchar(5)", "varchar(5)", "varchar2(5)"},
      {"newtrans", nullptr, "varchar(5)", "varchar(5)", "varchar(5)", "varchar2(5)"},
      {"canceltrans", nullptr, "varchar(1)", "varchar(1)", "varchar(1)", "varchar2(1)"},
      {"cancelremarks", nullptr, text250, "varchar(250)", "varchar(250)", "varchar2(250)"},
      {"ChangedValue", nullptr, u ? "nVarchar(MAX)" : "Varchar(MAX)", "Text", "Text", "Clob"},
      {"blobno", nullptr, "numeric(3)", "numeric(3)", "numeric(3)", "numeric(3)"},
  };
  return Joined(dbType, columns, ",");
}

std::string TraceTableColumns(std::string_view dbType, bool unicode) {
  // The national types go to transid, username and sessionid. The xml column is binary on each
  // engine, so the flag does not touch it.
  const bool u = unicode && dbType == "ms sql";
  const TColumnTypes columns[] = {
      {"transid", nullptr, u ? "nvarchar(5)" : "varchar(5)", "varchar(5)", "varchar(5)", "varchar2(5)"},
      {"time", nullptr, "date", "date", "timestamp", "date"},
      {"username", nullptr, u ? "nvarchar(50)" : "varchar(50)", "varchar(50)", "varchar(50)", "varchar2(50)"},
      {"xml", nullptr, "varbinary(MAX)", "blob", "bytea", "blob"},
      {"blobno", nullptr, "numeric(3)", "numeric(3)", "numeric(3)", "numeric(3)"},
      {"sessionid", nullptr, u ? "nvarchar(30)" : "varchar(30)", "varchar(30)", "varchar(30)", "varchar2(30)"},
  };
  // The key allows one row per sessionid; inserting a second one with the same value fails.
  return Joined(dbType, columns, ",") + ",primary key(sessionid)";
}

// app_datetime is text of up to 25 characters, so the database compares and sorts it by
// characters, not as a date.
std::string WorkflowTableColumns(std::string_view dbType) {
  static const TColumnTypes columns[] = {
      {"recordid", nullptr, "numeric(16)", "numeric(16)", "numeric(16)", "numeric(16)"},
      {"comments", nullptr, "varchar(250)", "varchar(250)", "varchar(250)", "varchar2(250)"},
      {"updusername", nullptr, "varchar(50)", "varchar(50)", "varchar(50)", "varchar2(50)"},
      {"app_datetime", nullptr, "varchar(25)", "varchar(25)", "varchar(25)", "varchar2(25)"},
      {"app_level", nullptr, "numeric(3)", "numeric(3)", "numeric(3)", "numeric(3)"},
      {"app_desc", nullptr, "numeric(1)", "numeric(1)", "numeric(1)", "number(1)"},
  };
  return Joined(dbType, columns, ",");
}

// Both forms create New themselves, so it must not exist yet. They bring columns and rows but not
// the primary key of Old. The names go into the text as given.
std::string CopyTableSql(std::string_view dbType, const std::string& New, const std::string& Old) {
  if (dbType == "ms sql" || dbType == "access") return "select * into " + New + " from " + Old;
  return "create table " + New + " as select * from " + Old;
}

std::vector<std::string> ColumnNamesOf(const std::string& columns) {
  std::vector<std::string> names;
  std::string item;
  int depth = 0;  // a type's own commas ("numeric(16,0)") part nothing
  // Takes the first word of an item: "ordid numeric(16) Not Null" gives ordid. An empty item, as
  // after a doubled comma, adds nothing, and an entry starting with constraint is dropped.
  const auto close = [&] {
    const std::string text = Trim(item);
    item.clear();
    const std::string name = LowerCase(text.substr(0, text.find_first_of(" \t(")));
    if (!name.empty() && name != "constraint") names.push_back(name);
  };
  for (const char c : columns) {
    // In "a numeric(16,0),b blob" the first comma comes at depth 1 and stays in the item; the
    // second comes at depth 0 and ends it, which gives a and b.
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) close();
    else item += c;
  }
  // No comma follows the last item, so it is closed here. For an empty text this adds nothing.
  close();
  return names;
}

}  // namespace qv
