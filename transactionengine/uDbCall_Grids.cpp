// TDbCall: the fields of other frames that depend on a grid, the pop-grid of
// a parent row and the expression engine's questions about one parent row's
// pop-grid rows, and the recomputation of one field or one frame.
#include <algorithm>
#include <unordered_set>
#include <vector>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "transactionengine/uValidate.h"

namespace qv {

namespace {

std::string Pad4(int n) {
  std::string s = std::to_string(n);
  return s.size() >= 4 ? s : std::string(4 - s.size(), '0') + s;
}

// A working list ",a,b," holds `name` (any case).
bool Listed(const std::string& list, const std::string& name) {
  return LowerCase(list).find("," + LowerCase(name) + ",") != std::string::npos;
}

// A numeric store value; an empty one counts as 0, any other text that is no
// number raises the number-conversion error.
double NumberOf(const TGeneralFunctions& g, const std::string& text) {
  const std::string t = Trim(text);
  return t.empty() ? 0 : TextToFloat(g.RemoveCommas(t));
}

}  // namespace

pfrm TDbCall::FrameAt(int no) const {
  if (!Struct || no < 1 || static_cast<size_t>(no) > Struct->frames.size()) return nullptr;
  return Struct->frames[static_cast<size_t>(no - 1)].get();
}

std::vector<pFld> TDbCall::FrameFields(const TFrm& fm) const {
  std::vector<pFld> out;
  if (fm.StartIndex < 0) return out;
  for (int i = fm.StartIndex; i < fm.StartIndex + fm.FieldCount; ++i)
    if (static_cast<size_t>(i) < Struct->flds.size()) out.push_back(Struct->flds[static_cast<size_t>(i)].get());
  return out;
}

// ---- Dependents of grid fields

// Both lists are built afresh: a list left from an earlier call is replaced,
// so an answer never carries another frame's dependents.
void TDbCall::RefreshGridDependents(pfrm fm) {
  GridDependentFields.clear();
  if (!fm || !Struct) return;
  std::string list = ",";
  std::vector<std::string> keys;
  for (pFld f : FrameFields(*fm)) {
    if (!f->Dependents) continue;
    for (const std::string& name : f->Dependents->Items()) {
      pFld d = Struct->GetField(Trim(name));
      if (!d || d->FrameNo == f->FrameNo || Listed(list, d->FieldName)) continue;
      list += d->FieldName + ",";
      // A field is in a pop-grid when its frame is one (the definition marks
      // the parent's key and button fields with the pop-grid's index too).
      const pfrm df = FrameAt(d->FrameNo);
      const int pop = df ? df->PopIndex : -1;
      const TPopgrid* pg = pop >= 0 && static_cast<size_t>(pop) < Struct->popgrids.size()
                               ? Struct->popgrids[static_cast<size_t>(pop)].get()
                               : nullptr;
      if (!pg)
        keys.push_back(Pad4(d->FrameNo) + Pad4(d->orderno) + "0000" + d->FieldName);
      else
        keys.push_back(Pad4(f->FrameNo) + Pad4(pg->PopAt) + Pad4(d->orderno) + d->FieldName);
    }
  }
  if (keys.empty()) return;
  std::sort(keys.begin(), keys.end(),
            [](const std::string& a, const std::string& b) { return LowerCase(a) < LowerCase(b); });
  for (const std::string& k : keys) GridDependentFields += (GridDependentFields.empty() ? "" : ",") + k.substr(12);
}

void TDbCall::RefreshGridRowDependents(pfrm fm, pFld fd) {
  GridDependentFields.clear();
  if (!fm || !fd || !fd->Dependents || !Struct) return;
  std::string list = ",";
  for (size_t i = 0; i < fd->Dependents->Count(); ++i) {
    const std::string name = Trim((*fd->Dependents)[i]);
    const char t = i < fd->DependentTypes.size() ? fd->DependentTypes[i] : ' ';
    Trace("Refreshing " + name + " Type " + std::string(1, t));
    if (t == 'd' || t == 'g') continue;
    pFld d = Struct->GetField(name);
    if (!d || d->FrameNo == fd->FrameNo || Listed(list, d->FieldName)) continue;
    list += d->FieldName + ",";
  }
  GridDependentFields = list.size() > 1 ? list.substr(1, list.size() - 2) : std::string();
}

// ---- Pop-grids

int TDbCall::PopAtThisField(pFld fd) {
  if (!fd || !Struct) return -1;
  for (const auto& pg : Struct->popgrids)
    if (pg->PopAt == fd->orderno) return pg->FrameNo;
  return -1;
}

bool TDbCall::DoPopup(int FrameNo, int RowNo) {
  if (!Struct) return false;
  TPopgrid* pg = nullptr;
  for (const auto& p : Struct->popgrids)
    if (p->FrameNo == FrameNo) {
      pg = p.get();
      break;
    }
  if (!pg) return false;
  Trace("Refresh popup " + std::to_string(FrameNo) + " Parent row " + std::to_string(RowNo));
  pfrm frame = FrameAt(FrameNo);
  if (pg->FirmBind) {
    const bool filled = Validate->FillPopupAll(FrameNo, RowNo);
    if (frame) frame->HasDataRows = true;
    return filled;
  }
  if (!Validate->IsParentFieldsBound(FrameNo, RowNo)) return false;
  const bool filled = Validate->PopupAutoFill(pg, RowNo);
  if (frame) frame->HasDataRows = filled;
  return filled;
}

std::string TDbCall::PadDecimals(pFld f, const std::string& text) const {
  std::string t = Trim(text);
  if (t.empty()) t = "0";
  if (!f || f->Dec <= 0) return t;
  const size_t dot = t.find('.');
  if (dot == std::string::npos) return t + "." + std::string(static_cast<size_t>(f->Dec), '0');
  const size_t digits = t.size() - dot - 1;
  if (digits < static_cast<size_t>(f->Dec)) t += std::string(static_cast<size_t>(f->Dec) - digits, '0');
  return t;
}

void TDbCall::GetParentValue(int popindex, int rowno, TStringList& sList) {
  Trace("Getting values of parent fields");
  sList.Clear();
  if (!Struct || popindex < 0 || static_cast<size_t>(popindex) >= Struct->popgrids.size()) return;
  const TPopgrid& pg = *Struct->popgrids[static_cast<size_t>(popindex)];
  for (int i = 1;; ++i) {
    const std::string p = Trim(TGeneralFunctions::GetNthString(pg.ParentField, i));
    if (p.empty()) break;
    std::string name = "sub" + std::to_string(pg.FrameNo) + "_" + p;
    pFld sub = Struct->GetField(name);
    if (sub) name = sub->FieldName;
    std::string value = StoreData->GetFieldValue(p, rowno);
    if (sub && sub->DataType == "n") value = PadDecimals(sub, value);
    sList.Add(name + "=" + value);
    Trace("Gettin parent value - " + name + "=" + value);
  }
}

std::string TDbCall::GetActualRows(int popindex, const TStringList& PList) {
  Trace("Getting acutalrows of popupform");
  if (!Struct || popindex < 0 || static_cast<size_t>(popindex) >= Struct->popgrids.size() ||
      PList.Empty())
    return "";
  const TPopgrid& pg = *Struct->popgrids[static_cast<size_t>(popindex)];
  std::vector<std::pair<std::string, pFld>> names;
  for (size_t i = 0; i < PList.Count(); ++i)
    names.emplace_back(PList.Names(i), Struct->GetField(PList.Names(i)));
  std::string rows;
  const int count = StoreData->GetRowCount(pg.FrameNo);
  for (int r = 1; r <= count; ++r) {
    bool all = true;
    for (size_t i = 0; i < names.size() && all; ++i) {
      const std::string stored = StoreData->GetFieldValue(names[i].first, r);
      const std::string wanted = PList.ValueFromIndex(i);
      if (names[i].second && names[i].second->DataType == "n")
        all = NumberOf(gf(), stored) == NumberOf(gf(), wanted);
      else
        all = stored == wanted;
    }
    if (all) rows += (rows.empty() ? "" : ",") + std::to_string(r);
  }
  return rows;
}

// The first steps of the pop-grid questions: the detail field, its pop-grid
// and the actual rows of the parent row (ParentList and ActualRows set).
// False when any of them is missing.
bool TDbCall::SubRowsOf(const std::string& DetFldName, int ParentRowNo, pFld& fd, const TPopgrid*& pg,
                        std::vector<int>& rows) {
  rows.clear();
  if (!Struct || !StoreData) return false;
  fd = Struct->GetField(DetFldName);
  const pfrm frame = fd ? FrameAt(fd->FrameNo) : nullptr;
  if (!frame || frame->PopIndex < 0 || static_cast<size_t>(frame->PopIndex) >= Struct->popgrids.size())
    return false;
  pg = Struct->popgrids[static_cast<size_t>(frame->PopIndex)].get();
  GetParentValue(frame->PopIndex, ParentRowNo, ParentList);
  ActualRows.Clear();
  const std::string list = GetActualRows(frame->PopIndex, ParentList);
  for (int i = 1;; ++i) {
    const std::string item = TGeneralFunctions::GetNthString(list, i);
    if (item.empty()) break;
    ActualRows.Add(item);
    rows.push_back(gf().strtointz(item));
  }
  return !rows.empty();
}

// The live value records of the detail field in the actual rows, in list order.
std::vector<TFieldRec*> TDbCall::SubRecords(pFld fd, const TPopgrid& pg, const std::vector<int>& rows) {
  std::vector<TFieldRec*> out;
  const std::unordered_set<int> actual(rows.begin(), rows.end());
  for (const auto& rec : StoreData->FieldList)
    if (rec->FrameNo == pg.FrameNo && rec->RowNo != -1 && SameText(rec->FieldName, fd->FieldName) &&
        actual.count(rec->RowNo))
      out.push_back(rec.get());
  return out;
}

double TDbCall::GetSubTotal(const std::string& DetFldName, int ParentRowNo) {
  pFld fd = nullptr;
  const TPopgrid* pg = nullptr;
  std::vector<int> rows;
  if (!SubRowsOf(DetFldName, ParentRowNo, fd, pg, rows)) return 0;
  double total = 0;
  for (TFieldRec* rec : SubRecords(fd, *pg, rows)) total += gf().strtofloatz(rec->Value);
  return total;
}

// Scripts put the quoted list into SQL, so each value is quoted as the
// connection's engine reads a literal (backslashes too on MySQL and MariaDB).
std::string TDbCall::GetSubDelimitedStr(const std::string& DetFldName, const std::string& Delimiter,
                                        const std::string& Quoted, int ParentRowNo) {
  pFld fd = nullptr;
  const TPopgrid* pg = nullptr;
  std::vector<int> rows;
  if (!SubRowsOf(DetFldName, ParentRowNo, fd, pg, rows)) return "";
  const bool quoted = SameText(Quoted, "t");
  const std::string delimiter = Delimiter.empty() ? "," : Delimiter;
  const std::string dbType = Dbm && Dbm->Connection ? Dbm->Connection->DbType : std::string();
  std::string out;
  bool first = true;
  for (TFieldRec* rec : SubRecords(fd, *pg, rows)) {
    out += (first ? "" : delimiter) + (quoted ? QuotedSqlText(dbType, rec->Value) : rec->Value);
    first = false;
  }
  if (!out.empty() && quoted) gf().UsedQuotedStr = true;
  return out;
}

std::string TDbCall::GetSubValue(const std::string& Fieldname, int RowNo, int ParentRowNo) {
  pFld fd = nullptr;
  const TPopgrid* pg = nullptr;
  std::vector<int> rows;
  if (!SubRowsOf(Fieldname, ParentRowNo, fd, pg, rows)) return "";
  if (RowNo < 1 || static_cast<size_t>(RowNo) > rows.size()) return "";
  return StoreData->GetFieldValue(fd->FieldName, rows[static_cast<size_t>(RowNo - 1)]);
}

int TDbCall::GetSubRow(const std::string& Fieldname, const std::string& FieldValue, int ParentRowNo) {
  pFld fd = nullptr;
  const TPopgrid* pg = nullptr;
  std::vector<int> rows;
  if (!SubRowsOf(Fieldname, ParentRowNo, fd, pg, rows)) return -1;
  for (TFieldRec* rec : SubRecords(fd, *pg, rows)) {
    const bool same = rec->DataType == "n"
                          ? gf().strtofloatz(rec->Value) == gf().strtofloatz(FieldValue)
                          : rec->Value == FieldValue;
    if (same) return rec->RowNo;
  }
  return -1;
}

// ---- Recomputing fields and frames

std::string TDbCall::RefreshField(const std::string& FldName, int RowNo) {
  if (RowNo < 0 || !Struct) return "";
  pFld fd = Struct->GetField(FldName);
  if (!fd) return "";
  const pfrm frame = FrameAt(fd->FrameNo);
  if (frame && frame->AsGrid) {
    if (RowNo > 0) {
      Validate->RefreshField(fd, RowNo, false);
      return "";
    }
    const int count = StoreData->GetRowCount(fd->FrameNo);
    for (int r = 1; r <= count; ++r) {
      Validate->RegRow(fd->FrameNo, r);
      Validate->RefreshField(fd, r, false);
    }
    return "";
  }
  if (RowNo <= 1) Validate->RefreshField(fd, 1, false);
  return "";
}

void TDbCall::RefreshFrame(int FrmNo) {
  Trace("Refresh frame : " + std::to_string(FrmNo));
  if (!Struct) return;
  const pfrm frame = FrameAt(FrmNo);
  if (!frame) return;
  const std::vector<pFld> fields = FrameFields(*frame);
  const int count = StoreData->RowCount(FrmNo);
  for (int r = 1; r <= count; ++r) {
    Validate->RegRow(FrmNo, r);
    for (pFld f : fields) {
      if (SameText(f->ModeofEntry, "autogenerate") && StoreData->LastSavedRecordId != 0) continue;
      Validate->RefreshField(f, r, false);
    }
  }
}

std::string TDbCall::ValidateFrame(int fno) {
  if (!Struct) return "";
  const pfrm frame = FrameAt(fno);
  if (!frame || !frame->AsGrid) return "";
  const std::vector<pFld> fields = FrameFields(*frame);
  const int count = StoreData->GetRowCount(fno);
  for (int r = 1; r <= count; ++r) {
    Validate->RegRow(fno, r);
    Validate->ActualRowNo = r;
    for (pFld f : fields) {
      Validate->EnterField(f->FieldName, r);
      Validate->ExitField(f->FieldName, r, StoreData->GetFieldValue(f->FieldName, r), 0);
      const int at = StoreData->GetFieldIndex(f->FieldName, r);
      if (at < 0) continue;
      const TFieldRec& rec = *StoreData->FieldList[static_cast<size_t>(at)];
      if (rec.DataType == "n" && NumberOf(gf(), rec.Value) == 0) {
        StoreData->FieldList.erase(StoreData->FieldList.begin() + at);
        // The value index holds list positions: rebuild it before the next lookup.
        StoreData->AfterSort();
      }
    }
  }
  return "";
}

}  // namespace qv
