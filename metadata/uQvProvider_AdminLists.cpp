// TQvProvider: pages of the users, roles and responsibilities lists for
// administration, with their filters and totals.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uUserNames.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uProviderRun.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlParams.h"
#include "metadata/uXmlText.h"

namespace qv {

namespace {

// The most grants of one responsibility whose pages or forms are looked at.
constexpr size_t kClassifiedGrants = 999;
// The most captions put into the "ar" text of one responsibility; with 12 captions found, 10 are
// shown and nothing in that text tells of the other 2.
constexpr size_t kShownCaptions = 10;

// The separator goes before each item but the first, so {"a","b"} with " or " gives "a or b" and
// an empty vector gives "". Callers test the vector or the result before building SQL around it.
std::string Joined(const std::vector<std::string>& items, const std::string& separator) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) text += (i ? separator : "") + items[i];
  return text;
}

// The list filters' SQL: LIKE tests on lower-cased columns with the values
// as quoted literals (their wildcards keep their meaning), and the lookups
// that turn captions, responsibilities and roles into names.
class TListFilters {
 public:
  // The object borrows q and g, so it must not outlive the provider call that makes it. Each
  // lookup reopens q, which means that no other read of q may be under way when a lookup runs.
  TListFilters(TXDS& q, const TGeneralFunctions& g, std::string dbType)
      : q_(q), g_(g), dbType_(std::move(dbType)) {}

  std::string Lower(const std::string& column) const { return g_.SQLLower + "(" + column + ")"; }
  std::string Literal(const std::string& text) const { return QuotedSqlText(dbType_, text); }
  // Both sides are lower-cased, so Like("username", "MAN") looks for '%man%'. An empty value would
  // become '%%' and match every non-null column, so callers test for an empty filter first.
  std::string Like(const std::string& column, const std::string& value) const {
    return Lower(column) + " like " + Literal("%" + LowerCase(value) + "%");
  }
  // One test per item of the comma list, up to its first empty item.
  std::vector<std::string> LikeEach(const std::string& column, const std::string& list) const {
    // "axb,SAL" gives two tests, while ",rev" gives none because its first item is empty. The
    // caller has to tell that second case from a filter that was not given.
    std::vector<std::string> tests;
    for (int i = 1;; ++i) {
      const std::string item = TGeneralFunctions::GetNthString(list, i);
      if (item.empty()) break;
      tests.push_back(Like(column, item));
    }
    return tests;
  }
  // The first column of every row of sql.
  std::vector<std::string> Values(const std::string& sql) const {
    // q is closed again before the values are returned, so lookups can be nested as arguments of
    // one another: the inner one has finished with q when the outer one opens it.
    OpenOn(q_, sql);
    std::vector<std::string> values;
    for (; !q_.eof(); q_.next()) values.push_back(q_.Fields(0).AsString());
    q_.close();
    return values;
  }
  // The values as a list of literals; "" for none.
  std::string Quoted(const std::vector<std::string>& values) const {
    // An empty result must be caught by the caller, since "in ()" is not valid SQL.
    std::vector<std::string> literals;
    for (const std::string& v : values) literals.push_back(Literal(v));
    return Joined(literals, ",");
  }
  // The names of table's rows whose caption matches an item of the list.
  std::string NamesByCaption(const char* table, const std::string& list) const {
    // The result is ready to stand inside "in (...)". It is "" both when the list has no items and
    // when no caption matches, and callers treat the two alike.
    const std::vector<std::string> tests = LikeEach("caption", list);
    if (tests.empty()) return "";
    return Quoted(Values(std::string("select name from ") + table + " where " + Joined(tests, " or ")));
  }
  // A test per responsibility granted one of the names (pages "p", forms
  // "t") that a role's responsibilities text contains it.
  std::vector<std::string> GrantedResponsibilityTests(const std::string& names, const char* stype) const {
    // A responsibility name found in qvuseraccess becomes a LIKE pattern on the role's text, so
    // "b" also finds a role that lists "axb". A responsibility granted two of the names comes back
    // twice and repeats its test, which changes nothing in an "or".
    std::vector<std::string> tests;
    if (names.empty()) return tests;
    for (const std::string& r : Values("select rname from qvuseraccess where sname in (" + names + ") and stype = '" +
                                       stype + "' order by " + Lower("rname")))
      tests.push_back(Like("userroles", r));
    return tests;
  }
  // "username in (...)" for the users of the roles that pass one of the tests.
  std::string UsersOfRolesPassing(const std::vector<std::string>& roleTests) const {
    // Goes from role tests to role names to user names in two queries. The answer is "" when there
    // are no tests, no matching roles or no users in them, so the caller adds no term for it.
    if (roleTests.empty()) return "";
    const std::string roles = Quoted(Values("select groupname from qvusergroups where " + Joined(roleTests, " or ")));
    if (roles.empty()) return "";
    return UsersIn(Values("select username from QVUSERLEVELGROUPS where usergroup in (" + roles + ")"));
  }
  // Answers "" rather than an empty "in" list.
  std::string UsersIn(const std::vector<std::string>& users) const {
    return users.empty() ? "" : "username in (" + Quoted(users) + ")";
  }

  // The where clause: the filter terms joined by " or ", then the other parts.
  std::string Where(const std::vector<std::string>& terms, const std::string& exclusion,
                    const std::string& active) const {
    // The parentheses around the filter terms are needed because "and" binds tighter than "or":
    // terms a and b with exclusion c give " where (a or b) and c". Without them, rows passing a
    // alone would escape the exclusion and the flag test.
    std::vector<std::string> parts;
    if (!terms.empty()) parts.push_back("(" + Joined(terms, " or ") + ")");
    if (!exclusion.empty()) parts.push_back(exclusion);
    // A null actflag is compared as 'y'. Otherwise the stored letter counts, so asking for "T"
    // does not find rows flagged "y". An empty active leaves the flag out of the clause.
    if (!active.empty())
      parts.push_back(g_.SQLLower + "(" + g_.SqlNull + "(actflag,'y')) = " + Literal(LowerCase(active)));
    return parts.empty() ? "" : " where " + Joined(parts, " and ");
  }

 private:
  TXDS& q_;
  const TGeneralFunctions& g_;
  std::string dbType_;
};

void Add(std::vector<std::string>& to, const std::vector<std::string>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// Keeping "" out of the terms matters twice: it would break the joined SQL, and the list methods
// read an empty vector as "the filters found nothing".
void AddIfAny(std::vector<std::string>& to, const std::string& term) {
  if (!term.empty()) to.push_back(term);
}

// Shows a missing flag as "Y", in step with the 'y' that Where puts in its place. Stored flags are
// shown unchanged, so "n" stays "n".
std::string ActiveFlag(const std::string& flag) { return flag.empty() ? "Y" : flag; }

TXmlDoc EmptyList() { return ParseXmlText("<root></root>"); }

}  // namespace

// Runs the count for page 1 only. Page 0 (no paging) and later pages leave pagination_totalrows as
// it was, so a total found on page 1 can still be shown on page 3. It uses q, so it has to come
// before or after a read of q, not within one.
void TQvProvider::CountListTotal(const std::string& countSql) {
  TGeneralFunctions& g = gf();
  if (g.pagination_pageno != 1) return;
  OpenOn(*q, dbm->ChangeSqlForPagination(countSql, true));
  g.pagination_totalrows = q->isempty() ? 0 : g.strtointz(q->fieldbyname("recno").AsString());
  q->close();
}

// A total of zero adds no attribute.
void TQvProvider::SetListTotal(pugi::xml_document& doc) {
  if (gf().pagination_totalrows > 0)
    doc.document_element().append_attribute("totalrows") = std::to_string(gf().pagination_totalrows).c_str();
}

// The filters widen the list: a user who passes one of them is shown, while the "admin" exclusion
// and the active flag apply on top. Role, responsibility, page and form filters are first resolved
// to user names by separate queries, so that the final query reads qvusers alone.
TXmlDoc TQvProvider::GetUsersList(const std::string& user, const std::string& roles, const std::string& active,
                                  const std::string& resp, const std::string& page, const std::string& structs) {
  TGeneralFunctions& g = gf();
  const TListFilters f(*q, g, DbType());
  std::vector<std::string> terms;
  if (!user.empty()) terms.push_back(f.Like("username", user));
  // Here roles is a comma list matched against the users' group rows, unlike in GetRolesList,
  // which takes it as one pattern.
  if (const std::vector<std::string> tests = f.LikeEach("usergroup", roles); !tests.empty())
    AddIfAny(terms, f.UsersIn(f.Values("select username from QVUSERLEVELGROUPS where " + Joined(tests, " or "))));
  AddIfAny(terms, f.UsersOfRolesPassing(f.LikeEach("userroles", resp)));
  // A page filter takes the longest way: caption to page name, to the responsibilities granted it,
  // to the roles listing those, to the users in those roles. "t" in place of "p" does the same for
  // forms.
  AddIfAny(terms, f.UsersOfRolesPassing(f.GrantedResponsibilityTests(f.NamesByCaption("qvpages", page), "p")));
  AddIfAny(terms, f.UsersOfRolesPassing(f.GrantedResponsibilityTests(f.NamesByCaption("tstructs", structs), "t")));
  const bool filtered = !user.empty() || !roles.empty() || !resp.empty() || !page.empty() || !structs.empty();
  // Filters that found nothing must end here. With no terms, Where would build a clause without a
  // filter and the answer would be all users instead of none.
  if (filtered && terms.empty()) return EmptyList();
  const std::string where = f.Where(terms, g.SQLLower + "(username) <> " + Quoted("admin"), active);
  g.DoDebug.Msg("Pagination page no " + std::to_string(g.pagination_pageno));
  const std::string order = " order by " + f.Lower("username");
  CountListTotal("select username from qvusers" + where + order);

  TXmlDoc doc = EmptyList();
  // x walks the users while q fetches the groups of the current one. The two datasets must stay
  // separate, or the inner query would end the outer loop's read.
  OpenOn(*x, dbm->ChangeSqlForPagination("select username,email,actflag from qvusers" + where + order, false));
  for (; !x->eof(); x->next()) {
    const std::string name = x->fieldbyname("username").AsString();
    std::vector<std::string> groups;
    if (!name.empty()) {
      // The name is bound as a parameter here, not written into the text as the list filters are.
      // A row without a name skips the query and gets an empty roles element.
      const TUserColumnFilter who = UserColumnFilter(dbm->Connection, gf(), "username", "uname", name);
      OpenOn(*q, "select usergroup from QVUSERLEVELGROUPS where " + who.sql, {who.param});
      for (; !q->eof(); q->next()) groups.push_back(q->Fields(0).AsString());
      q->close();
    }
    pugi::xml_node row = doc->document_element().append_child("row");
    AppendTextElement(row, "users", name);
    AppendTextElement(row, "res", "");
    AppendTextElement(row, "act", ActiveFlag(x->fieldbyname("actflag").AsString()));
    AppendTextElement(row, "email", x->fieldbyname("email").AsString());
    AppendTextElement(row, "roles", Joined(groups, ", "));
  }
  x->close();
  // The total is added only when the page has rows, so a page past the end answers a bare root.
  if (doc->document_element().first_child()) SetListTotal(*doc);
  return doc;
}

// Works like GetUsersList, but responsibilities are a text column of the role's own row. Their
// tests therefore go straight into the where clause, and no lookup of role names is needed.
TXmlDoc TQvProvider::GetRolesList(const std::string& roles, const std::string& active, const std::string& resp,
                                  const std::string& page, const std::string& structs) {
  TGeneralFunctions& g = gf();
  const TListFilters f(*q, g, DbType());
  std::vector<std::string> terms;
  // The whole text is one pattern here: "clerks,night" looks for that text with its comma, not for
  // two roles.
  if (!roles.empty()) terms.push_back(f.Like("groupname", roles));
  Add(terms, f.LikeEach("userroles", resp));
  Add(terms, f.GrantedResponsibilityTests(f.NamesByCaption("qvpages", page), "p"));
  Add(terms, f.GrantedResponsibilityTests(f.NamesByCaption("tstructs", structs), "t"));
  const bool filtered = !roles.empty() || !resp.empty() || !page.empty() || !structs.empty();
  // As in GetUsersList, a filter that yields no term must give no rows, not all of them.
  if (filtered && terms.empty()) return EmptyList();
  const std::string where = f.Where(terms, g.SQLLower + "(groupname) <> " + Quoted("default"), active);
  g.DoDebug.Msg("Pagination page no " + std::to_string(g.pagination_pageno));
  const std::string order = " order by " + f.Lower("groupname");
  CountListTotal("select groupname from qvusergroups" + where + order);

  TXmlDoc doc = EmptyList();
  OpenOn(*x, dbm->ChangeSqlForPagination("select groupname,userroles,actflag from qvusergroups" + where + order, false));
  for (; !x->eof(); x->next()) {
    pugi::xml_node row = doc->document_element().append_child("row");
    AppendTextElement(row, "roles", x->fieldbyname("groupname").AsString());
    AppendTextElement(row, "res", x->fieldbyname("userroles").AsString());
    AppendTextElement(row, "act", ActiveFlag(x->fieldbyname("actflag").AsString()));
  }
  x->close();
  if (doc->document_element().first_child()) SetListTotal(*doc);
  return doc;
}

// qvuseraccess has one row per grant, so the paging counts grouped names and not rows. The grants
// are then read by a second query, ordered by name, and folded into one row per responsibility.
TXmlDoc TQvProvider::GetResponsibilityList(const std::string& resp, const std::string& active,
                                           const std::string& page, const std::string& structs) {
  TGeneralFunctions& g = gf();
  const TListFilters f(*q, g, DbType());
  std::vector<std::string> terms;
  if (!resp.empty()) terms.push_back(f.Like("rname", resp));
  // The stype test belongs to the term because pages and forms are kept in different tables and
  // may share a name. The parentheses keep the pair together among the "or" terms.
  if (const std::string pages = f.NamesByCaption("qvpages", page); !pages.empty())
    terms.push_back("(sname in (" + pages + ") and stype = 'p')");
  if (const std::string forms = f.NamesByCaption("tstructs", structs); !forms.empty())
    terms.push_back("(sname in (" + forms + ") and stype = 't')");
  const bool filtered = !resp.empty() || !page.empty() || !structs.empty();
  if (filtered && terms.empty()) return EmptyList();
  // Nothing is excluded by name in this list. The same clause is used again for the grants below,
  // so with a page filter the captions shown come from the matching grants alone.
  const std::string where = f.Where(terms, "", active);
  g.DoDebug.Msg("Pagination page no " + std::to_string(g.pagination_pageno));
  // Grouped rather than distinct: an engine may refuse ordering a distinct
  // list by an expression it does not select.
  const std::string names = where.empty() ? "select distinct rname from qvuseraccess order by rname"
                                          : "select rname from qvuseraccess" + where + " group by rname order by " +
                                                f.Lower("rname");
  CountListTotal(names);
  // The list starts with one entry so that it is not empty when the page has no names, as "in ( )"
  // would be refused.
  std::vector<std::string> restriction{f.Literal("")};
  for (const std::string& name : f.Values(GetPagedSQL(names))) restriction.push_back(f.Literal(name));
  const std::string inPage = "rname in ( " + Joined(restriction, ",") + ")";

  TXmlDoc doc = EmptyList();
  // Set before the rows are read, so here the total does not depend on the page having rows.
  SetListTotal(*doc);
  OpenOn(*x, "select rname,sname,actflag,stype from qvuseraccess" +
                 (where.empty() ? " where " + inPage : where + " and " + inPage) + " order by " + f.Lower("rname") +
                 ", " + f.Lower("stype") + ", " + f.Lower("sname"));
  // The captions of a responsibility's pages, else of its forms.
  auto captions = [&](const std::vector<std::string>& pages, const std::vector<std::string>& forms) {
    // Runs on q through f while x stands in the middle of the grants. Pages win: forms are looked
    // up only when there is no page at all.
    if (pages.empty() && forms.empty()) return std::string();
    const std::vector<std::string> all =
        f.Values(std::string("select caption from ") + (pages.empty() ? "tstructs" : "qvpages") +
                 " where blobno=1 and name in (" + f.Quoted(pages.empty() ? forms : pages) + ")");
    return Joined(std::vector<std::string>(all.begin(), all.begin() + std::min(all.size(), kShownCaptions)), ", ");
  };
  // The outer loop does not advance x itself; the inner one does, stopping at the first row with
  // another rname. The shown flag is that of the responsibility's first grant in the sort order.
  while (!x->eof()) {
    const std::string rname = x->fieldbyname("rname").AsString();
    const std::string act = x->fieldbyname("actflag").AsString();
    std::vector<std::string> pages, forms;
    for (size_t seen = 0; !x->eof() && x->fieldbyname("rname").AsString() == rname; x->next(), ++seen) {
      // The "continue" still runs x->next(), so grants past the limit are read and dropped.
      // Leaving the loop instead would make the rest of them start a second row for the same
      // responsibility.
      if (seen >= kClassifiedGrants) continue;
      const std::string stype = x->fieldbyname("stype").AsString();
      if (stype == "p") pages.push_back(x->fieldbyname("sname").AsString());
      if (stype == "t") forms.push_back(x->fieldbyname("sname").AsString());
    }
    pugi::xml_node row = doc->document_element().append_child("row");
    AppendTextElement(row, "res", rname);
    AppendTextElement(row, "ar", captions(pages, forms));
    AppendTextElement(row, "more", "yes");
    AppendTextElement(row, "act", ActiveFlag(act));
  }
  x->close();
  return doc;
}

// Wraps S so that the engine returns only rows (p-1)*s+1 to p*s: page 2 of size 20 is 21 to 40.
// Page 0 means no paging, and an engine not named here gets S unchanged. The 64-bit p and s keep
// the product from overflowing an int.
std::string TQvProvider::GetPagedSQL(const std::string& S) {
  const TGeneralFunctions& g = gf();
  const int64_t p = g.pagination_pageno, s = g.pagination_pagesize;
  if (p == 0) return S;
  const std::string type = LowerCase(DbType());
  // Oracle numbers rows as they are produced, so a lower bound tested on rownum itself would never
  // be met. The upper bound stands inside and the lower one is tested outside on the alias: page 3
  // of size 10 gives rownum <= 30 and qvrnum >= 21.
  if (type == "oracle")
    return "select  *  from (select  a.* , rownum qvrnum  from ( " + S + " )a  where rownum <= " +
           std::to_string(p * s) + " ) where qvrnum  >= " + std::to_string((p - 1) * s + 1);
  if (type == "postgre" || IsMySqlFamily(type)) return PagedSql(type, S, false, static_cast<int32_t>(p), static_cast<int>(s));
  if (type != "ms sql") return S;
  // Positions are found in the lower-cased text; the text cut is the
  // query's own, so that its literals keep their case.
  const std::string text = Trim(S);
  // Offsets found in lower are used to cut text, so lower-casing must not change the length.
  const std::string lower = LowerCase(text);
  const size_t at = lower.find("order by");
  // The numbering needs an order, so a query without one is returned unpaged. Otherwise the clause
  // moves into over(...), as SQL Server refuses a plain "order by" inside a derived table.
  if (at == std::string::npos) return S;
  std::string inner = text.substr(0, at);
  const std::string innerLower = lower.substr(0, at);
  std::vector<std::string> order, extra;
  for (int i = 1;; ++i) {
    // 8 is the length of "order by". Each item is split at its first blank into column and
    // direction, so an order item must not hold commas or blanks of its own within the column.
    const std::string item = Trim(TGeneralFunctions::GetNthString(Trim(text.substr(at + 8)), i));
    if (item.empty()) break;
    const size_t blank = item.find(' ');
    std::string column = item.substr(0, blank);
    const std::string direction = blank == std::string::npos ? "" : item.substr(blank + 1);
    // The column is searched as text in all that precedes "order by", the where clause included.
    // The extra entry keeps its table prefix for the inner query, while the outer order drops it
    // because only abc is visible there.
    if (innerLower.find(LowerCase(column)) == std::string::npos) extra.push_back(column);
    if (const size_t dot = column.find('.'); dot != std::string::npos) column = column.substr(dot + 1);
    order.push_back(column + " " + direction);
  }
  // For "select name from t order by t.seq desc" the inner query becomes "select name ,t.seq  from
  // t" and the outer order "seq desc". A distinct query is left alone, since one more column would
  // change which rows count as equal.
  if (lower.find("distinct") == std::string::npos && !extra.empty()) {
    const size_t from = innerLower.find("from");
    if (from != std::string::npos) inner.insert(from, "," + Joined(extra, ",") + "  ");
  }
  // The closing "order by qvrnum" is needed because the order used for numbering does not bind the
  // order of the result.
  return "select * from (select row_number() over (  order by " + Joined(order, ",") + " ) as qvrnum, * from ( " +
         inner + ") as abc  ) xy  where qvrnum between " + std::to_string((p - 1) * s + 1) + " and " +
         std::to_string(p * s) + " order by qvrnum";
}

}  // namespace qv
