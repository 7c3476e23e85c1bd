/*
 * Turns a normalised engine name into SQL text for that engine by comparing it with fixed names
 * such as "postgre", "ms sql" and "oracle". NormaliseDbType has to run first: the other functions
 * compare exactly, and a spelling they don't know falls into their last branch. SetDialectStrings
 * stores fragments in a TGeneralFunctions, and the forupdate among them is what RowLockSql later
 * takes as an argument. The builders only join strings and run nothing, while two readers pull a
 * constraint name or a user message out of an engine's error text. Nothing is kept between calls.
 */
#include "database/uDbDialect.h"

#include <cctype>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uSqlClauses.h"
#include "foundation/uGeneralFunctions.h"

namespace qv {

std::string NormaliseDbType(std::string_view stored) {
  std::string db = LowerCase(Trim(stored));
  // "postgre" itself passes through unchanged, so normalising a name twice gives the same result.
  if (db == "postgresql" || db == "postgres") return "postgre";
  return db;
}

bool IsMySqlFamily(std::string_view dbType) { return dbType == "mysql" || dbType == "mariadb"; }

bool DdlIsTransactional(std::string_view dbType) { return dbType == "postgre" || dbType == "ms sql"; }

qv::sql::Engine EngineOfDbType(std::string_view dbType) {
  if (dbType == "postgre") return qv::sql::Engine::Postgres;
  if (IsMySqlFamily(dbType)) return qv::sql::Engine::MySql;
  return qv::sql::Engine::Odbc;
}

std::string LowerFunction(std::string_view dbType) { return dbType == "access" ? "lcase" : "lower"; }

std::string PartDigestSql(std::string_view dbType, const std::string& column) {
  // The conditional binds more loosely than || and +, so the whole engine test chooses between the
  // md5 text and the empty string.
  return dbType == "postgre" || IsMySqlFamily(dbType) ? "md5(" + column + ")" : std::string();
}

std::string ExactTextSql(std::string_view dbType, const std::string& expression) {
  return IsMySqlFamily(dbType) ? "cast(" + expression + " as binary)" : expression;
}

void SetDialectStrings(TGeneralFunctions& gf, std::string_view dbType, bool msSqlUnicode) {
  gf.dbase = std::string(dbType);
  gf.SQLLower = LowerFunction(dbType);
  if (dbType == "ms sql") gf.SqlNull = "isnull";
  else if (IsMySqlFamily(dbType)) gf.SqlNull = "ifnull";
  else if (dbType == "postgre") gf.SqlNull = "coalesce";
  else gf.SqlNull = "nvl";
  // Both forms bring their own leading blank, and the table hint a trailing one too, because
  // RowLockSql splices them in without adding separators.
  gf.forupdate = dbType == "ms sql" ? " with(holdlock,rowlock) " : " for update";
  // The prefix needs both the engine and the flag; with any other engine msSqlUnicode has no
  // effect.
  gf.MsSql_Unicode_Char = dbType == "ms sql" && msSqlUnicode ? "N" : "";
  // The same literal forms as ConvertDateTime, with the value left open.
  if (dbType == "oracle") gf.DbDateString = "to_date(':value','dd/mm/yyyy hh24:mi:ss')";
  else if (dbType == "access") gf.DbDateString = "#:value#";
  else if (dbType == "postgre") gf.DbDateString = "timestamp ':value'";
  else gf.DbDateString = "':value'";
  // One row, one empty text column lval.
  gf.nullcds = std::string("select '' as lval") + (dbType == "oracle" ? " from dual" : "");
}

std::string RowLockSql(std::string_view dbType, std::string_view forupdate,
                       const std::string& select) {
  if (dbType == "access") return "";
  if (dbType != "ms sql") return select + std::string(forupdate);
  // The match is case-sensitive and wants a blank on both sides, so the select must write its
  // where in lower case for the hint to land behind the table.
  const size_t where = select.find(" where ");
  if (where == std::string::npos) return select + std::string(forupdate);
  // The blank before where stays with the tail: "select * from t where a=1" is cut at 15 and
  // becomes "select * from t with(holdlock,rowlock)  where a=1".
  return select.substr(0, where) + std::string(forupdate) + select.substr(where);
}

std::string LikePatternText(std::string_view dbType, std::string pattern) {
  if (dbType != "postgre" && !IsMySqlFamily(dbType)) return pattern;
  size_t trailing = 0;
  while (trailing < pattern.size() && pattern[pattern.size() - 1 - trailing] == '\\') ++trailing;
  // Pairs at the end already stand for one backslash each, so just an odd count leaves one over:
  // "ab\" gets a second, "ab\\" stays as it is.
  if (trailing % 2 == 1) pattern += '\\';
  return pattern;
}

// Escape the plain text first and add the search's own wildcards afterwards, or they would be
// escaped too. The result is not quoted: it still has to be bound or go through QuotedSqlText.
std::string LikeLiteralText(std::string_view dbType, std::string_view text) {
  if (dbType != "postgre" && !IsMySqlFamily(dbType)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // "a_b%" becomes "a\_b\%", and a backslash in the text is itself doubled, so it can't escape
    // the character after it.
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  return out;
}

std::string QuotedSqlText(std::string_view dbType, std::string_view text) {
  const bool backslashEscapes = IsMySqlFamily(dbType);
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  for (char c : text) {
    // The character is written once here and once below, which doubles it: "it's" gives 'it''s'.
    if (c == '\'' || (backslashEscapes && c == '\\')) out += c;
    out += c;
  }
  out += '\'';
  return out;
}

bool IsQuotedSqlList(std::string_view dbType, std::string_view text) {
  const bool backslashEscapes = IsMySqlFamily(dbType);
  size_t i = 0;
  const size_t n = text.size();
  auto skipBlanks = [&] {
    while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
  };
  while (true) {
    skipBlanks();
    // A literal must start here, on the first pass and after each comma, so an empty text and a
    // list ending in a comma both answer false.
    if (i >= n || text[i] != '\'') return false;
    ++i;
    // Inside the literal: a quote ends it unless doubled; a backslash must be doubled
    // where the engine reads it as an escape.
    while (true) {
      // The text ended inside a literal that was not closed.
      if (i >= n) return false;
      const char c = text[i];
      if (c == '\'') {
        if (i + 1 < n && text[i + 1] == '\'') {
          i += 2;
          continue;
        }
        ++i;
        break;
      }
      if (backslashEscapes && c == '\\') {
        // Stricter than the engine, which also knows escapes such as \n: a single backslash is
        // refused, above all before a quote, where the engine would read on past what looks like
        // the end of the literal.
        if (i + 1 >= n || text[i + 1] != '\\') return false;
        i += 2;
        continue;
      }
      ++i;
    }
    skipBlanks();
    // The one way to true: a literal has just been closed and nothing but blanks follows.
    if (i >= n) return true;
    // Two literals with just a blank between them are refused; without the blank, 'a''b' is one
    // literal holding a quote.
    if (text[i] != ',') return false;
    ++i;
  }
}

std::string ServerNowExpr(std::string_view dbType) {
  if (dbType == "oracle") return "sysdate";
  if (dbType == "ms sql") return "getdate()";
  // localtimestamp carries no time zone, and the 0 rounds it to whole seconds.
  if (dbType == "postgre") return "localtimestamp(0)";
  return "now()";
}

std::string ServerNowPlusSecondsExpr(std::string_view dbType, int seconds) {
  const std::string n = std::to_string(seconds);
  // Oracle adds to a date in days, hence the division by the 86400 seconds of a day: 43200 seconds
  // add half a day.
  if (dbType == "oracle") return "sysdate + " + n + " / 86400";
  if (dbType == "ms sql") return "dateadd(second, " + n + ", getdate())";
  if (dbType == "access") return "dateadd('s', " + n + ", now())";
  if (dbType == "postgre") return "localtimestamp(0) + interval '" + n + " seconds'";
  return "now() + interval " + n + " second";
}

std::string ServerDateSql(std::string_view dbType) {
  return "select " + ServerNowExpr(dbType) + (dbType == "oracle" ? " from dual" : "");
}

std::string ConstraintNameInError(std::string_view errorText) {
  // The openers are looked for in this copy but the name is cut from errorText, so it keeps its
  // letter case. This relies on both having the same byte positions.
  const std::string lower = LowerCase(errorText);
  struct Mark { const char* opener; char closer; };
  static const Mark kMarks[] = {{"constraint \"", '"'}, {"constraint `", '`'},
                                {"constraint '", '\''}, {"for key '", '\''},
                                {"unique index '", '\''}, {"constraint (", ')'}};
  // The order of the table decides, not the place in the text; a mark without its closer or with
  // an empty name leaves the search to the next one.
  for (const Mark& mark : kMarks) {
    const size_t at = lower.find(mark.opener);
    if (at == std::string::npos) continue;
    const size_t from = at + std::string_view(mark.opener).size();
    const size_t to = errorText.find(mark.closer, from);
    if (to == std::string_view::npos) continue;
    std::string name(errorText.substr(from, to - from));
    // Qualified names ("schema.name", "table.key") keep the last part.
    const size_t dot = name.rfind('.');
    // "items.items_code_uk" has its dot at 5, so six characters go and "items_code_uk" is left.
    if (dot != std::string::npos) name.erase(0, dot + 1);
    if (!name.empty()) return name;
  }
  return "";
}

std::string OracleUserErrorText(std::string_view errorText) {
  for (size_t at = errorText.find("ORA-"); at != std::string_view::npos;
       at = errorText.find("ORA-", at + 4)) {
    // "ORA-" and five digits take nine characters; with fewer left, no later match could be long
    // enough either.
    if (errorText.size() < at + 9) break;
    const std::string_view number = errorText.substr(at + 4, 5);
    bool digits = true;
    for (char c : number) digits = digits && std::isdigit(static_cast<unsigned char>(c));
    // Codes outside 20000 to 20999 are passed over, so a user error is found even behind another
    // code.
    if (!digits || number[0] != '2' || number[1] != '0') continue;
    size_t from = at + 9;
    if (from < errorText.size() && errorText[from] == ':') ++from;
    const size_t next = errorText.find("ORA-", from);
    return Trim(errorText.substr(from, next == std::string_view::npos ? std::string_view::npos
                                                                      : next - from));
  }
  return "";
}

std::string ZeroPadded(int64_t value, int digits) {
  std::string text = std::to_string(value);
  // Pads but does not cut: 7 with three digits gives "007", 1234 stays "1234". The comparison is
  // made as int, so a zero or negative digits leaves the text alone.
  if (static_cast<int>(text.size()) < digits) text.insert(0, digits - text.size(), '0');
  return text;
}

namespace {

// Line breaks as blanks and runs of blanks as one.
std::string OneLine(std::string_view sql) {
  std::string out;
  for (char c : sql) {
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  // A blank at the start gets through the loop, as out is still empty then, and is removed here.
  return Trim(out);
}

std::string MsSqlPaged(const std::string& sql, bool findCount, int64_t first, int64_t last) {
  // Must come before the search, which looks for "order by" with one blank; the clause may be
  // written with several or with a line break.
  std::string text = OneLine(sql);
  // The statement's own order clause: one of a sub-select would cut it there.
  const size_t at = FindTopLevelPhrase(LowerSqlOutsideQuotes(text), "order by");
  if (at == std::string::npos)
    throw QvException("Order by clause is must for SQL pagination. Please check the defined SQL");
  // The clause moves into row_number(), since SQL Server refuses a plain order by inside a derived
  // table. The position was found in the lower-cased copy and is used on text itself, which keeps
  // its letter case.
  const std::string order = text.substr(at);
  const std::string inner = Trim(text.substr(0, at));
  if (findCount)
    return "select count(*) recno from (select row_number() over ( " + order +
           " ) as qvrnum, * from ( " + inner + ") as abc  ) xy";
  return "select * from (select *,row_number() over ( " + order + " ) as qvrnum from ( " + inner +
         ") as abc  ) xy  where qvrnum between " + std::to_string(first) + " and " +
         std::to_string(last) + " order by qvrnum";
}

}  // namespace

std::string PagedSql(std::string_view dbType, const std::string& sql, bool findCount,
                     int32_t pageno, int pagesize) {
  // Widened before multiplying: page 300000000 of 10 rows ends at 3000000000, which a 32-bit int
  // can't hold.
  const int64_t size = pagesize;
  // Page 3 of 10 rows gives first 21 and last 30, both inclusive; the OFFSET form below skips
  // first - 1, here 20.
  const int64_t first = (static_cast<int64_t>(pageno) - 1) * size + 1;
  const int64_t last = static_cast<int64_t>(pageno) * size;
  if (dbType == "oracle") {
    if (findCount)
      return "select  count(*) recno from (select  a.* , rownum rnum  from ( " + sql + " )a)";
    // Oracle numbers rows as they pass the where, so a direct "rownum between 11 and 20" would
    // find none. The number is therefore named in an inner select and filtered outside.
    return "select  *  from (select  a.* , rownum qvrnum  from ( " + sql +
           " )a  ) where qvrnum between " + std::to_string(first) + " and " + std::to_string(last);
  }
  if (dbType == "postgre" || IsMySqlFamily(dbType)) {
    if (findCount) return "select  count(*) recno from (select  a.*   from ( " + sql + " )a) aa";
    // Page 0 or a negative page also ends here, which keeps a negative OFFSET out of the
    // statement.
    if (pageno <= 1) return sql + " LIMIT " + std::to_string(size);
    return sql + " LIMIT " + std::to_string(size) + " OFFSET " + std::to_string(first - 1);
  }
  if (dbType == "ms sql") return MsSqlPaged(sql, findCount, first, last);
  // This holds for findCount too, so a caller on such an engine gets the rows themselves and no
  // recno column.
  return sql;
}

std::string FirstRowsSql(std::string_view dbType, const std::string& sql, int rows) {
  const std::string n = std::to_string(rows);
  if (dbType == "postgre" || IsMySqlFamily(dbType)) return sql + " LIMIT " + n;
  // The limit sits outside the select, so an order by within it is applied before the rows are
  // counted off.
  if (dbType == "oracle") return "select * from (" + sql + ") where rownum <= " + n;
  return "select top " + n + " * from (" + sql + ") qv_first_rows";
}

std::string SavepointSql(std::string_view dbType, TSavepointStep step, const std::string& name) {
  if (dbType == "access") return {};
  if (dbType == "ms sql") {
    if (step == TSavepointStep::Set) return "SAVE TRANSACTION " + name;
    if (step == TSavepointStep::Rollback) return "ROLLBACK TRANSACTION " + name;
    // An empty text means there is nothing to run; on this engine a savepoint lasts until its
    // transaction ends.
    return {};
  }
  if (step == TSavepointStep::Set) return "SAVEPOINT " + name;
  if (step == TSavepointStep::Rollback) return "ROLLBACK TO SAVEPOINT " + name;
  return dbType == "oracle" ? std::string() : "RELEASE SAVEPOINT " + name;
}

}  // namespace qv
