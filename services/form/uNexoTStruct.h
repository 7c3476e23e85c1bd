// NexoTStruct: the form service's SOAP interface, 42 operations of text in
// and text out, in the order and with the parameter names clients rely on
// (they name the message parts). `xml`, `s` and `S` carry the request XML,
// `sxml` the client's copy of the form's structure XML (may be empty).
// Registered with the invoke registry under the default namespace
// "urn:uNexoTStruct-NexoTStruct"; each SOAP action is that namespace, "#"
// and the operation's name.
#pragma once

#include <string>

#include "platform/soap/InvokeRegistry.h"

namespace qv {

class NexoTStruct : public soap::Invokable {
 public:
  virtual std::string DoFormLoad(const std::string& xml, const std::string& sxml) = 0;
  virtual std::string GetDepentendFieldValues(const std::string& xml, const std::string& sxml) = 0;
  virtual std::string LoadData(const std::string& s, const std::string& sxml) = 0;
  virtual std::string LoadDataFromHTML(const std::string& s, const std::string& sxml) = 0;
  virtual std::string SaveData(const std::string& xml, const std::string& sxml) = 0;
  virtual std::string DeleteData(const std::string& S) = 0;
  virtual std::string GetFillGridValues(const std::string& xml, const std::string& sxml) = 0;
  virtual std::string DoFillGridValues(const std::string& xml, const std::string& sxml) = 0;
  virtual std::string GetFieldChoices(const std::string& s, const std::string& sxml) = 0;
  virtual std::string AddGridRowValues(const std::string& xml, const std::string& sxml) = 0;
  virtual std::string DeleteGridRowValues(const std::string& xml, const std::string& sxml) = 0;
  virtual std::string LoadDCCombos(const std::string& xml, const std::string& sxml) = 0;
  virtual std::string SetAtachments(const std::string& S, const std::string& sxml) = 0;
  virtual std::string ViewAtachments(const std::string& S, const std::string& sxml) = 0;
  virtual std::string RemoveAtachments(const std::string& S, const std::string& sxml) = 0;
  virtual std::string GetHistoryData(const std::string& S, const std::string& sxml) = 0;
  virtual std::string GetSearchResult(const std::string& s, const std::string& sxml) = 0;
  virtual std::string AutoGetSearchResult(const std::string& s, const std::string& sxml) = 0;
  virtual std::string AutoGetSearchResultNew(const std::string& s, const std::string& sxml) = 0;
  virtual std::string WorkFlowAction(const std::string& xml) = 0;
  virtual std::string ViewComments(const std::string& xml) = 0;
  virtual std::string GetSearchVal(const std::string& s, const std::string& sxml) = 0;
  virtual std::string GetRecordId(const std::string& xml) = 0;
  virtual std::string DeleteRows(const std::string& S) = 0;
  virtual std::string RefreshGridDependents(const std::string& xml, const std::string& sxml) = 0;
  virtual std::string GetSubGridDropDown(const std::string& xml, const std::string& sxml) = 0;
  virtual std::string RefreshDC(const std::string& xml, const std::string& sxml) = 0;
  virtual std::string ExportData(const std::string& S) = 0;
  virtual std::string ImportData(const std::string& S) = 0;
  virtual std::string GetWFButtons(const std::string& xml) = 0;
  virtual std::string StartWFAction(const std::string& xml) = 0;
  virtual std::string UnlockTstructsRecord(const std::string& xml) = 0;
  virtual std::string GetMultiSelectValues(const std::string& s, const std::string& sxml) = 0;
  virtual std::string GetQvMemLoadVars(const std::string& xml) = 0;
  virtual std::string DoExcelImportValues(const std::string& xml, const std::string& sxml) = 0;
  virtual std::string FastDoFormLoad(const std::string& xml, const std::string& sxml) = 0;
  virtual std::string FastLoadData(const std::string& xml, const std::string& sxml) = 0;
  virtual std::string FastGetDepentendFieldValues(const std::string& xml, const std::string& sxml) = 0;
  virtual std::string FastLoadDCCombos(const std::string& xml, const std::string& sxml) = 0;
  virtual std::string FastDoFillGridValues(const std::string& xml, const std::string& sxml) = 0;
  virtual std::string FastGetSearchResult(const std::string& xml, const std::string& sxml) = 0;
  virtual std::string FastFieldChoices(const std::string& xml, const std::string& sxml) = 0;
};

// Registers NexoTStruct and its class TNexoTStruct (a new instance per call)
// with the registry. Start-up only; raises when called twice.
void RegisterNexoTStruct(soap::InvokeRegistry& registry = soap::InvokeRegistry::Instance());

}  // namespace qv
