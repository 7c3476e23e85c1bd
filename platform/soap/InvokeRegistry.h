// The invoke registry: the SOAP interfaces a service offers (name, namespace,
// operations with their parameter names) and the classes that implement them.
// A service fills it during start-up; afterwards it is only read, from any
// thread. Registration itself is not meant to run concurrently with calls.
//
//   class NexoTStruct : public qv::soap::Invokable {
//    public:
//     virtual std::string DoFormLoad(const std::string& xml, const std::string& sxml) = 0;
//   };
//   registry.RegisterInterface(qv::soap::InterfaceDefinition<NexoTStruct>("NexoTStruct", "uNexoTStruct")
//       .Operation("DoFormLoad", {"xml", "sxml"}, &NexoTStruct::DoFormLoad));
//   registry.RegisterInvokableClass<NexoTStruct, TNexoTStruct>();
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

namespace qv::soap {

// Throws the QvException of an operation whose names and parameters differ in number.
[[noreturn]] void ThrowArityMismatch(const std::string& operation, size_t names, size_t params);

// Base of every invokable interface: the invoker holds instances through it.
class Invokable {
 public:
  virtual ~Invokable() = default;
};

using InvokeFunction = std::function<std::string(Invokable& instance, const std::vector<std::string>& args)>;
using InvokableFactory = std::function<std::unique_ptr<Invokable>()>;

struct OperationInfo {
  std::string name;
  std::vector<std::string> params;  // parameter names, in order
  std::string soapAction;           // namespace + "#" + name
  InvokeFunction invoke;            // args in the order of params
};

struct InterfaceInfo {
  std::string name;
  std::string unitName;
  std::string nameSpace;  // "urn:" + unit + "-" + name unless given
  std::type_index type = typeid(void);
  std::vector<OperationInfo> operations;

  // The operation named `name` (exact), or nullptr.
  const OperationInfo* FindOperation(std::string_view name) const;
};

// The description of interface I, built operation by operation.
template <class I>
class InterfaceDefinition {
  static_assert(std::is_base_of_v<Invokable, I>, "an invokable interface derives from qv::soap::Invokable");

 public:
  // An empty nameSpace takes the default, "urn:" + unitName + "-" + name.
  InterfaceDefinition(std::string name, std::string unitName, std::string nameSpace = {}) {
    info_.name = std::move(name);
    info_.unitName = std::move(unitName);
    info_.nameSpace = std::move(nameSpace);
    info_.type = typeid(I);
  }

  // Adds an operation whose string parameters are named `params`, answered by
  // `method`. Throws QvException when the names and the method's parameters
  // differ in number.
  template <class... Args>
  InterfaceDefinition& Operation(std::string name, std::vector<std::string> params, std::string (I::*method)(Args...)) {
    static_assert((std::is_constructible_v<std::decay_t<Args>, const std::string&> && ...),
                  "operation parameters are strings");
    if (params.size() != sizeof...(Args)) ThrowArityMismatch(name, params.size(), sizeof...(Args));
    info_.operations.push_back({std::move(name), std::move(params), {}, Bind(method, std::index_sequence_for<Args...>())});
    return *this;
  }

  InterfaceInfo Release() && { return std::move(info_); }

 private:
  template <class... Args, size_t... Index>
  static InvokeFunction Bind(std::string (I::*method)(Args...), std::index_sequence<Index...>) {
    return [method](Invokable& instance, const std::vector<std::string>& args) {
      return (static_cast<I&>(instance).*method)(args[Index]...);
    };
  }

  InterfaceInfo info_;
};

class InvokeRegistry {
 public:
  InvokeRegistry() = default;
  InvokeRegistry(const InvokeRegistry&) = delete;
  InvokeRegistry& operator=(const InvokeRegistry&) = delete;

  // The registry of this library.
  static InvokeRegistry& Instance();

  // Registers an interface, completing its namespace and SOAP actions.
  // Throws QvException when one of that name is registered already.
  void RegisterInterface(InterfaceInfo info);
  template <class I>
  void RegisterInterface(InterfaceDefinition<I> definition) {
    RegisterInterface(std::move(definition).Release());
  }
  // Registers class C as the implementation of interface I: every call gets
  // a new C. Interface and class may be registered in either order.
  template <class I, class C>
  void RegisterInvokableClass() {
    static_assert(std::is_base_of_v<I, C>, "the class implements the interface");
    RegisterFactory(typeid(I), [] { return std::unique_ptr<Invokable>(std::make_unique<C>()); });
  }
  void RegisterFactory(std::type_index interfaceType, InvokableFactory factory);

  // Interfaces in the order of registration; references stay valid.
  const std::deque<InterfaceInfo>& Interfaces() const { return interfaces_; }
  // The interface named `name` (case-insensitive), or nullptr.
  const InterfaceInfo* FindInterface(std::string_view name) const;
  // The interface whose namespace is `nameSpace`, or nullptr.
  const InterfaceInfo* FindByNamespace(std::string_view nameSpace) const;
  // A new instance of the interface's class, or nullptr when none is registered.
  std::unique_ptr<Invokable> CreateInstance(const InterfaceInfo& info) const;

 private:
  std::deque<InterfaceInfo> interfaces_;
  std::map<std::type_index, InvokableFactory> factories_;
};

// The default namespace of an interface: "urn:" + unitName + "-" + name.
std::string DefaultNamespace(std::string_view unitName, std::string_view name);

}  // namespace qv::soap
