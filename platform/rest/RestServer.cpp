#include "platform/rest/RestServer.h"

#include "foundation/uJson.h"

#include "platform/web/WebRequest.h"

namespace qv::rest {

const RestMethod* RestClass::FindMethod(std::string_view name) const {
  for (const RestMethod& method : methods_) {
    if (web::SameText(method.name, name)) return &method;
  }
  return nullptr;
}

const RestClass* RestServer::FindClass(std::string_view name) const {
  for (const RestClass& restClass : classes_) {
    if (web::SameText(restClass.Name(), name)) return &restClass;
  }
  return nullptr;
}

}  // namespace qv::rest
