// TDbCall: the after-save hooks that hand a saved, deleted or cancelled record
// to the process engine's queue, the automatic prints, the out-queue and the
// form notifications. Each traps and traces its own failure, so a hook never
// undoes or fails the save.
#include "database/uDBManager.h"
#include "expression/uDunmereEval.h"
#include "foundation/uGeneralFunctions.h"
#include "structure/uStructDef.h"
#include "transactionengine/uAutoPrint.h"
#include "transactionengine/uDataExchQueue.h"
#include "transactionengine/uDbCall.h"
#include "transactionengine/uFormNotifications.h"
#include "transaction/uStoreData.h"

namespace qv {

void TDbCall::ProcessRMQMessages() {
  Trace("DbCall/ProcessRMQMessages starts...");
  try {
    if (StoreData && StoreData->QvPEG) StoreData->QvPEG->PushMessagesToRMQ();
  } catch (const std::exception& x) {
    Trace(std::string("Error in DbCall/ProcessRMQMessages : ") + x.what());
  }
  Trace("DbCall/ProcessRMQMessages ends.");
}

void TDbCall::ProcessAutoPrints() {
  Trace("DbCall/Executing ProcessAutoPrints...");
  try {
    TAutoPrint prints(Struct.get());
    prints.DBCall = this;
    prints.StoreData = StoreData.get();
    prints.Parser = Parser.get();
    prints.ProcessAutoPrints();
  } catch (const std::exception& x) {
    Trace(std::string("Storedata/Error in ProcessAutoPrints ") + x.what());
  }
  Trace("Storedata/ProcessAutoPrints ends.");
}

void TDbCall::ProcessDataExch(TStructDef* pStruct, TStoreData* pStoreData, TDunmereEVAL* pParser) {
  Trace("DbCall/Executing ProcessDataExch...");
  try {
    TDataExchQueue queue(pStruct);
    queue.StoreData = pStoreData;
    queue.ParserObject = pParser;
    queue.ProcessDataOut();
  } catch (const std::exception& x) {
    Trace(std::string("Storedata/Error in ProcessDataExch ") + x.what());
  }
  Trace("Storedata/ProcessDataExch ends.");
}

void TDbCall::ProcessFormNotifications(const std::string& pDataMode, TStructDef* pStruct,
                                       TStoreData* pStoreData, TDunmereEVAL* pParser,
                                       double pLastSavedId) {
  Trace("DbCall/Executing ProcessFormNotifications...");
  try {
    if (!pStruct && !pStoreData && !pParser && pLastSavedId == 0) {
      pStruct = Struct.get();
      pStoreData = StoreData.get();
      pParser = Parser.get();
      pLastSavedId = LastSavedId;
    }
    if (!FormNotify) FormNotify = std::make_unique<TFormNotifications>();
    FormNotify->structdef = pStruct;
    FormNotify->StoreData = pStoreData;
    FormNotify->ParserObject = pParser;
    FormNotify->sQvDataMode = pDataMode;
    FormNotify->RecId = pLastSavedId;
    FormNotify->ProcessFormNotify();
  } catch (const std::exception& x) {
    Trace(std::string("Storedata/Error in ProcessFormNotifications ") + x.what());
  }
  Trace("Storedata/ProcessFormNotifications ends.");
}

}  // namespace qv
