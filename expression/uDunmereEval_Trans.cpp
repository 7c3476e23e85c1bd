// TDunmereEVAL: session values, program runs and dialogs (none in the
// services), value lists and dependencies of form fields, sub-grid totals,
// work on a second transaction, re-saving the records a query lists and
// refreshing a field's list.
#include <algorithm>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval_Packs.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "transaction/uStoreData.h"

namespace qv {

namespace {

using Ev = TDunmereEVAL;

// Expects text that is already lowered; anything but "true" and "t", such as "yes" or an empty
// text, counts as false.
bool IsTrue(const std::string& lower) { return lower == "true" || lower == "t"; }

void BSetSystemVar(Ev& ev, TParamArray& p, std::string&) { ev.SetSystemVar(Arg(p, 1), Arg(p, 2)); }
// The services never run programs and have no dialogs.
void BNothing(Ev&, TParamArray&, std::string&) {}
// An empty third argument becomes "f", which keeps repeated values in the list.
void BGetAllValues(Ev& ev, TParamArray& p, std::string& r) {
  r = ev.GetAllValues(Arg(p, 1), Arg(p, 2), Arg(p, 3).empty() ? std::string("f") : Arg(p, 3));
}
void BGetDependency(Ev& ev, TParamArray& p, std::string& r) { r = ev.GetDependency(Arg(p, 1)); }
// The parent row argument is converted just when a handler is there to use it; without one,
// GetSubTotal answers the text of zero whatever the row says.
void BGetSubTotal(Ev& ev, TParamArray& p, std::string& r) {
  ev.AddToVarsUsed(Arg(p, 1));
  r = ev.OnGetSubTotal ? ev.GetSubTotal(Arg(p, 1), IntArg(ev, p, 2)) : ev.GetSubTotal(Arg(p, 1), 0);
}
void BGetSubDelimitedStr(Ev& ev, TParamArray& p, std::string& r) {
  ev.AddToVarsUsed(Arg(p, 1));
  const int parent = ev.OnGetSubDelimitedStr ? IntArg(ev, p, 4) : 0;
  r = ev.GetSubDelimitedStr(Arg(p, 1), Arg(p, 2), Arg(p, 3), parent);
}
// As with the sub-totals, the record number is converted just when OnLoadTrans is set.
void BWithTransaction(Ev& ev, TParamArray& p, std::string& r) {
  r = ev.WithTransaction(Arg(p, 1), ev.OnLoadTrans ? NumArg(ev, p, 2) : 0);
}
void BEndWith(Ev& ev, TParamArray&, std::string& r) { r = ev.EndWith(); }
void BSQLReSave(Ev& ev, TParamArray& p, std::string&) { ev.SQLReSave(Arg(p, 1)); }
void BFetchData(Ev& ev, TParamArray& p, std::string&) { ev.FetchData(Arg(p, 1)); }
void BDesignFastReport(Ev& ev, TParamArray& p, std::string& r) {
  r = ev.DesignFastReport(Arg(p, 1), Arg(p, 2), Arg(p, 3));
}

constexpr Ev::Builtin kPack[] = {
    {"setsystemvar", BSetSystemVar},   {"xrun", BNothing},
    {"opendialog", BNothing},          {"savedialog", BNothing},
    {"getallvalues", BGetAllValues},   {"getdependency", BGetDependency},
    {"getsubtotal", BGetSubTotal},     {"getsubdelimitedstr", BGetSubDelimitedStr},
    {"withtransaction", BWithTransaction}, {"endwith", BEndWith},
    {"sqlresave", BSQLReSave},         {"fetchdata", BFetchData},
    {"designfastreport", BDesignFastReport},
};

}  // namespace

// The span refers to kPack itself, which lives as long as the program, so callers may keep it.
TFormPack FormTransBuiltins() { return kPack; }

// One hook for the whole program, shared by all evaluators and created empty at the first call.
// The host sets it by assigning to the returned reference.
TDunmereEVAL::TDesignFastReportHook& TDunmereEVAL::DesignFastReportHook() {
  static TDesignFastReportHook hook;
  return hook;
}

std::string TDunmereEVAL::DesignFastReport(std::string FormName, std::string SourceName, std::string TargetName) {
  Trace("Executing DesignFastReport.");
  // A report design is a definition: only for a user holding the server's
  // definition role, and the refusal stops the script.
  if (qvp) {
    // Kept outside the try block below, which turns errors into answer text: a refusal has to
    // leave this method as an exception. Its message is noted in ErrorInActionExecution first.
    try {
      qvp->CheckDefinitionRole();
    } catch (const std::exception& e) {
      gf().ErrorInActionExecution = e.what();
      throw;
    }
  }
  try {
    // An argument that starts with ":" names a variable and is replaced by its value: ":target"
    // becomes the value of target. The parameters are copies, so the caller's texts do not change.
    for (std::string* a : {&FormName, &SourceName, &TargetName})
      if (!a->empty() && (*a)[0] == ':') *a = GetVarValue(a->substr(1));
    // Thrown inside the try, so a missing hook ends as a traced message and as the function's
    // answer, and the script goes on.
    if (!DesignFastReportHook()) throw QvException("Designing report templates is not available in this program");
    DesignFastReportHook()(*this, FormName, SourceName, TargetName);
    Trace("DesignFastReport ends.");
    return TargetName + " template created.";
  } catch (const std::exception& e) {
    Trace(std::string("Error in DesignFastReport ") + e.what());
    return e.what();
  }
}

// Each known name is written twice: to the general functions' member, which the program code
// reads, and to a registered variable, which expressions read. Changing one without the other
// would let them differ. An unknown name is ignored without a message.
void TDunmereEVAL::SetSystemVar(const std::string& name, const std::string& value) {
  TGeneralFunctions& g = gf();
  const std::string n = LowerCase(name);
  struct TextVar {
    const char* key;
    std::string TGeneralFunctions::*field;
    const char* var;
  };
  // The keys are compared with the lowered name and must be in lower case; the third entry is the
  // spelling under which the variable is registered.
  static const TextVar kText[] = {
      {"companyname", &TGeneralFunctions::companyname, "CompanyName"},
      {"username", &TGeneralFunctions::username, "UserName"},
      {"usercategory", &TGeneralFunctions::usercategory, "UserCategory"},
      {"userdepartment", &TGeneralFunctions::userdepartment, "UserDepartment"},
      {"dbrep", &TGeneralFunctions::dbrep, "DbRep"},
      {"crrep", &TGeneralFunctions::crrep, "CrRep"},
      {"dunmerepath", &TGeneralFunctions::dunmerepath, "DunmerePath"},
      {"quvexpath", &TGeneralFunctions::QuvexPath, "QuvexPath"},
      {"_maincurr", &TGeneralFunctions::_MainCurr, "_MainCurr"},
      {"_subcurr", &TGeneralFunctions::_SubCurr, "_subCurr"},
  };
  for (const TextVar& t : kText)
    if (n == t.key) {
      g.*t.field = value;
      RegisterVar(t.var, 'c', value);
      return;
    }
  struct DateVar {
    const char* key;
    TDateTime TGeneralFunctions::*field;
  };
  static const DateVar kDates[] = {{"finyrst", &TGeneralFunctions::finyrst},
                                   {"finyred", &TGeneralFunctions::finyred},
                                   {"afinyrst", &TGeneralFunctions::afinyrst},
                                   {"afinyred", &TGeneralFunctions::afinyred}};
  for (const DateVar& d : kDates)
    if (n == d.key) {
      // Converted before the variable is registered, so if the conversion throws, the variable
      // keeps its old value. The variable receives the text as it was given, not the converted
      // date.
      g.*d.field = TextToDateTimeValue(value);
      RegisterVar(d.key, 'd', value);
      return;
    }
  if (n == "_currdecimal") {
    g._CurrDecimal = TextToInteger(value);
    RegisterVar("_CurrDecimal", 'n', value);
  } else if (n == "basecurrencyid") {
    g.BaseCurrencyId = TextToNumber(value);
    RegisterVar("basecurrencyid", 'n', value);
  } else if (n == "_millions") {
    g.Millions = value == "t";
    RegisterVar("_millions", 'c', UpperCase(value));
  }
}

// Joins the field's values over the rows with commas, in the order of FieldList. Unique values
// compare with letter case: "b", "ab", "b" gives "b,ab", while "B" and "b" both stay.
std::string TDunmereEVAL::GetAllValues(std::string FName, std::string Quoted, std::string UniqueVal) {
  FName = LowerCase(Trim(FName));
  Quoted = LowerCase(Trim(Quoted));
  UniqueVal = LowerCase(Trim(UniqueVal));
  AddToVarsUsed(FName);
  if (!fStoreData) return {};
  const bool quoted = IsTrue(Quoted), unique = IsTrue(UniqueVal);
  const std::string dbType = HasDatabase() ? dbm().Connection->DbType : "";
  std::string list;
  for (const auto& rec : fStoreData->FieldList) {
    // Records with a negative row number and empty values are left out, so the list can have fewer
    // items than the field has rows.
    if (rec->RowNo < 0 || rec->Value.empty() || LowerCase(Trim(rec->FieldName)) != FName) continue;
    // Quoted lists go into SQL as they are, so each item is a literal of the engine.
    const std::string item = quoted ? "," + QuotedSqlText(dbType, rec->Value) : "," + rec->Value;
    // The value with its delimiters on both sides, so "ab" does not hide "b".
    if (unique && (list + ",").find(item + ",") != std::string::npos) continue;
    list += item;
  }
  list = Trim(list);
  // Every item was added with a comma in front, so the first character is dropped.
  if (!list.empty()) list.erase(0, 1);
  // Set whenever quoting was asked for, even if the list came out empty.
  if (quoted) gf().UsedQuotedStr = true;
  return list;
}

// Finds what a field depends on by evaluating its expression and then reading Varsused. The
// expression really runs, so functions called in it take effect. For an amount that used qty, rate
// and qty again, the answer is "qty,rate".
std::string TDunmereEVAL::GetDependency(const std::string& PFieldName) {
  AddToVarsUsed(PFieldName);
  if (!fStoreData || !fStoreData->structdef) return {};
  pFld f = fStoreData->structdef->GetField(PFieldName);
  if (!f) {
    Trace("   Invalid Fieldname.");
    return {};
  }
  Evaluate(f->cexp);
  std::string result;
  std::vector<std::string> met;
  for (const std::string& raw : std::vector<std::string>(Varsused)) {
    const std::string item = Trim(raw);
    // A blank entry ends the list; whatever stands after it is not read.
    if (item.empty()) break;
    if (TGeneralFunctions::IsSysVar(item) || SameText(item, PFieldName)) continue;
    // Compared with letter case, unlike the field's own name just above, so "Qty" and "qty" would
    // both be listed.
    if (std::find(met.begin(), met.end(), item) != met.end()) continue;
    met.push_back(item);
    result += (result.empty() ? "" : ",") + item;
  }
  return result;
}

std::string TDunmereEVAL::GetSubTotal(const std::string& DetFldName, int ParentRowNo) {
  Trace("   Executing GetSubTotal function");
  return NumToText(OnGetSubTotal ? OnGetSubTotal(DetFldName, ParentRowNo) : 0);
}

std::string TDunmereEVAL::GetSubDelimitedStr(const std::string& DetFldName, const std::string& Delimiter,
                                             const std::string& Quoted, int ParentRowNo) {
  Trace("   Executing GetSubDelimitedStr function");
  return OnGetSubDelimitedStr ? OnGetSubDelimitedStr(DetFldName, Delimiter, Quoted, ParentRowNo)
                              : std::string();
}

// WithTransaction and EndWith just pass the call to the host's handlers and hand back their
// answer. No state about the second transaction is kept here, and without a handler the answer is
// empty.
std::string TDunmereEVAL::WithTransaction(const std::string& Transid, double Recordid) {
  Trace("   Executing WithTransaction.");
  return OnLoadTrans ? OnLoadTrans(Transid, Recordid) : std::string();
}

std::string TDunmereEVAL::EndWith() {
  Trace("   Executing EndWith.");
  return OnEndTrans ? OnEndTrans() : std::string();
}

void TDunmereEVAL::SQLReSave(const std::string& SQLText) {
  if (!HasDatabase() || !OnLoadAndSave) return;
  Trace("   Executing SQlReSave Procedure");
  std::unique_ptr<TXDS> work = dbm().GetXDS();
  work->SetBuffered(true);
  work->SetSqlText(SQLText);
  // The parameters can be filled in once the SQL text is set, and must be before the query is
  // opened.
  ReplaceParams(*work);
  work->open();
  // The query has to deliver both transid and recordid; if either column is missing, nothing is
  // saved again and no message is given.
  if (work->isempty() || !work->findfield("transid") || !work->findfield("recordid")) return;
  for (work->first(); !work->eof(); work->next()) {
    const std::string transid = work->fieldbyname("transid").AsString();
    const std::string recordid = work->fieldbyname("recordid").AsString();
    const std::string answer = OnLoadAndSave(transid, recordid);
    // An empty answer means the record was saved. A failure answered as text is traced and the
    // next record follows, so one bad record does not stop the rest.
    if (answer.empty()) continue;
    Trace("    Error is resaving. Transid=" + transid + " recordid=" + recordid);
    Trace("    " + answer);
  }
}

void TDunmereEVAL::FetchData(const std::string& FldName) {
  if (!fStoreData || !fStoreData->structdef) return;
  pFld f = fStoreData->structdef->GetField(FldName);
  // Just a select field with a query of its own can be refreshed; for an unknown field, another
  // entry mode or a field with FromList set, the call does nothing.
  if (!f || LowerCase(f->ModeofEntry) != "select" || f->FromList || !f->QSelect) return;
  // Closed and opened again so that the query runs anew and the list shows the present data.
  f->QSelect->close();
  f->QSelect->SetBuffered(true);
  f->QSelect->open();
}

}  // namespace qv
