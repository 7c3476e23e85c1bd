// The loaded forms of the batch jobs: one TDbObj per form id for the length
// of a run (also the print-document runner's queue), and the loading of a
// job row's record into them.
#include <memory>

#include "actions/uDoCoreAction.h"
#include "base/uStrUtils.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "foundation/uGeneralFunctions.h"
#include "structure/uStructDef.h"
#include "transaction/uStoreData.h"
#include "transaction/uValidate.h"

namespace qv {

std::unique_ptr<TDbObj> NewDbObj(TQvProvider* qvp, const std::string& transid) {
  auto form = std::make_unique<TDbObj>();
  form->sdef = std::make_unique<TStructDef>(qvp, transid, "", "");
  form->sd = std::make_unique<TStoreData>(form->sdef.get(), transid);
  form->sd->SetPrimaryTableName(form->sdef->PrimaryTable);
  form->parser = std::make_unique<TDunmereEVAL>(qvp);
  form->parser->SetStoreData(form->sd.get());
  for (const auto& f : form->sdef->flds) {
    form->parser->RegisterVar(f->FieldName, f->DataType.empty() ? 'c' : f->DataType[0], "");
    if (!f->cexp.empty()) f->Exprn = form->parser->Prepare(f->cexp);
    if (!f->cvalexp.empty()) f->ValExprn = form->parser->Prepare(f->cvalexp);
  }
  form->val = std::make_unique<TValidate>(qvp);
  form->val->sdef = form->sdef.get();
  form->val->BorrowParser(form->parser.get());
  form->val->SetStoreData(form->sd.get());
  form->name = transid;
  return form;
}

TDbObj& TDoCoreAction::GetDbObj(const std::string& formId) {
  for (const auto& form : DbObjs)
    if (form->name == formId) return *form;
  DbObjs.push_back(NewDbObj(qvp, formId));
  return *DbObjs.back();
}

void TDoCoreAction::FreeDbObjs() {
  Dbobj = nullptr;
  DbObjs.clear();
}

void TDoCoreAction::LoadJobRecord(TXDS& job) {
  stype = "tstructs";
  sName = Trim(job.fieldbyname("transid").AsString());
  RecId = Trim(job.fieldbyname("recordid").AsString());
  Dbobj = &GetDbObj(sName);
  Dbobj->sd->LoadTrans(gf().strtofloatz(RecId));
  Dbobj->val->FillAndValidate(false);
  CoreParser = Dbobj->parser.get();
  StoreData = Dbobj->sd.get();
}

}  // namespace qv
