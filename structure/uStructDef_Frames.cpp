// Frame lookups, the table map, "old value" fields and pop-up grids.
#include <string>
#include <vector>

#include "base/uStrUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "structure/uStructDef.h"
#include "structure/uStructXml.h"

namespace qv {

pfrm TStructDef::GetFrame(std::string_view framename) const {
  const int no = FrameNumber(framename);
  for (const auto& f : frames)
    if (f->FrameNo == no) return f.get();
  return nullptr;
}

int TStructDef::GetFrameNo(std::string_view fldname) {
  const pFld f = GetField(fldname);
  return f ? f->FrameNo : -1;
}

int TStructDef::GetFirstFieldIndex(int Frameno) const {
  for (size_t i = 0; i < flds.size(); ++i)
    if (flds[i]->FrameNo == Frameno) return static_cast<int>(i);
  return -1;
}

int TStructDef::GetLastFieldIndex(int Frameno) const {
  int last = -1;
  for (size_t i = 0; i < flds.size(); ++i) {
    if (flds[i]->FrameNo > Frameno) break;
    if (flds[i]->FrameNo == Frameno) last = static_cast<int>(i);
  }
  return last;
}

std::string TStructDef::GetFirstEnabledFldName(int Frameno) const {
  for (const auto& f : flds)
    if (f->FrameNo == Frameno && !f->hidden && !f->readonly) return f->FieldName;
  return {};
}

void TStructDef::SetLastEnabledFieldNo() {
  for (size_t i = flds.size(); i-- > 0;) {
    const TFld& f = *flds[i];
    if (!f.hidden && !f.readonly && f.DataType != "i") {
      LastFieldNo = static_cast<int32_t>(i);
      return;
    }
  }
}

void TStructDef::MakeProperStartIndex() {
  int32_t start = frames.empty() ? 0 : frames[0]->FieldCount;
  for (size_t i = 1; i < frames.size(); ++i) {
    frames[i]->StartIndex = start;
    start += frames[i]->FieldCount;
  }
}

// Grid frames come last; a frame on a table already listed goes right after
// that table's first entry.
void TStructDef::BuildTableList() {
  TableList.Clear();  // derived from every frame, so a second document does not repeat the first
  std::vector<std::string> grids;
  for (const auto& f : frames) {
    std::string entry = f->TableName + (f->AsGrid ? "=G," : "=N,") + std::to_string(f->FrameNo) +
                        "," + std::to_string(f->StartIndex) + "," +
                        std::to_string(f->StartIndex + f->FieldCount - 1);
    if (f->AsGrid) {
      grids.push_back(std::move(entry));
      continue;
    }
    const int at = TableList.IndexOfName(f->TableName);
    if (at < 0)
      TableList.Add(std::move(entry));
    else
      TableList.Insert(static_cast<size_t>(at) + 1, std::move(entry));
  }
  for (auto& entry : grids) TableList.Add(std::move(entry));
}

void TStructDef::CollectOldFields() {
  for (int i = 1;; ++i) {
    const std::string item = TGeneralFunctions::GetNthString(oldfieldslist, i);
    if (item.empty()) break;
    if (GetField(std::string_view(item).substr(3))) oldfields.Add(item);
  }
  oldfieldslist.clear();
}

int TStructDef::ReadPopGrid(pugi::xml_node dc) {
  const pugi::xml_node a9 = dc.child("a9");
  if (!a9 || AttrText(a9, "pop") != "t") return -1;
  auto p = std::make_unique<TPopgrid>();
  p->popname = a9.name();
  p->FrameNo = gf().strtointz(CodeText(dc, "a3"));
  p->Heading = CodeText(a9, "a18");
  p->Parent = CodeText(a9, "a19");
  p->ParentFrameNo = gf().strtointz(p->Parent.size() > 2 ? p->Parent.substr(2, 3) : "");
  p->ParentField = CodeText(a9, "a20");
  p->ShowButtons = CodeText(a9, "a21");
  p->AutoShow = CodeIsTrue(a9, "a22");
  p->Popcond = AttrText(a9.child("a23"), "cond");
  const pugi::xml_node a24 = a9.child("a24");
  p->FirmBind = AttrText(a24, "firm") == "t";
  p->AutoFillFld = AttrText(a24, "auto") == "t";
  p->keyCols = AttrText(a24, "kcol");
  if (a24.first_child()) {
    p->AutoFill = std::make_unique<TStringList>();
    for (pugi::xml_node c : a24.children()) p->AutoFill->Add(NodeText(c));
  }
  const pugi::xml_node a25 = a9.child("a25");
  p->DispField = AttrText(a25, "disp");
  p->SumFormat = AttrText(a25, "sum");
  p->Delimiter = AttrText(a25, "deli");

  popgrid = p.get();
  popgrids.push_back(std::move(p));
  const int k = static_cast<int>(popgrids.size()) - 1;

  for (int i = 1;; ++i) {
    const std::string name = Trim(TGeneralFunctions::GetNthString(popgrid->ParentField, i));
    if (name.empty()) break;
    fld = GetField(name);
    if (fld) LinkPopGridField(k, *fld);
  }
  fld = GetField(popgrid->DispField);
  if (fld) LinkPopGridField(k, *fld);
  fld = GetField(popgrid->ShowButtons);
  if (fld) LinkPopGridField(k, *fld);
  return k;
}

void TStructDef::LinkPopGridField(int k, TFld& f) {
  TPopgrid& pg = *popgrids[static_cast<size_t>(k)];
  for (int i = 1;; ++i) {
    const std::string name = Trim(TGeneralFunctions::GetNthString(pg.ParentField, i));
    if (name.empty()) break;
    if (SameText(name, f.FieldName)) {
      f.PopIndex = k;
      f.IsParentField = true;
    }
  }
  if (!pg.DispField.empty() && SameText(pg.DispField, f.FieldName)) {
    f.PopIndex = k;
    f.DispField = true;
  }
  if (!pg.ShowButtons.empty() && SameText(pg.ShowButtons, f.FieldName)) {
    f.PopIndex = k;
    f.IsBtnField = true;
    pg.PopAt = f.orderno;
    const int parent = pg.ParentFrameNo - 1;
    if (parent >= 0 && parent < static_cast<int>(frames.size())) frames[static_cast<size_t>(parent)]->PopParent = k;
  }
}

}  // namespace qv
