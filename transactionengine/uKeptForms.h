// The whole builds of forms (TStructDef) kept per process between calls,
// each under a key made of its project, its name, the stored bytes of its
// definition and what the build takes from the call; a call copies one
// (TStructDef::Clone) and never changes it. The row is read on every call,
// so a definition republished anywhere has other bytes and is built afresh;
// this host's own writes of a project's definitions (DefinitionWrites) drop
// the project's builds at once. At most kMaxKeptForms, the least recently
// used dropped first. Safe across threads.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace qv {

class TStructDef;

namespace kept_forms {

constexpr size_t kMaxKeptForms = 64;

// The build kept under `key` for `project`; null when none, or when the
// project's definitions were written since it was kept.
std::shared_ptr<const TStructDef> Find(const std::string& project, const std::string& key);
// Keeps `form` under `key` (replacing what was there), dropping the least
// recently used past kMaxKeptForms and the project's builds that its
// definitions' writes made stale.
void Keep(const std::string& project, const std::string& key, std::shared_ptr<const TStructDef> form);
// The builds kept now, for tests.
size_t Count();
// Drops every build, for tests.
void Clear();

}  // namespace kept_forms
}  // namespace qv
