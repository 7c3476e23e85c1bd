// TDbCall: the record copy, so that a script can start a new record from a
// saved one of the same form.
#include <vector>

#include "database/uDBManager.h"
#include "expression/uDunmereEval.h"
#include "foundation/uGeneralFunctions.h"
#include "base/uQvException.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"
#include "transactionengine/uValidate.h"

namespace qv {

void TDbCall::CopyTrans(double pRecordId) {
  Trace("Copying record");
  // The temporary store indexes its values in the form's fields; the current
  // record's index is kept aside and put back once the temporary objects go.
  std::vector<TStringList> snapshot;
  bool snapped = false;
  auto restore = [&] {
    if (!snapped) return;
    for (size_t i = 0; i < Struct->flds.size() && i < snapshot.size(); ++i)
      Struct->flds[i]->DataRows = snapshot[i];
    snapped = false;
  };
  std::unique_ptr<TValidate> tempValidate;
  std::unique_ptr<TStoreData> tempStore;
  try {
    tempStore = std::make_unique<TStoreData>(Struct.get(), fTransid);
    tempValidate = std::make_unique<TValidate>(qvprovider, Parser.get());
    tempValidate->sdef = Struct.get();
    tempValidate->SetStoreData(tempStore.get());
    tempValidate->Loading = true;
    tempStore->LoadTrans(pRecordId);
    // A record that is not there is no copy: the caller must not see one.
    if (tempStore->FieldList.empty())
      throw QvException("No record " + IdText(pRecordId) + " of " + fTransid + " to copy");
    // Nor is one the user may not view.
    if (StoredViewRefusal)
      if (const std::string refusal = StoredViewRefusal(pRecordId); !refusal.empty()) throw QvException(refusal);
    tempValidate->Validation = false;
    if (!tempValidate->FillAndValidate(true)) {
      Trace("Copy Trans Validate error msg : " + tempValidate->ErrorStr);
      gf().ErrorInActionExecution = tempValidate->ErrorStr;
    }
    for (const auto& rec : tempStore->FieldList)
      StoreData->SubmitValue(rec->FieldName, rec->RowNo, rec->Value, "", rec->IdValue, 0, 0);
    StoreData->ins_del_rows = tempStore->ins_del_rows;
    tempStore->ins_del_rows.Clear();
    for (const auto& f : Struct->flds) snapshot.push_back(f->DataRows);
    snapped = true;
    tempStore.reset();
    tempValidate.reset();
    gf().CopyTrans = true;
    restore();
  } catch (const std::exception& x) {
    LogError("CopyTrans", x.what());
    tempStore.reset();
    tempValidate.reset();
    restore();
  }
}

}  // namespace qv
