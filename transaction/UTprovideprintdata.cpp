/*
 * Copies one record's store values into a print document, then adds the rows that the form's
 * data-source queries yield. The queries run through a temporary Word writer, which takes its
 * record from the same store through callbacks. Setting a document id is a separate path that
 * queries the database at once, even when the id is unchanged.
 */
#include "transaction/UTprovideprintdata.h"

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "metadata/uQvProvider.h"
#include "output/uMSWord.h"
#include "output/uDocObject.h"
#include "structure/uStructDef.h"
#include "transaction/uStoreData.h"

namespace qv {

TProvidePrintdata::TProvidePrintdata(TQvProvider* QvPro) : qvp(QvPro) {}

TProvidePrintdata::~TProvidePrintdata() = default;

void TProvidePrintdata::PrintTransaction() {
  for (const auto& owned : StoreData->FieldList) {
    const TFieldRec& r = *owned;
    // A value without a definition (a record-id column kept by SubmitValue)
    // prints plain: no width, no decimals, not as a grid value.
    const pFld d = StoreData->structdef->GetField(r.FieldName);
    FPrintdocument->AddToList(r.FrameNo, r.FieldName, r.DataType, d ? d->Width : 0, d ? d->Dec : 0,
                              r.Value, r.RowNo, d && d->AsGrid);
  }
  // A new writer for each call keeps one record's query rows out of the next record's print.
  TMSWord word;
  SetWordRecord(word, StoreData);
  word.dbm = qvp->dbm;
  word.EngineValues = EngineValues;
  // A null XML gives an empty node, so only the store's values are printed.
  xnode = XML ? XML->document_element().child("datasource") : pugi::xml_node();
  if (xnode) {
    for (enode = xnode.first_child(); enode; enode = enode.next_sibling()) {
      const std::string sql = Trim(enode.text().get());
      if (!sql.empty()) word.LoadPrintSQL("sql1", sql);
    }
    for (const TPrintFieldRec& v : word.fieldlistA)
      FPrintdocument->AddToList(99, v.FieldName, v.DataType, 0, v.Decimals, v.Value, v.RowNo, false);
  }
  SlNoFrameNos.Clear();
}

void TProvidePrintdata::SetDocTableId(int Value) {
  fDocTableId = Value;
  LoadDocTable();
}

void TProvidePrintdata::LoadDocTable() {
  TDBManager& dbm = *qvp->dbm;
  // The dataset is created on first use and kept; later ids close it and reopen it with new SQL.
  if (!Doctable) Doctable = dbm.GetXDS();
  Doctable->close();
  Doctable->SetSqlText("SELECT * FROM DOCTABLE WHERE DOCTABLEID = " + std::to_string(fDocTableId));
  Doctable->open();
  DOCNAME = Doctable->fieldbyname("DOCNAME").AsString();
  DOCTYPE = Doctable->fieldbyname("DOCTYPE").AsString();
  if (!InputSQL) InputSQL = dbm.GetXDS();
  // Both sides are lowercased, the columns by the database and the parameters here, so a DOCTYPE
  // of "Ord" is bound as "ord" and matches "ORD".
  const std::string lower = dbm.gf.SQLLower;
  InputSQL->close();
  InputSQL->SetSqlText("SELECT IPS.INPUTSQLID,IPS.SQLTEXT FROM INPUTSQL IPS WHERE " + lower +
                       "(ips.transid)=:doctype and " + lower + "(ips.fieldname)=:docname");
  InputSQL->parambyname("doctype").SetAsString(LowerCase(DOCTYPE));
  InputSQL->parambyname("docname").SetAsString(LowerCase(DOCNAME));
  InputSQL->open();
  InputSQL->first();
}

void SetWordRecord(TMSWord& word, TStoreData* store) {
  // Clearing both callbacks stops a reused writer from reading an earlier store.
  if (!store) {
    word.RecordValues = nullptr;
    word.FieldDecimals = nullptr;
    return;
  }
  // The lambda holds the pointer, not a copy of the values, so later store changes show up in the
  // next fill.
  word.RecordValues = [store](const TWordValueSink& add) {
    for (const auto& owned : store->FieldList) add(owned->FieldName, owned->RowNo, owned->DataType, owned->Value);
  };
  word.FieldDecimals = [store](const std::string& name) {
    const pFld f = store->structdef ? store->structdef->GetField(name) : nullptr;
    return f ? f->Dec : 0;
  };
}

}  // namespace qv
