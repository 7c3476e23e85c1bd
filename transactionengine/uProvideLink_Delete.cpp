// TProvideLink: removing generated targets (deleted, or cancelled with the
// source's remarks) when the source record, a source row, the control field
// or the company field takes them away; re-posting chosen maps.
#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "expression/uDunmereEval.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "transactionengine/uProvideLink.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"
#include "transactionengine/uValidate.h"

namespace qv {

// The removal runs in RemoveMaps. With repost false it covers every map that SelectMap accepts,
// always descends into child maps and counts the transaction checks.
bool TProvideLink::DeleteLinkTrans(double ParentTableId) { return RemoveMaps(ParentTableId, false); }

bool TProvideLink::DeleteLinkTransForRepost(double ParentTableId) {
  return RemoveMaps(ParentTableId, true);
}

// ParentStoreData must be set before the call, or it raises. Each accepted map becomes the current
// one, and its targets are removed before those of its child maps, because the child walk reads
// its source values from the target store just loaded.
bool TProvideLink::RemoveMaps(double ParentTableId, bool repost) {
  if (!ParentStoreData) throw QvException("The generation maps have no source transaction");
  const bool children = !repost || PostChildGenMaps;
  const size_t count = StoreDataList.size();
  for (size_t i = 0; i < count; ++i) {
    if (!SelectMap(i, repost)) continue;
    pStoreDataRec R = StoreDataRec;
    // A source frame below 1 means one target for the whole record rather than one per grid row.
    if (R->SourceFrame < 1) {
      if (!R->CompanyFieldName.empty()) SetCompany(GetSourceValue(R->CompanyFieldName, 1));
      ParentDocId = WorkOnQuery ? ParentTableId : ParentStoreData->LastSavedRecordId;
      if (!DeleteTrans() || (children && !DeleteChildMaps(1))) return false;
    } else {
      // SourceFrame holds the frame number less one, so a stored 1 addresses frame 2.
      const int F = R->SourceFrame + 1;
      // Rows taken out of the source carry a negative row number, so the loop from 1 below would
      // never reach their targets.
      if (!DeleteRemovedRows()) return false;
      const int rows = ParentStoreData->GetRowCount(F);
      for (int row = 1; row <= rows; ++row) {
        if (!R->CompanyFieldName.empty()) {
          // The target stands in the schema it was posted in.
          GetSourceValue(R->CompanyFieldName, row);
          // Called only for its side effect of setting OldFieldValue. A row without an old company
          // value falls back to row 1.
          if (OldFieldValue.empty()) GetSourceValue(R->CompanyFieldName, 1);
          SetCompany(OldFieldValue);
        }
        ParentDocId = GetSourceRecordId(*ParentStoreData, F, row);
        StoreData->MapParentRecordId = GetSourceParentRecordId(*ParentStoreData, F, row);
        if (!DeleteTrans() || (children && !DeleteChildMaps(row))) return false;
      }
    }
    if (!repost) {
      gf().TransCheckCount += 1;
      provider()->InsertIntoTransCheck();
      Trace("TransCheckCount inc in DeleteLinkTrans");
    }
  }
  // The stores are reset only after the last map, since child maps still read the ids and rows
  // held in their source map's store.
  for (const auto& R : StoreDataList) R->StoreData->EndSave();
  return true;
}

// The caller sets ParentDocId, and for grid rows MapParentRecordId, beforehand, because the target
// is looked up through them.
bool TProvideLink::DeleteTrans() {
  pStoreDataRec R = StoreDataRec;
  try {
    StoreData->ChildTrans = true;
    CheckInTransaction("uProvideLink\\DeleteTrans\\checking InTransaction.",
                       "uProvideLink\\DeleteTrans\\", "");
    LoadEventList();
    StoreData->LoadChildTrans(R->MapName, ParentDocId);
    Register("ChildDoc", 'c', StoreData->ChildDoc);
    Register("recordid", 'n', IdText(StoreData->LastSavedRecordId));
    // No loaded target, or one already cancelled, counts as success, so the caller goes on with
    // the next record.
    if (!StoreData->EntryDocLoaded || StoreData->Cancelled) return true;
    Register("onsave", 'c', "s");
    // The target is filled with validation switched off, and the switch is restored straight
    // afterwards.
    R->Validate->Validation = false;
    R->Validate->Loading = true;
    R->Validate->FillAndValidate(false);
    R->Validate->Validation = true;
    Register("onsave", 'c', "f");
    if (!dbm().InTransaction())
      throw QvException(CancelTrans ? "Database connection lost. Please cancel the transaction once again."
                                    : "Database connection lost. Please delete the transaction once again.");
    // The map's script serves the removal as it serves the save.
    R->Struct->ExprSetList = R->Expr;
    RunEventAction(CancelTrans ? "Before cancel transaction" : "Before delete transaction");
    if (CancelTrans) StoreData->CancelTrans(CancelRemarks);
    else StoreData->DeleteTrans(0);
    EvalMapExprSet(CancelTrans ? "aftercancel" : "afterdelete");
    RunEventAction(CancelTrans ? "After cancel transaction" : "After delete transaction");
    Notify(CancelTrans ? "c" : "d");
    return true;
  } catch (const QvException&) {
    // Rethrown unchanged, while other standard exceptions are turned into QvException below, so
    // callers have one type to handle.
    throw;
  } catch (const std::exception& e) {
    throw QvException(e.what());
  }
}

// S is the store of the map feeding C. A form-level child has one target, found by the id S last
// saved; a grid child has one per row of S.
bool TProvideLink::DeleteChildMaps(int) {
  return WalkChildMaps(dmlist, [&](pStoreDataRec C, TStoreData& S) {
    if (!C->CompanyFieldName.empty()) {
      FieldValue = GetSourceValue(C->CompanyFieldName, 1);
      SetCompany(FieldValue);
    }
    if (C->SourceFrame < 1) {
      ParentDocId = S.LastSavedRecordId;
      return DeleteTrans();
    }
    const int F = C->SourceFrame + 1;
    if (!DeleteRemovedRows()) return false;
    const int rows = S.GetRowCount(F);
    for (int i = 1; i <= rows; ++i) {
      ParentDocId = GetSourceRecordId(S, F, i);
      StoreData->MapParentRecordId = GetSourceParentRecordId(S, F, i);
      if (!DeleteTrans()) return false;
    }
    return true;
  });
}

// A removed row leaves one entry per field, all with the same record id. Comparing with the last
// id handles them once: 41, 41, 42 gives two removals. This relies on a row's entries standing
// together in the list. Id 0 marks a row without a record, which is skipped.
bool TProvideLink::DeleteRemovedRows() {
  TStoreData* source = SourceStore();
  if (!source) return true;
  const int F = StoreDataRec->SourceFrame + 1;
  double last = 0;
  // The removed rows' values stay in the list with row -1 until the source's EndSave.
  for (size_t i = 0; i < source->FieldList.size(); ++i) {
    const TFieldRec& r = *source->FieldList[i];
    if (r.FrameNo != F || r.RowNo >= 0 || r.RecordId == 0 || r.RecordId == last) continue;
    last = r.RecordId;
    const int oldRow = r.OldRow;
    ParentDocId = last;
    if (!DeleteTrans() || !DeleteChildMaps(oldRow)) return false;
  }
  return true;
}

}  // namespace qv
