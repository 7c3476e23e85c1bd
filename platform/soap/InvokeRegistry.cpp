/*
 * Records the SOAP interfaces with their operations, finds them by name or namespace, and builds
 * the object that serves one. Interface descriptions and factories are registered separately and
 * meet only through the interface's type, so a service needs both. Registration completes the
 * description, so that lookups find the namespace and action names in place.
 */
#include "platform/soap/InvokeRegistry.h"

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "platform/web/WebRequest.h"

namespace qv::soap {

const OperationInfo* InterfaceInfo::FindOperation(std::string_view name) const {
  for (const OperationInfo& operation : operations) {
    // Operation names must match exactly, case included, unlike interface names in FindInterface.
    if (operation.name == name) return &operation;
  }
  return nullptr;
}

std::string DefaultNamespace(std::string_view unitName, std::string_view name) {
  // Unit "uDemo" and name "IDemo" give "urn:uDemo-IDemo".
  return "urn:" + std::string(unitName) + "-" + std::string(name);
}

void ThrowArityMismatch(const std::string& operation, size_t names, size_t params) {
  // Throws whatever the counts are; comparing them is up to the caller.
  throw QvException("Operation " + operation + " names " + std::to_string(names) + " parameters but takes " +
                    std::to_string(params));
}

InvokeRegistry& InvokeRegistry::Instance() {
  static InvokeRegistry registry;
  return registry;
}

void InvokeRegistry::RegisterInterface(InterfaceInfo info) {
  // As the lookup ignores case, "IDemo" and "idemo" count as the same interface.
  if (FindInterface(info.name)) throw QvException("Interface " + info.name + " is registered already");
  if (info.nameSpace.empty()) info.nameSpace = DefaultNamespace(info.unitName, info.name);
  // Needs the final namespace, so it follows the default above; an action set beforehand is
  // overwritten, for example with "urn:uDemo-IDemo#Echo".
  for (OperationInfo& operation : info.operations) operation.soapAction = info.nameSpace + "#" + operation.name;
  interfaces_.push_back(std::move(info));
}

void InvokeRegistry::RegisterFactory(std::type_index interfaceType, InvokableFactory factory) {
  // A second factory for the same type replaces the first without an error.
  factories_[interfaceType] = std::move(factory);
}

const InterfaceInfo* InvokeRegistry::FindInterface(std::string_view name) const {
  for (const InterfaceInfo& info : interfaces_) {
    if (SameText(info.name, name)) return &info;
  }
  return nullptr;
}

const InterfaceInfo* InvokeRegistry::FindByNamespace(std::string_view nameSpace) const {
  for (const InterfaceInfo& info : interfaces_) {
    // Compared exactly; if two interfaces share a namespace, the one registered first is found.
    if (info.nameSpace == nameSpace) return &info;
  }
  return nullptr;
}

std::unique_ptr<Invokable> InvokeRegistry::CreateInstance(const InterfaceInfo& info) const {
  auto found = factories_.find(info.type);
  // A described interface may have no factory, so callers must be ready for null.
  return found == factories_.end() ? nullptr : found->second();
}

}  // namespace qv::soap
