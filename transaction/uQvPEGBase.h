// TQvPEGBase: what the transaction store asks of the approval-process engine
// on save and load: start or advance a record's process, approve a task, tell
// whether a record has open tasks, keep amendments. The engine itself builds
// on the store's library, so the store makes it through a factory that the
// engine's library sets once at start-up (read-only afterwards, so safe across
// threads); without one the store gets this base, whose members do nothing
// and answer "no open task". An engine object is not safe for concurrent use:
// one store, one call.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <pugixml.hpp>

namespace qv {

class TStructDef;
class TStoreData;
class TEVAL;
class TNexoDataObj;

class TQvPEGBase {
 public:
  // The engine of the form described by `sdef` (borrowed).
  explicit TQvPEGBase(TStructDef* sdef) : structdef(sdef) {}
  virtual ~TQvPEGBase() = default;
  TQvPEGBase(const TQvPEGBase&) = delete;
  TQvPEGBase& operator=(const TQvPEGBase&) = delete;

  // On save: finds the form's process definitions and starts the saved
  // record's processes. Raises only a refusal of the save (another record
  // runs the process for the same key value).
  virtual void CheckQvProcessDef() {}
  // Approves one process task by its id.
  virtual void CallPEGApproveUsingTaskId(const std::string&) {}
  // Takes the lock of the process instance of a task, by its id, for the
  // open transaction.
  virtual void LockTaskProcess(const std::string&) {}
  // True when the record's key value has open process tasks.
  virtual bool HasPegActiveTasks() { return false; }
  // True when an open task exists for the record's key value.
  virtual bool IsPegActiveTaskExists(void*) { return false; }
  // On load: true when the record's process has open tasks.
  virtual bool IsPegTaskInitiated() { return false; }
  // Stores the record's pending changes as an amendment awaiting approval.
  virtual void SaveAmend() {}
  // On load: finds a pending amendment of the record and builds its status.
  virtual void FetchAmendForLoadData() {}
  // Publishes the process-task messages queued during the save; raises that
  // it is not available until the message queue is built.
  virtual void PushMessagesToRMQ();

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

using TQvPEGFactory = std::function<std::unique_ptr<TQvPEGBase>(TStructDef* sdef)>;

// Sets the engine's factory; called once, before any call runs.
void SetQvPEGFactory(TQvPEGFactory factory);
// A new engine for `sdef`: the factory's, or this base when none is set.
std::unique_ptr<TQvPEGBase> NewQvPEG(TStructDef* sdef);

}  // namespace qv
