// TNexoTStruct: the class behind NexoTStruct. It has no state: each
// operation creates one worker (TNexoTStructObj), runs the worker's method of
// the same name and frees it, also when the method raises; the answer is the
// worker's. Nothing is caught here: the worker answers its own failures, and
// what still leaves it becomes the SOAP framework's fault.
#pragma once

#include <string>

#include "services/form/uNexoTStruct.h"

namespace qv {

// An answer passes through here as plain text, so a failure the worker has turned into its error
// form comes back as a normal return value and not as an exception. Having no state, an instance
// carries nothing from one call to the next. A new operation needs a pure virtual in NexoTStruct,
// an override here, a worker method and an entry in RegisterNexoTStruct. Without the override this
// class stays abstract and cannot be created, while a forgotten entry still compiles.
class TNexoTStruct : public NexoTStruct {
 public:
  // The worker can leave its frame with an exception when sxml is no XML or its document element
  // has no child, because the quick-path marker is read from that header.
  std::string DoFormLoad(const std::string& xml, const std::string& sxml) override;
  std::string GetDepentendFieldValues(const std::string& xml, const std::string& sxml) override;
  std::string LoadData(const std::string& s, const std::string& sxml) override;
  std::string LoadDataFromHTML(const std::string& s, const std::string& sxml) override;
  std::string SaveData(const std::string& xml, const std::string& sxml) override;
  // S has to be the complete request: the worker may run a delete again from this text alone.
  std::string DeleteData(const std::string& S) override;
  std::string GetFillGridValues(const std::string& xml, const std::string& sxml) override;
  std::string DoFillGridValues(const std::string& xml, const std::string& sxml) override;
  std::string GetFieldChoices(const std::string& s, const std::string& sxml) override;
  std::string AddGridRowValues(const std::string& xml, const std::string& sxml) override;
  std::string DeleteGridRowValues(const std::string& xml, const std::string& sxml) override;
  std::string LoadDCCombos(const std::string& xml, const std::string& sxml) override;
  // Setting, viewing and removing attachments share one worker routine, which tells them apart by
  // kind 0, 1 or 2.
  std::string SetAtachments(const std::string& S, const std::string& sxml) override;
  std::string ViewAtachments(const std::string& S, const std::string& sxml) override;
  std::string RemoveAtachments(const std::string& S, const std::string& sxml) override;
  std::string GetHistoryData(const std::string& S, const std::string& sxml) override;
  std::string GetSearchResult(const std::string& s, const std::string& sxml) override;
  std::string AutoGetSearchResult(const std::string& s, const std::string& sxml) override;
  // Unlike the two searches above, which build the form, this one shares its routine with
  // GetMultiSelectValues and accepts the client's "sqltext" only when it equals the field's stored
  // statement.
  std::string AutoGetSearchResultNew(const std::string& s, const std::string& sxml) override;
  std::string WorkFlowAction(const std::string& xml) override;
  std::string ViewComments(const std::string& xml) override;
  std::string GetSearchVal(const std::string& s, const std::string& sxml) override;
  std::string GetRecordId(const std::string& xml) override;
  std::string DeleteRows(const std::string& S) override;
  std::string RefreshGridDependents(const std::string& xml, const std::string& sxml) override;
  std::string GetSubGridDropDown(const std::string& xml, const std::string& sxml) override;
  std::string RefreshDC(const std::string& xml, const std::string& sxml) override;
  std::string ExportData(const std::string& S) override;
  std::string ImportData(const std::string& S) override;
  std::string GetWFButtons(const std::string& xml) override;
  std::string StartWFAction(const std::string& xml) override;
  std::string UnlockTstructsRecord(const std::string& xml) override;
  std::string GetMultiSelectValues(const std::string& s, const std::string& sxml) override;
  std::string GetQvMemLoadVars(const std::string& xml) override;
  std::string DoExcelImportValues(const std::string& xml, const std::string& sxml) override;
  // The Fast operations differ from the plain ones by the worker's FastDataFlag, which must be set
  // before the project opens, since OpenProject copies it into the form data object.
  std::string FastDoFormLoad(const std::string& xml, const std::string& sxml) override;
  std::string FastLoadData(const std::string& xml, const std::string& sxml) override;
  std::string FastGetDepentendFieldValues(const std::string& xml, const std::string& sxml) override;
  std::string FastLoadDCCombos(const std::string& xml, const std::string& sxml) override;
  std::string FastDoFillGridValues(const std::string& xml, const std::string& sxml) override;
  std::string FastGetSearchResult(const std::string& xml, const std::string& sxml) override;
  std::string FastFieldChoices(const std::string& xml, const std::string& sxml) override;
};

}  // namespace qv
