#include "platform/soap/SoapDispatcher.h"

#include "base/uQvException.h"
#include "platform/soap/SoapEnvelope.h"

namespace qv::soap {

namespace {

// The interface segment of "/soap/<Interface>", or "".
std::string_view InterfaceOfPath(std::string_view pathInfo) {
  size_t slash = pathInfo.find('/', 1);
  return slash == std::string_view::npos ? std::string_view() : pathInfo.substr(slash + 1);
}

const InterfaceInfo* ResolveInterface(const InvokeRegistry& registry, const SoapCall& call,
                                      std::string_view pathInfo) {
  if (const InterfaceInfo* byNamespace = registry.FindByNamespace(call.nameSpace)) return byNamespace;
  if (const InterfaceInfo* byPath = registry.FindInterface(InterfaceOfPath(pathInfo))) return byPath;
  for (const InterfaceInfo& info : registry.Interfaces()) {
    if (info.FindOperation(call.operation)) return &info;
  }
  return nullptr;
}

}  // namespace

SoapDispatcher::SoapDispatcher(const InvokeRegistry& registry) : registry_(registry) { pathInfo = "soap*"; }

int SoapDispatcher::Invoke(std::string_view envelope, std::string_view pathInfo, std::string& answer) const {
  SoapCall call;
  try {
    call = ReadSoapCall(envelope);
  } catch (const QvException& e) {
    answer = WriteSoapFault(FaultCode::Client, e.what());
    return 500;
  }
  const InterfaceInfo* info = ResolveInterface(registry_, call, pathInfo);
  const OperationInfo* operation = info ? info->FindOperation(call.operation) : nullptr;
  if (!operation) {
    answer = WriteSoapFault(FaultCode::Client, "No operation " + call.operation + " is offered here");
    return 500;
  }
  std::vector<std::string> args;
  args.reserve(operation->params.size());
  for (const std::string& name : operation->params) {
    const std::string* value = call.Param(name);
    args.push_back(value ? *value : std::string());
  }
  try {
    std::unique_ptr<Invokable> instance = registry_.CreateInstance(*info);
    if (!instance) throw QvException("No class implements interface " + info->name);
    answer = WriteSoapResponse(info->nameSpace, operation->name, operation->invoke(*instance, args));
    return 200;
  } catch (const std::exception& e) {
    answer = WriteSoapFault(FaultCode::Server, e.what());
  } catch (...) {
    answer = WriteSoapFault(FaultCode::Server, "Unknown failure in " + operation->name);
  }
  return 500;
}

bool SoapDispatcher::DispatchRequest(web::WebRequest& request, web::WebResponse& response) {
  response.statusCode = Invoke(request.content, request.pathInfo, response.content);
  response.reasonString.clear();
  response.contentType = "text/xml; charset=utf-8";
  return true;
}

}  // namespace qv::soap
