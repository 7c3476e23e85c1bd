// TTreeObj: the tree tables of a tree form. The tree table (TreeTable) holds
// one row per node with its place in a depth-first listing of the whole tree
// (treeorder 1, 2, 3 ... without gaps, every node followed by its
// descendants) and its level; the link table (TreeLink) one row per node and
// ancestor. The save adds a node for a new record, the delete removes the
// node of a record without children.
//
// Changes of one tree are serialised across sessions: TreeAdd and TreeDel
// lock the tree (a database lock named after the tree table on PostgreSQL,
// MySQL and MariaDB, held with the caller's transaction; the tree rows'
// row-lock select on every engine but Access) before they read and shift
// orders, so concurrent additions keep treeorder unique and gap-free, also in
// an empty tree. Ids are written into statements as decimal text, names as
// bound values or quoted literals. Database errors raise. One object per
// form engine; one thread.
#pragma once

#include <memory>
#include <string>

namespace qv {

class TBizCalcLock;
class TDBManager;
class TQvProvider;
class TXDS;
class TGeneralFunctions;

class TTreeObj {
 public:
  TTreeObj();
  ~TTreeObj();
  TTreeObj(const TTreeObj&) = delete;
  TTreeObj& operator=(const TTreeObj&) = delete;

  TDBManager* DBM = nullptr;   // borrowed
  TQvProvider* qvp = nullptr;  // borrowed
  std::string TreeTable;       // "<tree>tree"
  std::string TreeLink;        // "<tree>treelink"
  std::string ptable;          // not used by the operations

  // Adds node Treeid named Name for record recid under Parent (0: a top
  // node) as its parent's last child, shifting the later nodes, and its link
  // rows (one per ancestor).
  void TreeAdd(const std::string& Name, const std::string& gori, const std::string& transid,
               const std::string& ptable, const std::string& pfield, double Parent,
               double Treeid, double recid);
  // Removes one node (found by Recordid when that is above 0) and its link
  // rows and closes the gap in the order. Descendants are not touched.
  void TreeDel(double Treeid, double Parent, double Recordid);
  // True when Parent pid already has a child named nm, ignoring case.
  bool duplicate(const std::string& nm, double pid);
  // True when the node (found by Recordid when Treeid is 0) has children.
  bool isChildExists(double Treeid, double Recordid);
  // Renames node Treeid.
  void TreeEdit(double Treeid, const std::string& newname);
  // Moves node Treeid named nm1 to the place of its sibling nm2 under the
  // parent named pname ("Root" for top nodes); treename is not used.
  void SortN(const std::string& nm1, const std::string& nm2, double Treeid, double parent,
             const std::string& pname, const std::string& treename);
  // Rebuilds the link table from the tree table; "Finished successfully".
  std::string FixTreeLink();
  // The record id of node treeid; 0 when none.
  double GetPRecordid(double treeid);
  // Writes parentid and parentval of record recid of PrimaryTable; each
  // statement's failure is traced and the next one still runs.
  void UpdateParentid(double recid, double PRecordid, const std::string& PrimaryTable,
                      const std::string& tparent);

  // The select that locks the tree rows from parentOrder on (all rows for 0
  // or less) for the engine; "" on Access.
  static std::string LockRowsSql(const std::string& dbType, const std::string& forupdate,
                                 const std::string& treeTable, double parentOrder);
  // The statements of SortN that find a node's order among the children of
  // the parent named pname, for the engine.
  static std::string SiblingOrderSql(const std::string& dbType, const std::string& sqlNull,
                                     const std::string& treeTable, const std::string& name,
                                     const std::string& pname);

 private:
  double GetNodeOrder(double Parent);
  // The treeorder of a node; 0 for none (and for node 0).
  double OrderOf(double node);
  // Opens lockSql on the lock dataset (nothing for ""); the rows stay locked
  // with the transaction.
  TXDS& LockRows(const std::string& lockSql);
  // Serialises this tree's changes; released with the transaction (or, on
  // MySQL and MariaDB, when the returned holder goes, the rows staying locked).
  std::unique_ptr<TBizCalcLock> LockTree();
  // A read of the tree as it stands under the lock: on MySQL and MariaDB a
  // locking read, which does not read from the transaction's older snapshot.
  std::string Current(const std::string& select) const;
  void Exec(TXDS& ds);
  double ScalarNumber(const std::string& sql, const char* column);
  TGeneralFunctions& gf() const;
  const std::string& DbType() const;
  void Trace(const std::string& text) const;
  TXDS& Dataset(std::unique_ptr<TXDS>& ds);

  std::unique_ptr<TXDS> q_, lock_, work_, links_;
};

}  // namespace qv
