#include "transaction/uQvPEG.h"

#include "base/uQvException.h"

namespace qv {

// The process engine fills these with its process definitions, tasks and amendments.
void TQvPEG::CheckQvProcessDef() {}
void TQvPEG::CallPEGApproveUsingTaskId(const std::string&) {}
bool TQvPEG::HasPegActiveTasks() { return false; }
bool TQvPEG::IsPegActiveTaskExists(void*) { return false; }
bool TQvPEG::IsPegTaskInitiated() { return false; }
void TQvPEG::SaveAmend() {}
void TQvPEG::FetchAmendForLoadData() {}
void TQvPEG::PushMessagesToRMQ() {
  throw QvException("TQvPEG.PushMessagesToRMQ is not available yet");
}

}  // namespace qv
