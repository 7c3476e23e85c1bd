// TTreeObj: nodes, orders and link rows of a tree form's tree tables.
#include "transactionengine/uTreeObj.h"

#include <exception>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "expression/uBizCalcLock.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "transaction/uStoreText.h"

namespace qv {

namespace {

std::string Num(double v) { return IdText(v); }

}  // namespace

TTreeObj::TTreeObj() = default;
TTreeObj::~TTreeObj() = default;

TGeneralFunctions& TTreeObj::gf() const {
  if (!DBM) throw QvException("The tree has no database connection");
  return DBM->gf;
}

// Picks the SQL dialect for the statements below: the open connection's type, or the general
// setting while there is no connection.
const std::string& TTreeObj::DbType() const {
  return DBM->Connection ? DBM->Connection->DbType : gf().dbase;
}

void TTreeObj::Trace(const std::string& text) const {
  if (DBM && DBM->gf.DoDebug.Active()) DBM->gf.DoDebug.Msg(text);
}

// Creates the dataset on first use and then hands out the same one, closed. A second call for the
// same member therefore ends the first caller's read, so values must be copied out before another
// method uses that member.
TXDS& TTreeObj::Dataset(std::unique_ptr<TXDS>& ds) {
  if (!ds) ds = DBM->GetXDS();
  ds->close();
  return *ds;
}

// With a remote login the statement goes through open instead of execsql, so updates and deletes
// here should go through this method.
void TTreeObj::Exec(TXDS& ds) {
  if (gf().RemoteLogin) ds.open();
  else ds.execsql();
}

// On the MySQL family a plain select inside a transaction may read an older snapshot. The locking
// read returns the latest committed rows, so orders are computed from what other sessions have
// already stored.
std::string TTreeObj::Current(const std::string& select) const {
  return IsMySqlFamily(DbType()) ? select + " lock in share mode" : select;
}

// Returns the named column of the first row, or 0 when there is none. It runs on q_, so no caller
// may still be reading from q_ at that point.
double TTreeObj::ScalarNumber(const std::string& sql, const char* column) {
  TXDS& q = Dataset(q_);
  q.SetSqlText(Current(sql));
  q.open();
  const double v = q.isempty() ? 0 : q.fieldbyname(column).AsFloat();
  q.close();
  return v;
}

// The caller keeps the returned lock in a local for the whole change. The name is trimmed and
// lowered so that different spellings of one table share a lock. On other engines the result is
// null and the row locks have to do.
std::unique_ptr<TBizCalcLock> TTreeObj::LockTree() {
  const std::string& type = DbType();
  // Row locks alone leave an empty tree (and the end of the listing) open
  // to a second session, so the tree itself is locked by name first.
  if (type != "postgre" && !IsMySqlFamily(type)) return nullptr;
  return std::make_unique<TBizCalcLock>(*DBM, "qv_tree_" + LowerCase(Trim(TreeTable)));
}

// Locks from the parent's own row to the end of the listing, since an insert below the parent can
// shift any row after it. Without a parent order the whole table is locked.
std::string TTreeObj::LockRowsSql(const std::string& dbType, const std::string& forupdate,
                                  const std::string& treeTable, double parentOrder) {
  const std::string select = parentOrder <= 0
                                 ? "select * from " + treeTable
                                 : "select * from " + treeTable + " where treeorder>=" + Num(parentOrder);
  return RowLockSql(dbType, forupdate, select);
}

// A top node has no row to join as its parent, so its parent name reads as Root; pass Root as
// pname to find it.
std::string TTreeObj::SiblingOrderSql(const std::string& dbType, const std::string& sqlNull,
                                      const std::string& treeTable, const std::string& name,
                                      const std::string& pname) {
  // A standard outer join and two equalities: a joined text could match a
  // different split of node and parent name.
  return "select a.treeorder from " + treeTable + " a left join " + treeTable +
         " b on a.parent = b.treeid where a.name=" + QuotedSqlText(dbType, name) + " and " +
         sqlNull + "(b.name,'Root')=" + QuotedSqlText(dbType, pname);
}

// Gives 0 for no parent or an unknown one, which makes the callers' "treeorder >= 0" condition
// reach back to the start of the listing.
double TTreeObj::OrderOf(double node) {
  if (node <= 0) return 0;
  return ScalarNumber("select treeorder from " + TreeTable + " where treeid=" + Num(node), "treeorder");
}

// The cursor stays open on purpose; the caller closes it after its updates. An empty statement
// locks no rows and still returns a dataset that can be closed.
TXDS& TTreeObj::LockRows(const std::string& lockSql) {
  TXDS& lock = Dataset(lock_);
  if (!lockSql.empty()) {
    lock.SetSqlText(lockSql);
    lock.open();
  }
  return lock;
}

// Finds the order a new child of Parent should take. With the parent at order 2, level 1, its
// descendants at 3 and 4, and another level 1 node at 5, the scan stops at 5 with last at 4 and
// returns 5. Without later nodes it returns the parent's order plus 1.
double TTreeObj::GetNodeOrder(double Parent) {
  TXDS& q = Dataset(q_);
  q.SetSqlText(Current("select treeid,treeorder,treelevel from " + TreeTable +
                       " where treeid=" + Num(Parent)));
  q.open();
  const bool found = !q.isempty() && q.fieldbyname("treeid").AsFloat() > 0;
  const double order = found ? q.fieldbyname("treeorder").AsFloat() : 0;
  const double level = found ? q.fieldbyname("treelevel").AsFloat() : 0;
  q.close();
  // A parent of 0 or one without a row puts the node at the end; the first node of an empty tree
  // gets order 1.
  if (!found)
    return ScalarNumber("select " + gf().SqlNull + "(max(treeorder),0) cnt from " + TreeTable,
                        "cnt") + 1;
  // The new node follows the parent's last descendant: it takes the place of
  // the first later node that is not deeper than the parent.
  TXDS& w = Dataset(work_);
  w.SetSqlText(Current("select * from " + TreeTable + " where treeorder > " + Num(order) +
                       " order by treeorder,treelevel"));
  w.open();
  double last = order;
  for (; !w.eof(); w.next()) {
    if (w.fieldbyname("treelevel").AsFloat() <= level) break;
    last = w.fieldbyname("treeorder").AsFloat();
  }
  w.close();
  return last + 1;
}

// Adds a node as the last child of Parent, or at the end at level 1 when Parent is 0. The tree
// lock comes first and the row locks before the order is computed, so that two sessions cannot
// choose the same place.
void TTreeObj::TreeAdd(const std::string& Name, const std::string& gori,
                       const std::string& transid, const std::string& ptableName,
                       const std::string& pfield, double Parent, double Treeid, double recid) {
  const auto named = LockTree();
  double level = 1, parentOrder = 0;
  if (Parent > 0) {
    TXDS& q = Dataset(q_);
    q.SetSqlText(Current("select treeorder,treelevel from " + TreeTable + " where treeid=" +
                         Num(Parent)));
    q.open();
    if (!q.isempty()) {
      parentOrder = q.fieldbyname("treeorder").AsFloat();
      level = q.fieldbyname("treelevel").AsFloat() + 1;
    }
    q.close();
  }
  TXDS& lock = LockRows(LockRowsSql(DbType(), gf().forupdate, TreeTable, parentOrder));
  const double order = GetNodeOrder(Parent);
  TXDS& w = Dataset(work_);
  // The place must be freed before the new row goes in: for order 5, the nodes at 5 and 6 move to
  // 6 and 7. Afterwards the new row itself would be shifted too.
  w.SetSqlText("update " + TreeTable + " set treeorder=treeorder+1 where treeorder>=" + Num(order));
  Exec(w);
  w.Append(TreeTable);
  w.Submit("treeid", Num(Treeid), "n");
  w.Submit("parent", Num(Parent), "n");
  w.Submit("recordid", Num(recid), "n");
  w.Submit("treeorder", Num(order), "n");
  w.Submit("treelevel", Num(level), "n");
  w.Submit("name", Name, "c");
  w.Submit("gori", gori, "c");
  w.Submit("transid", transid, "c");
  w.Submit("ptable", ptableName, "c");
  w.Submit("pField", pfield, "c");
  w.Post();

  // Old link rows of this id are cleared first, so the inserts below do not add to leftovers.
  w.SetSqlText("delete from " + TreeLink + " where child = :recid");
  w.AssignParam(0, Num(Treeid), "n");
  Exec(w);
  TXDS& links = Dataset(links_);
  // TreeLink holds one row per ancestor of a node, so the new node inherits the parent's
  // ancestors. If parent 7 has the link (1,7), new node 9 gets (1,9) here and (7,9) from the step
  // after the loop.
  links.SetSqlText(Current("select parent,child from " + TreeLink + " where child=:parent"));
  links.AssignParam(0, Num(Parent), "n");
  links.open();
  w.SetSqlText("insert into " + TreeLink + " (parent, child) values ( :parent , :child )");
  for (; !links.eof(); links.next()) {
    w.AssignParam(0, links.fieldbyname("parent").AsString(), "n");
    w.AssignParam(1, Num(Treeid), "n");
    Exec(w);
  }
  links.close();
  // Still uses the insert statement set before the loop, so w must not be given other SQL in
  // between. A top node gets no link row.
  if (Parent > 0) {
    w.AssignParam(0, Num(Parent), "n");
    w.AssignParam(1, Num(Treeid), "n");
    Exec(w);
  }
  lock.close();
}

// Removes one node and closes the gap it leaves. Orders above it drop by exactly 1, because only
// this one row is taken out; descendants are neither looked for nor moved.
void TTreeObj::TreeDel(double Treeid, double Parent, double Recordid) {
  const auto named = LockTree();
  TXDS& q = Dataset(q_);
  double order = 0;
  // A record id takes precedence: the node and its parent are then read from the table and replace
  // the passed ids. Otherwise Treeid and Parent are used as given.
  if (Recordid > 0) {
    q.SetSqlText(Current("select treeorder,treeid,parent from " + TreeTable +
                         " where Recordid=" + Num(Recordid)));
    q.open();
    if (!q.isempty()) {
      order = q.fieldbyname("treeorder").AsFloat();
      Treeid = q.fieldbyname("treeid").AsFloat();
      Parent = q.fieldbyname("parent").AsFloat();
    }
  } else {
    q.SetSqlText(Current("select treeorder from " + TreeTable + " where treeid=" + Num(Treeid)));
    q.open();
    if (!q.isempty()) order = q.fieldbyname("treeorder").AsFloat();
  }
  q.close();
  // A record without a node has nothing to remove; shifting the orders
  // above 0 would break the whole listing.
  if (order <= 0) {
    Trace("No tree node to delete");
    return;
  }
  TXDS& lock = LockRows(RowLockSql(DbType(), gf().forupdate, "select * from " + TreeTable +
                                                                  "  where treeorder>=" + Num(OrderOf(Parent))));
  TXDS& w = Dataset(work_);
  w.SetSqlText("delete from " + TreeLink + " where child = :child");
  w.AssignParam(0, Num(Treeid), "n");
  Exec(w);
  w.SetSqlText("delete from " + TreeTable + " where treeid=" + Num(Treeid));
  Exec(w);
  w.SetSqlText("update " + TreeTable + " set treeorder=treeorder-1 where treeorder>" + Num(order));
  Exec(w);
  lock.close();
}

// Tests whether a child of pid already has this name, ignoring case: the column is lowered by the
// database and the argument here.
bool TTreeObj::duplicate(const std::string& nm, double pid) {
  return ScalarNumber("select count(*) cnt from " + TreeTable + " where parent=" + Num(pid) +
                          " and " + gf().SQLLower + "(name)=" +
                          QuotedSqlText(DbType(), LowerCase(nm)),
                      "cnt") > 0;
}

// A Treeid of 0 means the node is looked up by its record id. Only direct children are counted,
// which is enough because deeper nodes hang below one of them.
bool TTreeObj::isChildExists(double Treeid, double Recordid) {
  Trace("Executing isChildExists");
  if (Treeid == 0) {
    Treeid = ScalarNumber("select treeid from " + TreeTable + " where recordid=" + Num(Recordid),
                          "treeid");
    // A record without a node has no children (parent 0 would count the top nodes).
    if (Treeid == 0) return false;
  }
  const double count =
      ScalarNumber("select count(*) cnt from " + TreeTable + " where parent=" + Num(Treeid), "cnt");
  Trace("Cnt - " + Num(count));
  return count > 0;
}

// Only the name changes. Orders and link rows refer to ids and positions, so a rename leaves them
// valid.
void TTreeObj::TreeEdit(double Treeid, const std::string& newname) {
  TXDS& w = Dataset(work_);
  w.Edit(TreeTable, "treeid=" + Num(Treeid));
  w.Submit("name", newname, "c");
  w.Post();
}

// Moves nm1 to just before nm2, both being children of the parent named pname. Treeid must be the
// node of nm1, because its level decides where the moved block ends.
void TTreeObj::SortN(const std::string& nm1, const std::string& nm2, double Treeid,
                     double parent, const std::string& pname, const std::string&) {
  const auto named = LockTree();
  TXDS& lock = LockRows(RowLockSql(DbType(), gf().forupdate, "select * from " + TreeTable +
                                                                  " where treeorder >= " + Num(OrderOf(parent))));
  const auto orderOf = [&](const std::string& name) {
    return ScalarNumber(SiblingOrderSql(DbType(), gf().SqlNull, TreeTable, name, pname),
                        "treeorder");
  };
  const double h = orderOf(nm1);
  const double l = orderOf(nm2);
  // An order of 0 means the name was not found under that parent. Nothing is moved then, nor when
  // both names give the same node.
  if (h <= 0 || l <= 0 || h == l) {
    lock.close();
    return;
  }
  // The node moves with its descendants to just before its sibling, and the
  // nodes in between make room, so the listing stays depth-first and gap-free.
  const double level =
      ScalarNumber("select treelevel from " + TreeTable + " where treeid=" + Num(Treeid), "treelevel");
  // The block ends just before the first later node that is not deeper than the moved one. A
  // result of 0 means no such node follows, so the block runs to the end of the listing.
  const double next = ScalarNumber("select " + gf().SqlNull + "(min(treeorder),0) cnt from " +
                                       TreeTable + " where treeorder > " + Num(h) +
                                       " and treelevel <= " + Num(level),
                                   "cnt");
  const double end =
      next > 0 ? next - 1
               : ScalarNumber("select " + gf().SqlNull + "(max(treeorder),0) cnt from " + TreeTable, "cnt");
  const double size = end - h + 1;
  const bool access = DbType() == "access";
  // Access has no case expression, so the same choice is written with iif there.
  const auto choose = [&](const std::string& cond, const std::string& a, const std::string& b) {
    return access ? "iif(" + cond + "," + a + "," + b + ")"
                  : "case when " + cond + " then " + a + " else " + b + " end";
  };
  const std::string inBlock = "treeorder >= " + Num(h) + " and treeorder <= " + Num(end);
  TXDS& w = Dataset(work_);
  // Moving up: with the block at 5 to 6 and the sibling at 2, the block drops by 3 to 2 and 3,
  // while nodes 2 to 4 rise by the block size 2 to 4 to 6. One statement moves both parts, because
  // after a first separate update the two ranges would overlap and could not be told apart.
  if (l < h) {
    w.SetSqlText("update " + TreeTable + " set treeorder = " +
                 choose(inBlock, "treeorder - " + Num(h - l), "treeorder + " + Num(size)) +
                 " where treeorder >= " + Num(l) + " and treeorder <= " + Num(end));
  } else {
    // Moving down: with the block at 2 to 3 and the sibling at 6, the block rises by 6 - 1 - 3 = 2
    // to 4 and 5, and nodes 4 and 5 drop to 2 and 3. The sibling keeps its order.
    w.SetSqlText("update " + TreeTable + " set treeorder = " +
                 choose(inBlock, "treeorder + " + Num(l - 1 - end), "treeorder - " + Num(size)) +
                 " where treeorder >= " + Num(h) + " and treeorder < " + Num(l));
  }
  Exec(w);
  lock.close();
}

// Rebuilds the link table from the parent ids alone. Everything is deleted first, so the caller's
// transaction should cover the whole run.
std::string TTreeObj::FixTreeLink() {
  TXDS& w = Dataset(work_);
  w.SetSqlText("delete from " + TreeLink);
  Exec(w);
  TXDS& nodes = Dataset(q_);
  // Reading in treeorder brings each parent before its children, so the parent's links are
  // complete when a child copies them. For the chain 1, 4, 9, node 4 gets (1,4), then node 9
  // copies 1 and adds (4,9). Level 1 nodes have no ancestors and are skipped.
  nodes.SetSqlText("select name,parent,treeid,Treelevel from " + TreeTable +
                   " where treelevel > 1 order by treeorder");
  nodes.open();
  TXDS& links = Dataset(links_);
  links.SetSqlText("select parent,child from " + TreeLink + " where child=:parent");
  w.SetSqlText("insert into " + TreeLink + " (parent, child) values ( :parent , :child )");
  const auto insert = [&](const std::string& parent, const std::string& node) {
    w.AssignParam(0, parent, "n");
    w.AssignParam(1, node, "n");
    Exec(w);
    Trace(parent + "  " + node);
  };
  for (; !nodes.eof(); nodes.next()) {
    const std::string node = nodes.fieldbyname("treeid").AsString();
    const double parent = nodes.fieldbyname("parent").AsFloat();
    Trace("Fixing Link for " + nodes.fieldbyname("name").AsString() + " Treelevel " +
          nodes.fieldbyname("treelevel").AsString());
    // The dataset is closed before its parameter changes, so that open runs the query again for
    // this node's parent.
    links.close();
    links.AssignParam(0, Num(parent), "n");
    links.open();
    for (; !links.eof(); links.next()) insert(links.fieldbyname("parent").AsString(), node);
    links.close();
    if (parent > 0) insert(Num(parent), node);
  }
  nodes.close();
  return "Finished successfully";
}

// Gives the record id stored on a node, or 0 when the node does not exist.
double TTreeObj::GetPRecordid(double treeid) {
  TXDS& q = Dataset(q_);
  q.SetSqlText("select recordid from " + TreeTable + " where treeid=" + Num(treeid));
  q.open();
  const double id = q.isempty() ? 0 : q.fieldbyname("recordid").AsFloat();
  q.close();
  return id;
}

// Stores the parent's record id and its text on the record's own row. The two columns are written
// separately, so a table that has only one of them still gets that one; a failure is traced and
// not reported to the caller.
void TTreeObj::UpdateParentid(double recid, double PRecordid, const std::string& PrimaryTable,
                              const std::string& tparent) {
  if (!qvp) throw QvException("The tree has no metadata provider");
  const std::string where = " where " + PrimaryTable + "id=" + Num(recid);
  for (const std::string& sql :
       {"update " + PrimaryTable + " set parentid=" + Num(PRecordid) + where,
        "update " + PrimaryTable + " set parentval=" + QuotedSqlText(DbType(), tparent) + where}) {
    std::string error;
    // Each statement on its own: a failure must not end the transaction.
    if (!DBM->TryUnderSavepoint([&] { qvp->ExecSQL(sql, "", "", false); }, &error))
      Trace(error);
  }
}

}  // namespace qv
