// TDoCoreAction: the handlers that the engine's second share (print forms,
// attachments, grid imports, the batch jobs) and
// structure publishing (the definition handlers) fill. Until then a handler
// that would make a file, send something or change data fails with a clear
// "not available" message; a parser function's handler answers it as an
// "@error*" text, which ends the script line as a failure. The handlers that
// only shape the reply do nothing yet.
#include "actions/uDoCoreAction.h"

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "expression/uDunmereEval.h"

namespace qv {

namespace {

std::string NotAvailable(const char* member) {
  return std::string(member) + " is not available yet";
}

std::string SoftNotAvailable(const char* member) { return "@error*" + NotAvailable(member); }

}  // namespace

// The definition handlers: filled by structure publishing.
std::string TDoCoreAction::ReadTStructDef(const std::string&) { return SoftNotAvailable("ReadTStructDef"); }
std::string TDoCoreAction::ReadQvGloDef() { return SoftNotAvailable("ReadQvGloDef"); }

}  // namespace qv
