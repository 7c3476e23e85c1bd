/*
 * Turns text into a table name fit to paste into SQL, and tells whether an engine reserves a word.
 * Of runs the IsSqlTableName check and Checked builds on Of, so both accept the same texts and
 * differ only in how they answer a refusal. IsSqlReservedWord stands apart: it lowers its word,
 * picks lists by database type and searches them by halving, which needs them sorted and in lower
 * case. Neither check implies the other: Of accepts "select", which PostgreSQL's list holds.
 */
#include "metadata/uSqlName.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "base/uQvException.h"

namespace qv {

// The private constructor is reached only after the check. "crm.sales" passes as schema and table;
// "a.b.c" gives nothing, because what follows the first point, "b.c", still holds a point. An
// empty text gives nothing too.
std::optional<TSqlName> TSqlName::Of(std::string_view text) {
  if (!IsSqlTableName(text)) return std::nullopt;
  // The text is copied into a string the name owns, so the caller's buffer may go away afterwards;
  // copies of the name share that one string.
  return TSqlName(std::string(text));
}

// For callers that cannot go on without a name. `what` has no part in the check and only words the
// message, so a column name passed here is still judged by the table rule, schema part allowed.
TSqlName TSqlName::Checked(std::string_view text, std::string_view what) {
  if (std::optional<TSqlName> name = Of(text)) return *name;
  throw QvException("The " + std::string(what) + " \"" + std::string(text) + "\" is not a plain SQL name");
}

namespace {

// Each list in alphabetical order, lower case: the words the engine refuses
// as an unquoted table or column name.

// PostgreSQL's reserved words and those it takes only as a function or type.
constexpr std::array kPostgres = {
    "all", "analyse", "analyze", "and", "any", "array", "as", "asc", "asymmetric", "authorization", "binary", "both",
    "case", "cast", "check", "collate", "collation", "column", "concurrently", "constraint", "create", "cross",
    "current_catalog", "current_date", "current_role", "current_schema", "current_time", "current_timestamp",
    "current_user", "default", "deferrable", "desc", "distinct", "do", "else", "end", "except", "false", "fetch",
    "for", "foreign", "freeze", "from", "full", "grant", "group", "having", "ilike", "in", "initially", "inner",
    "intersect", "into", "is", "isnull", "join", "lateral", "leading", "left", "like", "limit", "localtime",
    "localtimestamp", "natural", "not", "notnull", "null", "offset", "on", "only", "or", "order", "outer",
    "overlaps", "placing", "primary", "references", "returning", "right", "select", "session_user", "similar",
    "some", "symmetric", "table", "tablesample", "then", "to", "trailing", "true", "union", "unique", "user",
    "using", "variadic", "verbose", "when", "where", "window", "with"};

// The reserved words MySQL and MariaDB share.
constexpr std::array kMySqlFamily = {
    "accessible", "add", "all", "alter", "analyze", "and", "as", "asc", "asensitive", "before", "between", "bigint",
    "binary", "blob", "both", "by", "call", "cascade", "case", "change", "char", "character", "check", "collate",
    "column", "condition", "constraint", "continue", "convert", "create", "cross", "current_date", "current_time",
    "current_timestamp", "current_user", "cursor", "databases", "day_hour", "day_microsecond", "day_minute",
    "day_second", "dec", "decimal", "declare", "default", "delayed", "delete", "desc", "describe", "deterministic",
    "distinct", "distinctrow", "div", "double", "drop", "dual", "each", "else", "elseif", "enclosed", "escaped",
    "except", "exists", "exit", "explain", "false", "fetch", "float", "float4", "float8", "for", "force", "foreign",
    "from", "fulltext", "grant", "group", "having", "high_priority", "hour_microsecond", "hour_minute",
    "hour_second", "if", "ignore", "in", "index", "infile", "inner", "inout", "insensitive", "insert", "int", "int1",
    "int2", "int3", "int4", "int8", "integer", "intersect", "interval", "into", "is", "iterate", "join", "key",
    "keys", "kill", "leading", "leave", "left", "like", "limit", "linear", "lines", "load", "localtime",
    "localtimestamp", "lock", "long", "longblob", "longtext", "loop", "low_priority",
    "master_ssl_verify_server_cert", "match", "maxvalue", "mediumblob", "mediumint", "mediumtext", "middleint",
    "minute_microsecond", "minute_second", "mod", "modifies", "natural", "no_write_to_binlog", "not", "null",
    "numeric", "on", "optimize", "optionally", "or", "order", "out", "outer", "outfile", "over", "partition",
    "precision", "primary", "procedure", "purge", "range", "read", "read_write", "reads", "real", "recursive",
    "references", "regexp", "release", "rename", "repeat", "replace", "require", "resignal", "restrict", "return",
    "revoke", "right", "rlike", "row_number", "rows", "schemas", "second_microsecond", "select", "sensitive",
    "separator", "set", "show", "signal", "smallint", "spatial", "specific", "sql", "sql_big_result",
    "sql_calc_found_rows", "sql_small_result", "sqlexception", "sqlstate", "sqlwarning", "ssl", "starting",
    "straight_join", "table", "terminated", "then", "tinyblob", "tinyint", "tinytext", "to", "trailing", "trigger",
    "true", "undo", "union", "unique", "unlock", "unsigned", "update", "usage", "use", "using", "utc_date",
    "utc_time", "utc_timestamp", "values", "varbinary", "varchar", "varcharacter", "varying", "when", "where",
    "while", "with", "write", "xor", "year_month", "zerofill"};

// MySQL's own beside them.
constexpr std::array kMySqlOnly = {
    "cube", "cume_dist", "database", "dense_rank", "empty", "first_value", "function", "generated", "get",
    "grouping", "groups", "io_after_gtids", "io_before_gtids", "json_table", "lag", "last_value", "lateral", "lead",
    "master_bind", "nth_value", "ntile", "of", "optimizer_costs", "option", "percent_rank", "rank", "row", "schema",
    "stored", "system", "virtual", "window"};

// MariaDB's own beside them.
constexpr std::array kMariaDbOnly = {
    "current_role", "delete_domain_id", "do_domain_ids", "ignore_domain_ids", "offset", "page_checksum",
    "parse_vcol_expr", "ref_system_id", "returning", "stats_auto_recalc", "stats_persistent", "stats_sample_pages"};

// Complete in itself, unlike the MySQL and MariaDB lists with their shared base, so a word wanted
// here must stand here even when another list has it. The order is by byte value: "_" comes before
// the lower-case letters, which puts "identity_insert" ahead of "identitycol".
constexpr std::array kMsSql = {
    "add", "all", "alter", "and", "any", "as", "asc", "authorization", "backup", "begin", "between", "break",
    "browse", "bulk", "by", "cascade", "case", "check", "checkpoint", "close", "clustered", "coalesce", "collate",
    "column", "commit", "compute", "constraint", "contains", "containstable", "continue", "convert", "create",
    "cross", "current", "current_date", "current_time", "current_timestamp", "current_user", "cursor", "database",
    "dbcc", "deallocate", "declare", "default", "delete", "deny", "desc", "disk", "distinct", "distributed",
    "double", "drop", "dump", "else", "end", "errlvl", "escape", "except", "exec", "execute", "exists", "exit",
    "external", "fetch", "file", "fillfactor", "for", "foreign", "freetext", "freetexttable", "from", "full",
    "function", "goto", "grant", "group", "having", "holdlock", "identity", "identity_insert", "identitycol", "if",
    "in", "index", "inner", "insert", "intersect", "into", "is", "join", "key", "kill", "left", "like", "lineno",
    "load", "merge", "national", "nocheck", "nonclustered", "not", "null", "nullif", "of", "off", "offsets", "on",
    "open", "opendatasource", "openquery", "openrowset", "openxml", "option", "or", "order", "outer", "over",
    "percent", "pivot", "plan", "precision", "primary", "print", "proc", "procedure", "public", "raiserror", "read",
    "readtext", "reconfigure", "references", "replication", "restore", "restrict", "return", "revert", "revoke",
    "right", "rollback", "rowcount", "rowguidcol", "rule", "save", "schema", "securityaudit", "select",
    "semantickeyphrasetable", "semanticsimilaritydetailstable", "semanticsimilaritytable", "session_user", "set",
    "setuser", "shutdown", "some", "statistics", "system_user", "table", "tablesample", "textsize", "then", "to",
    "top", "tran", "transaction", "trigger", "truncate", "try_convert", "tsequal", "union", "unique", "unpivot",
    "update", "updatetext", "use", "user", "values", "varying", "view", "waitfor", "when", "where", "while", "with",
    "within", "writetext"};

// Also complete in itself. A word that begins another comes first, as "row" before "rowid" and
// "varchar" before "varchar2". "level" is refused here though PostgreSQL's list lacks it.
constexpr std::array kOracle = {
    "access", "add", "all", "alter", "and", "any", "as", "asc", "audit", "between", "by", "char", "check",
    "cluster", "column", "comment", "compress", "connect", "create", "current", "date", "decimal", "default",
    "delete", "desc", "distinct", "drop", "else", "exclusive", "exists", "file", "float", "for", "from", "grant",
    "group", "having", "identified", "immediate", "in", "increment", "index", "initial", "insert", "integer",
    "intersect", "into", "is", "level", "like", "lock", "long", "maxextents", "minus", "mlslabel", "mode",
    "modify", "noaudit", "nocompress", "not", "nowait", "null", "number", "of", "offline", "on", "online",
    "option", "or", "order", "pctfree", "prior", "privileges", "public", "raw", "rename", "resource", "revoke",
    "row", "rowid", "rownum", "rows", "select", "session", "set", "share", "size", "smallint", "start",
    "successful", "synonym", "sysdate", "table", "then", "to", "trigger", "uid", "union", "unique", "update",
    "user", "validate", "values", "varchar", "varchar2", "view", "whenever", "where", "with"};

// `word` must already be in lower case: "Order" would not match "order". A list word out of order
// can be missed without any error, so keep the order when adding one.
template <size_t N>
bool Listed(const std::array<const char*, N>& words, const std::string& word) {
  // The search compares a list word with `word` and also the reverse; string_view takes both kinds
  // and orders them by content, as the lists are ordered.
  return std::binary_search(words.begin(), words.end(), word,
                            [](std::string_view a, std::string_view b) { return a < b; });
}

}  // namespace

// `dbType` is compared exactly; only the name is free of case. "SELECT" with "mariadb" becomes
// "select" and is found in the shared list. "crm.order" matches nothing, since no list word holds
// a point, so a schema and its table have to be asked about singly.
bool IsSqlReservedWord(std::string_view name, std::string_view dbType) {
  std::string word(name);
  // std::tolower needs a value that fits unsigned char, or EOF; without the cast a byte above 127
  // could arrive as a negative number, which is undefined behaviour.
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (dbType == "postgre") return Listed(kPostgres, word);
  // "schema" is listed in kMySqlOnly, so it has to be ruled out beside the lookups. "rank" misses
  // the shared list and is found in MySQL's own.
  if (dbType == "mysql") return word != "schema" && (Listed(kMySqlFamily, word) || Listed(kMySqlOnly, word));
  // The shared list with the other supplement: "offset" is reserved here and not for MySQL, "rank"
  // the other way round.
  if (dbType == "mariadb") return Listed(kMySqlFamily, word) || Listed(kMariaDbOnly, word);
  if (dbType == "ms sql") return Listed(kMsSql, word);
  if (dbType == "oracle") return Listed(kOracle, word);
  // Any other `dbType`, "access" and the empty one included, ends here, so false can also mean
  // that there is no list for it.
  return false;
}

}  // namespace qv
