// TValidate: life cycle, wiring and the row variables through which every
// other routine sees the form's values.
#include "transactionengine/uValidate.h"

#include <cstdlib>
#include <exception>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "expression/uVarTypeLetter.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"

namespace qv {

// Builds an engine this validator owns. It reads values from the store (WorkOnStoreData), and its
// sequence changes come back through ChangeSequence. The callback captures this validator, which
// must therefore still exist whenever the engine fires it.
TValidate::TValidate(TQvProvider* qvprovider) : qvp(qvprovider) {
  if (!qvp || !qvp->dbm) throw QvException("The validator needs a provider with a database manager");
  ownParser_ = std::make_unique<TDunmereEVAL>(qvp);
  ownParser_->WorkOnStoreData = true;
  ownParser_->OnSetSequnce = [this](const std::string& t, const std::string& f, const std::string& p) {
    ChangeSequence(t, f, p);
  };
  Parser = ownParser_.get();
}

TValidate::TValidate(TQvProvider* qvprovider, TDunmereEVAL* engine) : qvp(qvprovider) {
  if (!qvp || !qvp->dbm) throw QvException("The validator needs a provider with a database manager");
  BorrowParser(engine);
}

TValidate::~TValidate() {
  // The datasets are closed here, while their owners still exist; slots that were never opened are
  // null and skipped.
  for (auto& q : QueryList)
    if (q) q->close();
  for (auto* q : {RepExpr.get(), WorkQuery.get(), fCheck.get(), FromList.get()})
    if (q) q->close();
}

// With FreeParser set, the engine is rebound to the new store and takes its provider from sdef,
// which is why sdef must come first. Otherwise only fStoreData changes and the engine's own store
// stays as it was.
void TValidate::SetStoreData(TStoreData* Value) {
  if (FreeParser && !sdef)
    throw QvException("The validator's structure definition must be set before its store");
  fStoreData = Value;
  if (FreeParser) {
    Parser->SetStoreData(Value);
    Parser->qvp = sdef->qvprovider;
  }
}

// Destroys the validator's own engine, so earlier pointers to it become invalid. The borrowed
// engine is not owned and must outlive its use here; clearing FreeParser stops SetStoreData from
// rebinding it.
void TValidate::BorrowParser(TDunmereEVAL* engine) {
  ownParser_.reset();
  Parser = engine;
  FreeParser = false;
}

// Ownership passes to the caller, but Parser keeps pointing at the same engine, so the validator
// depends on the caller keeping it alive. Returns null after BorrowParser.
std::unique_ptr<TDunmereEVAL> TValidate::ReleaseParser() {
  FreeParser = false;
  return std::move(ownParser_);
}

// ---- Helpers

TGeneralFunctions& TValidate::gf() const { return qvp->dbm->gf; }

TDBManager& TValidate::dbm() const { return *qvp->dbm; }

const std::string& TValidate::DbType() const {
  // A static empty string lets the function return a valid reference when there is no connection.
  static const std::string kNone;
  return qvp->dbm->Connection ? qvp->dbm->Connection->DbType : kNone;
}

bool TValidate::Tracing() const { return gf().DoDebug.Active(); }

void TValidate::Trace(std::string_view text) const {
  if (Tracing()) gf().DoDebug.Msg(std::string(text));
}

void TValidate::LogError(const std::string& routine, const std::string& message) const {
  gf().DoDebug.Log(gf().Qvp_logstr + "\\uValidate\\" + routine + " - " + message);
}

// Creates the dataset on first use and then returns the same one, so a slot serves one result at a
// time.
TXDS& TValidate::WorkDataset(std::unique_ptr<TXDS>& slot) {
  if (!slot) {
    slot = dbm().GetXDS();
    slot->SetBuffered(true);
  }
  return *slot;
}

void TValidate::RegisterField(const std::string& name, const std::string& type,
                              const std::string& value) {
  // Form values come from the client: the engine treats them as data in SQL.
  Parser->RegisterOutsideVar(name, VarTypeLetter(type), value);
}

// Goes through RegisterVar, without the outside-data marking that RegisterField gives; values from
// the client belong in RegisterField.
void TValidate::RegisterNumber(const TVarSpot& var, int value) { Parser->RegisterVar(var, value); }

void TValidate::RegisterText(const TVarSpot& var, const std::string& value) { Parser->RegisterVar(var, 'c', value); }

// Returns the position in FieldList of the record for name and RowNo, or -1. Row 3 first tries
// positions[2]; if that record belongs to row 4, the other positions are scanned. Without a field
// definition the store does the search.
int TValidate::StoreIndex(pFld f, const std::string& name, int RowNo) const {
  if (!f) return fStoreData->GetFieldIndex(name, RowNo);
  // The field's own index of its value records (positions as text, mostly
  // in row order), checked against the list; a stale index falls back.
  const std::vector<std::string>& positions = f->DataRows.Items();
  const auto& list = fStoreData->FieldList;
  auto check = [&](size_t k, bool& stale) -> int {
    const size_t at = ScannedPosition(positions[k]);
    // A position past the list or on another field's record marks the whole index stale, while a
    // mere row mismatch only rejects this one entry.
    if (at >= list.size() || !SameText(list[at]->FieldName, name)) {
      stale = true;
      return -1;
    }
    return list[at]->RowNo == RowNo ? static_cast<int>(at) : -1;
  };
  bool stale = false;
  if (RowNo >= 1 && static_cast<size_t>(RowNo) <= positions.size()) {
    const int guess = check(static_cast<size_t>(RowNo - 1), stale);
    if (guess >= 0) return guess;
  }
  for (size_t k = 0; k < positions.size() && !stale; ++k) {
    const int at = check(k, stale);
    if (at >= 0) return at;
  }
  // An index found intact is taken as complete, so a row absent from it gives -1 without a search
  // of the store.
  return stale ? fStoreData->GetFieldIndex(name, RowNo) : -1;
}

TFieldRec* TValidate::CurrentRec() const {
  if (FieldIndex < 0 || static_cast<size_t>(FieldIndex) >= fStoreData->FieldList.size()) return nullptr;
  return fStoreData->FieldList[static_cast<size_t>(FieldIndex)].get();
}

// Leaves FieldIndex and the other row members untouched. A missing record and an empty value both
// give "".
std::string TValidate::StoredValue(const std::string& name, int RowNo) const {
  const int index = StoreIndex(sdef->GetField(name), name, RowNo);
  return index < 0 ? std::string() : fStoreData->FieldList[static_cast<size_t>(index)]->Value;
}

// Returns false with the reason in error when the handle is not prepared or evaluation throws;
// error is left alone on success. Exceptions still pass through once ErrorInActionExecution is
// filled.
bool TValidate::EvalHandle(int handle, std::string& error) {
  try {
    if (!Parser->EvalPrepared(handle)) {
      error = "The expression is not prepared";
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    // An action failure that the engine recorded ends the operation.
    if (!gf().ErrorInActionExecution.empty()) throw;
    error = e.what();
    Trace("Error while evaluating - " + error);
    return false;
  }
}

bool TValidate::EvalHandle(int handle) {
  std::string error;
  return EvalHandle(handle, error);
}

// ---- Row variables

void TValidate::FillFieldValue(const std::string& FieldName, int RowNo) {
  FillFieldValue(sdef ? sdef->GetField(FieldName) : nullptr, FieldName, RowNo);
}

// Loads one record into the row members. Without a record the value members are reset, but
// ParentRowno and SubFrameNo keep their earlier contents.
void TValidate::FillFieldValue(pFld named, const std::string& FieldName, int RowNo) {
  FieldValue.clear();
  IdValue = 0;
  ZeroValue = true;
  FieldIndex = StoreIndex(named, FieldName, RowNo);
  const TFieldRec* r = CurrentRec();
  if (!r) return;
  FieldValue = r->Value;
  IdValue = r->IdValue;
  ZeroValue = r->ZeroValue;
  ParentRowno = r->ParentRowNo;
  SubFrameNo = r->FrameNo;
  // Only RegisterRow works out the parent frame, from the SubFrameNo set above.
  ParentFrameNo = 0;
}

// Makes the parent row's fields visible to expressions. SubFrames and SubFramesParent are parallel
// lists: with SubFrameNo 3 found at index 0, parent entry "2" and ParentRowno 4, the fields of
// frame 2, row 4 are registered. Call it after FillFieldValue.
void TValidate::RegisterRow() {
  const std::string frame = std::to_string(SubFrameNo);
  const std::string missing = "No Parent Frame is available for subframe " + frame;
  const int at = fStoreData->SubFrames.IndexOf(frame);
  if (at < 0) throw QvException(missing);
  try {
    ParentFrameNo = gf().strtointz(Trim(fStoreData->SubFramesParent[static_cast<size_t>(at)]));
  } catch (const std::exception& e) {
    LogError("RegisterRow", e.what());
    throw QvException(missing);
  }
  if (LastRegisteredRow != ParentRowno) {
    for (const auto& r : fStoreData->FieldList) {
      if (r->FrameNo != ParentFrameNo || r->RowNo != ParentRowno) continue;
      // A key's id is written out; any other value is registered where it stands, uncopied.
      if (r->SourceKey) RegisterField(r->FieldName, r->DataType, FloatToFixedText(r->IdValue));
      else RegisterField(r->FieldName, r->DataType, r->Value);
    }
  }
  LastRegisteredRow = ParentRowno;
}

std::string TValidate::GetValue(const std::string& FieldName, int RowNo) {
  if (LowerCase(FieldName) == "comp_name") return fStoreData ? fStoreData->CompanyName() : "";
  // LastVarType is read after this lookup to choose the literal's type, so no other engine lookup
  // may come between. RowNo does not select a row; the value is whatever is currently registered.
  const std::string value = Parser->GetVarValue(FieldName);
  if (RowNo != -1) return value;
  // Row -1 asks for an SQL literal of the value.
  const std::string type = LowerCase(Parser->LastVarType);
  return Parser->OutsideSqlValue(FieldName, value, VarTypeLetter(type), false);
}

// The definition gives its full type text, while an engine variable gives a single letter; an
// unknown name gives "".
std::string TValidate::GetParamDataType(const std::string& name) {
  if (sdef) {
    if (const pFld f = sdef->GetField(name)) return f->DataType;
  }
  const int at = Parser->VarIndex(name);
  if (at < 0 || static_cast<size_t>(at) >= Parser->VarTypeStr.size()) return "";
  return std::string(1, Parser->VarTypeStr[static_cast<size_t>(at)]);
}

void TValidate::ChangeSequence(const std::string& sTransid, const std::string& FieldName,
                               const std::string& Prefix) {
  if (FieldName.empty()) return;
  // The engine's store wins over fStoreData; with neither, the change is dropped.
  TStoreData* store = Parser->StoreData() ? Parser->StoreData() : fStoreData;
  if (store) store->SetPrefix(sTransid, FieldName, Prefix);
}

// A grid field "Item~Code" in row 3 gives "Item Code Row 3 ", trailing space included. In a popup
// frame the row numbers come from activeprow and ActualRowNo instead of RowNo.
std::string TValidate::GetFieldCaption(pFld f, int RowNo) {
  if (!f) return "";
  std::string caption = f->Caption.empty() ? f->Hint : TGeneralFunctions::FindAndReplace(f->Caption, "~", " ");
  if (!f->AsGrid) return caption;
  const pfrm frame = FrameOf(f->FrameNo);
  if (frame && frame->Popup)
    return caption + " Parent Row " + Parser->GetVarValue("activeprow") + ", Popgrid Row " +
           std::to_string(ActualRowNo) + " ";
  return caption + " Row " + std::to_string(RowNo) + " ";
}

// Strips one leading "--" and prefixes the caption of fld, the current field, so "--Too low" on
// non-grid field "Qty" gives "Qty Too low".
std::string TValidate::FormatCustomMessage(const std::string& text, int RowNo) {
  const std::string message = text.rfind("--", 0) == 0 ? text.substr(2) : text;
  return GetFieldCaption(fld, RowNo) + " " + message;
}

pfrm TValidate::FrameOf(int frameNo) const {
  if (!sdef || frameNo < 1 || static_cast<size_t>(frameNo) > sdef->frames.size()) return nullptr;
  // Frame n is expected at index n-1; the scan below covers frames stored in another order.
  pfrm frame = sdef->frames[static_cast<size_t>(frameNo - 1)].get();
  if (frame->FrameNo == frameNo) return frame;
  for (const auto& f : sdef->frames)
    if (f->FrameNo == frameNo) return f.get();
  return nullptr;
}

}  // namespace qv
