// TDbCall: the members the validator, the posting objects and the print
// runner call. The save pipeline fills the form's objects and their work.
#include "transaction/uDbCall.h"

#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "expression/uDunmereEval.h"
#include "structure/uStructDef.h"
#include "transaction/uStoreData.h"
#include "transaction/uValidate.h"

namespace qv {

namespace {

QvException NotAvailable(const std::string& member) {
  return QvException("TDbCall." + member + " is not available yet");
}

}  // namespace

TDbCall::TDbCall() = default;

TDbCall::~TDbCall() {
  // The validator borrows the store and the engine: it goes first.
  Validate = nullptr;
  MainValidate.reset();
  StoreData.reset();
  Parser.reset();
  Struct.reset();
}

void TDbCall::SetTransid(const std::string& value) {
  // Building the form's objects belongs to the save pipeline.
  fTransid = value;
}

void TDbCall::LoadData(double) { throw NotAvailable("LoadData"); }

void TDbCall::Clear() {
  // The save pipeline empties its work lists and the master-detail queue here.
  if (StoreData) StoreData->ClearFieldList();
}

void TDbCall::ExecuteFillGrid(int) { throw NotAvailable("ExecuteFillGrid"); }

std::string TDbCall::SQLPost(const std::string&, const std::string&, const std::string&,
                             const std::string&, const std::string&) {
  return "@error*" + std::string(NotAvailable("SQLPost").what());
}

void TDbCall::UseLinkValidate(TValidate* RecValidate) { Validate = RecValidate; }

void TDbCall::RestoreMainValidate() { Validate = MainValidate.get(); }

void TDbCall::ProcessDataExch(TStructDef*, TStoreData*, TDunmereEVAL*) {
  LogError("ProcessDataExch", NotAvailable("ProcessDataExch").what());
}

void TDbCall::ProcessFormNotifications(const std::string&, TStructDef*, TStoreData*,
                                       TDunmereEVAL*, double) {
  LogError("ProcessFormNotifications", NotAvailable("ProcessFormNotifications").what());
}

void TDbCall::LogError(const std::string& routine, const std::string& message) const {
  if (!Dbm) return;
  Dbm->gf.DoDebug.Log(Dbm->gf.Qvp_logstr + "\\uDbCall\\" + routine + " - " + message);
}

}  // namespace qv
