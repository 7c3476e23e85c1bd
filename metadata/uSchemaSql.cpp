/*
 * Turns an engine name and a few names or texts into one SQL statement by comparing the engine
 * name with literals and joining strings; nothing is executed and no state is kept between calls.
 * A column's text starts in ColumnDefinition, which joins ColumnNameSql and ColumnTypeText, and
 * the caller hands that result on as the `definition` of the add, modify, NOT NULL and default
 * statements. Engine names must match in exact lower-case spelling, since another spelling falls
 * through to a general form or to an empty text. An empty result means there is no statement to
 * run, so callers must test for it.
 */
#include "metadata/uSchemaSql.h"

#include <cctype>

#include "base/uStrUtils.h"
#include "metadata/uSqlName.h"

namespace qv {

namespace {

// The + of std::string takes no string_view before C++26, so a piece is copied into a string
// before it is joined.
std::string S(std::string_view text) { return std::string(text); }

// Brackets make a reserved word usable as a name, which is why ColumnNameSql can return for these
// two engines before it asks the word list.
bool Bracketed(std::string_view dbType) { return dbType == "access" || dbType == "ms sql"; }

// "[TABLE]" on the engines that bracket names, else the name.
std::string TableName(std::string_view dbType, std::string_view TABLE) {
  return Bracketed(dbType) ? "[" + S(TABLE) + "]" : S(TABLE);
}

}  // namespace

// The order of the tests matters: brackets first, then MySQL's special word, then the reserved
// words. "key" gives [key] on MS SQL and `key` on MariaDB, but stays key on PostgreSQL, where the
// list does not hold it.
std::string ColumnNameSql(std::string_view dbType, std::string_view name) {
  if (Bracketed(dbType)) return "[" + S(name) + "]";
  const bool mysql = dbType == "mysql" || dbType == "mariadb";
  // Quoted before the word list is asked, in either letter case and with the caller's spelling
  // kept: "Schema" gives `Schema`. MariaDB does not take this branch and writes the name plain.
  if (dbType == "mysql" && SameText(name, "schema")) return "`" + S(name) + "`";
  if (!IsSqlReservedWord(name, dbType)) return S(name);
  if (mysql) return "`" + S(name) + "`";
  // A quoted name is matched with its exact case. A column made as Order without quotes is stored
  // as order here and as ORDER on Oracle, so quoting the caller's spelling would miss it.
  if (dbType == "postgre") return "\"" + LowerCase(name) + "\"";
  if (dbType == "oracle") return "\"" + UpperCase(name) + "\"";
  return S(name);
}

// The leading blanks are part of the result: ColumnDefinition joins name and type with nothing
// between them, so a type text without a blank would run into the name.
std::string ColumnTypeText(std::string_view dbType, std::string_view msSqlUnicode,
                           std::string_view DType, int Width, int Dec) {
  const std::string w = std::to_string(Width), d = std::to_string(Dec);
  const bool national = dbType == "ms sql" && msSqlUnicode == "N";
  // An empty DType becomes a blank, so that its first character is not read, and ends in the
  // default branch. Letters after the first are ignored.
  switch (DType.empty() ? ' ' : static_cast<char>(std::toupper(DType[0]))) {
    case 'N':
      // Both conditions must hold for INTEGER: width 5 with 0 decimals gives INTEGER, while width
      // 6, or width 5 with 1 decimal, gives DOUBLE.
      if (dbType == "access") return Width <= 5 && Dec == 0 ? "  INTEGER" : "  DOUBLE";
      return "  NUMERIC(" + w + "," + d + ")";
    case 'C':
      // The change to Memo comes at 255 itself: 254 gives Text(254) and 255 gives Memo.
      if (dbType == "access") return Width < 255 ? "  Text(" + w + ")" : " Memo";
      if (national) return " NVARCHAR(" + w + ")";
      if (dbType == "oracle") return "  VARCHAR2(" + w + ")";
      return "  VARCHAR(" + w + ")";
    case 'D':
      // MariaDB is not in this test and gets DATE, unlike MySQL, so the two names are not
      // interchangeable here.
      return dbType == "ms sql" || dbType == "mysql" ? "  DATETIME" : "  DATE";
    case 'T':
      if (dbType == "access") return " Memo";
      if (dbType == "ms sql") return national ? " NVARCHAR(MAX)" : "  VARCHAR(MAX)";
      if (dbType == "oracle") return "  NCLOB";
      if (dbType == "mysql") return " Text ";
      return "  Text";
    case 'I':
      if (dbType == "access") return " Memo";
      if (dbType == "oracle") return "  BLOB";
      // MariaDB has no IMAGE type; it takes MySQL's BLOB.
      if (dbType == "mysql" || dbType == "mariadb") return " BLOB ";
      if (dbType == "postgre") return " BYTEA ";
      return "  IMAGE";
    default:
      return "";
  }
}

std::string ColumnDefinition(std::string_view dbType, std::string_view msSqlUnicode,
                             std::string_view Fname, std::string_view DType, int Width, int Dec,
                             bool ToModify) {
  const std::string type = ColumnTypeText(dbType, msSqlUnicode, DType, Width, Dec);
  const std::string name = ColumnNameSql(dbType, Fname);
  // USING tells PostgreSQL how to convert the stored values, as it refuses a type change for which
  // it has no assignment cast. The text follows the "alter column" of ModifyColumnSql and does not
  // fit AddColumnSql, which needs ToModify false.
  if (dbType == "postgre" && ToModify) return name + " type " + type + " USING " + name + "::" + type;
  return name + type;
}

std::string TableProbeSql(std::string_view dbType, std::string_view TABLE) {
  // The condition is false for each row, so no data is fetched, yet the statement still fails when
  // the table does not exist.
  return "Select * from " + TableName(dbType, TABLE) + " where 1=2 ";
}

// The prefix is written straight into the quoted pattern, so it must be plain letters: an
// underscore there would match any character. "ab" gives the pattern 'ab%'.
std::string TableNamesSql(std::string_view dbType, std::string_view prefix) {
  const std::string like = S(prefix) + "%";
  if (dbType == "postgre")
    return "select table_name from information_schema.tables where table_schema = current_schema() and "
           "table_name like '" + like + "'";
  if (dbType == "mysql" || dbType == "mariadb")
    return "select table_name from information_schema.tables where table_schema = database() and "
           "table_name like '" + like + "'";
  if (dbType == "ms sql")
    return "select table_name from information_schema.tables where table_schema = schema_name() and "
           "table_name like '" + like + "'";
  // Oracle stores unquoted names in upper case and LIKE compares case, so a lower-case pattern
  // would find nothing. user_tables lists the connected user's own tables, so no schema condition
  // is needed.
  if (dbType == "oracle") {
    std::string upper = like;
    // toupper is undefined for a negative char, hence the cast. The closing % is unchanged by it.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return "select table_name from user_tables where table_name like '" + upper + "'";
  }
  return "";
}

// `name` is used only when `columns` is empty: TABLE "ORDERS" with name "orders" then makes ORDERS
// with the single column ordersid.
std::string CreateTableSql(std::string_view dbType, std::string_view TABLE, std::string_view name,
                           std::string_view columns) {
  const std::string table = S(TABLE);
  if (!columns.empty()) {
    // With a column list only "mysql" gets the engine clause; "mariadb" goes on to the last return
    // and takes the server's default engine.
    if (dbType == "mysql") return "Create Table " + table + "(" + S(columns) + ") ENGINE=InnoDB";
    if (Bracketed(dbType)) return "Create Table [" + table + "] (" + S(columns) + ")";
    return "Create Table " + table + "(" + S(columns) + ")";
  }
  // The key column holds record ids of up to 15 digits: a 32-bit integer
  // (MS SQL, MariaDB) cannot, so those engines take a 16-digit decimal.
  const std::string key = S(name) + "id";
  if (dbType == "mysql" || dbType == "mariadb")
    return "Create Table " + table + "(" + key + " decimal(16)) ENGINE=InnoDB";
  if (dbType == "access") return "Create Table [" + table + "] (" + key + " double)";
  if (dbType == "ms sql") return "Create Table [" + table + "] (" + key + " numeric(16))";
  if (dbType == "postgre") return "Create Table " + table + "(" + key + " numeric(16))";
  // Oracle comes here. Its INTEGER is a decimal of 38 digits, so it holds the long record ids that
  // a 32-bit integer cannot.
  return "Create Table " + table + "(" + key + " integer)";
}

std::string DropTableSql(std::string_view TABLE) { return "Drop Table " + S(TABLE); }

std::string AddColumnSql(std::string_view dbType, std::string_view TABLE,
                         std::string_view definition) {
  return "Alter table " + TableName(dbType, TABLE) + " add " + S(definition);
}

std::string ModifyColumnSql(std::string_view dbType, std::string_view TABLE,
                            std::string_view definition) {
  // On PostgreSQL the definition must come from ColumnDefinition with ToModify true, since "alter
  // column" expects the word "type" after the name.
  const std::string verb =
      dbType == "ms sql" || dbType == "postgre" ? " alter column " : " modify ";
  return "Alter table " + TableName(dbType, TABLE) + verb + S(definition);
}

std::string DropColumnSql(std::string_view dbType, std::string_view TABLE, std::string_view field) {
  return "Alter table " + TableName(dbType, TABLE) + " Drop Column " + ColumnNameSql(dbType, field);
}

// `constraint` is the name and the rule together, such as "u UNIQUE (a)".
std::string AddConstraintSql(std::string_view dbType, std::string_view TABLE,
                             std::string_view constraint) {
  const char* verb = dbType == "access" ? " add constraint " : " add Constraint ";
  return "Alter table " + TableName(dbType, TABLE) + verb + S(constraint);
}

std::string DropConstraintSql(std::string_view dbType, std::string_view TABLE,
                              std::string_view name) {
  if (dbType == "mysql") {
    // The test is for a capital P only: "PKanything" drops the primary key, while "pk_fk" is
    // dropped as a foreign key. The primary key's name is not written, because MySQL's statement
    // takes none.
    if (!name.empty() && name[0] == 'P') return "Alter table " + S(TABLE) + " drop primary key ";
    return "Alter table " + S(TABLE) + " drop foreign key " + S(name);
  }
  const char* verb = dbType == "access" ? " drop constraint " : " drop Constraint ";
  return "Alter table " + TableName(dbType, TABLE) + verb + S(name);
}

// sqlLower is the name of the SQL function that lower-cases the stored table name, such as
// "lower", so the comparison holds however the catalogue spells it.
std::string ConstraintNameSql(std::string_view dbType, std::string_view sqlLower,
                              std::string_view quotedLowerTable) {
  if (dbType == "ms sql")
    return " SELECT  constraint_name FROM INFORMATION_SCHEMA.TABLE_CONSTRAINTS WHERE " +
           S(sqlLower) + "(TABLE_NAME) = " + S(quotedLowerTable);
  if (dbType == "oracle")
    return "Select constraint_name from user_constraints where " + S(sqlLower) +
           "(Table_name) = " + S(quotedLowerTable);
  return "";
}

std::string PrimaryKeyColumnsSql(std::string_view dbType) {
  if (dbType == "oracle")
    return "select c.constraint_name, cc.column_name from user_constraints c join user_cons_columns cc on "
           "cc.constraint_name = c.constraint_name where c.constraint_type = 'P' and lower(c.table_name) = :tname "
           "order by cc.position";
  if (dbType == "access") return "";
  const char* schema = dbType == "postgre" ? "current_schema()" : dbType == "ms sql" ? "schema_name()" : "database()";
  // The join also compares schema and table because a constraint name need not be unique: where
  // each primary key is called PRIMARY, the name alone would bring in the key columns of other
  // tables.
  return std::string("select tc.constraint_name, kcu.column_name from information_schema.table_constraints tc "
                     "join information_schema.key_column_usage kcu on kcu.constraint_name = tc.constraint_name "
                     "and kcu.table_schema = tc.table_schema and kcu.table_name = tc.table_name "
                     "where tc.constraint_type = 'PRIMARY KEY' and tc.table_name = :tname "
                     "and tc.table_schema = ") +
         schema + " order by kcu.ordinal_position";
}

// The width counts characters, not bytes. MS SQL reports -1 for a VARCHAR(MAX) column, so a caller
// must not take the number as a plain length there.
std::string ColumnWidthSql(std::string_view dbType) {
  if (dbType == "oracle")
    return "select char_length as width from user_tab_columns where lower(table_name) = :tname and "
           "lower(column_name) = :cname";
  if (dbType == "access") return "";
  const char* schema = dbType == "postgre" ? "current_schema()" : dbType == "ms sql" ? "schema_name()" : "database()";
  return std::string("select character_maximum_length as width from information_schema.columns where "
                     "table_name = :tname and column_name = :cname and table_schema = ") +
         schema;
}

// PostgreSQL and Oracle change the rule alone and ignore `definition`. The others restate the
// column, so there `definition` must be the full text with the column's name in front.
std::string NotNullSql(std::string_view dbType, std::string_view table, std::string_view name,
                       std::string_view definition, bool nullable) {
  const std::string head = "ALTER TABLE " + S(table);
  const std::string column = ColumnNameSql(dbType, name);
  if (dbType == "postgre")
    return head + " ALTER COLUMN " + column + (nullable ? " DROP NOT NULL" : " SET NOT NULL");
  if (dbType == "oracle") return head + " MODIFY " + column + (nullable ? " NULL" : " NOT NULL");
  // CHANGE takes the old name and then the new definition, so the name appears twice: "CHANGE qty
  // qty  NUMERIC(5,0) NOT NULL". What the definition leaves out, such as a default, is lost, so a
  // default has to be set after this statement.
  if (dbType == "mysql" || dbType == "mariadb")
    return head + " CHANGE " + column + " " + S(definition) + (nullable ? "" : " NOT NULL");
  if (dbType == "ms sql")
    return head + " ALTER COLUMN " + S(definition) + (nullable ? "" : " NOT NULL");
  return "";
}

// DefaultSql uses this name both to add and to drop the constraint, so both calls must pass the
// same table and column text: "orders" and "qty" give df_orders_qty.
std::string MsSqlDefaultName(std::string_view table, std::string_view column) {
  return "df_" + S(table) + "_" + S(column);
}

// `value` is SQL text, so a character default must bring its own quotes. An empty `value` means no
// default, while a default of empty text is passed as two single quotes.
std::string DefaultSql(std::string_view dbType, std::string_view table, std::string_view name,
                       std::string_view definition, std::string_view value) {
  const std::string head = "ALTER TABLE " + S(table);
  const std::string column = ColumnNameSql(dbType, name);
  const bool given = !value.empty();
  if (dbType == "postgre")
    return head + " ALTER " + column + (given ? " SET DEFAULT " + S(value) : " DROP DEFAULT");
  // Oracle has no DROP DEFAULT, so a default is taken away by setting it to NULL.
  if (dbType == "oracle")
    return head + " MODIFY " + column + " DEFAULT " + (given ? S(value) : "NULL");
  // MODIFY restates the whole column, so leaving out the DEFAULT part removes the old default, and
  // a NOT NULL missing from `definition` would be removed in the same way.
  if (dbType == "mysql" || dbType == "mariadb")
    return head + " MODIFY " + S(definition) + (given ? " DEFAULT " + S(value) : "");
  // MS SQL allows one default per column, so replacing one takes two calls: first with an empty
  // value to drop the constraint, then with the new value.
  if (dbType == "ms sql") {
    const std::string constraint = MsSqlDefaultName(table, name);
    return given ? head + " ADD CONSTRAINT " + constraint + " DEFAULT " + S(value) + " FOR " + column
                 : head + " DROP CONSTRAINT " + constraint;
  }
  return "";
}

}  // namespace qv
