// The field dependency graph: preparation, the analyses of select SQL,
// expressions, fills, autogenerate prefixes, fill grids, pop-up grids and
// frame captions, the dependents text and the table store. The structure XML
// annotations live in uGetDependencies_Xml.cpp.
#include "structuretools/uGetDependencies.h"

#include <algorithm>
#include <cctype>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structuretools/uDepLists.h"
#include "structure/uStructDef.h"
#include "structure/uStructXml.h"

namespace qv {

using deplists::AddIfAbsent;
using deplists::Has;
using deplists::Join;

TFldDep::List& TFldDep::Kind(int k) {
  switch (k) {
    case 1: return Slist;
    case 2: return Elist;
    case 3: return Flist;
    case 4: return Aglist;
    case 5: return FgList;
    case 6: return Sflist;
    case 7: return dclist;
    default: return Vlist;
  }
}

namespace {

constexpr int kSql = 1, kExpr = 2, kFill = 3, kAutogen = 4;

std::string Pad4(int n) { return TGeneralFunctions::LeftPad(std::to_string(n), 4, '0'); }

// The numeric value of an order key; a key that holds a "-" (a pop-up grid
// whose parent fields name no field) is not a number.
double KeyValue(const std::string& key) {
  if (key.empty() || !std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isdigit(c); }))
    throw QvException("'" + key + "' is not a valid floating point value");
  return std::stod(key);
}

}  // namespace

TGetDependencies::TGetDependencies(TQvProvider* Qvpro, std::string TransType,
                                   std::shared_ptr<pugi::xml_document> txml)
    : Qvp(Qvpro), Transid(std::move(TransType)), xml(std::move(txml)) {
  sdef = std::make_unique<TStructDef>(Qvp, Transid, "", "", xml);
  Parser = std::make_unique<TDunmereEVAL>(Qvp);
  Parser->FromDev = true;
  q = Qvp->dbm->GetXDS();
  q->SetBuffered(true);
  StructJson = "{\"result\":{\"row\":[";
}

TGetDependencies::~TGetDependencies() {
  if (q) q->close();
}

TGeneralFunctions& TGetDependencies::gf() const { return Qvp->dbm->gf; }

bool TGetDependencies::ActionService() const { return gf().CallService == "NexoAction"; }

int TGetDependencies::DepIndex(const std::string& name) const {
  const auto it = depIndex_.find(LowerCase(name));
  return it == depIndex_.end() ? -1 : it->second;
}

pFldDep TGetDependencies::Find(const std::string& name) const {
  const int i = DepIndex(name);
  return i < 0 ? nullptr : FldsList[static_cast<size_t>(i)].get();
}

std::string TGetDependencies::OrderKey(const TFld& f, int pos) const {
  const size_t fi = static_cast<size_t>(f.FrameNo - 1);
  const TFrm* frm = f.FrameNo >= 1 && fi < sdef->frames.size() ? sdef->frames[fi].get() : nullptr;
  if (frm && frm->PopIndex >= 0 && static_cast<size_t>(frm->PopIndex) < sdef->popgrids.size()) {
    const TPopgrid& pg = *sdef->popgrids[static_cast<size_t>(frm->PopIndex)];
    int highest = -1;
    for (const std::string& p : deplists::Split(pg.ParentField))
      highest = std::max(highest, sdef->GetFieldIndex(Trim(p)));
    return Pad4(pg.ParentFrameNo) + Pad4(highest) + Pad4(pos);
  }
  return Pad4(f.FrameNo) + Pad4(pos) + "0000";
}

// ---- Preparation

void TGetDependencies::Prepare() {
  for (size_t i = 0; i < sdef->flds.size(); ++i) {
    TFld& f = *sdef->flds[i];
    auto dep = std::make_unique<TFldDep>();
    dep->FldName = f.FieldName;
    depIndex_.try_emplace(LowerCase(f.FieldName), static_cast<int>(FldsList.size()));
    FldsList.push_back(std::move(dep));
    const char t = f.DataType.empty() ? '\0' : static_cast<char>(std::tolower(static_cast<unsigned char>(f.DataType[0])));
    if (t == 'c' || t == 't') Parser->RegisterVar(f.FieldName, 'c', "1");
    else if (t == 'n') Parser->RegisterVar(f.FieldName, 'n', "197509");
    else if (t == 'd') Parser->RegisterVar(f.FieldName, 'd', "01/01/2002");
    f.DepOrdNo = KeyValue(OrderKey(f, static_cast<int>(i)));
    Classify(f);
  }
}

// ---- Names and SQL texts

bool TGetDependencies::NameTest(const std::string& name, int limit) {
  if (ContainsText(name, "dynamicfilter")) {
    sParamType = "c";
    return true;
  }
  const int i = DepIndex(name);
  if (i >= 0) {
    if (i >= limit) return false;
    const pFld f = sdef->GetField(name);
    sParamType = f ? f->DataType : "";
    return true;
  }
  if (TGeneralFunctions::IsSysVar(LowerCase(name)) || gf().IsAppVar(name)) {
    Parser->GetVarValue(name);
    sParamType = Parser->LastVarType;
    return true;
  }
  return false;
}

// Collects the names of {..} and (:..) placeholders. Each placeholder is
// looked for after the previous one, so a value holding a brace cannot make
// the scan go round for ever.
std::vector<std::string> TGetDependencies::ScanSql(const std::string& sql) {
  std::vector<std::string> found;
  std::string t = sql;
  size_t from = 0;
  for (size_t a; (a = t.find('{', from)) != std::string::npos;) {
    const size_t b = t.find('}', a);
    if (b == std::string::npos) throw QvException("Invalid SQL");
    std::string name = Trim(t.substr(a + 1, b - a - 1));
    if (!name.empty() && name.back() == '*') name.pop_back();
    if (!NameTest(name, 1000)) throw QvException("Invalid FieldName " + name);
    if (!ContainsText(name, "dynamicfilter")) found.push_back(name);
    const std::string value = Parser->GetVarValue(name);
    t.replace(a, b - a + 1, value);
    from = a + value.size();
  }
  from = 0;
  for (size_t a; (a = t.find("(:", from)) != std::string::npos;) {
    const size_t b = t.find(')', a + 2);
    if (b == std::string::npos) break;
    const std::string name = t.substr(a + 2, b - a - 2);
    if (!NameTest(name, 1000)) throw QvException("Invalid FieldName " + name);
    found.push_back(name);
    const std::string value = "(" + Parser->GetVarValue(name) + ")";
    t.replace(a, b - a + 1, value);
    from = a + value.size();
  }
  return found;
}

// ---- Parents and their dependents

void TGetDependencies::AttachParents(TFldDep& r, const std::vector<std::string>& candidates, int kind) {
  std::vector<std::string> handled;
  for (const std::string& name : candidates) {
    if (Has(handled, name)) continue;
    handled.push_back(name);
    if (const pFldDep p = Find(name)) {
      AddIfAbsent(r.PList, p->FldName);
      AddIfAbsent(r.DPList, p->FldName);
      for (const std::string& x : p->PList) AddIfAbsent(r.PList, x);
      for (const std::string& v : p->Vlist) AddIfAbsent(r.Vlist, v);
    } else if (TGeneralFunctions::IsSysVar(LowerCase(name)) || gf().IsAppVar(name)) {
      AddIfAbsent(r.DVList, name);
      AddIfAbsent(r.Vlist, name);
    }
  }
  for (size_t i = 0; i < r.PList.size(); ++i) {
    const pFldDep p = Find(r.PList[i]);
    if (!p || p == &r) continue;
    TFldDep::List& target = p->Kind(kind);
    AddIfAbsent(target, r.FldName);
    for (const std::string& x : r.Kind(kind)) AddIfAbsent(target, x);
    if (kind == kSql)
      for (const std::string& x : TFldDep::List(p->PList)) AddIfAbsent(r.PList, x);
  }
  Propagate(r, kind);
}

void TGetDependencies::Propagate(TFldDep& r, int kind) {
  for (int k = 1; k <= 8; ++k) {
    if (k == kind) continue;
    for (const std::string& name : r.PList) {
      const pFldDep p = Find(name);
      if (!p || p == &r) continue;
      for (const std::string& x : r.Kind(k)) AddIfAbsent(p->Kind(k), x);
    }
  }
}

void TGetDependencies::ParentsFromEmpty(const std::vector<std::string>& candidates, TFldDep::List& plist,
                                        bool withVars) {
  TFldDep tmp;
  std::vector<std::string> handled;
  for (const std::string& name : candidates) {
    if (Has(handled, name)) continue;
    handled.push_back(name);
    if (const pFldDep p = Find(name)) {
      AddIfAbsent(tmp.PList, p->FldName);
      for (const std::string& x : p->PList) AddIfAbsent(tmp.PList, x);
    } else if (withVars && (TGeneralFunctions::IsSysVar(LowerCase(name)) || gf().IsAppVar(name))) {
      AddIfAbsent(tmp.Vlist, name);
    }
  }
  plist = std::move(tmp.PList);
}

// ---- The analyses

void TGetDependencies::CaptionAnalysis(const TFrm& frm) {
  std::string cap = Trim(frm.caption);
  if (cap.find('{') == std::string::npos || cap.find('}') == std::string::npos) return;
  std::vector<std::string> names;
  for (size_t a; (a = cap.find('{')) != std::string::npos;) {
    const size_t b = cap.find('}', a);
    if (b == std::string::npos) break;
    const std::string name = Trim(cap.substr(a + 1, b - a - 1));
    if (!name.empty()) names.push_back(name);
    cap.erase(a, b - a + 1);
  }
  TFldDep::List plist;
  ParentsFromEmpty(names, plist, false);
  for (const std::string& p : plist)
    if (const pFldDep d = Find(p)) AddIfAbsent(d->dclist, std::to_string(frm.FrameNo));
}

void TGetDependencies::SqlAnalysis(const TFld& f, TFldDep& r) {
  if (!f.QSelect) return;
  std::vector<std::string> candidates = ScanSql(f.QSelect->GetSqlText());
  const std::vector<std::string>& params = f.QSelect->GetParamNames();
  if (params.empty() && candidates.empty()) return;
  candidates.insert(candidates.end(), params.begin(), params.end());
  AttachParents(r, candidates, kSql);
}

void TGetDependencies::ExprAnalysis(const TFld& f, TFldDep& r) {
  if (IsBlank(f.cexp)) return;
  Parser->ClearVarsused();
  const bool collectSql = !ActionService();
  if (collectSql) Parser->CallFromGetDep = "yes";
  try {
    Parser->Evaluate(f.cexp);
  } catch (const std::exception& e) {
    // An evaluation failure is no analysis failure: what was recorded counts.
    gf().DoDebug.Msg("Expression of " + f.FieldName + " not evaluated: " + e.what());
  }
  if (collectSql) Parser->CallFromGetDep.clear();
  std::vector<std::string> candidates;
  for (const std::string& name : Parser->Varsused) {
    if (SameText(name, f.FieldName)) continue;
    if (DepIndex(name) >= 0 && !NameTest(name, 2000)) continue;
    candidates.push_back(name);
  }
  if (candidates.empty()) return;
  AttachParents(r, candidates, kExpr);
}

void TGetDependencies::FillGridAnalysis() {
  for (const auto& g : sdef->fgs) {
    const bool single = !g->MultiSelect;
    if (g->AutoShow || (single && g->firmbind && g->AddRows == 1)) {
      const std::string dc = "dc" + std::to_string(g->TargetFrame);
      formloadfgs += "," + dc + "`" + g->fname;
      formloadpopdcs += "," + dc;
      if (g->q && !ActionService()) gf().GetUsedGlobalVarsInSqlParams(g->q->GetParamNames());
    }
    if (!g->q || !g->firmbind) continue;
    std::vector<std::string> candidates = ScanSql(g->q->GetSqlText());
    const std::vector<std::string>& params = g->q->GetParamNames();
    candidates.insert(candidates.end(), params.begin(), params.end());
    TFldDep::List plist;
    ParentsFromEmpty(candidates, plist, true);
    for (const std::string& p : plist)
      if (const pFldDep d = Find(p)) AddIfAbsent(d->FgList, "dc" + std::to_string(g->TargetFrame));
  }
}

void TGetDependencies::PopGridAnalysis() {
  const std::vector<std::string> popdcs = deplists::Split(formloadpopdcs);
  for (const auto& pg : sdef->popgrids) {
    if (!pg->AutoFill || IsBlank(pg->AutoFill->Text())) continue;
    const std::string dc = "dc" + std::to_string(pg->FrameNo);
    if (Has(popdcs, dc)) formloadfgs += "," + dc + "`" + pg->popname;
    q->SetSqlText(pg->AutoFill->Text());
    const std::vector<std::string> params = q->GetParamNames();
    if (params.empty()) continue;
    std::vector<std::string> candidates = ScanSql(pg->AutoFill->Text());
    candidates.insert(candidates.end(), params.begin(), params.end());
    TFldDep::List plist;
    ParentsFromEmpty(candidates, plist, false);
    for (const std::string& p : plist)
      if (const pFldDep d = Find(p)) AddIfAbsent(d->Sflist, std::to_string(pg->FrameNo));
  }
}

void TGetDependencies::Analyse() {
  std::stable_sort(sdef->flds.begin(), sdef->flds.end(),
                   [](const auto& a, const auto& b) { return a->DepOrdNo < b->DepOrdNo; });
  Parser->RegisterVar("activerow", 'n', "1");
  for (const auto& frm : sdef->frames) CaptionAnalysis(*frm);
  for (const auto& f : sdef->flds) {
    const pFldDep r = Find(f->FieldName);
    if (!r) continue;
    SqlAnalysis(*f, *r);
    ExprAnalysis(*f, *r);
    if (!IsBlank(f->LinkField) && Find(Trim(f->LinkField)))
      AttachParents(*r, {Trim(f->LinkField)}, kFill);
    if (f->ModeofEntry == "autogenerate" && f->prefixflds) {
      std::vector<std::string> candidates;
      for (const std::string& p : f->prefixflds->Items())
        if (!Trim(p).empty() && Find(Trim(p))) candidates.push_back(Trim(p));
      if (!candidates.empty()) AttachParents(*r, candidates, kAutogen);
    }
  }
  FillGridAnalysis();
  PopGridAnalysis();
  std::stable_sort(sdef->flds.begin(), sdef->flds.end(), [](const auto& a, const auto& b) {
    return a->FrameNo != b->FrameNo ? a->FrameNo < b->FrameNo : a->orderno < b->orderno;
  });
}

// ---- The dependents text

std::string TGetDependencies::DependentsText(size_t pos, const TFldDep& dep, const std::string& name) const {
  const pFld self = sdef->GetField(name);
  const std::string own = self ? OrderKey(*self, static_cast<int>(pos)) : Pad4(0) + Pad4(static_cast<int>(pos)) + "0000";
  std::vector<std::string> entries;
  auto add = [&entries](std::string entry) {
    if (std::find(entries.begin(), entries.end(), entry) == entries.end()) entries.push_back(std::move(entry));
  };
  const std::pair<const TFldDep::List*, char> named[] = {
      {&dep.Slist, 's'}, {&dep.Elist, 'e'}, {&dep.Flist, 'f'}, {&dep.Aglist, 'a'}};
  for (const auto& [list, letter] : named) {
    for (const std::string& item : *list) {
      const std::string lookup = !item.empty() && item[0] == '#' ? item.substr(1) : item;
      const int i = sdef->GetFieldIndex(lookup);
      if (i < 0) continue;
      add(OrderKey(*sdef->flds[static_cast<size_t>(i)], i) + letter + item);
    }
  }
  for (const std::string& item : dep.FgList) {
    int n = 0;
    try {
      n = std::stoi(item.substr(2, 2));
    } catch (const std::exception&) {
      continue;
    }
    add(Pad4(n) + "00000000g" + item);
  }
  for (const std::string& item : dep.Sflist) {
    const int frameNo = std::atoi(item.c_str());
    for (const auto& pg : sdef->popgrids) {
      if (pg->FrameNo != frameNo) continue;
      int highest = -1;
      for (const std::string& p : deplists::Split(pg->ParentField))
        highest = std::max(highest, sdef->GetFieldIndex(Trim(p)));
      add(Pad4(pg->ParentFrameNo) + Pad4(highest) + Pad4(frameNo) + "d" + item);
      break;
    }
  }
  for (const std::string& item : dep.dclist) add(Pad4(std::atoi(item.c_str())) + "00000000$" + item);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const std::string& a, const std::string& b) { return LowerCase(a) < LowerCase(b); });
  std::vector<std::string> after, before;
  for (const std::string& e : entries) (e.compare(0, 12, own) >= 0 ? after : before).push_back(e.substr(12));
  after.insert(after.end(), before.begin(), before.end());
  return Join(after);
}

// ---- Running and storing

void TGetDependencies::GetDependencies() {
  Prepare();
  Analyse();
  if (StoreInTable) {
    StoreDependentInTable();
    return;
  }
  Annotate();
}

void TGetDependencies::StoreDependentInTable() {
  std::unique_ptr<TXDS> ds = Qvp->dbm->GetXDS();
  try {
    for (size_t i = 0; i < sdef->flds.size() && i < FldsList.size(); ++i) {
      fdep = FldsList[i].get();
      const std::string& name = sdef->flds[i]->FieldName;
      const std::string text = DependentsText(i, *fdep, name);
      if (!text.empty() || !fdep->PList.empty()) {
        ds->Edit("qvpflds", "tstruct = :tstruct and fname = :fname",
                 {{"tstruct", sql::ParamType::Text, Transid}, {"fname", sql::ParamType::Text, name}});
        ds->Submit("DepFlds", text, "c");
        ds->Submit("ParentFlds", Join(fdep->PList), "c");
        ds->Post();
      }
      fdep->DepOrdStr = text;
    }
  } catch (const std::exception& e) {
    ErrStr = gf().Qvp_logstr + "\\uGetDependencies\\StoreDependentInTable - " + e.what();
    gf().DoDebug.Log(ErrStr);
  }
  ds->close();
}

}  // namespace qv
