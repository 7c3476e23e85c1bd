// TWorkflowRuntime: until the workflow engine reads a form's workflow
// attachments no runtime is active, so the reading members answer "no step,
// no bar" and the acting members are refused.
#include "workflow/uWorkflowRuntime.h"

#include "foundation/uQvException.h"

namespace qv {

namespace {

[[noreturn]] void NotAvailable(const char* member) {
  throw QvException(std::string("TWorkflowRuntime.") + member + " is not available yet");
}

}  // namespace

TWorkflowRuntime::TWorkflowRuntime(TQvProvider* provider) : qvp_(provider) {}

TWorkflowRuntime::~TWorkflowRuntime() = default;

void TWorkflowRuntime::SetTransid(const std::string& transid) {
  Ftransid = transid;
  Active = false;
}

void TWorkflowRuntime::DeleteWFData(const std::string&, const std::string&) {
  if (Active) NotAvailable("DeleteWFData");
}

void TWorkflowRuntime::UpdateCancelInQvTasks(const std::string&, const std::string&) {
  if (Active) NotAvailable("UpdateCancelInQvTasks");
}

bool TWorkflowRuntime::DoWorkflowProcess(const std::string&, const std::string&,
                                         const std::string&) {
  return false;
}

void TWorkflowRuntime::CheckOptionsAfterApproval(const std::string&, const std::string&) {
  if (Active) NotAvailable("CheckOptionsAfterApproval");
}

bool TWorkflowRuntime::ResetWorkFlowProcess(const std::string&, const std::string&,
                                            const std::string&) {
  if (Active) NotAvailable("ResetWorkFlowProcess");
  return false;
}

bool TWorkflowRuntime::UpdatePrimaryTable(const std::string&, const std::string&,
                                          const std::string&) {
  if (Active) NotAvailable("UpdatePrimaryTable");
  return false;
}

bool TWorkflowRuntime::EnableToolbar(const std::string&, const std::string&, const std::string&) {
  return false;
}

std::string TWorkflowRuntime::SaveTrans() {
  ToBeSaved = true;
  return {};
}

void TWorkflowRuntime::SendMailWorkflow() { NotAvailable("SendMailWorkflow"); }

void TWorkflowRuntime::SetAction(const std::string&, const std::string&, const std::string&,
                                 const std::string&, const std::string&, int, int,
                                 const std::string&) {
  NotAvailable("SetAction");
}

}  // namespace qv
