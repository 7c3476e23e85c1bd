// TWorkflowRuntime: the workflow runtime of one form in one call, as the
// transaction engine drives it: it tells whether a save runs a workflow step,
// keeps the record's workflow state for the approval bar and removes or
// cancels the record's workflow tasks with the record.
//
// The workflow engine fills the operations. Until then a runtime is never
// active (no form binds it), so no workflow step runs, posting treats every
// record as approved and no approval bar applies; the operations that would
// change data, send mail or act on a record answer or raise that they are
// not available. One runtime per form engine; one thread; not copyable.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <pugixml.hpp>

#include "foundation/uStringList.h"

namespace qv {

class TEVAL;
class TQvProvider;

class TWorkflowRuntime {
 public:
  // A runtime over the call's provider (borrowed).
  explicit TWorkflowRuntime(TQvProvider* provider);
  ~TWorkflowRuntime();
  TWorkflowRuntime(const TWorkflowRuntime&) = delete;
  TWorkflowRuntime& operator=(const TWorkflowRuntime&) = delete;

  // Binds the runtime to form `transid`; Active tells whether the form has
  // workflow attachments (never, until the workflow engine reads them).
  void SetTransid(const std::string& transid);

  // Removes, or marks cancelled, the record's workflow tasks and history.
  // Nothing while the runtime is inactive (an unbound form has none).
  void DeleteWFData(const std::string& Transid, const std::string& Recid);
  void UpdateCancelInQvTasks(const std::string& Transid, const std::string& Recid);

  // Whether the workflow step runs for the saved record: false while inactive.
  bool DoWorkflowProcess(const std::string& transid, const std::string& tblName,
                         const std::string& Recordid);
  // Reads AllowCancel, AllowEdit and AllowReApprove of workflow wkid.
  void CheckOptionsAfterApproval(const std::string& transid, const std::string& wkid);
  // Restarts an approved record's workflow; false while inactive.
  bool ResetWorkFlowProcess(const std::string& pTabName, const std::string& Transid,
                            const std::string& Recordid);
  // Writes the record's workflow columns after a save; false (and nothing
  // written) while inactive.
  bool UpdatePrimaryTable(const std::string& transid, const std::string& Ptabname,
                          const std::string& recordid);
  // Reads the record's workflow state and the user's actions; true when the
  // approval bar applies (never while inactive).
  bool EnableToolbar(const std::string& transid, const std::string& recordid,
                     const std::string& ptabname);
  // The expression engine's savetrans while a workflow action runs: asks for
  // a save afterwards (ToBeSaved) and answers "".
  std::string SaveTrans();
  // Sends the workflow mail of an approval step. Raises "not available".
  void SendMailWorkflow();
  // Performs an approval action on a record. Raises "not available".
  void SetAction(const std::string& Actname, const std::string& Ptabname,
                 const std::string& Transid, const std::string& Recordid,
                 const std::string& Comments, int lno, int elno, const std::string& DlgUsr);

  // ---- State read and set by the transaction engine and the form service

  bool Active = false;
  std::string Wwkid;         // workflow id of the record
  TEVAL* Parser = nullptr;   // borrowed: the form's expression engine
  std::string Schema;        // the store's company prefix
  std::string AppStatus;     // "Approved", "Created", "Modified", "Approve", "Rejected", "Return"
  bool ToBeSaved = false;
  bool chkmailcont = false;  // mail content pending
  pugi::xml_document wfXML;  // the workflow definition
  std::string Ftransid;      // the form id
  std::string Wrecordid;     // the record id
  std::string FUsername, FUsergroup;
  std::string ErrString;
  TStringList WActList;      // the user's workflow actions
  std::string StrStatus;
  int Wapplevel = 0;
  int EnblAppLevel = 0;
  bool AllowEdit = false, AllowCancel = false, AllowReApprove = false;
  bool EnabledTrans = false;
  bool ProcessForDelegatedUser = false;

  // Raised when the runtime has updated a record's workflow state.
  std::function<void()> WorkFlowAction;

 private:
  TQvProvider* qvp_;
};

}  // namespace qv
