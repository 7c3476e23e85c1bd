/*
 * Publishes one form definition: compares the new XML with the stored form, lets event handlers
 * alter the tables, then rewrites the form's stored definition.
 * ImportStructXMLandCreateTransactionTables checks the events and the form id first, then runs
 * CompareTStruct, CompareStoredForm (skipped for a new form) and StoreDefinition. These steps pass
 * state through members such as FXML, Transid, StructDiff and the two models, which
 * CompareStoredForm releases before StoreDefinition starts. Failures travel as exceptions to one
 * handler, which frees the models, logs and raises again.
 */
#include "structureimport/uImportDiff.h"

#include <utility>

#include "base/uQvException.h"
#include "base/uQvRefusal.h"
#include "base/uStrUtils.h"
#include "database/uXDS.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "definitions/uStoreDependencies.h"
#include "definitions/uStructInTable.h"
#include "foundation/uClientText.h"
#include "foundation/uDateTime.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlNames.h"
#include "structure/uStructDef.h"
#include "structuretools/uViewDef.h"
#include "transaction/uMDMap.h"
#include "transactionengine/uDbCall.h"
#include "transactionengine/uProvideLink.h"

namespace qv {

namespace {

const char kCrLf[] = "\r\n";

}  // namespace

// PQvpro must already have its dbm, since both data sets are taken from it here.
TImportDiff::TImportDiff(TQvProvider* PQvpro, bool PFromService)
    : CompareOnly(!PFromService),
      Qvpro(PQvpro),
      FromService(PFromService),
      StoreDependencies(std::make_unique<TStoreDependencies>(PQvpro, PFromService)) {
  x1 = PQvpro->dbm->GetXDS();
  x1->SetBuffered(true);
  Cxds = PQvpro->dbm->GetXDS();
}

TImportDiff::~TImportDiff() { FreeTStructModels(); }

TGeneralFunctions& TImportDiff::gf() const { return Qvpro->dbm->gf; }

void TImportDiff::Trace(const std::string& line) const {
  if (gf().DoDebug.Msg) gf().DoDebug.Msg(line);
}

// Decided by the current CallService, not by the FromService flag given at construction; the two
// are independent.
bool TImportDiff::FormService() const { return gf().CallService == "NexoTStruct"; }

bool TImportDiff::WritesDefinition() const {
  return !FormService() && gf().IsService && servicename == "WriteTStructDef";
}

// Transid and Stype are copied here, so the header must be read first. PendingDiff owns the record
// and StructDiff only points to it; a record still pending from an earlier call is destroyed.
void TImportDiff::CreateStructDiff() {
  PendingDiff = std::make_unique<TStructDiff>();
  PendingDiff->Transid = Transid;
  PendingDiff->SType = Stype;
  PendingDiff->LogSQLScript = std::make_unique<TStringList>();
  StructDiff = PendingDiff.get();
}

// OldStruct and NewStruct point into the objects reset here, so they are cleared with them.
// Calling it again does no harm, which the failure path and the destructor rely on.
void TImportDiff::FreeTStructModels() {
  OldDBCall.reset();
  OldStruct = nullptr;
  NewDBCall.reset();
  PartialNewStruct.reset();
  NewStruct = nullptr;
}

void TImportDiff::AddLog(const std::string& s) {
  if (WriteLog) WriteLog(s);
  else gf().DoDebug.Log(s);
}

void TImportDiff::LogWidthReport() {
  if (errmsg.empty()) return;
  AddLog(errmsg);
  AddLog("Structure " + Caption + " [" + Transid +
         "] imported with above mentioned errors, Needs to be taken care manually in Quvex build mode." + kCrLf);
}

void TImportDiff::ConvertDateStamps(pugi::xml_document& doc) {
  pugi::xml_node root = doc.document_element();
  const std::string dbtype = LowerCase(root.attribute("dbtype").value());
  // A document that names no engine, or names the connected one, keeps its stamps as they are.
  if (dbtype.empty() || dbtype == Qvpro->dbm->Connection->DbType) return;
  const std::string createdon = root.attribute("createdon").value();
  const std::string importedon = root.attribute("importedon").value();
  const std::string updatedon = root.attribute("updatedon").value();
  auto set = [&root](const char* name, const std::string& value) {
    pugi::xml_attribute a = root.attribute(name);
    if (!a) a = root.append_attribute(name);
    a.set_value(value.c_str());
  };
  set("updatedon", ConvertDateStamp(dbtype, updatedon));
  set("createdon", ConvertDateStamp(dbtype, createdon));
  set("importedon", ConvertDateStamp(dbtype, importedon));
}

// An empty stamp becomes the server's current time. Otherwise only the first ten characters count:
// "2024-03-15 10:20:30" is cut to "2024-03-15" before it is converted.
std::string TImportDiff::ConvertDateStamp(const std::string& dbtype, const std::string& value) {
  const std::string& target = Qvpro->dbm->Connection->DbType;
  if (value.empty()) return TGeneralFunctions::ConvertToDBDateTime(target, Qvpro->dbm->GetServerDateTime());
  // The time part of another engine's stamp is not carried over.
  const std::string date = gf().ToShortDateFormat(dbtype, value.substr(0, 10));
  return TGeneralFunctions::ConvertToDBDateTime(target, TextToDate(date, gf().ShortDateFormat));
}

// Calling an empty std::function raises, which could happen with tables already half altered;
// checking up front avoids that. The two optional hooks, OnCheckFormChanges and
// OnFinishFormChanges, are tested where they are called instead.
void TImportDiff::CheckEventsAssigned() const {
  const std::pair<const char*, bool> events[] = {
      {"OnCreateField", bool(OnCreateField)},
      {"OnDeleteField", bool(OnDeleteField)},
      {"OnFieldNameChange", bool(OnFieldNameChange)},
      {"OnSourceKeyChange", bool(OnSourceKeyChange)},
      {"OnFieldBasicPropertiesChange", bool(OnFieldBasicPropertiesChange)},
      {"OnSaveValueChange", bool(OnSaveValueChange)},
      {"OnTableNameChange", bool(OnTableNameChange)},
      {"OnSchemaNameChange", bool(OnSchemaNameChange)},
      {"OnCreateTStruct", bool(OnCreateTStruct)},
      {"OnCreateDC", bool(OnCreateDC)},
      {"OnDeleteDC", bool(OnDeleteDC)},
      {"OnAsGridChange", bool(OnAsGridChange)},
      {"OnModeOfEntryChange", bool(OnModeOfEntryChange)},
      {"OnDeleteDetailRelations", bool(OnDeleteDetailRelations)},
      {"OnCreateorDeleteAttachTable", bool(OnCreateorDeleteAttachTable)},
      {"OnCreateorDeleteHistoryTable", bool(OnCreateorDeleteHistoryTable)},
      {"OnCreateorDeleteWorkflowTable", bool(OnCreateorDeleteWorkflowTable)},
      {"OnCreateSeqInfo", bool(OnCreateSeqInfo)},
  };
  for (const auto& [name, assigned] : events)
    if (!assigned) throw QvException(std::string("The schema-change event ") + name + " is not assigned");
}

void TImportDiff::ImportStructXMLandCreateTransactionTables(const std::string& sTransid,
                                                            std::shared_ptr<pugi::xml_document> sXML) {
  // Cleared per form, so that LogWidthReport never logs an earlier form's messages.
  errmsg.clear();
  try {
    Trace("Executing ImportStructXMLandCreateTransactionTables...");
    AddLog("Executing ImportStructXMLandCreateTransactionTables...");
    CheckEventsAssigned();
    if (!sXML) throw QvException("The structure of " + sTransid + " is missing");
    // The id names the definition rows and reaches the sequence handler.
    if (!IsSqlColumnName(sTransid))
      throw QvException("The form id \"" + sTransid + "\" is not a plain SQL name");
    if (const std::string refused = FormNameFits(sTransid); !refused.empty()) throw QvException(refused);
    // The document is shared, not copied: the stamps StoreDefinition converts also change in a
    // caller's remaining reference.
    FXML = std::move(sXML);
    Transid = sTransid;
    // This road runs none of the removals its comparison finds.
    keepsRemovedColumns_ = true;
    ReadTStructHeader(*FXML);
    // The definition is stored under its own id and, but in the form
    // service, its rows, page and lock under the one asked for: the two must
    // name one form.
    if (!FormService() && !SameText(Transid, sTransid))
      throw QvException("The form definition is that of form " + Transid + ", not of form " + sTransid);
    // StoreDefinition hands this schema to OnCreateSeqInfo. A new form skips CompareStoredForm, so
    // an earlier form's schema could otherwise be passed on.
    nschemaname.clear();
    Trace("Executing CreateStructDiff...");
    CreateStructDiff();
    Trace("Comparing structdiff...");
    // Where schema statements are transactional the form's changes and its
    // bookkeeping are one unit; elsewhere they commit as they run.
    const TFormLocksEnd locksEnd{formLocks_};
    // locksEnd is declared outside the unit, so its destructor gives the locks back only after the
    // transaction has ended, also when an exception leaves this block.
    auto unit = [&] {
      // A true result has two meanings: with an error message, loading failed and the import
      // stops; without one, the form is new and goes straight to StoreDefinition.
      const bool failed = CompareTStruct();
      if (!failed) CompareStoredForm("WriteTStructDef");
      ErrorMessage = StructDiff->ErrorMsg;
      Trace("StructDiff ErrorMessage " + ErrorMessage);
      if (failed && !ErrorMessage.empty()) {
        // The exception type tells the caller whether the definition itself was refused, so that
        // repeating the import is pointless, or something else failed.
        if (definitionRefused_) throw QvRefusal(ErrorMessage);
        throw QvException(ErrorMessage);
      }
      StoreDefinition(sTransid);
    };
    if (DdlIsTransactional(Qvpro->dbm->Connection->DbType)) TQvProvider::InOwnTransaction(*Qvpro->dbm, unit);
    else unit();
    LogWidthReport();
  } catch (const std::exception& e) {
    // CompareStoredForm frees the models only when it succeeds, so an exception on the way leaves
    // them to be freed here.
    FreeTStructModels();
    const std::string line = "Error in ImportStructXMLandCreateTransactionTables " + CurrentFailureOperatorText();
    AddLog(line);
    Trace(line);
    throw;  // a database's refusal stays one, its detail with it
  }
}

// Needs both models loaded by CompareTStruct. All checks that may refuse come before CompareDCs;
// from there on handlers alter tables.
void TImportDiff::CompareStoredForm(const char* recreateFor) {
  // Copied because the models are gone at the end of this method, while StoreDefinition still
  // reads nschemaname.
  nschemaname = NewStruct->SchemaName;
  oschemaname = OldStruct->SchemaName;
  ntransid = NewStruct->Transid;
  otransid = OldStruct->Transid;
  nprimarytable = NewStruct->PrimaryTable;
  oprimarytable = OldStruct->PrimaryTable;
  // Before the first event alters a table: the writes of the form's
  // records in flight end first, and new ones wait for the unit's end.
  if (FromService || !CompareOnly)
    for (const std::string* form : {&otransid, &ntransid})
      formLocks_.push_back(LockForm(*Qvpro->dbm, *form, TFormLockMode::Whole));
  // Where schema statements commit at once, a refusal found later would
  // leave the tables half changed.
  CheckTypeChangesKeepValues(*NewStruct, *OldStruct);
  // The last argument is false on the publishing road, which sets keepsRemovedColumns_.
  if (OnCheckFormChanges) OnCheckFormChanges(NewStruct, OldStruct, !keepsRemovedColumns_);
  CompareDCs(*NewStruct, *OldStruct);
  CompareFields(*NewStruct, *OldStruct);
  CompareFillGrids(*NewStruct, *OldStruct);
  // These lists belong to the two engines, so they must be compared before FreeTStructModels.
  CompareMDMaps(NewDBCall->MDMap->GetDefList(), OldDBCall->MDMap->GetDefList());
  CompareGenMaps(NewDBCall->ProvideLink->StoreDataList, OldDBCall->ProvideLink->StoreDataList);
  if (gf().IsService && servicename == recreateFor) OnCreateTStruct(NewStruct, StructDiff->LogSQLScript.get());
  if (OnFinishFormChanges) OnFinishFormChanges(NewStruct, OldStruct, StructDiff->LogSQLScript.get());
  FreeTStructModels();
}

void TImportDiff::StoreDefinition(const std::string& sTransid) {
  TDBManager& dbm = *Qvpro->dbm;
  const bool formService = FormService();
  // One form's bookkeeping stands or falls together: a failing step leaves
  // the old definition, relations and definition rows in place.
  TQvProvider::InOwnTransaction(dbm, [&] {
    // The store reads its document and form id from these members, so they are set before any of
    // its calls. Old relation rows go before new ones are written, except in the form service.
    StoreDependencies->SXML = FXML;
    StoreDependencies->transid = Transid;
    if (!formService) StoreDependencies->DeleteRelationData(Transid);
    StoreDependencies->StoreDependencies();
    StoreDependencies->ClearValues();

    AddLog("");
    AddLog("Transid : " + Transid);
    AddLog("Caption : " + Caption);
    // Must precede SetStructure, or the stored XML would keep the other engine's stamps.
    ConvertDateStamps(*FXML);
    Trace("Updating tstructs table");
    Qvpro->SetStructure("tstructs", Transid, Caption, *FXML, false);
    // Only now does the requested id replace the header's; outside the form service they can
    // differ in letter case alone. With header "ABC1" and request "abc1", SetStructure receives
    // "ABC1" and all later steps "abc1".
    if (!formService) Transid = sTransid;
    // A schema "hr" is passed as the prefix "hr."; an empty one stays empty, without a dot.
    OnCreateSeqInfo(Transid, nschemaname.empty() ? std::string() : nschemaname + ".", FXML.get());

    Trace("Updating StructInTable");
    // Built afresh from FXML, since the compared models are already freed. StructInTable only
    // points to it, so it must live until the last writer is done.
    TStructDef model(Qvpro, Transid, "", "", FXML);
    TstructInTable StructInTable(Qvpro);
    StructInTable.sdef = &model;
    const std::string name = QuotedSqlText(dbm.Connection->DbType, Transid);
    // Rows are deleted and written anew, so items dropped from the definition leave none behind.
    for (const char* table : {"qvpflds", "qvpdc", "qvpmdmaps", "qvpgenmaps", "qvpgenmapdtl"})
      Qvpro->ExecSQL(std::string("delete from ") + table + " where tstruct = " + name, "", "", false);
    // These two deletes pair with SaveTStruct and saveQvpFormLbls under the same condition;
    // changing one side alone would lose rows or leave old ones beside the new.
    if (!formService) {
      Qvpro->ExecSQL("delete from qvptstructs where tstruct = " + name, "", "", false);
      Qvpro->ExecSQL("delete from qvpformlbls where transid = " + name, "", "", false);
    }
    // The writers leave their failure in ErrMsg; it must undo the unit.
    auto check = [&StructInTable] {
      if (!StructInTable.ErrMsg.empty()) throw QvException(StructInTable.ErrMsg);
    };
    // Each writer is checked before the next runs, so the first failure ends the unit and its
    // message is the one raised.
    StructInTable.saveflds(Transid);
    check();
    // The form's own row too, as the file path's mirror writes it: a
    // definition is never answered as written without it.
    if (!formService) {
      StructInTable.SaveTStruct(Transid);
      check();
    }
    StructInTable.saveDC(Transid);
    check();
    StructInTable.saveMDMaps(Transid);
    check();
    StructInTable.saveGenmaps(Transid);
    check();
    if (!formService) {
      StructInTable.saveQvpFormLbls(Transid);
      check();
    }
  });
}

}  // namespace qv
