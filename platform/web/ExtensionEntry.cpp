// The three exports of a service library. Compiled into each library by
// qv_extension(), so that every library has its own application.
#include "platform/web/QvExtension.h"
#include "platform/web/WebApplication.h"

extern "C" {

int GetExtensionVersion(QvExtensionVersion* version) {
  return qv::web::StartExtension(version, &qv::web::ExtensionStartup);
}

int HttpExtensionProc(QvExtensionControlBlock* ecb) {
  // A block smaller than ours comes from a host that lacks fields we read.
  if (!ecb || ecb->size < sizeof(QvExtensionControlBlock)) return QV_EXT_STATUS_ERROR;
  return qv::web::Application().HandleRequest(ecb);
}

int TerminateExtension(uint32_t /*flags*/) { return qv::web::Application().Terminate() ? 1 : 0; }

}  // extern "C"
