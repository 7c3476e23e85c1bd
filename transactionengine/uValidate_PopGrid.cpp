// TValidate: rows as variables, pop-grid rows and their parent rows (key
// copies "sub<frame>_<key>"), firmly bound pop-grid fills, sub-frame row
// links and the validity of a grid row.
#include <algorithm>
#include <exception>
#include <unordered_map>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "structure/uStructDef.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"
#include "expression/uFormVarSpots.h"
#include "transactionengine/uValidate.h"

namespace qv {

namespace {

// Read by their spots: a grid's rows ask for them again and again.
const TVarSpot kActivePRow("activeprow");
const TVarSpot kOnSave("onsave");

bool ListsItem(const std::string& list, const std::string& item) {
  for (int i = 1;; ++i) {
    const std::string entry = Trim(TGeneralFunctions::GetNthString(list, i));
    if (entry.empty()) return false;
    if (SameText(entry, item)) return true;
  }
}

}  // namespace

// ---- Small helpers

std::vector<int> TValidate::RowsOf(const std::string& list) const {
  std::vector<int> rows;
  for (const std::string& item : SplitAt(list, ','))
    if (!Trim(item).empty()) rows.push_back(gf().strtointz(item));
  return rows;
}

const TPopgrid* TValidate::PopgridOf(int popIndex) const {
  if (popIndex < 0 || static_cast<size_t>(popIndex) >= sdef->popgrids.size()) return nullptr;
  return sdef->popgrids[static_cast<size_t>(popIndex)].get();
}

const TPopgrid* TValidate::PopgridOfFrame(int frameNo) const {
  const pfrm frame = FrameOf(frameNo);
  return frame && frame->Popup ? PopgridOf(frame->PopIndex) : nullptr;
}

int TValidate::ParentFrameOf(const TPopgrid& pg) const {
  return gf().strtointz(pg.Parent.size() > 2 ? pg.Parent.substr(2, 3) : std::string());
}

bool TValidate::KeyMatches(pFld f, const std::string& stored, const std::string& wanted) const {
  if (f && f->DataType == "n") {
    double a = 0, b = 0;
    const std::string& sep = gf().LocDecimalSeparator;
    const std::string w = Trim(wanted).empty() ? "0" : gf().RemoveCommas(Trim(wanted));
    return !Trim(stored).empty() && TryTextToFloat(gf().RemoveCommas(Trim(stored)), a, sep) &&
           TryTextToFloat(w, b, sep) && a == b;
  }
  return SameText(stored, wanted);
}

bool TValidate::StoredEmpty(const std::string& name, int RowNo) const {
  const pFld f = sdef->GetField(name);
  const int index = StoreIndex(f, name, RowNo);
  if (index < 0) return true;
  const TFieldRec& r = *fStoreData->FieldList[static_cast<size_t>(index)];
  // An empty number is kept as "0" with ZeroValue off.
  return r.Value.empty() || (r.DataType == "n" && !r.ZeroValue);
}

void TValidate::RegisterStoredOrEmpty(pFld f, int RowNo) {
  if (const TFieldRec* r = fStoreData->GetFieldRec(f, f->AsGrid ? RowNo : 1))
    RegisterField(r->FieldName, r->DataType, r->Value);
  else
    RegisterField(f->FieldName, f->DataType, "");
}

// ---- Rows as variables

void TValidate::RegRow(int FrameNo, int RowNo) {
  RegisterNumber(ActiveRowVar(), RowNo);
  const std::string parentRow(Parser->SpotValue(kActivePRow));
  for (const auto& f : sdef->flds)
    if (f->FrameNo == FrameNo) RegisterStoredOrEmpty(f.get(), RowNo);
  const TPopgrid* pg = PopgridOfFrame(FrameNo);
  if (!pg) return;
  Parser->RegisterVar(ActivePRowVar(), 'n', parentRow);
  const int p = gf().strtointz(parentRow);
  for (const auto& f : sdef->flds)
    if (f->FrameNo == pg->ParentFrameNo) RegisterStoredOrEmpty(f.get(), p);
}

// ---- Parent rows and pop-grid rows

void TValidate::GetParentValue(int frmno, int rowno, const std::string& pFields, TStringList& sList) {
  sList.Clear();
  for (int i = 1;; ++i) {
    const std::string key = Trim(TGeneralFunctions::GetNthString(pFields, i));
    if (key.empty()) break;
    const std::string copy = "sub" + std::to_string(frmno) + "_" + key;
    const pFld f = sdef->GetField(copy);
    std::string value = StoredValue(key, rowno);
    if (f && f->DataType == "n" && value.empty()) value = "0";
    sList.Add((f ? f->FieldName : copy) + "=" + value);
  }
}

void TValidate::GetPopParentValues(int PopFrameNo, int RowNo, const std::string& pFields) {
  ParentList.Clear();
  for (int i = 1;; ++i) {
    const std::string key = Trim(TGeneralFunctions::GetNthString(pFields, i));
    if (key.empty()) break;
    const pFld f = sdef->GetField(key);
    std::string value = StoredValue("sub" + std::to_string(PopFrameNo) + "_" + key, RowNo);
    if (f && f->DataType == "n" && value.empty()) value = "0";
    const std::string pair = (f ? f->FieldName : key) + "=" + value;
    ParentList.Add(pair);
    if (Tracing()) Trace("Parent Values = " + pair);
  }
}

std::string TValidate::GetActualRows(int frmno, const TStringList& PList) {
  if (PList.Empty()) return "";
  std::vector<std::pair<pFld, std::string>> pairs;
  std::vector<std::string> names;
  for (size_t i = 0; i < PList.Count(); ++i) {
    names.push_back(PList.Names(i));
    pairs.emplace_back(sdef->GetField(names.back()), PList.ValueFromIndex(i));
  }
  std::string rows;
  const int count = fStoreData->GetRowCount(frmno);
  for (int r = 1; r <= count; ++r) {
    bool all = true;
    for (size_t i = 0; i < pairs.size() && all; ++i) {
      const pFld f = pairs[i].first;
      const std::string stored = StoredValue(names[i], r);
      all = f && f->DataType == "n" ? !Trim(stored).empty() && KeyMatches(f, stored, pairs[i].second)
                                    : SameText(stored, pairs[i].second);
    }
    if (all) rows += (rows.empty() ? "" : ",") + std::to_string(r);
  }
  return rows;
}

int TValidate::FindParentRow(int RowNo, int Popindex) {
  const TPopgrid* pg = PopgridOf(Popindex);
  if (!pg) return 0;
  const int parent = ParentFrameOf(*pg);
  GetPopParentValues(pg->FrameNo, RowNo, pg->ParentField);
  const int parentRows = fStoreData->GetRowCount(parent);
  if (Tracing()) Trace("Parent Row count = " + std::to_string(parentRows));
  for (int p = 1; p <= parentRows; ++p) {
    bool all = true;
    for (size_t i = 0; i < ParentList.Count() && all; ++i) {
      const std::string key = ParentList.Names(i);
      all = KeyMatches(sdef->GetField(key), StoredValue(key, p), ParentList.ValueFromIndex(i));
    }
    if (all) return p;
  }
  return 0;
}

void TValidate::GetParentActiveRow(int RowNo, int Popindex) {
  ErrorStr.clear();
  const int p = FindParentRow(RowNo, Popindex);
  if (p == 0) {
    ErrorStr = "Active parentrow is not found.";
    return;
  }
  const TPopgrid* pg = PopgridOf(Popindex);
  RegRow(ParentFrameOf(*pg), p);
  RegisterNumber(ActivePRowVar(), p);
  if (Tracing()) Trace("Parent Row = " + std::to_string(p));
}

int TValidate::GetParentActiveRowNo(int RowNo, int Popindex) {
  const int p = FindParentRow(RowNo, Popindex);
  if (p && Tracing()) Trace("Curren Parent Row = " + std::to_string(p));
  return p;
}

int TValidate::GetActualRowNo(int RowNo, int PopIndex) {
  const TPopgrid* pg = PopgridOf(PopIndex);
  if (!pg) return 0;
  GetParentValue(pg->FrameNo, gf().strtointz(Parser->SpotValue(kActivePRow)), pg->ParentField,
                 ParentList);
  ActualRows.Clear();
  const std::vector<int> rows = RowsOf(GetActualRows(pg->FrameNo, ParentList));
  for (int r : rows) ActualRows.Add(std::to_string(r));
  const auto at = std::find(rows.begin(), rows.end(), RowNo);
  return at == rows.end() ? 0 : static_cast<int>(at - rows.begin()) + 1;
}

bool TValidate::KeysBound(int popFrameNo, int RowNo, bool copies) const {
  const TPopgrid* pg = PopgridOfFrame(popFrameNo);
  if (!pg) return true;
  const std::string prefix = copies ? "sub" + std::to_string(popFrameNo) + "_" : std::string();
  for (int i = 1;; ++i) {
    const std::string key = Trim(TGeneralFunctions::GetNthString(pg->ParentField, i));
    if (key.empty()) return true;
    if (StoredEmpty(prefix + key, RowNo)) return false;
  }
}

bool TValidate::IsParentFieldsBound(int FrameNo, int Rowno) { return KeysBound(FrameNo, Rowno, false); }

bool TValidate::PopRowParentBound(int PopFrameNo, int RowNo) { return KeysBound(PopFrameNo, RowNo, true); }

void TValidate::SubmitParentValues(int RowNo) {
  for (size_t i = 0; i < ParentList.Count(); ++i)
    fStoreData->SubmitValue(ParentList.Names(i), RowNo, ParentList.ValueFromIndex(i), "", 0, 0, 0);
}

void TValidate::DeleteRowsHighestFirst(int frmno, std::vector<int> rows) {
  std::sort(rows.rbegin(), rows.rend());
  for (int r : rows) fStoreData->DeleteRow(frmno, r);
}

void TValidate::DeleteDetailRows(int frmno, int RowNo) {
  for (const auto& pg : sdef->popgrids) {
    if (pg->ParentFrameNo != frmno) continue;
    GetParentValue(pg->FrameNo, RowNo, pg->ParentField, ParentList);
    DeleteRowsHighestFirst(pg->FrameNo, RowsOf(GetActualRows(pg->FrameNo, ParentList)));
  }
}

void TValidate::DeletePopRows(int PopFrmNo) {
  const pfrm frame = FrameOf(PopFrmNo);
  if (!frame || !frame->Popup) return;
  for (int r = 1; r <= fStoreData->GetRowCount(PopFrmNo);) {
    if (FindParentRow(r, frame->PopIndex) == 0)
      fStoreData->DeleteRow(PopFrmNo, r);
    else
      ++r;
  }
}

// ---- Firmly bound pop-grids

bool TValidate::FillPopup(int FrmNo, int rowno) { return FillPopupRows(FrmNo, rowno, false, "FillPopup"); }

bool TValidate::FillPopupAll(int FrmNo, int rowno) {
  return FillPopupRows(FrmNo, rowno, true, "FillPopupAll");
}

bool TValidate::SourceRowMatches(TXDS& src, int FrmNo, int row, const std::string& keyCols) {
  for (size_t c = 0; c < src.FieldCount(); ++c) {
    const TXField column = src.Fields(c);
    const std::string& name = column.FieldName();
    if (!Trim(keyCols).empty() && !ListsItem(keyCols, name)) continue;
    const pFld f = sdef->GetField(name);
    // Only the pop-grid's own fields describe its rows.
    if (!f || f->FrameNo != FrmNo) continue;
    const std::string stored = StoredValue(f->FieldName, row);
    if (f->DataType == "n") {
      if (!Trim(stored).empty() && !KeyMatches(f, stored, column.AsString())) return false;
    } else if (LowerCase(Trim(stored)) != LowerCase(Trim(column.AsString()))) {
      return false;
    }
  }
  return true;
}

void TValidate::FillNewPopRow(TXDS& src, int FrmNo, int row, bool all) {
  if (!all) {
    for (size_t c = 0; c < src.FieldCount(); ++c) {
      const TXField column = src.Fields(c);
      const pFld f = sdef->GetField(column.FieldName());
      if (f && f->FrameNo == FrmNo) fStoreData->SubmitValue(f->FieldName, row, column.AsString(), "", 0, 0, 0);
    }
    return;
  }
  CopyPopRowValues(src, FrmNo, row, false);
}

void TValidate::CopyPopRowValues(TXDS& src, int FrmNo, int row, bool byWidth) {
  for (const auto& fp : sdef->flds) {
    const pFld f = fp.get();
    if (f->FrameNo != FrmNo || ParentList.IndexOfName(f->FieldName) >= 0) continue;
    if (const auto column = src.findfield(f->FieldName)) {
      fStoreData->SubmitValue(f->FieldName, row, column->AsString(), "", 0, 0, 0);
      RegisterField(f->FieldName, f->DataType, column->AsString());
    } else if (f->Exprn != -1 && FieldParentsBound(f, row) && EvalHandle(f->Exprn)) {
      std::string v = Parser->Value;
      NoteQuotedStrUse(f);
      if (f->DataType == "n") v = byWidth ? FormatNum(v, f->Width, f->Dec) : FormatNumber(f, v);
      fStoreData->SubmitValue(f->FieldName, row, v, "", 0, 0, 0);
      RegisterField(f->FieldName, f->DataType, v);
    }
  }
}

bool TValidate::FillPopupRows(int FrmNo, int rowno, bool all, const char* routine) {
  const TPopgrid* pg = PopgridOfFrame(FrmNo);
  if (!pg || !pg->AutoFill || Trim(pg->AutoFill->Text()).empty() || !pg->FirmBind) return true;
  std::unique_ptr<TXDS> src = dbm().GetXDS();
  src->SetBuffered(true);
  if (Tracing()) Trace("Fill popup with firm bind " + std::to_string(FrmNo) + " Row " + std::to_string(rowno));
  const int parent = ParentFrameOf(*pg);
  // A failure is answered, not raised: a savepoint keeps an open transaction usable.
  auto fill = [&] {
    const std::string sql = pg->AutoFill->Text();
    src->SetSqlText(sql);
    const bool perRow = !src->GetParamNames().empty();
    if (!perRow) {
      DynamicSQL = sql;
      QueryOpen(*src, 1);
    }
    if (Tracing()) Trace("Popgrid row count : " + std::to_string(fStoreData->GetRowCount(FrmNo)));
    const int first = rowno > 0 ? rowno : 1;
    const int last = rowno > 0 ? rowno : fStoreData->GetRowCount(parent);
    const std::string autofill = "sub" + std::to_string(FrmNo) + "_autofill";
    for (int p = first; p <= last; ++p) {
      RegRow(parent, p);
      if (!pg->Popcond.empty()) {
        if (Tracing()) Trace("Evaluating - " + pg->Popcond);
        const bool holds = Parser->Evaluate(pg->Popcond) &&
                           (UpperCase(Parser->Value) == "T" || Parser->Value == "1");
        if (!holds) {
          RegRow(parent, p);
          DeleteDetailRows(parent, p);
          continue;
        }
      }
      if (perRow) {
        src->close();
        src->SetSqlText(sql);
        QueryOpen(*src, p);
      }
      RegisterNumber(ActivePRowVar(), p);
      if (!IsParentFieldsBound(FrmNo, p)) continue;
      GetParentValue(FrmNo, p, pg->ParentField, ParentList);
      if (pg->AutoFillFld) ParentList.Add(autofill + "=T");
      std::string list = GetActualRows(FrmNo, ParentList);
      std::vector<int> rows = RowsOf(list);
      if (Tracing()) Trace("Popgrid rows : " + list);
      if (src->isempty()) {
        DeleteRowsHighestFirst(FrmNo, rows);
        continue;
      }
      // Rows the source no longer has go.
      for (size_t k = 0; k < rows.size();) {
        bool matched = false;
        for (src->first(); !src->eof() && !matched; src->next())
          matched = SourceRowMatches(*src, FrmNo, rows[k], pg->keyCols);
        if (matched) {
          ++k;
          continue;
        }
        fStoreData->DeleteRow(FrmNo, rows[k]);
        rows = RowsOf(GetActualRows(FrmNo, ParentList));
      }
      // Rows the source has and the parent row lacks come in at their position.
      size_t j = 0;
      for (src->first(); !src->eof(); src->next(), ++j) {
        bool matched = false;
        if (rows.empty() && Tracing())
          Trace("arowno : " + std::to_string(fStoreData->GetRowCount(FrmNo) + 1));
        for (size_t k = 0; k < rows.size() && !matched; ++k) {
          if (Tracing()) Trace("arowno : " + std::to_string(rows[k]));
          matched = SourceRowMatches(*src, FrmNo, rows[k], pg->keyCols);
        }
        if (matched) continue;
        if (Tracing()) Trace("Popgrid rows: " + list);
        int row;
        if (rows.empty()) {
          row = fStoreData->GetRowCount(FrmNo) + 1;
        } else {
          row = (j < rows.size() ? rows[j] : rows.back()) + 1;
          fStoreData->InsertRow(FrmNo, row);
        }
        FillNewPopRow(*src, FrmNo, row, all);
        SubmitParentValues(row);
        list = GetActualRows(FrmNo, ParentList);
        rows = RowsOf(list);
      }
    }
  };
  try {
    if (dbm().Connection)
      dbm().Connection->UnderSavepoint(fill);
    else
      fill();
    Trace("FillPopup completed");
  } catch (const std::exception& e) {
    LogError(routine, e.what());
    ErrorStr = e.what();
    return false;
  }
  return true;
}

// ---- Parent-key changes and the auto-fill of pop-grids not firmly bound

void TValidate::UpdatePopParentChanges(pFld fd, const std::string& v, const std::string& ov, int rowno) {
  const TPopgrid* pg = PopgridOf(fd->PopIndex);
  if (!pg || !IsParentFieldsBound(pg->FrameNo, rowno)) return;
  GetParentValue(pg->FrameNo, rowno, pg->ParentField, ParentList);
  const std::string copy = "sub" + std::to_string(pg->FrameNo) + "_" + fd->FieldName;
  // The rows that still carry the old key are the parent row's rows.
  ParentList.SetValue(copy, ov);
  const std::string rows = GetActualRows(pg->FrameNo, ParentList);
  ActualRows.Clear();
  for (int r : RowsOf(rows)) {
    ActualRows.Add(std::to_string(r));
    fStoreData->SubmitValue(copy, r, v, "", 0, 0, 0);
    RegisterField(copy, fd->DataType, v);
  }
}

void TValidate::CheckAutoFillColumns(TXDS& query, const TPopgrid& PopGrid) {
  const pfrm frame = FrameOf(PopGrid.FrameNo);
  for (size_t c = 0; c < query.FieldCount(); ++c) {
    const std::string& column = query.Fields(c).FieldName();
    const pFld f = sdef->GetField(column);
    if (f && f->FrameNo == PopGrid.FrameNo) continue;
    const std::string message = column + " is not found in dc " + (frame ? frame->caption : std::string());
    Trace(message);
    throw QvException(message);
  }
}

bool TValidate::PopupAutoFill(pPopgrid PopGrid, int rowno) {
  if (Tracing())
    Trace("Fill popup frame without firm bind" + std::to_string(PopGrid->FrameNo) + " Parent row " +
          std::to_string(rowno));
  if (!PopGrid->AutoFill || Trim(PopGrid->AutoFill->Text()).empty()) {
    Trace("Autofill SQL not defined");
    return false;
  }
  std::unique_ptr<TXDS> q = dbm().GetXDS();
  q->SetBuffered(true);
  const std::string sql = PopGrid->AutoFill->Text();
  q->SetSqlText(sql);
  DynamicSQL = sql;
  QueryOpen(*q, rowno);
  if (Tracing()) Trace("Record count : " + std::to_string(q->RecordCount()));
  // Every column is checked before the parent row loses its detail rows.
  CheckAutoFillColumns(*q, *PopGrid);
  DeleteDetailRows(PopGrid->ParentFrameNo, rowno);
  GetParentValue(PopGrid->FrameNo, rowno, PopGrid->ParentField, ParentList);
  RegisterNumber(ActivePRowVar(), rowno);
  CopyAutoFillResult(*q, *PopGrid);
  q->close();
  return true;
}

void TValidate::CopyAutoFillResult(TXDS& query, const TPopgrid& PopGrid) {
  Trace("Copying result");
  const int frameNo = PopGrid.FrameNo;
  const int base = fStoreData->RowCount(frameNo);
  ActualRows.Clear();
  const std::string marker = "sub" + std::to_string(frameNo) + "_autofill";
  const pFld markerField = sdef->GetField(marker);
  int position = 0;
  for (query.first(); !query.eof(); query.next()) {
    const int row = base + ++position;
    ActualRows.Add(std::to_string(row));
    SubmitParentValues(row);
    CopyPopRowValues(query, frameNo, row, true);
    if (PopGrid.AutoFillFld)
      fStoreData->SubmitValue(markerField ? markerField->FieldName : marker, row, "T", "", 0, 0, 0);
  }
  Trace("Result copied");
}

// ---- Sub-frame links and row validity

void TValidate::RelinkSubFrameRows() {
  if (fStoreData->SubFrames.Empty()) return;
  RowList.Clear();
  ParentRowList.Clear();
  std::unordered_map<std::string, int> parents;
  auto key = [](const TFieldRec& r) { return std::to_string(r.FrameNo) + "," + std::to_string(r.RowNo); };
  for (const auto& r : fStoreData->FieldList) {
    if (r->ParentRowNo <= 0 || r->RowNo <= 0 || fStoreData->SubFrames.IndexOf(std::to_string(r->FrameNo)) < 0)
      continue;
    if (parents.emplace(key(*r), r->ParentRowNo).second) {
      RowList.Add(key(*r));
      ParentRowList.Add(std::to_string(r->ParentRowNo));
    }
  }
  for (auto& r : fStoreData->FieldList) {
    if (r->RowNo <= 0) continue;
    const auto at = parents.find(key(*r));
    if (at != parents.end()) r->ParentRowNo = at->second;
  }
  RowList.Clear();
  ParentRowList.Clear();
}

int TValidate::GetRowValidity(int Frameno, int RowNo) {
  if (Parser->SpotValue(kOnSave) == "l") return 1;
  bool empty = true, missing = false;
  // Each defined field holds at most one value record per row.
  for (const auto& fp : sdef->flds) {
    if (fp->FrameNo != Frameno) continue;
    const int index = StoreIndex(fp.get(), fp->FieldName, RowNo);
    if (index < 0) continue;
    const TFieldRec& r = *fStoreData->FieldList[static_cast<size_t>(index)];
    bool blank;
    if (r.DataType == "n") {
      double number = 0;
      const std::string v = gf().RemoveCommas(Trim(r.Value));
      blank = v.empty() || (TryTextToFloat(v, number, gf().LocDecimalSeparator) && number == 0);
    } else {
      blank = Trim(r.Value).empty();
    }
    if (!blank)
      empty = false;
    else if (!fp->Empty)
      missing = true;
  }
  if (SameText(ValidRowValue(Frameno, RowNo), "F")) empty = true;
  if (empty) return 0;
  return missing ? -1 : 1;
}

std::string TValidate::ValidRowValue(int Frameno, int RowNo, bool* present) const {
  const std::string name = "validrow" + std::to_string(Frameno);
  const pFld f = sdef->GetField(name);
  // Only a field of the form has values in the store.
  const int index = f ? StoreIndex(f, name, RowNo) : -1;
  if (present) *present = index >= 0;
  return index < 0 ? std::string() : fStoreData->FieldList[static_cast<size_t>(index)]->Value;
}

bool TValidate::FieldParentsBound(pFld xfld, int rowno) {
  if (FormLoadPrepareField) return true;
  const std::string parents = Trim(sdef->GetParents(xfld->FieldName));
  if (Tracing()) Trace("Parents of " + xfld->FieldName + " are " + parents);
  for (int i = 1;; ++i) {
    const std::string name = Trim(TGeneralFunctions::GetNthString(parents, i));
    if (name.empty()) return true;
    if (sdef->oldfields.IndexOf(name) >= 0) continue;
    const pFld parent = sdef->GetField(name);
    if (parent && IsFieldEmpty(parent, rowno)) return false;
  }
}

bool TValidate::IsFieldEmpty(pFld xFld, int rowno) {
  for (const std::string& position : xFld->DataRows.Items()) {
    const size_t at = IndexedPosition(position);
    if (at >= fStoreData->FieldList.size()) continue;
    const TFieldRec& r = *fStoreData->FieldList[at];
    if (!SameText(r.FieldName, xFld->FieldName)) continue;
    if (!xFld->AsGrid || r.RowNo == rowno) return false;
  }
  return true;
}

}  // namespace qv
