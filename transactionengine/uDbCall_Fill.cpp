// TDbCall: fill grids (rows of a query or of another frame copied into a grid
// frame under a map of target fields to source columns), the on-save fills,
// multi-select picks, spreadsheet rows, emptying a grid and the refresh after
// a fill.
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "expression/uFormVarSpots.h"
#include "expression/uVarTypeLetter.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "transactionengine/uValidate.h"

namespace qv {

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;  // target, source

// One pair per comma item, split at the first "=".
Pairs ParseMap(const std::string& map) {
  Pairs out;
  for (int i = 1;; ++i) {
    const std::string item = TGeneralFunctions::GetNthString(map, i);
    if (item.empty()) break;
    const size_t eq = item.find('=');
    if (eq == std::string::npos) out.emplace_back(item, "");
    else out.emplace_back(item.substr(0, eq), item.substr(eq + 1));
  }
  return out;
}

Pairs PairsOf(const TFg& fg) {
  Pairs out;
  for (size_t i = 0; i < fg.Map.Count(); ++i) out.emplace_back(fg.Map.Names(i), fg.Map.ValueFromIndex(i));
  return out;
}

std::string MapText(const TFg& fg) {
  std::string out;
  for (size_t i = 0; i < fg.Map.Count(); ++i) out += (i ? "," : "") + fg.Map[i];
  return out;
}

// The source mapped to `field`; null when the field has no pair.
const std::string* SourceOf(const Pairs& pairs, const std::string& field) {
  for (const auto& p : pairs)
    if (SameText(p.first, field)) return &p.second;
  return nullptr;
}

// Turns the store's dependency switch off in quick-load mode until the fill
// ends, whichever way it ends.
class DepCallOff {
 public:
  DepCallOff(TStoreData& sd, bool quick) : sd_(sd), was_(sd.depCall), on_(quick) {
    if (on_) sd_.depCall = false;
  }
  ~DepCallOff() {
    if (on_) sd_.depCall = was_;
  }
  DepCallOff(const DepCallOff&) = delete;
  DepCallOff& operator=(const DepCallOff&) = delete;

 private:
  TStoreData& sd_;
  bool was_;
  bool on_;
};

std::string ImageFieldName(int frame) { return "dc" + std::to_string(frame) + "_image"; }

// A fill's query, opened with its parameters bound from the form's values.
std::unique_ptr<TXDS> OpenFillQuery(TDBManager& dbm, TValidate& v, const std::string& sql) {
  std::unique_ptr<TXDS> q = dbm.GetXDS();
  q->SetBuffered(true);
  q->SetSqlText(sql);
  v.DynamicSQL = sql;
  v.QueryOpen(*q, 1);
  return q;
}

}  // namespace

// ---- Running a fill grid by name

void TDbCall::DoFillgrid(const std::string& aname) {
  Trace("Executing fillgrid for frame name " + aname);
  TFg* fg = nullptr;
  for (const auto& g : Struct->fgs)
    if (SameText(g->name, aname) || SameText(g->fname, aname)) {
      fg = g.get();
      break;
    }
  if (!fg) {
    // Not built yet: build it for the client to show; nothing is filled.
    if (TFg* built = Struct->CreateFgsInActions(aname)) {
      built->AutoShow = true;
      VisibleDCs += ",'dc" + std::to_string(built->TargetFrame) + "'";
    }
    return;
  }
  fillgrid_targetdc = "dc" + std::to_string(fg->TargetFrame);
  Trace("Executing fillgrid - Target DC Name " + fillgrid_targetdc);
  int first = 1;
  if (fg->AddRows == 3) {
    const int n = StoreData->RowCount(fg->TargetFrame);
    first = n + 1;
    if (n == 1 && !FirstRowValid(PairsOf(*fg))) {
      Trace("Deleting invalid rows from Target DC");
      InitGrid(fg->TargetFrame);
      first = 1;
    }
    activerow = first;
  } else {
    Trace("Deleting existing rows from Target DC");
    for (int n = StoreData->RowCount(fg->TargetFrame); n > 0; --n) StoreData->DeleteRow(fg->TargetFrame, 1);
  }
  FillTargetGrid(*fg, fg->q ? fg->q->GetSqlText() : std::string(), MapText(*fg), fg->Groupfield,
                 fg->SourceFrame, fg->TargetFrame, first);
  act_fgname = std::to_string(fg->TargetFrame) + "," + fg->fname;
}

// The single row of an append target is kept only when every mapped field
// that must not be empty holds a value (a non-zero one when numeric).
bool TDbCall::FirstRowValid(const std::vector<std::pair<std::string, std::string>>& pairs) {
  for (const auto& p : pairs) {
    pFld f = Struct->GetField(p.second);
    if (!f || f->Empty) continue;
    const std::string v = StoreData->GetFieldValue(f->FieldName, 1);
    if (!v.empty() && (f->DataType != "n" || gf().strtofloatz(v) != 0)) continue;
    return false;
  }
  return true;
}

void TDbCall::FillTargetGrid(TFg&, const std::string& SQL, const std::string& map,
                             const std::string& groupfld, int sframe, int tframe, int firstRow) {
  fnames.Clear();
  Trace("Sql text : " + SQL);
  Trace("Map String : " + map);
  const Pairs pairs = ParseMap(map);
  if (Trim(SQL).empty()) {
    CopyFromFrame(pairs, groupfld, sframe, false);
    return;
  }
  std::unique_ptr<TXDS> q = OpenFillQuery(*Dbm, *Validate, SQL);
  if (activerow >= 0) fg_record_count = static_cast<int>(q->RecordCount());
  WriteQueryRows(*q, pairs, tframe, firstRow < 0 ? 1 : firstRow, Struct->QuickDataFlag, false);
  q->close();
  RefreshFillGridDependents(tframe);
}

// Query rows into the target frame from row `row` on: unmapped fields are
// recomputed, mapped ones take their column (with the "__id" column as the
// id of a source-key field), and the pop-grid at a field fills for the row.
void TDbCall::WriteQueryRows(TXDS& q, const std::vector<std::pair<std::string, std::string>>& pairs,
                             int tframe, int row, bool flag, bool markImage) {
  const pfrm frame = FrameAt(tframe);
  if (!frame) return;
  const std::vector<pFld> fields = FrameFields(*frame);
  for (q.first(); !q.eof(); q.next(), ++row) {
    Validate->RegRow(tframe, row);
    for (pFld f : fields) {
      const std::string* src = SourceOf(pairs, f->FieldName);
      if (!src) {
        Validate->RefreshField(f, row, flag);
      } else {
        const std::string text = q.fieldbyname(*src).AsString();
        double id = 0;
        if (f->SourceKey)
          if (auto idColumn = q.findfield(*src + "__id")) id = gf().strtofloatz(idColumn->AsString());
        StoreData->SubmitValue(f->FieldName, row, text, "", id, 0, 0);
        Parser->RegisterVar(f->FieldName, VarTypeLetter(f->DataType), text);
        if (markImage && !dc_image_fillgrid && SameText(f->FieldName, ImageFieldName(f->FrameNo)))
          dc_image_fillgrid = true;
        if (f->SourceKey && id == 0) Validate->RefreshField(f, row, flag);
      }
      const int pop = PopAtThisField(f);
      if (pop >= 0) DoPopup(pop, row);
    }
  }
}

// Rows of a source frame through the engine's own row numbering: one target
// row per group value (numeric sources summed), or one per source row.
void TDbCall::CopyFromFrame(const std::vector<std::pair<std::string, std::string>>& pairs,
                            const std::string& groupfld, int sframe, bool fromStore) {
  Trace("Group Field : " + groupfld);
  const int n = StoreData->GetRowCount(sframe);
  auto value = [&](const std::string& name, int row) {
    return fromStore ? StoreData->GetFieldValue(name, row) : Parser->GetValue(name, row);
  };
  if (Trim(groupfld).empty()) {
    for (int r = 1; r <= n; ++r) {
      for (const auto& p : pairs) SubmitValue(p.first, value(p.second, r), "", 0, 0, 0);
      if (!fromStore) DoFillGridRefresh(sframe);
    }
    return;
  }
  std::vector<std::string> groups;
  std::vector<std::string> rowGroup(static_cast<size_t>(n) + 1);
  std::unordered_set<std::string> seen;
  for (int r = 1; r <= n; ++r) {
    rowGroup[static_cast<size_t>(r)] = value(groupfld, r);
    if (seen.insert(rowGroup[static_cast<size_t>(r)]).second) groups.push_back(rowGroup[static_cast<size_t>(r)]);
  }
  std::string listed;
  for (const std::string& g : groups) listed += "'" + g + "',";
  Trace("Group Filed Value : " + listed);
  for (const std::string& g : groups) {
    for (const auto& p : pairs) {
      std::string v;
      if (SameText(p.second, groupfld)) {
        v = g;
      } else if (pFld sf = Struct->GetField(p.second); sf && sf->DataType == "n") {
        double sum = 0;
        for (int r = 1; r <= n; ++r)
          if (rowGroup[static_cast<size_t>(r)] == g) sum += gf().strtofloatz(value(p.second, r));
        v = FloatToText(sum);
      }
      Trace("fName : " + p.first + " fValue : " + v);
      SubmitValue(p.first, v, "", 0, 0, 0);
    }
    if (!fromStore) DoFillGridRefresh(sframe);
  }
}

// ---- Refresh after a fill

// Refreshes one dependent field once: a header field in row 1, a grid field
// in every row with its parent row (pop-grids) or "activeprow" registered.
void TDbCall::RefreshDependent(pFld dep, const TFrm* popTest, bool flag) {
  if (!dep->AsGrid) {
    Validate->RefreshField(dep, 1, flag);
    return;
  }
  const int rows = StoreData->RowCount(dep->FrameNo);
  for (int r = 1; r <= rows; ++r) {
    if (popTest && popTest->Popup) Validate->GetParentActiveRow(r, popTest->PopIndex);
    else Parser->RegisterVar(ActivePRowVar(), 'n', std::to_string(r));
    Validate->RegRow(dep->FrameNo, r);
    Validate->RefreshField(dep, r, flag);
  }
}

void TDbCall::RefreshFillGridDependents(int tframe) {
  Trace("DoFillGridRefresh");
  GridDependentFields.clear();
  const pfrm frame = FrameAt(tframe);
  if (frame) {
    std::unordered_set<std::string> done;
    for (pFld f : FrameFields(*frame)) {
      if (!f->Dependents) continue;
      for (const std::string& name : f->Dependents->Items()) {
        pFld dep = Struct->GetField(Trim(name));
        if (!dep || dep->FrameNo == tframe || !done.insert(LowerCase(dep->FieldName)).second) continue;
        RefreshDependent(dep, frame, true);
      }
    }
  }
  GridDependentFields.clear();
  Trace("DoFillGridRefresh Completed");
}

void TDbCall::DoFillGridRefresh(int fno) {
  Trace("DoFillGridRefresh");
  if (RefreshInLoadDc) return;
  Trace("Refreshing frame " + std::to_string(fno));
  const int rows = StoreData->GetRowCount(fno);
  for (int r = 1; r <= rows; ++r) {
    Trace("Refreshing row " + std::to_string(r));
    Validate->RegRow(fno, r);
    for (const auto& f : Struct->flds)
      if (f->FrameNo == fno) {
        Trace("Field " + f->FieldName);
        Validate->RefreshField(f.get(), r, false);
      }
  }
  GridDependentFields.clear();
  std::unordered_set<std::string> done;
  bool inFrame = false;
  for (const auto& f : Struct->flds) {
    if (f->FrameNo == fno) inFrame = true;
    else if (inFrame && f->FrameNo > fno) break;
    if (!inFrame || !f->deps) continue;
    for (const std::string& name : f->deps->Items()) {
      pFld dep = Struct->GetField(Trim(name));
      if (!dep || dep->FrameNo == fno || !done.insert(LowerCase(dep->FieldName)).second) continue;
      RefreshDependent(dep, FrameAt(dep->FrameNo), false);
    }
  }
  GridDependentFields.clear();
  Trace("DoFillGridRefresh Completed");
}

// ---- On-save fills

void TDbCall::ExecuteFillGrid(int frmno) {
  for (const auto& fg : Struct->fgs) {
    if (fg->TargetFrame != frmno) continue;
    Trace("Executing fillgrid for frameno " + std::to_string(frmno));
    if (fg->ExecuteOnSave)
      FillValues(fg->q ? fg->q->GetSqlText() : std::string(), MapText(*fg), fg->Groupfield, fg->SourceFrame);
  }
}

void TDbCall::FillValues(const std::string& SQLText, const std::string& MapString,
                         const std::string& groupfld, int sframe) {
  fnames.Clear();
  Trace("Sql text : " + SQLText);
  Trace("Map String : " + MapString);
  const Pairs pairs = ParseMap(MapString);
  if (Trim(SQLText).empty()) {
    CopyFromFrame(pairs, groupfld, sframe, false);
    return;
  }
  std::unique_ptr<TXDS> q = OpenFillQuery(*Dbm, *Validate, SQLText);
  int frame = 0;
  for (q->first(); !q->eof(); q->next())
    for (const auto& p : pairs) {
      SubmitValue(p.first, q->fieldbyname(p.second).AsString(), "", 0, 0, 0);
      if (frame == 0) frame = Struct->GetFrameNo(p.first);
    }
  q->close();
  DoFillGridRefresh(frame < 0 ? 0 : frame);
}

// ---- Emptying a grid

void TDbCall::InitGrid(int FrameNo) {
  Trace("Executing Initgrid");
  const pfrm frame = FrameAt(FrameNo);
  if (!frame || !frame->AsGrid) return;
  {
    DepCallOff off(*StoreData, Struct->quickload);
    const int rows = std::max(1, StoreData->RowCount(FrameNo));
    for (int i = 0; i < rows; ++i) StoreData->DeleteRow(FrameNo, 1, i == 0);
  }
  if (!gf().IsService) return;
  const std::string no = std::to_string(FrameNo);
  TStringList& ids = StoreData->RecordIdList;
  for (size_t i = ids.Count(); i-- > 0;)
    if (Trim(ids[i].substr(0, 3)) == no) ids.Delete(i);
}

// ---- The form service's fills

void TDbCall::FillGrid(TFg* fg) {
  if (!fg) return;
  Trace("Filling grid " + fg->name);
  DepCallOff off(*StoreData, Struct->quickload);
  const Pairs pairs = PairsOf(*fg);
  if (fg->q) {
    std::unique_ptr<TXDS> q = OpenFillQuery(*Dbm, *Validate, fg->q->GetSqlText());
    // An appending fill grid writes after the grid's highest row; any other
    // starts at row 1 (its caller has emptied the grid where it must).
    const int first = fg->AddRows == 3 ? StoreData->GetRowCount(fg->TargetFrame) + 1 : 1;
    WriteQueryRows(*q, pairs, fg->TargetFrame, first, Struct->quickload, true);
    q->close();
  } else {
    if (fg->TargetFrame == 0 || fg->SourceFrame == 0) return;
    const pfrm target = FrameAt(fg->TargetFrame);
    if (!Trim(fg->Groupfield).empty()) {
      // The grouped copy reads the store and refreshes only at the end.
      CopyFromFrame(pairs, fg->Groupfield, fg->SourceFrame, true);
    } else if (target) {
      const std::vector<pFld> fields = FrameFields(*target);
      const int n = StoreData->GetRowCount(fg->SourceFrame);
      for (int r = 1; r <= n; ++r)
        for (pFld f : fields) {
          const std::string* src = SourceOf(pairs, f->FieldName);
          if (!src) {
            Validate->RefreshField(f, r, false);
          } else {
            SubmitValue(f->FieldName, StoreData->GetFieldValue(*src, r), "", 0, 0, 0);
            if (f->SourceKey) Validate->RefreshField(f, r, false);
          }
          const int pop = PopAtThisField(f);
          if (pop >= 0) DoPopup(pop, r);
        }
    }
  }
  RefreshGridDependents(FrameAt(fg->TargetFrame));
}

std::string TDbCall::GetRowNodeValue(pugi::xml_node row, const std::string& name) {
  const std::string lower = LowerCase(name);
  if (pugi::xml_node c = row.child(lower.c_str())) return c.child_value();
  if (pugi::xml_node c = row.child(UpperCase(name).c_str())) return c.child_value();
  for (pugi::xml_node c : row.children())
    if (LowerCase(Trim(c.name())) == lower) return Trim(c.child_value());
  return "";
}

void TDbCall::DoMultiSelectFillGrid(TFg* fg, pugi::xml_node xnode) {
  Trace("Multi Select Fill grid");
  if (!fg) return;
  const int base = fg->AddRows == 3 ? StoreData->GetRowCount(fg->TargetFrame) : 0;
  Trace("Row count before Multi Select Fill grid : " + std::to_string(base));
  const pfrm frame = FrameAt(fg->TargetFrame);
  if (!frame) return;
  const std::vector<pFld> fields = FrameFields(*frame);
  const Pairs pairs = PairsOf(*fg);
  int row = base;
  for (pugi::xml_node rowNode : xnode.children()) {
    if (rowNode.type() != pugi::node_element) continue;
    ++row;
    Validate->RegRow(fg->TargetFrame, row);
    for (pFld f : fields) {
      const std::string* src = SourceOf(pairs, f->FieldName);
      if (src && !src->empty()) {
        double id = 0;
        if (f->SourceKey) {
          const std::string idText = Trim(GetRowNodeValue(rowNode, *src + "__id"));
          if (!idText.empty() && idText.find_first_not_of("0123456789") == std::string::npos)
            id = gf().strtofloatz(idText);
        }
        const std::string value = GetRowNodeValue(rowNode, *src);
        StoreData->SubmitValue(f->FieldName, row, value, "", id, 0, 0);
        Parser->RegisterVar(f->FieldName, VarTypeLetter(f->DataType), value);
        if ((f->SourceKey && id == 0) || f->Autoselect) Validate->RefreshField(f, row, Struct->quickload);
        if (!dc_image_fillgrid && SameText(f->FieldName, ImageFieldName(f->FrameNo))) dc_image_fillgrid = true;
      } else {
        Validate->RefreshField(f, row, Struct->quickload);
      }
      const int pop = PopAtThisField(f);
      if (pop >= 0) DoPopup(pop, row);
    }
  }
  RefreshGridDependents(frame);
}

void TDbCall::ExcelGridImport(int fno, pugi::xml_node xnode) {
  Trace("ExcelGridImport");
  const pfrm frame = FrameAt(fno);
  if (!frame) return;
  Trace("Start Index : " + std::to_string(frame->StartIndex));
  Trace("Field Count  : " + std::to_string(frame->FieldCount));
  const std::vector<pFld> fields = FrameFields(*frame);
  int row = 0;
  for (pugi::xml_node rowNode : xnode.children()) {
    if (rowNode.type() != pugi::node_element) continue;
    ++row;
    Validate->RegRow(fno, row);
    for (pFld f : fields) {
      const std::string value = GetRowNodeValue(rowNode, f->FieldName);
      if (!value.empty()) {
        StoreData->SubmitValue(f->FieldName, row, value, "", 0, 0, 0);
        Parser->RegisterVar(f->FieldName, VarTypeLetter(f->DataType), value);
      } else {
        Validate->RefreshField(f, row, Struct->quickload);
      }
      const int pop = PopAtThisField(f);
      if (pop >= 0) DoPopup(pop, row);
    }
  }
  RefreshGridDependents(frame);
  Trace("ExcelGridImport over");
}

}  // namespace qv
