// The dispatch table of an evaluator's built-in functions: lower-case name to
// handler. A table is assembled once from packs (one pack per topic), so that a
// subsystem adds its built-ins by adding a pack; a later pack's entry for a
// name replaces an earlier one. Immutable after construction: safe to share
// across threads.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "expression/uParseTypes.h"

namespace qv {

template <class Evaluator>
struct TBuiltin {
  // Computes the call's result from its arguments (already freed of "~e~");
  // failures raise and fail the evaluation.
  using Handler = void (*)(Evaluator& ev, TParamArray& p, std::string& result);
  const char* name;  // lower case
  Handler run;
};

template <class Evaluator>
class TBuiltinTable {
 public:
  using Pack = std::span<const TBuiltin<Evaluator>>;
  explicit TBuiltinTable(std::initializer_list<Pack> packs) {
    for (const Pack& pack : packs)
      for (const auto& b : pack) handlers_[b.name] = b.run;
  }
  // The handler of a lower-case name; null when no pack defines it.
  typename TBuiltin<Evaluator>::Handler Find(const std::string& name) const {
    auto it = handlers_.find(name);
    return it == handlers_.end() ? nullptr : it->second;
  }
  // Calls visit(name, handler) for each name, in no set order.
  template <class Visit>
  void ForEach(Visit visit) const {
    for (const auto& [name, run] : handlers_) visit(name, run);
  }

 private:
  std::unordered_map<std::string, typename TBuiltin<Evaluator>::Handler> handlers_;
};

}  // namespace qv
