#include "platform/soap/SoapDispatcher.h"

#include <array>
#include <vector>

#include "base/uQvException.h"
#include "platform/soap/SoapEnvelope.h"

namespace qv::soap {

namespace {

// The interface segment of "/soap/<Interface>", or "".
std::string_view InterfaceOfPath(std::string_view pathInfo) {
  size_t slash = pathInfo.find('/', 1);
  return slash == std::string_view::npos ? std::string_view() : pathInfo.substr(slash + 1);
}

// The interface the call is for. An operation element in a namespace must be
// in the namespace of an interface served here (and of the path's interface,
// when the path names one): a call meant for another service is refused
// rather than run under the same operation name here. Throws QvException
// saying why.
const InterfaceInfo* ResolveInterface(const InvokeRegistry& registry, const SoapCall& call,
                                      std::string_view pathInfo) {
  const InterfaceInfo* byPath = registry.FindInterface(InterfaceOfPath(pathInfo));
  if (!call.nameSpace.empty()) {
    const InterfaceInfo* byNamespace = registry.FindByNamespace(call.nameSpace);
    if (!byNamespace || (byPath && byPath != byNamespace)) {
      throw QvException("The operation " + call.operation + " is in namespace " + call.nameSpace +
                        ", which is not this service's" + (byPath ? " (" + byPath->nameSpace + ")" : std::string()));
    }
    return byNamespace;
  }
  if (byPath) return byPath;
  for (const InterfaceInfo& info : registry.Interfaces()) {
    if (info.FindOperation(call.operation)) return &info;
  }
  return nullptr;
}

// The SOAPAction header's value without its quotes and surrounding blanks.
std::string_view Unquoted(std::string_view action) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!action.empty() && blank(action.front())) action.remove_prefix(1);
  while (!action.empty() && blank(action.back())) action.remove_suffix(1);
  if (action.size() >= 2 && action.front() == '"' && action.back() == '"') action = action.substr(1, action.size() - 2);
  return action;
}

}  // namespace

SoapDispatcher::SoapDispatcher(const InvokeRegistry& registry) : registry_(registry) { pathInfo = "soap*"; }

int SoapDispatcher::Invoke(std::string_view envelope, std::string_view pathInfo, std::string& answer,
                           std::string_view soapAction) const {
  SoapCall call;
  const InterfaceInfo* info = nullptr;
  try {
    call = ReadSoapCall(envelope);
    info = ResolveInterface(registry_, call, pathInfo);
  } catch (const QvException& e) {
    answer = WriteSoapFault(FaultCode::Client, e.what());
    return 500;
  }
  const OperationInfo* operation = info ? info->FindOperation(call.operation) : nullptr;
  if (!operation) {
    answer = WriteSoapFault(FaultCode::Client, "No operation " + call.operation + " is offered here");
    return 500;
  }
  // SOAP 1.1 clients may send an empty action; one that names an operation
  // must name this one, so that what a gateway routed or logged is what runs.
  if (const std::string_view action = Unquoted(soapAction); !action.empty() && action != operation->soapAction) {
    answer = WriteSoapFault(FaultCode::Client, "The SOAPAction " + std::string(action) + " does not name the operation " +
                                                   operation->soapAction);
    return 500;
  }
  // The values are moved out of the call read above, not copied: a form's
  // data is most of the envelope. One the operation names twice is copied
  // from where it went first.
  std::vector<std::string> args;
  args.reserve(operation->params.size());
  // Where each value came from: on the stack for the few parameters of most operations.
  std::array<const std::string*, 8> fewSources;
  std::vector<const std::string*> manySources(operation->params.size() > fewSources.size() ? operation->params.size() : 0);
  const std::string** sources = manySources.empty() ? fewSources.data() : manySources.data();
  size_t count = 0;
  for (const std::string& name : operation->params) {
    std::string* value = call.Param(name);
    size_t earlier = 0;
    while (earlier < count && (!value || sources[earlier] != value)) ++earlier;
    if (!value) {
      args.emplace_back();
    } else if (earlier < count) {
      args.push_back(args[earlier]);
    } else {
      args.push_back(std::move(*value));
    }
    sources[count++] = value;
  }
  try {
    std::unique_ptr<Invokable> instance = registry_.CreateInstance(*info);
    if (!instance) throw QvException("No class implements interface " + info->name);
    WriteSoapResponse(answer, info->nameSpace, operation->name, operation->invoke(*instance, args));
    return 200;
  } catch (const std::exception& e) {
    answer = WriteSoapFault(FaultCode::Server, e.what());
  } catch (...) {
    answer = WriteSoapFault(FaultCode::Server, "Unknown failure in " + operation->name);
  }
  return 500;
}

bool SoapDispatcher::DispatchRequest(web::WebRequest& request, web::WebResponse& response) {
  response.statusCode = Invoke(request.content, request.pathInfo, response.content, request.Header("SOAPAction"));
  response.reasonString.clear();
  response.contentType = "text/xml; charset=utf-8";
  return true;
}

}  // namespace qv::soap
