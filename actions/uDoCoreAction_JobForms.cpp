// The loaded forms of the batch jobs: one TDbObj per form id for the length
// of a run, and the loading of a job row's record into them.
#include <memory>

#include "actions/uDoCoreAction.h"
#include "actions/uPrintDocs.h"
#include "base/uStrUtils.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "foundation/uGeneralFunctions.h"
#include "structure/uStructDef.h"
#include "transaction/uStoreData.h"
#include "transaction/uValidate.h"

namespace qv {

pDbObj TDoCoreAction::GetDbObj(const std::string& formId) {
  for (const auto& form : DbObjs)
    if (form->name == formId) return form.get();
  DbObjs.push_back(TPrintDocs::NewDbObj(qvp, formId));
  return DbObjs.back().get();
}

void TDoCoreAction::FreeDbObjs() {
  Dbobj = nullptr;
  DbObjs.clear();
}

void TDoCoreAction::LoadJobRecord() {
  stype = "tstructs";
  sName = Trim(cxds->fieldbyname("transid").AsString());
  RecId = Trim(cxds->fieldbyname("recordid").AsString());
  Dbobj = GetDbObj(sName);
  Dbobj->sd->LoadTrans(gf().strtofloatz(RecId));
  if (!Dbobj->val->FillAndValidate(false)) Trace(Dbobj->val->ErrorStr);
  CoreParser = Dbobj->parser.get();
  StoreData = Dbobj->sd.get();
}

}  // namespace qv
