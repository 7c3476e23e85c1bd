// TDunmereEVAL: the value functions: formatting and padding (over the free
// functions of uFormatAmount), and the ones bound to the store and the host:
// setvalue, sequences, digital signature, the round-off of a column total,
// the variable rows of sqlregvar and a report column's variables.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval_Packs.h"
#include "expression/uVarTypeLetter.h"
#include "expression/uFormatAmount.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "transaction/uStoreData.h"

namespace qv {

namespace {

// The fill character of pad and leftpad: the first character of argument 3.
char PadChar(const TParamArray& p) {
  if (Arg(p, 3).empty()) throw QvException("pad and leftpad need a fill character");
  return Arg(p, 3)[0];
}

void BGetinteger(TDunmereEVAL& ev, TParamArray& p, std::string& r) {
  r = ev.NumToText(Getinteger(NumArg(ev, p, 1)));
}

void BGetMod(TDunmereEVAL& ev, TParamArray& p, std::string& r) {
  r = std::to_string(GetMod(IntArg(ev, p, 1), IntArg(ev, p, 2)));
}

void BFormatAmount(TDunmereEVAL& ev, TParamArray& p, std::string& r) {
  r = FormatAmount(NumArg(ev, p, 1), IntArg(ev, p, 2), Arg(p, 3), Arg(p, 4), Arg(p, 5), Arg(p, 6),
                   ev.gf().LocDecimalSeparator);
}

void BFormatAccAmount(TDunmereEVAL& ev, TParamArray& p, std::string& r) {
  r = FormatAccAmount(NumArg(ev, p, 1), IntArg(ev, p, 2), Arg(p, 3), Arg(p, 4), Arg(p, 5), Arg(p, 6),
                      ev.gf().LocDecimalSeparator);
}

void BPad(TDunmereEVAL& ev, TParamArray& p, std::string& r) {
  const int length = IntArg(ev, p, 2);
  const char c = PadChar(p);
  r = Arg(p, 1);
  if (static_cast<int>(Utf16Length(r)) < length) r.append(static_cast<size_t>(length) - Utf16Length(r), c);
}

void BLeftPad(TDunmereEVAL& ev, TParamArray& p, std::string& r) {
  const int length = IntArg(ev, p, 2);
  const char c = PadChar(p);
  r = Arg(p, 1);
  if (static_cast<int>(Utf16Length(r)) < length) r.insert(0, static_cast<size_t>(length) - Utf16Length(r), c);
}

void BSetValue(TDunmereEVAL& ev, TParamArray& p, std::string& r) {
  r = ev.SetValue(Arg(p, 1), IntArg(ev, p, 2), Arg(p, 3));
}

void BSetSequence(TDunmereEVAL& ev, TParamArray& p, std::string& r) { r = ev.SetSequence(Arg(p, 1), Arg(p, 2)); }

void BSetExtSequence(TDunmereEVAL& ev, TParamArray& p, std::string& r) {
  r = ev.SetExtSequence(Arg(p, 1), Arg(p, 2), Arg(p, 3));
}

void BSendToSign(TDunmereEVAL& ev, TParamArray& p, std::string& r) {
  ev.SendToSign(Arg(p, 1), Arg(p, 2));
  r.clear();
}

// The round-off in fixed-point form with the last field's decimals, its
// width as the significant digits (scientific beyond them).
std::string RoundOffText(TDunmereEVAL& ev, double v) {
  if (ev.FieldWidth < 1) return ev.NumToText(v);
  const double whole = std::fabs(std::trunc(v));
  const int digits = whole < 1 ? 1 : static_cast<int>(std::floor(std::log10(whole))) + 1;
  char buf[64];
  if (digits > ev.FieldWidth) std::snprintf(buf, sizeof buf, "%.*E", std::max(ev.FieldWidth - 1, 0), v);
  else std::snprintf(buf, sizeof buf, "%.*f", std::max(ev.FieldDec, 0), v);
  std::string text = buf;
  if (ev.gf().LocDecimalSeparator != ".")
    if (auto dot = text.find('.'); dot != std::string::npos) text.replace(dot, 1, ev.gf().LocDecimalSeparator);
  return text;
}

void BGetRoundOff(TDunmereEVAL& ev, TParamArray& p, std::string& r) {
  const int till = IntArg(ev, p, 3), roundTo = IntArg(ev, p, 4);
  ev.FieldWidth = 0;
  ev.FieldDec = 0;
  r = RoundOffText(ev, ev.GetRoundOff(Arg(p, 1), Arg(p, 2), till, roundTo));
}

constexpr TDunmereEVAL::Builtin kPack[] = {
    {"getinteger", BGetinteger},         {"getmod", BGetMod},
    {"formatamount", BFormatAmount},     {"formataccamount", BFormatAccAmount},
    {"pad", BPad},                       {"leftpad", BLeftPad},
    {"setvalue", BSetValue},             {"setsequence", BSetSequence},
    {"setextsequence", BSetExtSequence}, {"sendtosign", BSendToSign},
    {"getroundoff", BGetRoundOff},
};

}  // namespace

TFormPack FormValueBuiltins() { return kPack; }

std::string TDunmereEVAL::SetValue(const std::string& FieldName, int Rowno, const std::string& Value) {
  AddToVarsUsed(FieldName);
  if (!fStoreData || FieldName.empty() || Rowno < 1) return "F";
  if (WorkOnStoreData) {
    int k = fStoreData->GetFieldIndex(FieldName, Rowno);
    if (k < 0) {
      // A row number may come from the request: the rows follow the rows
      // held, and the refusal stops the script.
      try {
        fStoreData->CheckRowToSet(FieldName, Rowno);
      } catch (const std::exception& e) {
        gf().ErrorInActionExecution = e.what();
        throw;
      }
      fStoreData->SubmitValue(FieldName, Rowno, Value, "", 0, 0, 0);
      k = fStoreData->GetFieldIndex(FieldName, Rowno);
    }
    if (k >= 0) {
      TFieldRec& rec = *fStoreData->FieldList[static_cast<size_t>(k)];
      rec.Value = Value;
      rec.ClientNotify = true;
      RegisterVar(FieldName, VarTypeLetter(rec.DataType), Value);
    }
  }
  if (OnSetValue) OnSetValue(FieldName, Rowno, Value);
  return "T";
}

std::string TDunmereEVAL::SetSequence(const std::string& FieldName, const std::string& Prefix) {
  return SetExtSequence("", FieldName, Prefix);
}

std::string TDunmereEVAL::SetExtSequence(const std::string& sTransid, const std::string& FieldName,
                                         const std::string& Prefix) {
  if (OnSetSequnce) OnSetSequnce(sTransid, FieldName, Prefix);
  return "T";
}

std::string TDunmereEVAL::SendToSign(const std::string& TransId, const std::string& FormName) {
  if (OnSendToSign) {
    const std::string file = std::filesystem::path(NormalizePath(FormName)).filename().string();
    const std::string folder = gf().exepath.empty() ? std::filesystem::current_path().string() : gf().exepath;
    OnSendToSign(TransId, FormName, JoinPath(JoinPath(JoinPath(folder, "Quvex"), gf().SessionId), file));
  }
  return "T";
}

double TDunmereEVAL::GetRoundOff(const std::string& ColumnName, const std::string& RowId, int SumTill,
                                 int RoundTo) {
  int n = GetRowCount(ColumnName);
  if (SumTill > 0 && SumTill < n) n = SumTill;
  double total = 0;
  for (int row = 1; row <= n; ++row) {
    if (LowerCase(GetValue(RowId, row)) != "t") continue;
    const std::string v = GetValue(ColumnName, row);
    if (!v.empty()) total += TextToNumber(v);
  }
  return Rnd(total, RoundTo) - total;
}

void TDunmereEVAL::RegisterSQLVars(TXDS& q) {
  if (!q.findfield("varname") || !q.findfield("varvalue") || !q.findfield("vartype")) return;
  for (q.first(); !q.eof(); q.next()) {
    const std::string type = q.fieldbyname("vartype").AsString();
    RegisterVar(q.fieldbyname("varname").AsString(), VarTypeLetter(type),
                q.fieldbyname("varvalue").AsString());
  }
}

namespace {
// What comes before the column's name in each of its variables' names.
constexpr std::array<std::string_view, 13> kColumnVarPrefixes = {
    "", "group", "tot", "tot1", "tot2", "tot3", "tot4", "tot5", "tot6", "tot7", "tot8", "tot9", "tot10"};
}  // namespace

int TDunmereEVAL::RegisterColumnVars(const std::string& ColumnName, char VarType) {
  TColumnVarSlots slots;
  return RegisterColumnVars(ColumnName, VarType, slots);
}

void TDunmereEVAL::RegisterColumnTotalVars(const std::string& ColumnName, char VarType) {
  TColumnVarSlots slots;
  RegisterLowerTotalVars(LowerCase(ColumnName), VarType, slots);
}

void TDunmereEVAL::RegisterLowerTotalVars(const std::string& column, char VarType, TColumnVarSlots& slots) {
  // A report registers these for every column of every page. The twelve
  // names end in the column's lowered name: it is written once, after room
  // for the longest prefix, and each prefix just before it.
  const size_t room = kColumnVarPrefixes.back().size();
  std::string names(room, ' ');
  names += column;
  for (size_t k = 1; k < kColumnVarPrefixes.size(); ++k) {
    const std::string_view prefix = kColumnVarPrefixes[k];
    const size_t at = room - prefix.size();
    std::copy(prefix.begin(), prefix.end(), names.begin() + static_cast<std::ptrdiff_t>(at));
    const std::string_view name(names.data() + at, prefix.size() + column.size());
    slots.at[k] = RegisterEmptyLowerVar(name, VarType);
  }
}

int TDunmereEVAL::RegisterColumnVars(const std::string& ColumnName, char VarType, TColumnVarSlots& slots) {
  // The column's name lowered once, for its own variable and the others.
  slots.column = LowerCase(ColumnName);
  const int index = slots.column.empty() ? 0 : RegisterEmptyLowerVar(slots.column, VarType);
  slots.type = VarType;
  slots.at[0] = index;
  RegisterLowerTotalVars(slots.column, VarType, slots);
  slots.namesMark = NamesMark();
  // An empty name registers no variable of its own: nothing to reset.
  if (slots.column.empty()) slots.at.fill(-1);
  return index;
}

bool TDunmereEVAL::ResetColumnVars(const std::string& ColumnName, char VarType, const TColumnVarSlots& slots) {
  if (slots.column.empty() || VarType != slots.type || !SameText(ColumnName, slots.column)) return false;
  // The names where they were noted: a table replaced since holds others.
  // Under the mark they were found with, they stand there still.
  if (slots.namesMark == NamesMark()) {
    for (const int at : slots.at) EmptyVarAt(at, VarType);
    return true;
  }
  for (size_t k = 0; k < kColumnVarPrefixes.size(); ++k) {
    const int at = slots.at[k];
    if (at < 0 || static_cast<size_t>(at) >= Varlist.size()) return false;
    const std::string_view name = Varlist[static_cast<size_t>(at)];
    const std::string_view prefix = kColumnVarPrefixes[k];
    if (name.size() != prefix.size() + slots.column.size() || name.substr(0, prefix.size()) != prefix ||
        name.substr(prefix.size()) != slots.column)
      return false;
  }
  for (const int at : slots.at) EmptyVarAt(at, VarType);
  return true;
}

bool TDunmereEVAL::ColumnVarsTouched(const std::vector<TColumnVarSlots>& slots, size_t count,
                                     std::vector<std::pair<int, char>>& touched) {
  touched.clear();
  if (count > slots.size()) return false;
  touched.reserve(count * kColumnVarPrefixes.size());
  for (size_t i = 0; i < count; ++i) {
    if (slots[i].column.empty()) return false;
    for (const int at : slots[i].at) touched.emplace_back(at, slots[i].type);
  }
  return true;
}

void TDunmereEVAL::AfterSQLRegVar(TXDS& q, bool direct) {
  if (direct) RegisterSQLVars(q);
}

}  // namespace qv
