// TStoreData: removing grid rows from the store while the user edits, and
// deleting or cancelling the held (loaded) transaction in its tables after
// the delete-control, approval, export and process checks. Deleting and
// cancelling are one unit of work each: either every table changes or none.
#include <map>
#include <set>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDateText.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "structure/uStructDef.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"

namespace qv {

// ---- Rows

void TStoreData::DeleteRowAndChildren(int FrameNo, int Row,
                                      std::vector<std::pair<int, int>>& removedChildRows) {
  // What a stored row posted is taken back when the save posts
  // (ReverseDeletedRows), from the row as stored.
  SortForDisplay();
  // Running state for one child frame during the walk over FieldList. Child rows are numbered
  // through the whole frame, not per parent, so rows after the removed block must move up by the
  // size of that block.
  struct Child {
    int count = 0;  // live rows under the deleted parent row
    int last = 0;   // the last child row removed
    bool removed = false;
    std::set<int> noted;
  };
  std::map<int, Child> children;
  const std::string frameText = std::to_string(FrameNo);
  // One pass marks, renumbers and reparents, and it relies on the order set by SortForDisplay: the
  // removed child rows must come before the later ones that are shifted. Removed fields stay in
  // the list with row -1 and their old position in OldRow. As -1 is never above Row, later deletes
  // do not renumber them.
  for (auto& owned : FieldList) {
    TFieldRec& r = *owned;
    if (r.FrameNo == FrameNo) {
      if (r.RowNo == Row) {
        r.OldRow = Row;
        r.RowNo = -1;
        NoteDeletedSubGridRecId(IdText(r.RecordId), frameText);
      } else if (r.RowNo > Row) {
        --r.RowNo;
      }
      continue;
    }
    const int sub = SubFrames.IndexOf(std::to_string(r.FrameNo));
    // Only frames whose parent is FrameNo are touched; fields of other frames keep their rows.
    if (sub < 0 || gf().strtointz(SubFramesParent[sub]) != FrameNo) continue;
    Child& c = children[r.FrameNo];
    if (r.ParentRowNo == Row) {
      // Counted once, before the first field is marked, because marked rows would no longer be
      // found under this parent.
      if (!c.removed) c.count = GetSubFormRowCount(r.FrameNo, Row);
      c.last = r.RowNo;
      // A row has one record per field, so the set keeps it from being reported more than once.
      if (c.noted.insert(c.last).second) removedChildRows.emplace_back(r.FrameNo, c.last);
      r.OldRow = r.RowNo;
      r.RowNo = -1;
      r.OldParentRow = r.ParentRowNo;
      r.ParentRowNo = -1;
      c.removed = true;
      continue;
    }
    if (r.ParentRowNo > Row) --r.ParentRowNo;
    // With child rows under parents 1,1,2,2,3 and parent 2 deleted, rows 3 and 4 go, count is 2
    // and last is 4. Row 5 becomes row 3, and its parent 3 has already become 2 above.
    if (c.removed && r.RowNo > c.last) r.RowNo -= c.count;
  }
}

// Keeps one line per frame and appends to it, so the notes stay in the order of the edits:
// deleting row 2 and then row 1 of frame 2 gives DC2=d2,d1,
void TStoreData::NoteDeletedRow(int FrameNo, const std::string& item) {
  const std::string name = "DC" + std::to_string(FrameNo);
  const int at = ins_del_rows.IndexOfName(name);
  if (at < 0) ins_del_rows.Add(name + "=" + item);
  else ins_del_rows[at] += item;
}

// Child rows are noted after the parent, under the numbers they had before the delete. Outside
// service mode the store changes but nothing is noted.
void TStoreData::DeleteRow(int FrameNo, int Row) {
  std::vector<std::pair<int, int>> children;
  DeleteRowAndChildren(FrameNo, Row, children);
  if (!gf().IsService) return;
  NoteDeletedRow(FrameNo, "d" + std::to_string(Row) + ",");
  for (const auto& [frame, row] : children) NoteDeletedRow(frame, "d" + std::to_string(row) + ",");
}

// With init set, the frame and its child frames are noted as cleared (d*) instead of row by row.
// With init false, the rows go without a note.
void TStoreData::DeleteRow(int FrameNo, int Row, bool init) {
  std::vector<std::pair<int, int>> children;
  DeleteRowAndChildren(FrameNo, Row, children);
  if (!gf().IsService || !init) return;
  std::vector<int> frames{FrameNo};
  for (const auto& child : children) frames.push_back(child.first);
  for (const int frame : frames) {
    const std::string cleared = "DC" + std::to_string(frame) + "=d*,";
    // The whole line is compared, so repeated calls add it once. It stands beside an earlier line
    // of the same frame instead of being merged into it.
    if (ins_del_rows.IndexOf(cleared) < 0) ins_del_rows.Add(cleared);
  }
}

void TStoreData::DeleteSubFormRow(int FrameNo, int ParentRow, int Row) {
  for (auto& r : FieldList) {
    if (r->FrameNo != FrameNo) continue;
    if (r->RowNo == Row && r->ParentRowNo == ParentRow) {
      r->OldRow = Row;
      r->RowNo = -1;
    } else if (r->RowNo > Row) {
      // Rows of the frame move up whichever parent they belong to, since the numbering runs across
      // parents.
      --r->RowNo;
    }
  }
}

// ---- Checks

std::string TStoreData::CanDeleteTrans() {
  if (DeleteControl.empty()) return "";
  const int at = GetFieldIndex(DeleteControl, 1);
  if (at < 0) return "Invalid value in delete control field";
  const std::string& control = FieldList[at]->Value;
  return LowerCase(control) == "t" ? std::string() : control;
}

// Reads row 1 and raises when the field is missing. The result refers to the record in FieldList,
// so it must not be kept beyond that record's life.
const std::string& TStoreData::ControlValue(const std::string& Field) const {
  const int at = GetFieldIndex(Field, 1);
  if (at < 0) throw QvException("Invalid control field");
  return FieldList[at]->Value;
}

void TStoreData::CheckExported() {
  const int at = GetFieldIndex("qvp_parentcontrol", 1);
  // The field, when present, replaces the ParentControl held so far; otherwise the held value
  // decides. Only a saved record with value 2 that is not a child transaction is refused.
  if (at >= 0) ParentControl = gf().strtointz(FieldList[at]->Value);
  if (PrimaryTableId > 0 && ParentControl == 2 && !ChildTrans)
    throw QvException("Transaction has been exported. Cannot Delete/Cancel.");
}

// ---- One unit of work

void TStoreData::AllOrNothing(const std::function<void()>& work) {
  TConnection& c = *dbm().Connection;
  if (!c.InTransaction()) {
    dbm().StartTransaction(c.ConnectionName);
    try {
      work();
    } catch (...) {
      dbm().RollBack(c.ConnectionName);
      throw;
    }
    dbm().Commit(c.ConnectionName);
    return;
  }
  if (!c.IsMySql()) {
    // PostgreSQL rolls back to a savepoint; the other engines leave it to the
    // caller's transaction, which the raised failure makes it roll back.
    c.UnderSavepoint(work);
    return;
  }
  // MySQL and MariaDB keep a failed statement's transaction open, so the
  // changes made before the failure are undone here.
  c.Backend->Execute("SAVEPOINT qv_store_unit");
  try {
    work();
  } catch (...) {
    try {
      c.Backend->Execute("ROLLBACK TO SAVEPOINT qv_store_unit");
    } catch (const QvException&) {
      // The original failure is the one worth raising.
    }
    // Raises the failure from work again; one from the rollback itself has been dropped by then.
    throw;
  }
  c.Backend->Execute("RELEASE SAVEPOINT qv_store_unit");
}

// ---- Deleting

std::vector<std::string> TStoreData::TablesLastFirst() const {
  std::vector<std::string> tables;
  std::set<std::string> seen;
  for (size_t i = structdef->flds.size(); i-- > 0;) {
    const std::string& table = structdef->flds[i]->Tablename;
    if (!table.empty() && seen.insert(LowerCase(table)).second) tables.push_back(table);
  }
  return tables;
}

// The argument is not used; the record deleted is the one held in PrimaryTableId. With
// DataValidate off, all checks are skipped.
void TStoreData::DeleteTrans(double) {
  NewTrans = false;
  Trace(">>Deleting transaction " + fTransType + " Record " + IdText(PrimaryTableId));
  if (DataValidate) {
    // Refused while the user's level is below the level already reached, for example ApprovalNo 1
    // against Approval 2.
    if (ApprovalNo < Approval)
      throw QvException("EntryDoc has been approved by higher authority. Cannot delete");
    if (!DeleteControl.empty()) {
      Trace("Validating Delete Control " + DeleteControl);
      const std::string& control = ControlValue(DeleteControl);
      if (LowerCase(control) == "f") throw QvException("Deleting this document is not allowed.");
      // Anything other than t or f is taken as the reason for refusing and raised word for word.
      if (LowerCase(control) != "t") throw QvException(control);
    }
    CheckExported();
  }
  AllOrNothing([&] {
    KeepFormLock();
    TakeRecordLock(PrimaryTableId);
    // The same condition serves every table, so each must carry the primary table's id column.
    const std::string where = fPrimaryTableName + "id=" + IdText(PrimaryTableId);
    for (const std::string& table : TablesLastFirst()) {
      CheckTableName(fCompanyName + table, "Transaction");
      work->DeleteRecord(fCompanyName + table, where);
    }
    DeleteImages();
    if (!Trim(structdef->treetables).empty()) UpdateTreeLinks("del");
    // A cancelled record already had this call made by CancelTrans, so it is not repeated.
    if (MDMap && !Cancelled) SubmitMDMap(true);
    if (HasSendToSite) SendToSites(TSend::DelTran);
  });
  // Set only after the unit of work has gone through; a failure leaves it false.
  Deleted = true;
}

// ---- Cancelling

void TStoreData::CancelTrans(const std::string& Rem) {
  // Comes before the other checks and applies even when DataValidate is off.
  if (structdef->isPegAttached && !CanCancelTransaction()) {
    Trace(">>This transaction is attached to PEG and has active tasks. To cancel the "
          "transaction, the initiator must withdraw the process.");
    throw QvException(
        "Cancelling this transaction is not allowed.This transaction is attached to PEG and has "
        "active tasks. To cancel the transaction, the initiator must withdraw the process.");
  }
  Trace(">>Writing to database tables " + fTransType + " record " + IdText(PrimaryTableId));
  NewTrans = false;
  if (DataValidate) {
    if (!DeleteControl.empty() && LowerCase(ControlValue(DeleteControl)) != "t")
      throw QvException("Cancelling this document is not allowed.");
    CheckExported();
  }
  const int userAt = GetFieldIndex("UserName", 1);
  // The user name in the document wins over the store's own. For the time, a ModifiedOn set on the
  // store comes first, then the document's field, then the server clock.
  const std::string user = userAt >= 0 ? FieldList[userAt]->Value : UserName;
  std::string when;
  if (!ModifiedOn.empty()) {
    when = StampDate(ModifiedOn);
  } else if (const int at = GetFieldIndex("ModifiedOn", 1); at >= 0) {
    when = FieldList[at]->Value;
  } else {
    when = ProcessDateTimeText(dbm().GetServerDateTime(), gf().ShortDateFormat);
  }
  AllOrNothing([&] {
    KeepFormLock();
    TakeRecordLock(PrimaryTableId);
    std::unique_ptr<TXDS> probe = dbm().GetXDS();
    probe->SetBuffered(true);
    const std::string id = IdText(PrimaryTableId);
    bool cancelled = false;
    // Reported if no table fails and none holds the record; a failed table replaces it with its
    // own error.
    std::string lastError = "Record " + id + " was not found";
    for (const std::string& table : TablesLastFirst()) {
      const std::string qualified = fCompanyName + table;
      // A table without the cancel columns fails its probe; the savepoint keeps
      // that failure from spoiling the transaction.
      std::string error;
      const bool ok = dbm().TryUnderSavepoint(
          [&] {
            CheckTableName(qualified, "Transaction");
            probe->close();
            // Asks for id 0 because only the columns matter here: the statement fails if one is
            // missing.
            probe->SetSqlText("select cancel,cancelremarks,username,modifiedon from " + qualified +
                              " where " + table + "id=0");
            probe->open();
            Trace("Cancelling in " + table);
            const std::string where = table + "id=" + id;
            // Only the row that holds the record counts as cancelled.
            if (!work->FindRecord(qualified, where)) return;
            work->Edit(qualified, where);
            work->Submit("cancel", "T", "c");
            work->Submit("cancelremarks", Rem, "c");
            work->Submit("username", user, "c");
            work->Submit("modifiedon", when, "d");
            work->Post();
            SUserName = user;
            SModifiedOn = when;
            cancelled = true;
          },
          &error);
      if (!ok) {
        LogError("CancelTrans", error);
        // The loop goes on after a failure. With the header's table visited last, its error is the
        // one that remains for the message below.
        lastError = error;
      }
    }
    probe.reset();
    if (TrackChanges) WriteCancelHistory(true, Rem);
    // Raised inside the unit of work, so the history entry just written is undone with the rest.
    if (!cancelled) throw QvException("Error in cancellation. \r" + lastError);
    if (MDMap) SubmitMDMap(true);
    if (HasSendToSite) SendToSites(TSend::CancelTran);
  });
  CancelledTrans = true;
  CancelRemarks = Rem;
}

}  // namespace qv
