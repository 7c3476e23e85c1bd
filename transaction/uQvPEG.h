// TQvPEG: the approval-process engine bound to one form's structure, as the
// transaction store's hooks use it on save and load: it starts or advances a
// record's process, approves a task, tells whether a record has open tasks
// and keeps amendments. The store owns one and wires it (Parser, the events,
// its own state). Not safe for concurrent use: one store, one call.
//
// The process engine subsystem fills the operations; until then they do
// nothing and the tests answer "no open task".
#pragma once

#include <functional>
#include <string>

#include <pugixml.hpp>

namespace qv {

class TStructDef;
class TStoreData;
class TEVAL;
class TNexoDataObj;

class TQvPEG {
 public:
  // The engine of the form described by `sdef` (borrowed).
  explicit TQvPEG(TStructDef* sdef) : structdef(sdef) {}
  TQvPEG(const TQvPEG&) = delete;
  TQvPEG& operator=(const TQvPEG&) = delete;

  // On save: finds the form's process definitions and starts or advances the
  // saved record's process.
  void CheckQvProcessDef();
  // Approves one process task by its id.
  void CallPEGApproveUsingTaskId(const std::string& TaskId);
  // True when the record's key value has open process tasks.
  bool HasPegActiveTasks();
  // True when an open task exists for the record's key value.
  bool IsPegActiveTaskExists(void* unused);
  // On load: true when the record's process has open tasks.
  bool IsPegTaskInitiated();
  // Stores the record's pending changes as an amendment awaiting approval.
  void SaveAmend();
  // On load: finds a pending amendment of the record and builds its status.
  void FetchAmendForLoadData();
  // Publishes the process-task messages queued during the save. The process
  // engine fills it; until then it raises that it is not available.
  void PushMessagesToRMQ();

  TStructDef* structdef;
  TEVAL* Parser = nullptr;
  std::function<std::string(const std::string&, int)> GetFieldValue;
  std::function<std::string(const std::string&)> SDEvaluateExpr;
  std::function<void(const std::string&, const std::string&, const std::string&)>
      SDRegVarToParser;
  TNexoDataObj* Object_NexoDataObj = nullptr;
  std::string TransType;
  double LastSavedRecordId = 0;
  bool IsPegEdit = false;
  bool bIsPEGApprovalOnSave = false;
  TStoreData* StoreDataObject = nullptr;
  TEVAL* ParserObject = nullptr;
  pugi::xml_node delrowsnode;
};

}  // namespace qv
