/*
 * Resolves a class and then its method by a linear, case-blind scan in the order of adding, so of
 * two equal names the one added first answers.
 */
#include "platform/rest/RestServer.h"

#include "base/uJson.h"
#include "base/uStrUtils.h"

#include "platform/web/WebRequest.h"

namespace qv::rest {

const RestMethod* RestClass::FindMethod(std::string_view name) const {
  for (const RestMethod& method : methods_) {
    if (SameText(method.name, name)) return &method;
  }
  return nullptr;
}

const RestClass* RestServer::FindClass(std::string_view name) const {
  for (const RestClass& restClass : classes_) {
    if (SameText(restClass.Name(), name)) return &restClass;
  }
  return nullptr;
}

}  // namespace qv::rest
