// TStoreData: inserting and appending grid rows, the client notes of deleted
// sub-grid records, the queries over sub-form rows by parent row, and the row
// map that relates grid, page and store row numbers.
#include <algorithm>
#include <cmath>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "structure/uStructDef.h"
#include "transaction/uStoreData.h"

namespace qv {

// ---- Grid rows

void TStoreData::InsertRow(int FrameNo, int RowNo) {
  bool moved = false;
  for (auto& r : FieldList) {
    // Deleted records carry row -1, so an insert at row 1 or later leaves them alone. With rows 1,
    // 2 and 3, an insert at 2 gives 1, 3 and 4, and row 2 is left free for the caller to fill.
    if (r->FrameNo != FrameNo || r->RowNo < RowNo) continue;
    ++r->RowNo;
    NoteRowBound(*r);
    moved = true;
  }
  // An insert past the last row moves nothing and so leaves no note.
  if (moved) NoteInsertedRow(FrameNo, RowNo);
}

// Appends one empty value per field of the frame. The walk stops at the first field of another
// frame, so it relies on a frame's fields standing together in flds; a frame without fields gets
// no row.
void TStoreData::AddGridRow(int FrameNo) {
  const int row = GetRowCount(FrameNo) + 1;
  const int first = structdef->GetFirstFieldIndex(FrameNo);
  if (first < 0) return;
  for (size_t i = static_cast<size_t>(first);
       i < structdef->flds.size() && structdef->flds[i]->FrameNo == FrameNo; ++i) {
    const TFld& f = *structdef->flds[i];
    SetFieldValue(f.FieldName, f.DataType, f.Tablename, "", "", row, 0, 0, FrameNo, 0,
                  f.SourceKey);
  }
}

// Keeps one entry per frame, each id closed by a comma: ids 112 and 12 of frame 4 read
// "DC4=112,12,". The closing comma lets the next id be appended as it is.
void TStoreData::NoteDeletedSubGridRecId(const std::string& RecordId, const std::string& FrameNo) {
  const std::string name = "DC" + FrameNo;
  const int at = subgrid_del_recid_list.IndexOfName(name);
  if (at < 0) {
    subgrid_del_recid_list.Add(name + "=" + RecordId + ",");
    return;
  }
  const std::string value = subgrid_del_recid_list.ValueFromIndex(at);
  for (int i = 1;; ++i) {
    // Items are compared whole, since a plain text search would find 12 inside 112 and drop it.
    const std::string item = TGeneralFunctions::GetNthString(value, i);
    if (item.empty()) break;
    if (item == RecordId) return;
  }
  subgrid_del_recid_list[at] += RecordId + ",";
}

// ---- Sub-form rows

int TStoreData::GetSubFormLastRow(int FrameNo, int ParentRowNo) const {
  // Starting from 0 gives 0 for a parent without rows and keeps deleted rows (-1) from ever being
  // the last.
  int last = 0;
  for (const auto& r : FieldList)
    if (r->FrameNo == FrameNo && r->ParentRowNo == ParentRowNo) last = std::max(last, r->RowNo);
  return last;
}

// A row has a record per field, so only a row number above the highest seen counts: 1, 1, 2, 2, 5
// gives 3. This needs the records in ascending row order.
int TStoreData::GetSubFormRowCount(int FrameNo, int ParentRowNo) const {
  int count = 0, highest = 0;
  for (const auto& r : FieldList) {
    if (r->FrameNo != FrameNo || r->ParentRowNo != ParentRowNo || r->RowNo == -1) continue;
    if (r->RowNo <= highest) continue;
    highest = r->RowNo;
    ++count;
  }
  return count;
}

// Summing whole ten-thousandths keeps binary fractions from piling up: 1.5, an empty value and
// 0.0001 add 15000, 0 and 1, which gives 1.5001. The call also changes the store, as an empty
// value is kept as "0" from then on.
double TStoreData::GetBreakupCumilation(int Frameno, int ParentRowno, const std::string& Fieldname) {
  int64_t sum = 0;  // ten-thousandths, as a four-decimal currency sums
  for (auto& r : FieldList) {
    if (r->FrameNo != Frameno || r->ParentRowNo != ParentRowno || r->RowNo == -1) continue;
    if (!SameText(r->FieldName, Fieldname)) continue;
    if (r->Value.empty()) r->Value = "0";
    try {
      sum += std::llround(gf().strtofloatz(r->Value) * 10000.0);
    } catch (const QvException& e) {
      // A value that does not read as a number is logged and left out; the remaining rows still
      // count.
      LogError("GetBreakupCumilation", e.what());
    }
  }
  return static_cast<double>(sum) / 10000.0;
}

void TStoreData::AddSubFormIdElement(const std::string& Fieldname, const std::string& DataType,
                                     const std::string& Value, double IdValue, int FrameNo,
                                     int Rowno, bool SourceKey) {
  int handled = 0;
  // Setting values may append records, so the walk goes by position.
  for (size_t i = 0; i < FieldList.size(); ++i) {
    const TFieldRec& r = *FieldList[i];
    // `handled` lets each row through once, although it has several records. It also passes over
    // the records appended below, which carry a row already handled, so the walk ends.
    if (r.FrameNo != FrameNo || r.ParentRowNo != Rowno || r.RowNo == -1 || r.RowNo <= handled)
      continue;
    const int row = r.RowNo;
    const int parent = r.ParentRowNo;
    handled = row;
    // The empty table name keeps the value in memory only: StoreTrans skips records without a
    // table.
    SetFieldValue(Fieldname, DataType, "", Value, "", row, IdValue, 0, FrameNo, 0, SourceKey);
    SetParentRowNo(Fieldname, row, parent);
  }
}

// True at the first row under the parent that differs, false when there are no rows. A source key
// is compared by id, other values by trimmed text in any case. idField must come in lower case,
// because only the record's own name is lowered.
bool TStoreData::CheckIdFieldChanged(const std::string& idField, const std::string& value,
                                     int FrameNo, int Rowno, double idvalue,
                                     bool Sourcekey) const {
  for (const auto& r : FieldList) {
    if (r->FrameNo != FrameNo || r->ParentRowNo != Rowno || r->RowNo == -1) continue;
    if (LowerCase(r->FieldName) != idField) continue;
    if (Sourcekey ? r->IdValue != idvalue : !SameText(Trim(r->Value), Trim(value))) return true;
  }
  return false;
}

// Rows are marked, not erased: RemoveDeletedRows needs their record ids to delete the stored rows,
// and EndSave drops the marked records afterwards.
void TStoreData::DeleteSubFormBreakup(int FrameNo, int ParentRowNo) {
  for (auto& r : FieldList)
    if (r->FrameNo == FrameNo && r->ParentRowNo == ParentRowNo && r->RowNo != -1) r->RowNo = -1;
}

// ---- The row map

void TStoreData::TraceRowRec(const char* what, int FrmNo, const std::vector<int>& rows) const {
  // Labels go by position, so callers pass the rows in this order and fill the places before the
  // one they mean, as DelRowRecWithSdRow does with zeros.
  static const char* const kNames[] = {"    SgRow= ", "    PgRow= ", "    SdRow= ", "    PPgRow= "};
  if (!Traced()) return;
  Trace(std::string(what) + std::to_string(FrmNo));
  for (size_t i = 0; i < rows.size() && i < 4; ++i) Trace(kNames[i] + std::to_string(rows[i]));
}

void TStoreData::AddRowRec(int FrmNo, int SgRow, int PgRow, int SdRow, int PPgRow) {
  TraceRowRec("  Adding RowRec. FrameNo= ", FrmNo, {SgRow, PgRow, SdRow, PPgRow});
  RowList.push_back(std::make_unique<TRowRec>(TRowRec{FrmNo, SgRow, PgRow, SdRow, PPgRow}));
  // The entry is held by its own pointer, so RowRec stays valid when the list grows; only removing
  // the entry ends it.
  RowRec = RowList.back().get();
}

void TStoreData::AddStaticRowRec(int FrmNo, int SgRow) {
  TraceRowRec("  Adding Static RowRec. FrameNo= ", FrmNo, {SgRow});
  RowList.push_back(std::make_unique<TRowRec>(TRowRec{FrmNo, SgRow, 0, 0, 0}));
  RowRec = RowList.back().get();
}

// Moves the frame's entries with SgRow >= fromSgRow by `by`; allRows moves
// the page and store rows (where above 0) too.
void TStoreData::ShiftRowRecs(int FrmNo, int fromSgRow, int by, bool allRows) {
  for (auto& e : RowList) {
    if (e->FrmNo != FrmNo || e->SgRow < fromSgRow) continue;
    e->SgRow += by;
    if (!allRows) continue;
    // 0 means the entry has no such row, and it must stay 0 through a shift.
    if (e->PgRow > 0) e->PgRow += by;
    if (e->SdRow > 0) e->SdRow += by;
  }
}

namespace {

// The position for a new entry at grid row SgRow of the frame: before the
// frame's entry at or below that row, else after its last entry, else at the
// end. A row past the frame's entries + 1 is refused, as a list index is.
size_t InsertPosition(const std::vector<std::unique_ptr<TRowRec>>& list, int FrmNo, int SgRow) {
  size_t after = list.size();
  int frameEntries = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i]->FrmNo != FrmNo) continue;
    // Takes the frame's entries to be in ascending grid row order. The range check below is
    // reached only when no entry stands at or past SgRow: with entries 1 and 2, row 3 is accepted
    // and row 9 throws.
    if (list[i]->SgRow >= SgRow) return i;
    ++frameEntries;
    after = i + 1;
  }
  if (SgRow < 1 || SgRow > frameEntries + 1)
    throw QvException("List index out of bounds (" + std::to_string(SgRow) + ")");
  return after;
}

}  // namespace

void TStoreData::InsertRowRec(int FrmNo, int SgRow, int PgRow, int SdRow, int PPgRow) {
  TraceRowRec("  Inserting RowRec. FrameNo= ", FrmNo, {SgRow, PgRow, SdRow, PPgRow});
  const size_t at = InsertPosition(RowList, FrmNo, SgRow);
  // Shifting comes before the insert, or the new entry, itself at SgRow, would be moved too.
  ShiftRowRecs(FrmNo, SgRow, 1, true);
  RowList.insert(RowList.begin() + static_cast<std::ptrdiff_t>(at),
                 std::make_unique<TRowRec>(TRowRec{FrmNo, SgRow, PgRow, SdRow, PPgRow}));
  RowRec = RowList[at].get();
}

void TStoreData::InsertStaticRowRec(int FrmNo, int SgRow) {
  TraceRowRec("  Inserting Static RowRec. FrameNo= ", FrmNo, {SgRow});
  const size_t at = InsertPosition(RowList, FrmNo, SgRow);
  // A static row takes up a grid row only. Inserted at 1, it turns 5/1/1/4/2 (frame, grid, page,
  // store, parent page) into 5/2/1/4/2.
  ShiftRowRecs(FrmNo, SgRow, 1, false);
  RowList.insert(RowList.begin() + static_cast<std::ptrdiff_t>(at),
                 std::make_unique<TRowRec>(TRowRec{FrmNo, SgRow, 0, 0, 0}));
  RowRec = RowList[at].get();
}

void TStoreData::SetRowRec(int FrmNo, int SgRow, int PgRow, int SdRow, int PPgRow) {
  TraceRowRec("  Setting RowRec. FrameNo= ", FrmNo, {SgRow, PgRow, SdRow, PPgRow});
  const int at = FindRowRec(FrmNo, SgRow);
  // An unknown grid row is appended at the end of the list, with no range check and no shift of
  // other entries.
  if (at < 0) {
    RowList.push_back(std::make_unique<TRowRec>(TRowRec{FrmNo, SgRow, 0, 0, 0}));
    RowRec = RowList.back().get();
  } else {
    RowRec = RowList[at].get();
  }
  RowRec->PgRow = PgRow;
  RowRec->SdRow = SdRow;
  RowRec->PPgRow = PPgRow;
}

void TStoreData::DeleteRowRec(int FrmNo, int SgRow) {
  TraceRowRec("  Deleting RowRec. FrameNo= ", FrmNo, {SgRow});
  const int at = FindRowRec(FrmNo, SgRow);
  if (at >= 0) {
    // Cleared before the erase frees the entry RowRec points to.
    if (RowRec == RowList[at].get()) RowRec = nullptr;
    RowList.erase(RowList.begin() + at);
  }
  // Closes the gap: after row 2 goes, 2/3/3/3/0 becomes 2/2/2/2/0.
  ShiftRowRecs(FrmNo, SgRow + 1, -1, true);
}

void TStoreData::DelRowRecWithSdRow(int FrmNo, int SdRow) {
  TraceRowRec("  Deleting RowRec with sdrow. FrameNo= ", FrmNo, {0, 0, SdRow});
  int sgRow = 0;
  for (size_t i = 0; i < RowList.size(); ++i) {
    if (RowList[i]->FrmNo != FrmNo || RowList[i]->SdRow != SdRow) continue;
    sgRow = RowList[i]->SgRow;
    if (RowRec == RowList[i].get()) RowRec = nullptr;
    RowList.erase(RowList.begin() + static_cast<std::ptrdiff_t>(i));
    break;
  }
  for (auto& e : RowList) {
    // Either number past the deleted row moves an entry up. A static entry has store row 0, so
    // only its grid row can tell that it lies below.
    if (e->FrmNo != FrmNo || (e->SdRow <= SdRow && e->SgRow <= sgRow)) continue;
    --e->SgRow;
    if (e->PgRow > 0) --e->PgRow;
    if (e->SdRow >= 1) --e->SdRow;
  }
}

void TStoreData::DeleteRowList(int FrmNo) {
  // Other frames keep their entries and numbers, but positions from FindRowRec may change.
  std::erase_if(RowList, [&](const auto& e) {
    if (e->FrmNo != FrmNo) return false;
    if (RowRec == e.get()) RowRec = nullptr;
    return true;
  });
}

void TStoreData::ClearRowList() {
  RowList.clear();
  RowRec = nullptr;
}

namespace {

// The `answer` row of the frame's first entry whose `by` row is `value`; -1 when none.
int RowMapLookup(const std::vector<std::unique_ptr<TRowRec>>& list, int FrmNo,
                 int TRowRec::*by, int value, int TRowRec::*answer) {
  // -1 means no entry matched, while 0 is the answer of an entry that lacks that row, such as a
  // static one. The first match in list order wins.
  for (const auto& e : list)
    if (e->FrmNo == FrmNo && (*e).*by == value) return (*e).*answer;
  return -1;
}

}  // namespace

// Gives the position in the whole list, not within the frame; it holds only until entries are
// inserted or removed.
int TStoreData::FindRowRec(int FrmNo, int SgRow) const {
  for (size_t i = 0; i < RowList.size(); ++i)
    if (RowList[i]->FrmNo == FrmNo && RowList[i]->SgRow == SgRow) return static_cast<int>(i);
  return -1;
}

int TStoreData::Sg2Pg(int FrmNo, int SgRow) const {
  return RowMapLookup(RowList, FrmNo, &TRowRec::SgRow, SgRow, &TRowRec::PgRow);
}
int TStoreData::Sg2Sd(int FrmNo, int SgRow) const {
  return RowMapLookup(RowList, FrmNo, &TRowRec::SgRow, SgRow, &TRowRec::SdRow);
}
int TStoreData::Pg2Sg(int FrmNo, int PgRow) const {
  return RowMapLookup(RowList, FrmNo, &TRowRec::PgRow, PgRow, &TRowRec::SgRow);
}
int TStoreData::Pg2Sd(int FrmNo, int PgRow) const {
  return RowMapLookup(RowList, FrmNo, &TRowRec::PgRow, PgRow, &TRowRec::SdRow);
}
int TStoreData::Sd2Sg(int FrmNo, int SdRow) const {
  return RowMapLookup(RowList, FrmNo, &TRowRec::SdRow, SdRow, &TRowRec::SgRow);
}
int TStoreData::Sd2Pg(int FrmNo, int SdRow) const {
  return RowMapLookup(RowList, FrmNo, &TRowRec::SdRow, SdRow, &TRowRec::PgRow);
}

// Page rows can repeat under different parent page rows, so both must match: 5/1/1/4/2 answers 4
// for parent 2, page row 1.
int TStoreData::PrPg2Sd(int FrmNo, int PPgRow, int PgRow) const {
  for (const auto& e : RowList)
    if (e->FrmNo == FrmNo && e->PPgRow == PPgRow && e->PgRow == PgRow) return e->SdRow;
  return -1;
}

// Static entries have parent page row 0 and so are not counted under a real parent.
int TStoreData::GetSubRowCount(int FrmNo, int PPgRow) const {
  int count = 0;
  for (const auto& e : RowList)
    if (e->FrmNo == FrmNo && e->PPgRow == PPgRow) ++count;
  return count;
}

}  // namespace qv
