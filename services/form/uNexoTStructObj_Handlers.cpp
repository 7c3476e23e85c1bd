// Saving inside a transaction and the routines the worker lends to the
// objects it drives: the evaluator's savetrans, withtransaction, endwith,
// copytrans and sendmail, and the store's evaluation events. A routine that
// saves starts a transaction only when none is open and commits or rolls
// back only the transaction it started, so saves that expressions start
// during a save join that save's transaction.
#include "services/form/uNexoTStructObj.h"

#include "actions/uDoCoreAction.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "expression/uDunmereEval.h"
#include "expression/uVarTypeLetter.h"
#include "formdata/uCopyTrans.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transactionengine/uFormNotifications.h"
#include "transaction/uQvPEGBase.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"
#include "transactionengine/uValidate.h"

namespace qv {

namespace {

// Starts a transaction on the project connection unless one is open, and
// rolls back at its end only what it started and did not commit.
class OwnTransaction {
 public:
  explicit OwnTransaction(TDBManager& m) : m_(m) {
    if (!m_.InTransaction()) {
      m_.StartTransaction(m_.gf.connectionname);
      started_ = true;
    }
  }
  ~OwnTransaction() {
    if (started_ && !done_ && m_.Connection) {
      try {
        m_.RollBack(m_.gf.connectionname);
      } catch (...) {
        // The failure that brought us here is the one to report; this one is only traced.
        m_.gf.DoDebug.Msg("Rolling back failed too: " + CurrentFailureText());
      }
    }
  }
  OwnTransaction(const OwnTransaction&) = delete;
  OwnTransaction& operator=(const OwnTransaction&) = delete;
  void Commit() {
    if (started_) m_.Commit(m_.gf.connectionname);
    done_ = true;
  }

 private:
  TDBManager& m_;
  bool started_ = false;
  bool done_ = false;
};

}  // namespace

void TNexoTStructObj::SaveImages(TDbCall& form) {
  TStoreData& store = *form.StoreData;
  TStructDef& sd = *form.Struct;
  const double id =
      form.GetRecordId(store.PrimaryTableName() + "id", IdText(form.LastSavedId), "n");
  pugi::xml_node data = XMLDoc ? XMLDoc->document_element().child("data") : pugi::xml_node();
  for (const auto& f : sd.flds) {
    if (f->DataType != "i") continue;
    std::string table = form.transid() + Trim(f->FieldName);
    if (!Trim(sd.SchemaName).empty()) table = sd.SchemaName + "." + table;
    const std::string image = data.child(f->FieldName.c_str()).text().get();
    if (image.empty()) continue;
    if (!QvProvider->SaveImage(table, image, id)) throw QvException("Could not save image...");
  }
}

std::string TNexoTStructObj::SaveTrans() {
  Trace("Executing SaveTrans.");
  try {
    // A script saves only where the user may save, as any save.
    const auto refuse = [this](TDbCall& e) {
      if (const std::string refusal = NexoDataObj->WriteRefusal(e, TNexoDataObj::TWrite::Save); !refusal.empty())
        throw QvException(refusal);
    };
    if (WithDbCall) {
      refuse(*WithDbCall);
      OwnTransaction t(*dbm);
      WithDbCall->SaveData();
      t.Commit();
    } else if (dbCall) {
      refuse(*dbCall);
      if (!dbCall->ValidateData().empty()) throw QvException(dbCall->ErrorStr);
      // The images are stored inside the transaction, so that one that
      // cannot be stored undoes the save rather than failing a committed one.
      OwnTransaction t(*dbm);
      dbCall->SaveData();
      SaveImages(*dbCall);
      t.Commit();
    }
  } catch (const std::exception& e) {
    throw QvException(e.what());
  }
  return {};
}

std::string TNexoTStructObj::SubmitAndValidate() {
  try {
    if (!dbCall) throw QvException("The form is not built");
    if (!TNexoDataObj::Allows(NexoDataObj->CheckForAccess(dbCall->transid()), TNexoDataObj::TWrite::Save))
      return "Access denied for this transaction";
    Trace("Submitting data to dbcall");
    xnode = XMLDoc->document_element().child("data");
    for (pugi::xml_node n = xnode.first_child(); n; n = n.next_sibling()) {
      if (n.type() != pugi::node_element || !Struct().GetField(n.name())) continue;
      dbCall->SubmitValue(n.name(), n.text().get(), "", 0, 0, 0);
    }
    Trace("Starting database transaction for validating & saving");
    Trace("DB Call Validate and save");
    dbCall->ValidateData();
    if (!dbCall->ErrorStr.empty()) {
      Trace("DB Call error msg : " + dbCall->ErrorStr);
      throw QvException(dbCall->ErrorStr);
    }
    return {};
  } catch (const std::exception& e) {
    Trace(e.what());
    return e.what();
  }
}

std::string TNexoTStructObj::SaveDataInWFAction() {
  try {
    if (!dbCall) throw QvException("The form is not built");
    if (const std::string refusal = NexoDataObj->WriteRefusal(*dbCall, TNexoDataObj::TWrite::Save);
        !refusal.empty())
      return refusal;
    Trace("Starting database transaction saving");
    Trace("DB Call Validate and save");
    dbCall->CallFromSaveDataInWFAction = true;
    dbCall->SaveData();
    dbCall->CallFromSaveDataInWFAction = false;
    SaveImages(*dbCall);
    return {};
  } catch (const std::exception& e) {
    Trace(e.what());
    return e.what();
  }
}

void TNexoTStructObj::ProcessRMQMessages() {
  Trace("NexoTStructObj/ProcessRMQMessages starts...");
  // Each queue is pushed on its own: a failing process queue must not keep
  // the form's notifications from going out.
  try {
    if (dbCall && dbCall->StoreData && dbCall->StoreData->QvPEG) {
      Trace("Processing PEG RMQ messages...");
      dbCall->StoreData->QvPEG->PushMessagesToRMQ();
    }
  } catch (const std::exception& e) {
    Trace("Error in NexoTStructObj/ProcessRMQMessages : " + std::string(e.what()));
  }
  try {
    if (dbCall && dbCall->FormNotify) {
      Trace("Processing Form notification RMQ messages...");
      dbCall->FormNotify->PushMessagesToRMQ();
    }
  } catch (const std::exception& e) {
    Trace("Error in NexoTStructObj/ProcessRMQMessages : " + std::string(e.what()));
  }
  Trace("NexoTStructObj/ProcessRMQMessages ends.");
}

std::string TNexoTStructObj::LoadTrans(const std::string& Transid, double Recordid) {
  Trace("Executing LoadTrans.");
  TDunmereEVAL* evaluator = dbCall && dbCall->Validate ? dbCall->Validate->Parser : nullptr;
  try {
    if (WithDbCall) throw QvException("Exiting WithTransaction is not yet closed.");
    if (Transid.empty()) throw QvException("Transid is empty in WithTransaction call.");
    if (Recordid == 0) throw QvException("Recordid is 0 in WithTransaction call.");
    WithDbCall = std::make_unique<TDbCall>();
    WithDbCall->Dbm = dbm;
    WithDbCall->qvprovider = QvProvider;
    WithDbCall->SetTransid(Transid);
    // The script may save it: read under its lock, as every write reads.
    WithDbCall->StoreData->LockToLoad(Recordid);
    WithDbCall->LoadData(Recordid);
    // A script reads and saves only a record the user may view.
    if (const std::string refusal = NexoDataObj->ReadRefusal(*WithDbCall); !refusal.empty())
      throw QvException(refusal);
    if (evaluator) evaluator->SetWithTransStoreData(WithDbCall->StoreData.get());
  } catch (const std::exception& e) {
    WithDbCall.reset();
    if (evaluator) evaluator->SetWithTransStoreData(nullptr);
    Trace("Error in LoadTrans :" + std::string(e.what()));
    throw QvException(e.what());
  }
  return {};
}

std::string TNexoTStructObj::EndTrans() {
  Trace("Executing EndTrans.");
  if (WithDbCall) {
    WithDbCall.reset();
    if (dbCall && dbCall->Validate && dbCall->Validate->Parser)
      dbCall->Validate->Parser->SetWithTransStoreData(nullptr);
  }
  return {};
}

void TNexoTStructObj::CopyTransAndSave(const std::string& SrcTransid, double SrcRecid,
                                       const std::string& FldDets) {
  try {
    qv::CopyTransAndSave(*dbm, *QvProvider, *NexoDataObj, SrcTransid, SrcRecid, FldDets,
                         dbCall ? dbCall->Parser.get() : nullptr, TCopyTransRules{});
  } catch (const std::exception& e) {
    Trace("Error in CopyTransAndSave procedure. " + std::string(e.what()));
    throw QvException(e.what());
  }
}

std::string TNexoTStructObj::SendMail(pugi::xml_node mailNode) {
  TDoCoreAction* engine = NexoDataObj ? NexoDataObj->act.get() : nullptr;
  if (!engine || !engine->CoreParser) throw QvException("The action engine is not built");
  TDunmereEVAL saved(QvProvider);
  saved.Assign(engine->CoreParser);
  if (dbCall && dbCall->Parser) engine->CoreParser->Assign(dbCall->Parser.get());
  // The action engine gets its own variables back whether or not the mail went.
  struct Restore {
    TDunmereEVAL& to;
    TDunmereEVAL& from;
    ~Restore() { to.Assign(&from); }
  } restore{*engine->CoreParser, saved};
  return engine->SendMail(mailNode);
}

std::string TNexoTStructObj::SDEvaluateExpr(const std::string& sExpression) {
  Trace("SDEvaluateExpr starts...");
  std::string result;
  if (dbCall && dbCall->Parser) {
    Trace("Evaluating Expression :" + sExpression);
    dbCall->Parser->Evaluate(sExpression);
    result = dbCall->Parser->Value;
    Trace("Result of Expression :", result);
  } else {
    Trace("dbcall/dbcall.Parser is not assigned.");
  }
  Trace("SDEvaluateExpr ends.");
  return result;
}

void TNexoTStructObj::SDRegVarToParser(const std::string& pVarname, const std::string& pVarDType,
                                       const std::string& pVarValue) {
  Trace("SDRegVarToParser starts...");
  if (dbCall && dbCall->Parser) {
    Trace("Variablename :" + pVarname);
    Trace("Variablevalue :" + pVarValue);
    // An empty type registers text.
    dbCall->Parser->RegisterVar(pVarname, VarTypeLetter(pVarDType), pVarValue);
  } else {
    Trace("dbcall/dbcall.Parser is not assigned.");
  }
  Trace("SDRegVarToParser ends.");
}

void TNexoTStructObj::WireTransactionHandlers(TDunmereEVAL& p) {
  p.OnLoadTrans = [this](const std::string& t, double id) { return LoadTrans(t, id); };
  p.OnEndTrans = [this] { return EndTrans(); };
  p.OnSaveTrans = [this] { return SaveTrans(); };
  p.OnCopyTransAndSave = [this](const std::string& t, double id, const std::string& f) {
    CopyTransAndSave(t, id, f);
  };
  TNexoDataObj* d = NexoDataObj.get();
  p.OnLoadAndSave = [d](const std::string& t, const std::string& id) { return d->LoadAndSave(t, id); };
}

void TNexoTStructObj::WireEvaluatorHandlers() {
  if (!dbCall || !dbCall->Parser) return;
  TDunmereEVAL& p = *dbCall->Parser;
  WireTransactionHandlers(p);
  p.OnSendMail = [this](const pugi::xml_node& n) { return SendMail(n); };
  dbCall->SaveTrans = [this] { return SaveTrans(); };
}

void TNexoTStructObj::WireStoreHandlers() {
  if (!dbCall || !dbCall->StoreData) return;
  TStoreData& s = *dbCall->StoreData;
  s.SDEvaluateExpr = [this](const std::string& e) { return SDEvaluateExpr(e); };
  s.SDRegVarToParser = [this](const std::string& n, const std::string& t, const std::string& v) {
    SDRegVarToParser(n, t, v);
  };
  s.Object_NexoDataObj = NexoDataObj.get();
  s.ParserObject = dbCall->Parser.get();
}

}  // namespace qv
