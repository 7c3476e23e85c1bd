// TStoreData: the change history of a saved or deleted transaction, in the
// form's history table: the text form (one row per record whose memo
// "ChangedValue" holds the change text, newest entry first) or the field form
// (one row per changed value and save).
#include <sstream>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "transaction/uStoreData.h"
#include "transaction/uSameFieldValue.h"
#include "transaction/uStoreText.h"

namespace qv {

namespace {

// Equal as numbers (an empty text is 0); texts that are no numbers compare as texts.
bool SameNumber(const TGeneralFunctions& gf, const std::string& a, const std::string& b) {
  return SameFieldValue(gf, "n", a, b);
}

bool IsZeroNumber(const TGeneralFunctions& gf, const std::string& a) {
  return SameNumber(gf, a, "0");
}

// A memo contributes one entry per line of its value, anything else one entry.
void AddValueLines(TStringList& list, const std::string& type, const std::string& value) {
  // A memo is split so that each of its lines is a line of the history text too: "line one\nline
  // 2" adds two entries.
  if (type != "t") {
    list.Add(value);
    return;
  }
  TStringList lines;
  lines.SetText(value);
  for (const std::string& line : lines.Items()) list.Add(line);
}

// The row a history entry names: the former row of a deleted row, 0 for a
// non-grid field.
int HistoryRow(const TFieldRec& r) {
  if (r.RowNo == -1) return r.OldRow;
  return r.fld && r.fld->AsGrid ? r.RowNo : 0;
}

}  // namespace

TStringList& TStoreData::TrackList() {
  // With a parent list set, a child store writes its entries straight into the parent's text.
  // Otherwise the store's own list is made on first use.
  if (parentTrackList_) return *parentTrackList_;
  if (!tracklist) tracklist = std::make_unique<TStringList>();
  return *tracklist;
}

void TStoreData::SetChildTrackListToParent(TStringList* cTrackList) {
  // Entries the child gathered in its own list are dropped here. The parent's list is only pointed
  // to, not owned, so it must outlive its use by this store; null returns the store to a list of
  // its own.
  tracklist.reset();
  parentTrackList_ = cTrackList;
}

TStoreData::TStoredValues TStoreData::StoredValues(bool Latest, int32_t* ParentControl, bool* Cancelled,
                                                   uint64_t* Digest) const {
  TStoredValues out;
  // A record that has not been saved has no stored values: the result is empty, and the output
  // arguments are left untouched.
  if (LastSavedRecordId <= 0) return out;
  // A copy of the form, so that the load neither touches this store's index
  // nor asks the process engine about the record.
  std::unique_ptr<TStructDef> form = structdef->Clone(&provider());
  form->isPegAttached = false;
  form->IsAmendmentEnabled = false;
  // The store works on the cloned form, which is declared first and so is destroyed after it.
  TStoreData record(form.get(), TransType());
  record.SetPrimaryTableName(form->PrimaryTable);
  // This must be set before LoadTrans, which does the reading.
  record.readLatest_ = Latest;
  record.LoadTrans(LastSavedRecordId);
  if (ParentControl) *ParentControl = record.ParentControl;
  if (Cancelled) *Cancelled = record.Cancelled;
  if (Digest) *Digest = record.ValuesDigest();
  // The key is the lowercased field name with the record id, not the row number, so a value is
  // still found after rows are renumbered. HistoryOldValue builds the same key. Fields without a
  // table or a record id are left out.
  for (const auto& r : record.FieldList)
    if (!r->TableName.empty() && r->RecordId != 0)
      out[{LowerCase(r->FieldName), r->RecordId}] = {r->Value, r->IdValue};
  return out;
}

void TStoreData::HistoryOldValue(const TFieldRec& r, std::string& value, double& id) const {
  // The value loaded with the field is the default. A different one in storedRecord_ for the same
  // field and record replaces it together with its id: "10" gives way to "12", but a number "10"
  // stays when "10.0" is stored.
  value = r.OldValue;
  id = r.OldIdValue;
  if (r.RecordId == 0) return;
  const auto it = storedRecord_.find({LowerCase(r.FieldName), r.RecordId});
  if (it == storedRecord_.end() || SameFieldValue(gf(), LowerCase(r.DataType), r.OldValue, it->second.value))
    return;
  value = it->second.value;
  id = it->second.id;
}

std::string TStoreData::HistoryTable() const { return fCompanyName + fTransType + "history"; }

std::string TStoreData::HistoryStamp() {
  return ProcessDateTimeText(dbm().GetServerDateTime(), gf().ShortDateFormat) + "," + UserName;
}

bool TStoreData::HistoryTracked(const TFieldRec& r) const {
  // A field without a table is not tracked, even when TrackAllFields is set.
  if (r.TableName.empty()) return false;
  return structdef->TrackAllFields || TrackFieldsList.IndexOf(LowerCase(r.FieldName)) >= 0;
}

// A form whose "TransAmended" value is neither "t" nor "yes" records no changes.
bool TStoreData::HistoryRestricted() {
  const int at = GetFieldIndex("TransAmended", 1);
  // A form without this field is not restricted.
  if (at < 0) return false;
  const std::string flag = LowerCase(FieldList[at]->Value);
  return flag != "t" && flag != "yes";
}

void TStoreData::MakeList(bool) {
  if (!TrackChanges) return;
  TStringList& list = TrackList();
  // A new record gets only the stamp and "<nt>", without values, and this comes before the
  // restriction check, so it is recorded whatever "TransAmended" says.
  if (NewTrans) {
    list.Add("<d>");
    list.Add(HistoryStamp());
    list.Add("<nt>");
    return;
  }
  if (UndoAmendment) return;
  Trace(">>Saving to history table.");
  if (HistoryRestricted()) return;
  bool started = false;
  for (size_t i = 0; i < FieldList.size(); ++i) {
    const TFieldRec& r = *FieldList[i];
    // A detail store lists its changed fields whether they are tracked or not.
    if (!DetailStruct && !HistoryTracked(r)) continue;
    std::string old;
    double oldId = 0;
    HistoryOldValue(r, old, oldId);
    // Numbers compare by value, so "10.5" against "10.50" is no change. Other types compare as
    // exact text, where a changed letter case counts.
    const bool unchanged = r.DataType == "n" ? SameNumber(gf(), r.Value, old) : r.Value == old;
    // The fields of a removed row are listed even when their value did not change, since the
    // removal itself is the change.
    if (unchanged && r.RowNo != -1) continue;
    // The stamp is added once, before the first change, so a save that changed nothing adds
    // nothing to the list.
    if (!started) {
      list.Add("<d>");
      list.Add(HistoryStamp());
      started = true;
    }
    AddHistoryFieldEntry(static_cast<int>(i));
  }
}

void TStoreData::AddHistoryFieldEntry(int Index) {
  const TFieldRec& r = *FieldList[Index];
  if (SameText(r.FieldName, r.TableName + "row")) return;
  const bool deleted = r.RowNo == -1;
  // The caption line holds the field's caption, its row and whether the row was deleted: "Km,2,f"
  // is a change in row 2, and "Notes,0,f" one in a field outside a grid.
  std::string caption = (r.fld ? r.fld->Caption : r.FieldName) + "," + std::to_string(HistoryRow(r)) +
                        "," + (deleted ? "t" : "f");
  if (DetailStruct) caption += "," + Parent_Row_Field_Caption;
  TStringList& list = TrackList();
  list.Add("<f>");
  list.Add(caption);
  // Old and new values may take several lines each, so "<o>" and "<n>" mark where each begins.
  list.Add("<o>");
  std::string old;
  double oldId = 0;
  HistoryOldValue(r, old, oldId);
  AddValueLines(list, r.DataType, old);
  list.Add("<n>");
  AddValueLines(list, r.DataType, r.Value);
}

void TStoreData::SaveHistoryToTable(bool TransDeleted) {
  // A detail store writes no row of its own; through a parent list its entries reach the parent's
  // text.
  if (!TrackChanges || DetailStruct) return;
  const std::string table = HistoryTable();
  const std::string id = IdText(LastSavedRecordId);
  const std::string where = "recordid=" + id;
  const int M = GetMaxModNo(LastSavedRecordId);
  TStringList& list = TrackList();
  // The text form keeps one row per record. The earlier text is read and put behind the new
  // entries before the memo is written again, which keeps the newest entry first.
  if (historytable->FindRecord(table, where)) {
    std::stringstream stored;
    dbm().ReadMemo("ChangedValue", table, "recordid=:recid", id, "n", stored);
    TStringList earlier;
    earlier.SetText(stored.str());
    for (const std::string& line : earlier.Items()) list.Add(line);
    historytable->Edit(table, where);
  } else {
    historytable->Append(table);
  }
  historytable->Submit("recordid", id, "n");
  // The number rises with each call, even when the list is empty. A delete after one edit thus
  // moves it from 2 to 3 and sets transdeleted, while the text stays the same.
  historytable->Submit("modno", std::to_string(M + 1), "n");
  historytable->Submit("transdeleted", TransDeleted ? "t" : "f", "c");
  historytable->Post();
  if (list.Empty()) return;
  std::stringstream text(list.Text());
  // The memo is written through the same condition, so a new row must be posted before this.
  dbm().WriteMemo("ChangedValue", table, where, text, false);
}

void TStoreData::PrepareHistoryDetails(bool TransDeleted) {
  if (!TrackChanges) return;
  if (NewTrans) {
    WriteHistoryRow(-1, 0, TransDeleted);
    return;
  }
  if (UndoAmendment) return;
  Trace(">>Saving to history table.");
  historytable->close();
  // No rows are wanted from this query; it only tests that the table can be read before any
  // history is written.
  historytable->SetSqlText("select * from " + HistoryTable() + " where recordid=0");
  historytable->open();  // a missing history table fails here
  historytable->close();
  if (HistoryRestricted()) return;
  // The number is read once, before the first row is written. All rows of one save then share M +
  // 1; read inside the loop, it would rise with each row.
  const int M = GetMaxModNo(LastSavedRecordId);
  for (size_t i = 0; i < FieldList.size(); ++i) {
    const TFieldRec& r = *FieldList[i];
    if (!HistoryTracked(r)) continue;
    const bool number = r.DataType == "n";
    std::string old;
    double oldId = 0;
    HistoryOldValue(r, old, oldId);
    // A delete writes every tracked field. A field of a removed row is written when it had a
    // value, but not for a number equal to zero. The rest are written only when changed, with
    // numbers compared by value.
    bool write;
    if (TransDeleted)
      write = true;
    else if (r.RowNo == -1 && !old.empty())
      write = !(number && IsZeroNumber(gf(), old));
    else if (number)
      write = !SameNumber(gf(), r.Value, old);
    else
      write = r.Value != old;
    if (write) WriteHistoryRow(static_cast<int>(i), M, TransDeleted);
  }
}

// Index -1 writes the new-record row.
void TStoreData::WriteHistoryRow(int Index, int M, bool TransDeleted) {
  const std::string id = IdText(LastSavedRecordId);
  historytable->Append(HistoryTable());
  historytable->Submit("modifieddate",
                       ProcessDateTimeText(dbm().GetServerDateTime(), gf().ShortDateFormat), "d");
  historytable->Submit("recordid", id, "n");
  historytable->Submit("username", UserName, "c");
  historytable->Submit("canceltrans", "f", "c");
  historytable->Submit("cancelremarks", "", "c");
  // The row for a new record carries no field name and no modno, so the first edit after it is
  // still numbered 1.
  if (Index < 0) {
    historytable->Submit("tablerecid", id, "n");
    historytable->Submit("newtrans", "t", "c");
    historytable->Post();
    return;
  }
  const TFieldRec& r = *FieldList[Index];
  const bool deleted = r.RowNo == -1;
  std::string old;
  double oldId = 0;
  HistoryOldValue(r, old, oldId);
  historytable->Submit("fieldname", r.FieldName, "c");
  historytable->Submit("modno", std::to_string(M + 1), "n");
  historytable->Submit("frameno", std::to_string(r.FrameNo), "n");
  // A negative parent row means the current one is gone, so the former parent row is written.
  historytable->Submit("parentrow", std::to_string(r.ParentRowNo < 0 ? r.OldParentRow : r.ParentRowNo),
                       "n");
  // tablerecid is the record of the field's own row, while recordid above is that of the whole
  // transaction. The two differ for grid rows.
  historytable->Submit("tablerecid", IdText(r.RecordId), "n");
  historytable->Submit("idvalue", IdText(r.IdValue), "n");
  historytable->Submit("oldidvalue", IdText(oldId), "n");
  historytable->Submit("newtrans", "f", "c");
  historytable->Submit("rowno", std::to_string(HistoryRow(r)), "n");
  historytable->Submit("newvalue", r.Value, "c");
  historytable->Submit("delflag", deleted ? "t" : "f", "c");
  historytable->Submit("oldvalue", old, "c");
  historytable->Submit("transdeleted", TransDeleted ? "t" : "f", "c");
  historytable->Post();
}

void TStoreData::WriteCancelHistory(bool HasFieldColumn, const std::string& Remarks) {
  const std::string table = HistoryTable();
  // The column "fieldname" tells the two forms of history table apart: a table without it takes
  // the cancellation as text, even when the caller asks for the field form.
  if (HasFieldColumn && provider().FieldFound("fieldname", TSqlName::Checked(table))) {
    historytable->Append(table);
    historytable->Submit("MODIFIEDDATE",
                         ProcessDateTimeText(dbm().GetServerDateTime(), gf().ShortDateFormat), "d");
    historytable->Submit("recordid", IdText(LastSavedRecordId), "n");
    historytable->Submit("USERNAME", UserName, "c");
    historytable->Submit("newtrans", "f", "c");
    historytable->Submit("canceltrans", "t", "c");
    historytable->Submit("cancelremarks", Remarks, "c");
    historytable->Post();
    return;
  }
  TStringList& list = TrackList();
  // Entries gathered earlier are dropped, so the text added for the cancellation holds only its
  // stamp, "<cr>" and the remarks. SaveHistoryToTable then puts the record's stored text behind
  // them.
  list.Clear();
  list.Add("<d>");
  list.Add(HistoryStamp());
  list.Add("<cr>");
  list.Add(Remarks);
  // In the text form a cancellation sets transdeleted to "t" as a delete does; the "<cr>" line
  // tells them apart. Unlike the field row above, this is written only when changes are tracked
  // and the store is not a detail store.
  SaveHistoryToTable(true);
}

}  // namespace qv
