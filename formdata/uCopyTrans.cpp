/*
 * Copies a stored record through two engines of the same form: one loads the source, the other
 * collects the values and saves them as a new record. Values reach the target in layers, the later
 * replacing the earlier: source values, blanks for autogenerate fields, then the field details.
 * Access is judged twice, on the source once it is loaded and on the target once its values are
 * final.
 */
#include "formdata/uCopyTrans.h"

#include <memory>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uNestedTransaction.h"
#include "expression/uDunmereEval.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "transactionengine/uValidate.h"
#include "expression/uVarTypeLetter.h"

namespace qv {

namespace {

// Manager and provider are set before SetTransid, which binds the engine to the form; both are
// borrowed and must outlive the engine.
std::unique_ptr<TDbCall> FormEngine(TDBManager& dbm, TQvProvider& provider, const std::string& formId) {
  auto e = std::make_unique<TDbCall>();
  e->Dbm = &dbm;
  e->qvprovider = &provider;
  e->SetTransid(formId);
  return e;
}

}  // namespace

void CopyTransAndSave(TDBManager& dbm, TQvProvider& provider, TNexoDataObj& access, const std::string& formId,
                      double recordId, const std::string& fieldDetails, TEVAL* values,
                      const TCopyTransRules& rules) {
  std::unique_ptr<TDbCall> source = FormEngine(dbm, provider, formId);
  source->LoadData(recordId);
  // Nothing of a record the user may not view reaches the copy.
  if (const std::string refusal = access.ReadRefusal(*source); !refusal.empty()) throw QvException(refusal);
  std::unique_ptr<TDbCall> target = FormEngine(dbm, provider, formId);
  TStoreData& to = *target->StoreData;
  // Borrowed from target and possibly null, hence the test before each use.
  TDunmereEVAL* copyEngine = target->Parser.get();
  for (const auto& rec : source->StoreData->FieldList) {
    to.SubmitValue(rec->FieldName, rec->RowNo, rec->Value, "", rec->IdValue, 0, 0);
    if (copyEngine) copyEngine->RegisterVar(rec->FieldName, VarTypeLetter(rec->DataType), rec->Value);
  }
  // Runs after the copy loop, so the blanks replace the source's numbers, and before the field
  // details, which can still set such a field.
  if (rules.renumber) {
    for (const auto& f : target->Struct->flds) {
      if (!SameText(f->ModeofEntry, "autogenerate")) continue;
      to.SubmitValue(f->FieldName, 1, "", "", 0, 0, 0);
      if (copyEngine) copyEngine->RegisterVar(f->FieldName, VarTypeLetter(f->DataType), "");
    }
  }
  for (int i = 1;; ++i) {
    const std::string item = TGeneralFunctions::GetNthString(fieldDetails, i, '~');
    // The first empty item ends the list, whatever follows it.
    if (item.empty()) break;
    const size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    const std::string field = Trim(item.substr(0, eq));
    // Only the first "=" splits, so "note=2,a=b" puts "a=b" in row 2 of note.
    const std::string rest = item.substr(eq + 1);
    const std::string rowText = Trim(TGeneralFunctions::GetNthString(rest, 1, ','));
    std::string value = TGeneralFunctions::GetNthString(rest, 2, ',');
    if (rules.trimDetails) value = Trim(value);
    const int row = rowText.empty() ? 1 : TextToInt(rowText);
    // Tested after trimming: with trimDetails, "qty=2, :rate" reads the variable rate, while a
    // blank left in front would make it plain text.
    if (!value.empty() && value[0] == ':') value = values ? values->GetVarValue(value.substr(1)) : "";
    to.SubmitValue(field, row, value, "", 0, 0, 0);
    if (rules.registerDetails && copyEngine)
      if (const TFld* f = target->Struct->GetField(field)) copyEngine->RegisterVar(field, VarTypeLetter(f->DataType), value);
  }
  if (target->Validate) {
    target->Validate->Loading = false;
    if (rules.registerDetails) target->Validate->FromMap = true;
  }
  if (const std::string refusal = access.WriteRefusal(*target, TNexoDataObj::TWrite::Save); !refusal.empty())
    throw QvException(refusal);
  // Stays null inside an open transaction when no savepoint is asked for; the copy then commits or
  // rolls back with that transaction.
  std::unique_ptr<TNestedTransaction> work;
  if (rules.savepoint || !dbm.InTransaction())
    work = std::make_unique<TNestedTransaction>(dbm, dbm.gf.connectionname);
  target->StoreData->TakeFormLock();
  const std::string invalid = target->ValidateAndSave();
  // A failure can arrive as the returned text or in ErrorStr; ErrorStr wins when both are set.
  if (!invalid.empty() || !target->ErrorStr.empty()) {
    const std::string message = target->ErrorStr.empty() ? invalid : target->ErrorStr;
    dbm.gf.ErrorInActionExecution = message;
    throw QvException(message);
  }
  if (work) work->Commit();
}

}  // namespace qv
