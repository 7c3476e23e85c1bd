// TDoCoreAction: the designer tables' catalogue. One column query and one
// constraint query per engine read the tables of the connection's schema;
// the rows become the metadata document that GetMETAdata hands out and
// UpdateMETAdata (uDoCoreAction_MetaDataApply.cpp) compares a target with.
#include <map>
#include <sstream>

#include "actions/uDoCoreAction.h"
#include "actions/uDoCoreAction_MetaData.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlParams.h"

namespace qv {

namespace {

// The designer and configuration tables the catalogue describes.
constexpr const char* kDesignerTables =
    "qvp_cards,sect4,htmlsections,sect2,qvpstructconfig,qvpstructconfigprops,qvpstructconfigproval,"
    "QVUSERGROUPS,qvdirectsql,qvp_vp,qvpdef_dc,qvimpdef,executeapidef,emaildef,qvprintdef,"
    "qvpublishreport,dwb_publishprops,qvp_tabledescriptor,qvpdef_jobs,qvpdef_workflowhdr,"
    "qvpdef_workflowdtl,qvpdef_stdpages,qvpdef_qvvars,qvpdef_qvvars_dbvar,dwb_iviews,qvpdef_tstruct,"
    "qvtoolbar";

// The aliases are the field names PrepareTableInfoInXMLFormat reads, so they stay the same on
// every engine; TableInfoSql fills the marks between percent signs with the engine's own catalogue
// columns.
const char* kColumnSelect =
    "select table_name fldtablename, column_name fldcolumnname, %type% flddatatype, "
    "%size% fldsize, %precision% fldprecision, %scale% fldscale, %default% flddefault, "
    "%nullable% fldnullable";

std::string Replaced(std::string text, const std::string& mark, const std::string& value) {
  return TGeneralFunctions::FindAndReplace(text, mark, value);
}

// The names of a key's column list: the array text of PostgreSQL without
// its braces.
std::string WithoutBraces(const std::string& text) {
  // "{id,name}" becomes "id,name". A plain column name, as the engines with one row per column
  // deliver it, passes unchanged.
  if (text.size() >= 2 && text.front() == '{' && text.back() == '}') return text.substr(1, text.size() - 2);
  return text;
}

// Brings the catalogues' spellings to one letter. Oracle's "R" and the words "FOREIGN KEY" become
// "f"; PostgreSQL's p, f and u and Oracle's P and U need only the lower-casing and fall through to
// the end.
std::string ConstraintLetter(const std::string& catalogueType) {
  const std::string type = LowerCase(catalogueType);
  if (type == "r" || type == "foreign key") return "f";
  if (type == "primary key") return "p";
  if (type == "unique") return "u";
  return type;
}

std::string Field(TXDS& ds, const char* name) { return ds.fieldbyname(name).AsString(); }

}  // namespace

std::string CatalogueDbType(const std::string& dbType) { return IsMySqlFamily(dbType) ? "mysql" : dbType; }

std::string SchemaOfProject(const std::string& projectName) {
  // Without a backslash find returns npos and substr takes the whole name. "Shop\Live" gives
  // "shop".
  return LowerCase(projectName.substr(0, projectName.find('\\')));
}

std::string QuotedTableList(const std::string& tables) {
  std::string list;
  // "Sect2, ,sect4" gives 'sect2','sect4'. Lower-casing matters because TableInfoSql compares the
  // list with lower-cased names on Oracle and with the stored names elsewhere.
  for (const std::string& item : SplitAt(LowerCase(tables), ',')) {
    const std::string name = Trim(item);
    if (name.empty()) continue;
    // The names go into the statement as text and not as bound values, so one holding a quote must
    // stop here before it could end its literal.
    if (!IsMetaDataName(name)) throw QvException("'" + name + "' is not a table name");
    list += (list.empty() ? "'" : ",'") + name + "'";
  }
  return list;
}

bool IsMetaDataName(std::string_view name) {
  if (name.empty()) return false;
  // A quote, blank, dot or any other character outside the set refuses the whole name. The cast is
  // needed because isalnum is undefined for a negative char.
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '$') return false;
  return true;
}

std::string DefaultForEngine(const std::string& dbType, const std::string& value) {
  const std::string engine = CatalogueDbType(dbType);
  const std::string lower = LowerCase(value);
  static const std::string cast = "::character varying";
  // Only the bare call is translated, in any case of letters; a longer expression that contains
  // now() goes on to the cast rules below.
  if (lower == "now()") {
    if (engine == "oracle") return "sysdate";
    if (engine == "ms sql") return "(getdate())";
    return value;
  }
  if (engine == "postgre") return value;
  if (lower == "null::character varying") return "null";
  // Casts are removed only from a text that ends with one: "'a'::character varying" becomes "'a'",
  // while "12" comes back as it is.
  if (!lower.ends_with(cast)) return value;
  std::string out;
  for (size_t i = 0; i < value.size();) {
    // The comparison ignores case but the copy takes the original characters, so the value keeps
    // its own upper and lower case.
    if (LowerCase(value.substr(i, cast.size())) == cast) {
      i += cast.size();
    } else {
      out += value[i++];
    }
  }
  return out;
}

std::string TDoCoreAction::GetDWBTables() {
  Trace("GetDWBTables method starts");
  const std::string tables = kDesignerTables;
  Trace("GetDWBTables : ", tables);
  Trace("GetDWBTables method ends.");
  return tables;
}

// Builds the column query for FetchTableInfo, which binds :pschema. The list is spliced in as text
// and must come from QuotedTableList. An engine without a branch here gets an empty statement,
// which the caller turns into an error.
std::string TDoCoreAction::TableInfoSql(const std::string& dbType, const std::string& list) {
  const std::string engine = CatalogueDbType(dbType);
  std::string sql = kColumnSelect;
  // One schema and the tables by their lower-case names: MariaDB reads
  // (and went down reading) every table of every schema for a catalogue
  // condition on lower().
  std::string where = " where table_schema = :pschema and table_name in (" + list + ")";
  // Sorting by table is more than cosmetic: PrepareTableInfoInXMLFormat takes a change of table
  // name as the end of a table, so a table's rows must follow one another.
  std::string order = " order by table_name, ordinal_position";
  if (engine == "oracle") {
    // Oracle's dictionary usually stores names in upper case, so this branch lower-cases table and
    // owner before comparing them with the lower-cased list and schema.
    sql = Replaced(sql, "%type%", "data_type");
    sql = Replaced(sql, "%size%", "data_length");
    sql = Replaced(sql, "%precision%", "data_precision");
    sql = Replaced(sql, "%scale%", "data_scale");
    sql = Replaced(sql, "%default%", "data_default");
    sql = Replaced(sql, "%nullable%", "nullable") + " from ALL_TAB_COLUMNS";
    where = " where lower(table_name) in (" + list + ") and lower(owner) = :pschema";
    order = " order by table_name, column_name";
  } else if (engine == "ms sql" || engine == "mysql" || engine == "postgre") {
    // udt_name gives PostgreSQL's short type names, such as int4 for integer and bpchar for
    // character, which are the spellings GetDataTypeLetter knows.
    sql = Replaced(sql, "%type%", engine == "postgre" ? "udt_name" : "data_type");
    if (engine == "postgre") sql = Replaced(sql, "fldnullable", "fldnullable, data_type flddatatype1");
    sql = Replaced(sql, "%size%", "character_maximum_length");
    sql = Replaced(sql, "%precision%", "numeric_precision");
    sql = Replaced(sql, "%scale%", "numeric_scale");
    sql = Replaced(sql, "%default%", "column_default");
    sql = Replaced(sql, "%nullable%", "is_nullable") + " from information_schema.columns";
  } else {
    return "";
  }
  return sql + where + order;
}

// Builds the key query. The alias names are the same on every engine, so AddConstraintInfo needs
// no engine cases of its own. Both the schema and the list arrive already quoted, since they are
// spliced into the text.
std::string TDoCoreAction::TableConstraintsSql(const std::string& dbType, const std::string& list,
                                               const std::string& quotedSchema) {
  const std::string engine = CatalogueDbType(dbType);
  // PostgreSQL answers one row per key with its columns as array text. Both arrays are ordered by
  // the position in the key, so the nth own column pairs with the nth referenced one.
  if (engine == "postgre")
    return "select c.conname as \"CONSTRAINT_NAME\", c.contype::text as \"CONSTRAINT_TYPE\", "
           "ns.nspname as \"SELF_SCHEMA\", cl.relname as \"SELF_TABLE\", "
           "array_agg(a.attname::text order by k.n)::text as \"SELF_COLUMNS\", "
           "fns.nspname as \"FOREIGN_SCHEMA\", fcl.relname as \"FOREIGN_TABLE\", "
           "array_agg(fa.attname::text order by k.n)::text as \"FOREIGN_COLUMNS\" "
           "from pg_constraint c join pg_class cl on cl.oid = c.conrelid "
           "join pg_namespace ns on ns.oid = cl.relnamespace "
           "left join pg_class fcl on fcl.oid = c.confrelid "
           "left join pg_namespace fns on fns.oid = fcl.relnamespace "
           "cross join lateral unnest(c.conkey) with ordinality as k(attnum, n) "
           "join pg_attribute a on a.attrelid = c.conrelid and a.attnum = k.attnum "
           "left join pg_attribute fa on fa.attrelid = c.confrelid and fa.attnum = c.confkey[k.n] "
           "where lower(ns.nspname) = " + quotedSchema + " and lower(cl.relname) in (" + list +
           ") and lower(c.contype::text) in ('p','f','u') "
           "group by c.conname, c.contype, ns.nspname, cl.relname, fns.nspname, fcl.relname "
           "order by ns.nspname, cl.relname";
  // One row per key column, in key order: grouping them would keep one
  // column of a key over several.
  if (engine == "mysql")
    return "select tc.constraint_name as CONSTRAINT_NAME, tc.constraint_type as CONSTRAINT_TYPE, "
           "tc.table_schema as SELF_SCHEMA, tc.table_name as SELF_TABLE, kcu.column_name as SELF_COLUMNS, "
           "kcu.referenced_table_schema as FOREIGN_SCHEMA, kcu.referenced_table_name as FOREIGN_TABLE, "
           "kcu.referenced_column_name as FOREIGN_COLUMNS "
           "from information_schema.table_constraints tc join information_schema.key_column_usage kcu "
           "on kcu.constraint_catalog = tc.constraint_catalog and kcu.constraint_schema = tc.constraint_schema "
           "and kcu.constraint_name = tc.constraint_name and kcu.table_name = tc.table_name "
           "left join information_schema.referential_constraints rc "
           "on rc.constraint_catalog = tc.constraint_catalog and rc.constraint_schema = tc.constraint_schema "
           "and rc.constraint_name = tc.constraint_name and rc.table_name = tc.table_name "
           "where tc.constraint_schema = " + quotedSchema + " and tc.table_name in (" + list +
           ") and lower(tc.constraint_type) in ('unique','primary key','foreign key') "
           "order by tc.table_schema, tc.table_name, tc.constraint_name, kcu.ordinal_position";
  // The first half of the union reads primary and unique keys, whose reference fields stay empty;
  // the second reads foreign keys and finds the referenced table through the unique constraint
  // they point to. A key over several columns has several rows.
  if (engine == "ms sql")
    return "select * from (select tc.CONSTRAINT_NAME, tc.CONSTRAINT_TYPE, tc.TABLE_SCHEMA as SELF_SCHEMA, "
           "tc.TABLE_NAME as SELF_TABLE, cu.COLUMN_NAME as SELF_COLUMNS, '' as FOREIGN_SCHEMA, "
           "'' as FOREIGN_TABLE, '' as FOREIGN_COLUMNS "
           "from INFORMATION_SCHEMA.TABLE_CONSTRAINTS tc join INFORMATION_SCHEMA.CONSTRAINT_COLUMN_USAGE cu "
           "on cu.CONSTRAINT_NAME = tc.CONSTRAINT_NAME where tc.CONSTRAINT_TYPE in ('PRIMARY KEY','UNIQUE') "
           "union select rc.CONSTRAINT_NAME, fk.CONSTRAINT_TYPE, fk.TABLE_SCHEMA, fk.TABLE_NAME, "
           "kcu.COLUMN_NAME, fk.TABLE_SCHEMA, pk.TABLE_NAME, pcu.COLUMN_NAME "
           "from INFORMATION_SCHEMA.REFERENTIAL_CONSTRAINTS rc "
           "join INFORMATION_SCHEMA.TABLE_CONSTRAINTS fk on fk.CONSTRAINT_NAME = rc.CONSTRAINT_NAME "
           "join INFORMATION_SCHEMA.TABLE_CONSTRAINTS pk on pk.CONSTRAINT_NAME = rc.UNIQUE_CONSTRAINT_NAME "
           "join INFORMATION_SCHEMA.KEY_COLUMN_USAGE kcu on kcu.CONSTRAINT_NAME = rc.CONSTRAINT_NAME "
           "join INFORMATION_SCHEMA.CONSTRAINT_COLUMN_USAGE pcu on pcu.CONSTRAINT_NAME = rc.UNIQUE_CONSTRAINT_NAME"
           ") keys where lower(SELF_SCHEMA) = " + quotedSchema + " and lower(SELF_TABLE) in (" + list +
           ") order by SELF_SCHEMA, SELF_TABLE, FOREIGN_TABLE, CONSTRAINT_TYPE desc";
  // The natural join matches keys with their columns by the column names both views share. In the
  // second half, POSITION pairs each column of a foreign key with its counterpart in the
  // referenced key. The table filter stands outside the union and so covers both halves.
  if (engine == "oracle")
    return "select * from (select CONSTRAINT_NAME, CONSTRAINT_TYPE, OWNER as SELF_SCHEMA, "
           "TABLE_NAME as SELF_TABLE, COLUMN_NAME as SELF_COLUMNS, R_OWNER as FOREIGN_SCHEMA, "
           "'' as FOREIGN_TABLE, '' as FOREIGN_COLUMNS, R_CONSTRAINT_NAME "
           "from ALL_CONSTRAINTS natural join ALL_CONS_COLUMNS "
           "where lower(OWNER) = " + quotedSchema + " and CONSTRAINT_TYPE in ('P','U') "
           "union select CONS.CONSTRAINT_NAME, CONS.CONSTRAINT_TYPE, CONS.OWNER, CONS.TABLE_NAME, "
           "COLS.COLUMN_NAME, REF.OWNER, REF.TABLE_NAME, RCOLS.COLUMN_NAME, CONS.R_CONSTRAINT_NAME "
           "from USER_CONSTRAINTS CONS "
           "left join ALL_CONS_COLUMNS COLS on COLS.CONSTRAINT_NAME = CONS.CONSTRAINT_NAME "
           "left join ALL_CONSTRAINTS REF on REF.CONSTRAINT_NAME = CONS.R_CONSTRAINT_NAME "
           "left join ALL_CONS_COLUMNS RCOLS on RCOLS.CONSTRAINT_NAME = CONS.R_CONSTRAINT_NAME "
           "and RCOLS.POSITION = COLS.POSITION "
           "where lower(CONS.OWNER) = " + quotedSchema + " and CONS.CONSTRAINT_TYPE = 'R') "
           "where lower(SELF_TABLE) in (" + list + ") order by SELF_SCHEMA, SELF_TABLE";
  return "";
}

// Opens the column catalogue for a comma list of tables and hands the data set to the caller, who
// owns it. A refused table name, an unsupported engine or a failed query is traced and raised
// again unchanged.
std::unique_ptr<TXDS> TDoCoreAction::FetchTableInfo(const std::string& tables) {
  try {
    const std::string dbType = dbm().Connection ? dbm().Connection->DbType : std::string();
    const std::string sql = TableInfoSql(dbType, QuotedTableList(tables));
    // This also covers a missing connection: its type is empty, no statement exists for it, and
    // the error is raised before the connection is read for the schema below.
    if (sql.empty()) throw QvException("The designer tables' catalogue is not available on " + dbType);
    std::unique_ptr<TXDS> ds = dbm().GetXDS();
    ds->SetBuffered(true);
    ds->SetSqlText(sql);
    // The name must match the :pschema mark in the text from TableInfoSql.
    ds->AssignParams({TextParam("pschema", SchemaOfProject(dbm().Connection->ProjectName))});
    ds->open();
    return ds;
  } catch (const std::exception& e) {
    Trace("Error in FetchTableInfo ", e.what());
    throw;
  }
}

std::unique_ptr<TXDS> TDoCoreAction::FetchTableConstraints(const std::string& tables) {
  try {
    const std::string dbType = dbm().Connection ? dbm().Connection->DbType : std::string();
    const std::string schema = SchemaOfProject(dbm().Connection ? dbm().Connection->ProjectName : "");
    // Unlike in FetchTableInfo, the schema goes into the text as a quoted literal here, so it is
    // quoted by the rules of the connected engine first.
    const std::string sql = TableConstraintsSql(dbType, QuotedTableList(tables), QuotedSqlText(dbType, schema));
    if (sql.empty()) throw QvException("The designer tables' key catalogue is not available on " + dbType);
    std::unique_ptr<TXDS> ds = dbm().GetXDS();
    // AddConstraintInfo goes through these rows from the start once for each table, so the data
    // set has to be able to return to its first row.
    ds->SetBuffered(true);
    ds->SetSqlText(sql);
    ds->open();
    return ds;
  } catch (const std::exception& e) {
    Trace("Error in FetchTableConstraints ", e.what());
    throw;
  }
}

// Maps an engine's type name to the document's letter: c for characters, n for numbers, d for
// dates, t for long text, i for binary data. The letter decides which measures a column carries in
// the document and is what the applying side compares, so a changed entry changes both.
std::string TDoCoreAction::GetDataTypeLetter(const std::string& typeName) {
  static const std::map<std::string, std::map<std::string, std::string>> letters = {
      {"postgre",
       {{"varchar", "c"}, {"bpchar", "c"}, {"character varying", "c"}, {"numeric", "n"}, {"int4", "n"},
        {"timestamp", "d"}, {"date", "d"}, {"text", "t"}, {"bytea", "i"}}},
      {"oracle",
       {{"varchar", "c"}, {"varchar2", "c"}, {"nvarchar2", "c"}, {"char", "c"}, {"nchar", "c"}, {"number", "n"},
        {"integer", "n"}, {"date", "d"}, {"clob", "t"}, {"nclob", "t"}, {"blob", "i"}}},
      {"ms sql",
       {{"varchar", "c"}, {"char", "c"}, {"nvarchar", "c"}, {"nchar", "c"}, {"numeric", "n"}, {"decimal", "n"},
        {"int", "n"}, {"float", "n"}, {"timestamp", "d"}, {"datetime", "d"}, {"date", "d"}, {"text", "t"},
        {"ntext", "t"}, {"varbinary", "i"}, {"binary", "i"}}},
      {"mysql",
       {{"varchar", "c"}, {"char", "c"}, {"numeric", "n"}, {"decimal", "n"}, {"int", "n"}, {"float", "n"},
        {"double", "n"}, {"timestamp", "d"}, {"datetime", "d"}, {"date", "d"}, {"text", "t"}, {"blob", "i"}}},
  };
  const std::string dbType = dbm().Connection ? dbm().Connection->DbType : std::string();
  const auto engine = letters.find(CatalogueDbType(dbType));
  // An unknown engine, a missing connection and a type name outside the engine's list all count as
  // "c".
  if (engine == letters.end()) return "c";
  // The lists are in lower case while Oracle reports names such as VARCHAR2, hence the
  // lower-casing.
  const auto letter = engine->second.find(LowerCase(typeName));
  return letter == engine->second.end() ? "c" : letter->second;
}

// Adds the keys of one table below its element. The data set holds the keys of all requested
// tables, so each call reads it from the first row and skips the rows of other tables.
void TDoCoreAction::AddConstraintInfo(const std::string& table, pugi::xml_node tableElement, TXDS* constraints) {
  Trace("AddConstraintInfo method starts");
  if (!constraints || constraints->isempty()) return;
  try {
    pugi::xml_node keys;
    for (constraints->first(); !constraints->eof(); constraints->next()) {
      if (!SameText(Field(*constraints, "self_table"), table)) continue;
      // The list element is created at the first matching row, so a table without keys gets no
      // empty list.
      if (!keys) {
        keys = tableElement.append_child("constraints");
        // The applying side takes an element for a key list only with this attribute set to "t";
        // the name alone could also be a column's.
        keys.append_attribute("constraints") = "t";
      }
      const std::string name = Field(*constraints, "constraint_name");
      // Rows with the same constraint name share one element, which is how a key delivered in
      // several rows becomes a single entry.
      pugi::xml_node key = keys.child(name.c_str());
      if (!key) key = keys.append_child(name.c_str());
      const std::string type = ConstraintLetter(Field(*constraints, "constraint_type"));
      // With extend the value is appended to what is there, otherwise it replaces it. Two rows for
      // the columns a and b leave columns="a,b", while type and table are just written again with
      // the same text.
      const auto set = [&key](const char* attribute, const std::string& value, bool extend) {
        pugi::xml_attribute a = key.attribute(attribute);
        if (!a) a = key.append_attribute(attribute);
        const std::string old = a.value();
        a = (extend && !old.empty() ? old + "," + value : value).c_str();
      };
      set("type", type, false);
      set("table", Field(*constraints, "self_table"), false);
      set("columns", WithoutBraces(Field(*constraints, "self_columns")), true);
      // Only a foreign key gets the referenced table and columns.
      if (type == "f") {
        set("rtable", Field(*constraints, "foreign_table"), false);
        set("rcolumns", WithoutBraces(Field(*constraints, "foreign_columns")), true);
      }
    }
  } catch (const std::exception& e) {
    Trace("Error in AddConstraintInfo ", e.what());
    throw;
  }
  Trace("AddConstraintInfo method ends.");
}

// Turns the column rows into one element per table with one child per column. It relies on the
// rows being sorted by table. Missing column rows are an error, whereas missing constraints just
// leave the key lists out.
pugi::xml_node TDoCoreAction::PrepareTableInfoInXMLFormat(TXDS* columns, TXDS* constraints, pugi::xml_node root) {
  Trace("PrepareTableInfoInXMLFormat method starts");
  if (!columns || columns->isempty()) throw QvException("Table info not found.");
  std::string previous;
  pugi::xml_node tableElement;
  for (columns->first(); !columns->eof(); columns->next()) {
    const std::string table = Field(*columns, "fldtablename");
    const std::string column = Field(*columns, "fldcolumnname");
    const std::string type = GetDataTypeLetter(Field(*columns, "flddatatype"));
    const std::string defaultText = Field(*columns, "flddefault");
    // The information schema answers YES or NO and Oracle Y or N; both end as "t" or "f" in the
    // document.
    const std::string nullable = LowerCase(Field(*columns, "fldnullable"));
    if (table != previous) {
      // The keys of a table are added once its last column is written, so the key list follows the
      // columns.
      if (!previous.empty()) AddConstraintInfo(previous, tableElement, constraints);
      // An element of that name already below the root is continued instead of being doubled.
      tableElement = root.child(table.c_str());
      if (!tableElement) tableElement = root.append_child(table.c_str());
    }
    pugi::xml_node element = tableElement.append_child(column.c_str());
    element.append_attribute("type") = type.c_str();
    // Only the measures that apply to the letter are written: a size for "c", precision and scale
    // for "n", none for the others.
    if (type == "c") element.append_attribute("size") = Field(*columns, "fldsize").c_str();
    if (type == "n") {
      element.append_attribute("precision") = Field(*columns, "fldprecision").c_str();
      element.append_attribute("scale") = Field(*columns, "fldscale").c_str();
    }
    // A column without a default gets no attribute, which a reader of the document sees as an
    // empty text.
    if (!defaultText.empty()) element.append_attribute("default") = defaultText.c_str();
    element.append_attribute("nullable") = nullable == "yes" || nullable == "y" ? "t" : "f";
    previous = table;
  }
  // No further row announces the end of the last table, so its keys are added here.
  if (!previous.empty()) AddConstraintInfo(previous, tableElement, constraints);
  Trace("PrepareTableInfoInXMLFormat method ends.");
  return root;
}

pugi::xml_node TDoCoreAction::getTableInfo(pugi::xml_node root, const std::string& tables) {
  Trace("getTableInfo method starts");
  // Both catalogues are fetched before the root is touched, so a failure of either query leaves
  // the caller's document as it was.
  std::unique_ptr<TXDS> columns = FetchTableInfo(tables);
  std::unique_ptr<TXDS> constraints = FetchTableConstraints(tables);
  PrepareTableInfoInXMLFormat(columns.get(), constraints.get(), root);
  Trace("getTableInfo method ends.");
  return root;
}

std::string TDoCoreAction::GetMETAdata() {
  return RunDefinitionOperation("GETMetaData", [&] {
    Trace("GETMetaData method starts");
    const std::string tables = GetDWBTables();
    if (tables.empty()) throw QvException("There are no tables available to process.");
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("metadata");
    getTableInfo(root, tables);
    std::ostringstream text;
    // Raw output without a declaration adds no line breaks or indents of its own to the text that
    // goes into the message.
    doc.save(text, "", pugi::format_raw | pugi::format_no_declaration);
    const std::string result = "MetaData fetched successfully.";
    // The XML travels as a value inside JSON and is escaped for it; UpdateMETAdata undoes that
    // with UnescapeFromJSON before parsing.
    AddMessagePairs(result, {{"metadataxml", Trim(EscapeForJSON(text.str())), true}});
    Trace("GETMetaData method ends.");
    return result;
  });
}

}  // namespace qv
