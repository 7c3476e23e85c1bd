// TDunmereEVAL: the form-data functions, which read the bound transaction
// store row by row (or ask the host for the rows of a sub-grid).
#include <cmath>

#include "base/uStrUtils.h"
#include "expression/uDunmereEval_Packs.h"
#include "foundation/uGeneralFunctions.h"
#include "structure/uStructDef.h"
#include "transaction/uStoreData.h"

namespace qv {

namespace {

// Records with row number 0 or below are left out of totals, searches and counts.
bool Live(const TFieldRec& r) { return r.RowNo > 0; }

// Calls `visit` for every record of a live row of the named field, in store order.
template <class Visit>
void ForFieldRows(TStoreData& sd, const std::string& name, Visit visit) {
  for (const auto& rec : sd.FieldList)
    if (Live(*rec) && SameText(rec->FieldName, name)) visit(*rec);
}

// The row chosen by GetMax (greater = true) or GetMin over the field's values.
int BestRow(TDunmereEVAL& ev, TStoreData& sd, const std::string& name, bool greater,
            const char* routine) {
  // Yields a row number, not the value found there, and -1 when no candidate was met. Comparisons
  // are strict, so of equal values the earliest in store order wins: 5, 9, 9 in rows 1 to 3 gives
  // row 2 for the maximum.
  int result = -1;
  std::string bestText;
  double bestNumber = 0;
  ForFieldRows(sd, name, [&](const TFieldRec& r) {
    // Blank values do not compete; otherwise a blank text would always be the minimum.
    if (r.Value.empty()) return;
    // Lets GetMin accept its first value unconditionally, as the starting values "" and 0 are not
    // real candidates.
    const bool first = result == -1;
    // Types other than "n" are compared as text, character by character, so "10" sorts before "9".
    if (LowerCase(r.DataType) != "n") {
      if (greater ? r.Value > bestText : (first || r.Value < bestText)) {
        bestText = r.Value;
        result = r.RowNo;
      }
      return;
    }
    double v = 0;
    try {
      // A value that cannot be converted leaves `v` at 0 and is compared as 0. It does not end the
      // search, and it is logged only when `qvp` is set.
      v = ev.TextToNumber(r.Value);
    } catch (const std::exception& e) {
      if (ev.qvp) ev.gf().DoDebug.Log(ev.gf().Qvp_logstr + "\\uDunmereEval\\" + routine + " - " + e.what());
    }
    if (greater ? v > bestNumber : (first || v < bestNumber)) {
      bestNumber = v;
      result = r.RowNo;
    }
  });
  return result;
}

std::string Number(TDunmereEVAL& ev, double v) { return ev.NumToText(v); }

void BTotal(TDunmereEVAL& ev, TParamArray& p, std::string& r) { r = Number(ev, ev.Total(Arg(p, 1))); }

void BSum(TDunmereEVAL& ev, TParamArray& p, std::string& r) {
  // The fourth argument picks the overload: empty sums over the bound store, while a parent row
  // asks the host for the rows of a sub-grid.
  r = Number(ev, Arg(p, 4).empty() ? ev.Sum(Arg(p, 1), Arg(p, 2), Arg(p, 3))
                                   : ev.Sum(Arg(p, 1), Arg(p, 2), Arg(p, 3), IntArg(ev, p, 4)));
}

void BSumTill(TDunmereEVAL& ev, TParamArray& p, std::string& r) {
  // Converted in both forms, whereas the parent row in argument 5 is converted only if given.
  const int row = IntArg(ev, p, 4);
  r = Number(ev, Arg(p, 5).empty() ? ev.SumTill(Arg(p, 1), Arg(p, 2), Arg(p, 3), row)
                                   : ev.SumTill(Arg(p, 1), Arg(p, 2), Arg(p, 3), row, IntArg(ev, p, 5)));
}

// Answers the number of the row holding the largest value; a script passes it to getvalue to
// obtain the value itself.
void BGetMax(TDunmereEVAL& ev, TParamArray& p, std::string& r) { r = std::to_string(ev.GetMax(Arg(p, 1))); }
void BGetMin(TDunmereEVAL& ev, TParamArray& p, std::string& r) { r = std::to_string(ev.GetMin(Arg(p, 1))); }

void BGetValue(TDunmereEVAL& ev, TParamArray& p, std::string& r) {
  const int row = IntArg(ev, p, 2);
  r = Arg(p, 3).empty() ? ev.GetValue(Arg(p, 1), row) : ev.GetValue(Arg(p, 1), row, IntArg(ev, p, 3));
}

void BGetId(TDunmereEVAL& ev, TParamArray& p, std::string& r) {
  r = Number(ev, ev.GetId(Arg(p, 1), IntArg(ev, p, 2)));
}

void BGetRow(TDunmereEVAL& ev, TParamArray& p, std::string& r) {
  r = std::to_string(Arg(p, 3).empty() ? ev.GetRow(Arg(p, 1), Arg(p, 2))
                                       : ev.GetRow(Arg(p, 1), Arg(p, 2), IntArg(ev, p, 3)));
}

void BGetRowCount(TDunmereEVAL& ev, TParamArray& p, std::string& r) {
  r = std::to_string(ev.GetRowCount(Arg(p, 1)));
}

void BFieldChanged(TDunmereEVAL& ev, TParamArray& p, std::string& r) {
  r = ev.FieldChanged(Arg(p, 1), IntArg(ev, p, 2));
}

void BGetOld(TDunmereEVAL& ev, TParamArray& p, std::string& r) { r = ev.GetOld(Arg(p, 1), IntArg(ev, p, 2)); }

void BGetOldId(TDunmereEVAL& ev, TParamArray& p, std::string& r) {
  r = Number(ev, ev.GetOldId(Arg(p, 1), IntArg(ev, p, 2)));
}

constexpr TDunmereEVAL::Builtin kPack[] = {
    {"total", BTotal},       {"sum", BSum},       {"sumtill", BSumTill},
    {"getmax", BGetMax},     {"getmin", BGetMin}, {"getvalue", BGetValue},
    {"getid", BGetId},       {"getrow", BGetRow}, {"getrowcount", BGetRowCount},
    {"fieldchanged", BFieldChanged}, {"getold", BGetOld}, {"getoldid", BGetOldId},
};

}  // namespace

TFormPack FormDataBuiltins() { return kPack; }

double TDunmereEVAL::Total(std::string PFieldName) {
  PFieldName = Trim(PFieldName);
  // Recorded before the WorkOnStoreData test, so the field is noted as used even when the answer
  // is just 0.
  AddToVarsUsed(PFieldName);
  return WorkOnStoreData ? TotalFromSD(PFieldName) : 0;
}

double TDunmereEVAL::TotalFromSD(const std::string& PFieldName) {
  if (!fStoreData) return 0;
  double total = 0;
  ForFieldRows(*fStoreData, PFieldName, [&](const TFieldRec& r) {
    // Blanks are skipped, but an unreadable number is not caught as in BestRow: the exception ends
    // the whole call.
    if (!r.Value.empty()) total += TextToNumber(r.Value);
  });
  return total;
}

double TDunmereEVAL::Sum(std::string ClassificationFld, const std::string& ClassificationValue,
                         std::string CumulationFld) {
  ClassificationFld = Trim(ClassificationFld);
  CumulationFld = Trim(CumulationFld);
  AddToVarsUsed(ClassificationFld);
  AddToVarsUsed(CumulationFld);
  return WorkOnStoreData ? SumFromSD(ClassificationFld, ClassificationValue, CumulationFld) : 0;
}

double TDunmereEVAL::Sum(std::string ClassificationFld, const std::string& ClassificationValue,
                         std::string CumulationFld, int ParentRowNo) {
  ClassificationFld = Trim(ClassificationFld);
  CumulationFld = Trim(CumulationFld);
  AddToVarsUsed(ClassificationFld);
  AddToVarsUsed(CumulationFld);
  // A parent row of -1 stands for no row and gives 0 without asking the host. WorkOnStoreData
  // plays no part in this form.
  if (ParentRowNo == -1 || !OnSubSum) return 0;
  return OnSubSum(ClassificationFld, ClassificationValue, CumulationFld, ParentRowNo);
}

double TDunmereEVAL::SumFromSD(const std::string& ClassificationFld, const std::string& ClassificationValue,
                               const std::string& CumulationFld) {
  // The largest int as the limit excludes no row, so both sums share one loop.
  return SumTillFromSD(ClassificationFld, ClassificationValue, CumulationFld, INT32_MAX);
}

double TDunmereEVAL::SumTill(const std::string& ClassificationFld, const std::string& ClassificationValue,
                             const std::string& CumulationFld, int Rowno) {
  AddToVarsUsed(ClassificationFld);
  AddToVarsUsed(CumulationFld);
  return WorkOnStoreData ? SumTillFromSD(ClassificationFld, ClassificationValue, CumulationFld, Rowno) : 0;
}

double TDunmereEVAL::SumTill(const std::string& ClassificationFld, const std::string& ClassificationValue,
                             const std::string& CumulationFld, int Rowno, int ParentRowNo) {
  AddToVarsUsed(ClassificationFld);
  AddToVarsUsed(CumulationFld);
  if (Rowno == -1 || ParentRowNo == -1 || !OnSubSumTill) return 0;
  return OnSubSumTill(ClassificationFld, ClassificationValue, CumulationFld, Rowno, ParentRowNo);
}

// Takes the rows up to RowNo whose classification equals the given text exactly, and adds the
// cumulation field of the same row. With classes A, B, A and amounts 10, 20, 5, class A up to row
// 2 gives 10, and without a limit 15.
double TDunmereEVAL::SumTillFromSD(const std::string& ClassificationFld, const std::string& ClassificationValue,
                                   const std::string& CumulationFld, int RowNo) {
  if (!fStoreData) return 0;
  double total = 0;
  ForFieldRows(*fStoreData, ClassificationFld, [&](const TFieldRec& r) {
    if (r.RowNo > RowNo || r.Value != ClassificationValue) return;
    const int k = fStoreData->GetFieldIndex(CumulationFld, r.RowNo);
    // A matching row that has no record for the cumulation field adds nothing.
    if (k < 0) return;
    const std::string& v = fStoreData->FieldList[static_cast<size_t>(k)]->Value;
    if (!v.empty()) total += TextToNumber(v);
  });
  return total;
}

int TDunmereEVAL::GetMax(const std::string& pFieldName) {
  AddToVarsUsed(pFieldName);
  return WorkOnStoreData ? GetMaxFromSD(pFieldName) : -1;
}

int TDunmereEVAL::GetMaxFromSD(const std::string& pFieldName) {
  return fStoreData ? BestRow(*this, *fStoreData, pFieldName, true, "GetMaxFromSD") : -1;
}

int TDunmereEVAL::GetMin(const std::string& pFieldName) {
  AddToVarsUsed(pFieldName);
  return WorkOnStoreData ? GetminFromSD(pFieldName) : -1;
}

int TDunmereEVAL::GetminFromSD(const std::string& pFieldName) {
  return fStoreData ? BestRow(*this, *fStoreData, pFieldName, false, "GetminFromSD") : -1;
}

std::string TDunmereEVAL::GetValue(const std::string& pFieldname, int RowNo) {
  AddToVarsUsed(pFieldname);
  // -1 is what GetRow and GetMax answer when nothing is found, so their result can be passed on
  // directly and yields an empty text.
  if (RowNo == -1) return {};
  if (WorkOnStoreData) return GetValueFromSD(pFieldname, RowNo);
  std::string value;
  // The event fills an id too, which is dropped here; just the text is returned.
  double id = 0;
  if (OnGetValue) OnGetValue(pFieldname, RowNo, value, id);
  return value;
}

std::string TDunmereEVAL::GetValue(const std::string& pFieldname, int RowNo, int ParentRowNo) {
  AddToVarsUsed(pFieldname);
  if (RowNo == -1 || ParentRowNo == -1 || !OnGetSubValue) return {};
  return OnGetSubValue(pFieldname, RowNo, ParentRowNo);
}

std::string TDunmereEVAL::GetValueFromSD(const std::string& pFieldname, int RowNo) {
  if (!fStoreData) return {};
  TStoreData* sd = fStoreData;
  std::string name = pFieldname;
  // While wStoreData is set, plain names are read from it and names with the prefix from
  // fStoreData: "parent.qty" looks up "qty" in the script's own form.
  if (wStoreData) {
    // Inside a WithTransaction block "parent." names a field of the script's
    // own form; the prefix is dropped so that the field can be found there.
    if (LowerCase(std::string_view(name).substr(0, 7)) == "parent.") name.erase(0, 7);
    else sd = wStoreData;
  }
  const int k = sd->GetFieldIndex(name, RowNo);
  if (k < 0) return {};
  const TFieldRec& rec = *sd->FieldList[static_cast<size_t>(k)];
  // A blank numeric field reads as "0", so that it can be used in arithmetic; blank fields of
  // other types stay empty.
  std::string result = rec.Value.empty() && LowerCase(rec.DataType) == "n" ? std::string(1, '0') : rec.Value;
  if (sd->structdef)
    if (pFld f = sd->structdef->GetField(name)) {
      // Leaves the field's width and decimals in the evaluator as a side effect. They keep their
      // earlier values when the structure does not know the field.
      FieldWidth = f->Width;
      FieldDec = f->Dec;
    }
  return result;
}

double TDunmereEVAL::GetId(const std::string& pFieldName, int RowNo) {
  AddToVarsUsed(pFieldName);
  return RowNo != -1 && WorkOnStoreData ? GetIdFromSD(pFieldName, RowNo) : 0;
}

double TDunmereEVAL::GetIdFromSD(const std::string& pFieldname, int RowNo) {
  if (!fStoreData) return 0;
  const int k = fStoreData->GetFieldIndex(pFieldname, RowNo);
  if (k < 0) return 0;
  const TFieldRec& rec = *fStoreData->FieldList[static_cast<size_t>(k)];
  // The text "sourcerecordid" in a field is a marker: the id then comes from the store's
  // PublicSourceId and not from the record.
  return rec.Value == "sourcerecordid" ? fStoreData->PublicSourceId : rec.IdValue;
}

int TDunmereEVAL::GetRow(const std::string& pFieldName, const std::string& Fieldvalue) {
  AddToVarsUsed(pFieldName);
  return WorkOnStoreData ? GetRowFromSD(pFieldName, Fieldvalue) : -1;
}

int TDunmereEVAL::GetRow(const std::string& pFieldName, const std::string& Fieldvalue, int ParentRowNo) {
  AddToVarsUsed(pFieldName);
  return OnGetSubRow ? OnGetSubRow(pFieldName, Fieldvalue, ParentRowNo) : -1;
}

int TDunmereEVAL::GetRowFromSD(const std::string& pFieldName, const std::string& Fieldvalue) {
  if (!fStoreData) return -1;
  // Has its own loop because ForFieldRows cannot stop early, and the first match in store order is
  // the answer. The value must match exactly, the field name regardless of case.
  for (const auto& rec : fStoreData->FieldList)
    if (Live(*rec) && rec->Value == Fieldvalue && SameText(rec->FieldName, pFieldName)) return rec->RowNo;
  return -1;
}

int TDunmereEVAL::GetRowCount(const std::string& pFieldName) {
  AddToVarsUsed(pFieldName);
  return WorkOnStoreData ? GetRowCountFromSD(pFieldName) : 0;
}

int TDunmereEVAL::GetRowCountFromSD(const std::string& pFieldName) {
  if (!fStoreData) return 0;
  int count = 0;
  // Counts records whether or not they hold a value, so blank rows are included.
  ForFieldRows(*fStoreData, pFieldName, [&](const TFieldRec&) { ++count; });
  return count;
}

std::string TDunmereEVAL::GetOld(const std::string& pFieldName, int RowNo) {
  AddToVarsUsed(pFieldName);
  return fStoreData ? fStoreData->GetOldValue(pFieldName, RowNo) : std::string();
}

double TDunmereEVAL::GetOldId(const std::string& pFieldName, int RowNo) {
  AddToVarsUsed(pFieldName);
  if (!fStoreData) return 0;
  const int k = fStoreData->GetFieldIndex(pFieldName, RowNo);
  return k < 0 ? 0 : fStoreData->FieldList[static_cast<size_t>(k)]->OldIdValue;
}

// Compares the record's old value with the variable of the same name, not with the value in the
// store. Whatever prevents the comparison, such as a missing store, record or variable, answers
// "F".
std::string TDunmereEVAL::FieldChanged(const std::string& FieldName, int RowNo) {
  AddToVarsUsed(FieldName);
  if (!fStoreData) return "F";
  const int k = fStoreData->GetFieldIndex(FieldName, RowNo);
  if (k < 0) return "F";
  const TFieldRec& rec = *fStoreData->FieldList[static_cast<size_t>(k)];
  // Record id 0 answers "F" whatever the values are.
  if (rec.RecordId == 0 || VarIndex(FieldName) < 0) return "F";
  const std::string current = GetVarValue(FieldName);
  // Equal texts need no conversion, so an unreadable number that did not change raises nothing.
  if (rec.OldValue == current) return "F";
  if (LowerCase(rec.DataType) != "n") return "T";
  // An empty number (a value never given) reads as 0 rather than failing the call.
  auto number = [&](const std::string& v) { return TrimView(v).empty() ? 0.0 : TextToNumber(v); };
  // Numbers are compared by value: an old "5" against a current "5.00" is no change, nor is a
  // blank against "0".
  return number(rec.OldValue) != number(current) ? "T" : "F";
}

}  // namespace qv
