// TQvProvider: editing the entries under one menu parent in qvpages, whose
// rows in ordno order read the menu depth-first (an entry, then the later
// rows of greater levelno).
#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uProviderRun.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlParams.h"

namespace qv {

namespace {

// The subtree bound of an entry that no later entry closes.
constexpr int kNoNextSibling = 100000;

qv::sql::Param NumberParam(const char* name, int64_t value) {
  return qv::sql::Param{name, qv::sql::ParamType::Number, std::to_string(value)};
}

// levelno is the depth, 0 at the top; ordno is the place in the whole menu, not among siblings.
struct TMenuRow {
  std::string name, caption;
  int levelno = 0, ordno = 0;
};

// The entry rows (part 1 of each) of sql, in its order.
std::vector<TMenuRow> MenuRows(TDBManager& dbm, const std::string& sql, const qv::sql::Params& params = {}) {
  // The rows are copied out and the dataset closed before returning, so callers can update qvpages
  // while they loop over the result.
  std::unique_ptr<TXDS> ds = dbm.GetXDS();
  OpenOn(*ds, sql, params);
  std::vector<TMenuRow> rows;
  for (; !ds->eof(); ds->next())
    rows.push_back({ds->fieldbyname("name").AsString(), ds->fieldbyname("caption").AsString(),
                    dbm.gf.strtointz(ds->fieldbyname("levelno").AsString()),
                    dbm.gf.strtointz(ds->fieldbyname("ordno").AsString())});
  ds->close();
  return rows;
}

void Run(TDBManager& dbm, const std::string& sql, const qv::sql::Params& params) {
  std::unique_ptr<TXDS> ds = dbm.GetXDS();
  RunOn(*ds, sql, params);
}

}  // namespace

// Works in three passes: entries not listed are deleted, children without a name are added, and
// with move="True" the entries are put in the listed order. The first two passes shift ordno
// values, so the last one reads the rows afresh.
void TQvProvider::AlterMenu(pugi::xml_node xml) {
  TGeneralFunctions& g = gf();
  const std::string P = xml.attribute("name").value();
  g.DoDebug.Msg("parent=" + P);
  // The top level holds the entries without a parent, null or empty alike.
  const bool top = P == "quvexroot";
  const std::string underParent = top ? " (parent is null or parent = '') " : " parent = :parent ";
  const qv::sql::Params parentParams = top ? qv::sql::Params{} : qv::sql::Params{TextParam("parent", P)};
  const std::string columns = "select name,caption,levelno,ordno from qvpages where blobno=1 and";
  std::vector<pugi::xml_node> children;
  for (pugi::xml_node c = xml.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) children.push_back(c);
  auto listed = [&](const std::string& name) {
    for (pugi::xml_node c : children)
      if (SameText(c.attribute("name").value(), name)) return true;
    return false;
  };

  // The list is a snapshot, but DeleteMenuPage looks its entry up again by name, so numbers
  // shifted by an earlier deletion do no harm. A request without children empties the parent,
  // "inbox" excepted.
  for (const TMenuRow& row : MenuRows(*dbm, columns + underParent + " order by ordno", parentParams)) {
    if (row.name == "inbox") continue;
    g.DoDebug.Msg("Checking " + row.name);
    if (!listed(row.name)) DeleteMenuPage(row.name);
  }

  for (size_t i = 0; i < children.size(); ++i) {
    // pugixml gives "" for an absent attribute, so a child with no name and one with an empty name
    // both count as new.
    if (*children[i].attribute("name").value()) continue;
    std::string before;
    // The place of a new entry is just ahead of the next named sibling. Several new ones in a row
    // share that sibling: A and B before monthly are inserted in turn, giving A, B, monthly. With
    // no named sibling after it, the entry goes to the end of the parent's subtree.
    for (size_t j = i + 1; j < children.size() && before.empty(); ++j) before = children[j].attribute("name").value();
    AddMenuPage(P, before, children[i].attribute("target").value(), children[i].attribute("url").value());
  }

  if (std::string_view(xml.attribute("move").value()) != "True") return;
  const std::string reread = columns + underParent + " and name <> 'inbox' order by ordno";
  std::vector<TMenuRow> rows = MenuRows(*dbm, reread, parentParams);
  // Rows before this index already stand in the listed order.
  size_t at = 0;
  for (pugi::xml_node child : children) {
    if (at >= rows.size()) break;
    const std::string C = child.attribute("name").value();
    g.DoDebug.Msg("Checking " + C);
    if (!SameText(rows[at].name, C)) {
      // A listed child that is no entry under this parent, or one placed
      // already (listed twice), has no place to take: an entry only ever
      // moves to an earlier place.
      size_t found = rows.size();
      for (size_t r = 0; r < rows.size(); ++r)
        if (SameText(rows[r].name, C)) found = r;
      if (found == rows.size() || found < at) continue;
      g.DoDebug.Msg("Calling movemenu for  " + C);
      // found lies beyond at, so the target ordno is always smaller than the entry's own, which
      // movemenu depends on.
      movemenu(rows[found].name, rows[at].ordno);
      g.DoDebug.Msg("movemenu for  " + C + "Completed");
      // The move renumbers the rows in between, so the old ordno values are stale. at is then set
      // to the entry's new index and stepped past it below.
      rows = MenuRows(*dbm, reread, parentParams);
      for (size_t r = 0; r < rows.size(); ++r)
        if (SameText(rows[r].name, C)) at = r;
    }
    ++at;
  }
}

// Moves an entry and its subtree up to position, one ordno at a time. Position must be smaller
// than the entry's ordno. An unknown name changes nothing.
void TQvProvider::movemenu(const std::string& name, int position) {
  TGeneralFunctions& g = gf();
  std::unique_ptr<TXDS> ds = dbm->GetXDS();
  OpenOn(*ds, "select ordno,levelno from qvpages where name = :name", {TextParam("name", name)});
  if (ds->isempty()) return;
  const int O = g.strtointz(ds->fieldbyname("ordno").AsString());
  const int L = g.strtointz(ds->fieldbyname("levelno").AsString());
  g.DoDebug.Msg("Parent LevelNo  " + std::to_string(L));
  g.DoDebug.Msg("Parent Ordno  " + std::to_string(O));
  // The next row that is not deeper closes the subtree. min() over no rows still returns one row,
  // holding null, so the test for 0 is what catches an entry with nothing after its subtree.
  OpenOn(*ds, "select min(ordno) mno from qvpages where (levelno <= :l) and (ordno > :o)",
         {NumberParam("l", L), NumberParam("o", O)});
  int N = ds->isempty() ? 0 : g.strtointz(ds->fieldbyname("mno").AsString());
  if (N == 0) N = kNoNextSibling;
  g.DoDebug.Msg("Next Sible  " + std::to_string(N));
  // Rows that continue a page share its ordno; without distinct, the same number would be moved
  // twice.
  OpenOn(*ds, "select distinct ordno from qvpages where (ordno >= :o) and (ordno < :n)  order by ordno",
         {NumberParam("o", O), NumberParam("n", N)});
  std::vector<int> subtree;
  for (; !ds->eof(); ds->next()) subtree.push_back(g.strtointz(ds->fieldbyname("ordno").AsString()));
  ds->close();
  int T = position;
  // Moving 5 and 6 to 2: row 5 is parked at 0, the rows above close up, those from 2 on make room,
  // and it lands on 2. Row 6 dropped to 5 and rose again to 6, so the numbers collected beforehand
  // still hold when its turn comes.
  for (const int B : subtree) {
    // 0 serves as a parking place because ordno values start at 1, so neither shift touches it.
    Run(*dbm, "update qvpages set ordno=0 where ordno=:b", {NumberParam("b", B)});
    Run(*dbm, "update qvpages set ordno=ordno-1 where ordno >=:b", {NumberParam("b", B)});
    Run(*dbm, "update qvpages set ordno=ordno+1 where ordno >=:t", {NumberParam("t", T)});
    Run(*dbm, "update qvpages set ordno= :t where ordno = 0", {NumberParam("t", T)});
    ++T;
  }
}

// Removes the first entry of that name with its subtree and closes the gap in ordno.
void TQvProvider::DeleteMenuPage(const std::string& name) {
  TGeneralFunctions& g = gf();
  g.DoDebug.Msg("deleting " + name);
  const std::vector<TMenuRow> rows =
      MenuRows(*dbm, "select name,caption,levelno,ordno from qvpages where blobno=1 order by ordno");
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!SameText(rows[i].name, name)) continue;
    const int A = rows[i].ordno;
    int B = A, C = 1;
    // B becomes the last ordno of the subtree and C its number of entries. For an entry at 3 with
    // children at 4, 5 and 6 that is A=3, B=6, C=4, and the row at 7 moves to 3.
    for (size_t j = i + 1; j < rows.size() && rows[j].levelno > rows[i].levelno; ++j, ++C) B = rows[j].ordno;
    g.DoDebug.Msg("sord=" + std::to_string(A) + " eord=" + std::to_string(A));
    g.DoDebug.Msg("sord=" + std::to_string(A) + " eord=" + std::to_string(B) + " cnt=" + std::to_string(C));
    Run(*dbm, "delete from qvpages where ordno>=:a and ordno<=:b", {NumberParam("a", A), NumberParam("b", B)});
    // Must follow the delete: only then does ordno>:a mean just the rows behind the subtree.
    Run(*dbm, "update qvpages set ordno=ordno-:c where ordno>:a", {NumberParam("c", C), NumberParam("a", A)});
    return;
  }
}

// One walk over the menu finds the ordno S and level V of the new entry; then room is made, the
// row inserted and access granted. With before given, the entry takes that row's place and level;
// otherwise it goes behind the parent's subtree.
void TQvProvider::AddMenuPage(const std::string& parentName, const std::string& before, const std::string& caption,
                              const std::string& url) {
  TGeneralFunctions& g = gf();
  const std::string parent = parentName == "quvexroot" ? "" : parentName;
  g.DoDebug.Msg("adding " + caption + " under " + parent + " at " + before);
  // "inbox" is walked too, though never a place to insert at: a subtree
  // that it follows ends before it, not after it.
  const std::vector<TMenuRow> rows =
      MenuRows(*dbm, "select name,caption,levelno,ordno from qvpages where blobno=1 order by ordno");
  // V holds the parent's level once the walk has passed it; -1 means not met, which is also how
  // the top level stays.
  int V = -1, S = 0;
  bool found = false;
  auto trace = [&](const TMenuRow& row) {
    g.DoDebug.Msg("posn=" + before + " level " + std::to_string(V) + " ono " + std::to_string(S) + row.name +
                  " parent=" + parent);
  };
  for (const TMenuRow& row : rows) {
    trace(row);
    // The first row after the parent that is not deeper ends its subtree. For a parent at level 1
    // with children at 4 to 6, a level 1 row at 7 gives S=7 and V=2. At V=-1 this cannot hold,
    // since levels start at 0.
    if (before.empty() && V >= row.levelno) {
      S = row.ordno;
      V = V + 1;
      found = true;
      break;
    }
    if (row.name == "inbox") continue;
    if (SameText(row.name, before)) {
      V = row.levelno;
      S = row.ordno;
      found = true;
      break;
    }
    if (!parent.empty() && SameText(row.name, parent)) V = row.levelno;
  }
  if (!found) {
    if (rows.empty()) {
      S = 1;
      V = 0;
    } else if (V == -1) {
      // The row count plus one is the next free ordno only because the values run 1..n without
      // gaps.
      S = static_cast<int>(rows.size()) + 1;
      V = 0;
    } else {
      trace(rows.back());
      g.DoDebug.Msg(rows.back().caption + "level = " + std::to_string(V));
      // The parent's subtree runs to the end of the menu, so no row closed it in the walk.
      S = rows.back().ordno + 1;
      V = V + 1;
    }
  }
  g.DoDebug.Msg("level=" + std::to_string(V) + " ordno=" + std::to_string(S));
  const std::string name = (url.empty() ? "Head" : "Page") + std::to_string(NextPageNo());
  // Room is made before the insert; afterwards the shift would move the new row as well.
  Run(*dbm, "update qvpages set ordno=ordno+1 where ordno>=:s", {NumberParam("s", S)});
  // A top-level entry has a null parent, as the menu readers expect.
  Run(*dbm,
      "insert into qvpages (name, caption, levelno, blobno, visible,pagetype, type, parent, ordno, updatedon, props) "
      "values (:name,:caption,:levelno,1,'T','web',:type,:parent,:ordno,:updatedon,:props)",
      {TextParam("name", name), TextParam("caption", caption), NumberParam("levelno", V),
       TextParam("type", url.empty() ? "h" : "p"),
       qv::sql::Param{"parent", qv::sql::ParamType::Text,
                      parent.empty() ? std::nullopt : std::optional<std::string>(parent)},
       NumberParam("ordno", S),
       TextParam("updatedon", TGeneralFunctions::ConvertToDBDateTime(DbType(), dbm->GetServerDateTime())),
       TextParam("props", url)});
  AddPageAccess(name);
}

// Head and Page names share one number sequence: with Head3, Page7 and PageTsSales present the
// answer is 8.
int TQvProvider::NextPageNo() {
  int highest = 0;
  // The constant columns are there because MenuRows reads levelno and ordno from each result.
  for (const TMenuRow& row : MenuRows(*dbm, "select name,caption,0 levelno,0 ordno from qvpages")) {
    const std::string prefix = LowerCase(Trim(row.name.substr(0, 4)));
    if (prefix != "head" && prefix != "page") continue;
    const std::string rest = row.name.size() > 4 ? Trim(row.name.substr(4)) : std::string();
    int number = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
    // The whole rest must be a number, so "PageTsSales" is passed over, as is a number too large
    // for int.
    if (error != std::errc() || end != rest.data() + rest.size() || rest.empty()) continue;
    if (number >= 1 && number > highest) highest = number;
  }
  return highest + 1;
}

// Grants the page to each role of the session up to the first empty name in the list; "default"
// gets no row.
void TQvProvider::AddPageAccess(const std::string& pagename) {
  TGeneralFunctions& g = gf();
  const std::string sql = "insert into qvuseraccess(rname,sname,stype,blobno) values (:rname,:sname,'p',1)";
  for (int i = 1;; ++i) {
    const std::string role = TGeneralFunctions::GetNthString(g.userroles, i);
    if (role.empty()) break;
    if (role == "default") continue;
    std::unique_ptr<TXDS> ds = dbm->GetXDS();
    ds->SetSqlText(sql);
    ds->AssignParams(qv::sql::Params{TextParam("rname", role), TextParam("sname", Trim(pagename))});
    // A row the role holds already is no failure of the new entry.
    std::string error;
    // The savepoint keeps a rejected insert from spoiling the caller's transaction, so the
    // remaining roles still get their rows.
    if (dbm->TryUnderSavepoint([&] { ds->execsql(); }, &error))
      g.DoDebug.Msg("Firing SQL " + sql + " <OK>");
    else
      g.DoDebug.Msg("Firing SQL " + sql + " <error> " + error);
  }
}

}  // namespace qv
