// The whole builds of forms (TStructDef) kept per process between calls,
// each under a key made of its project, its name and what the build takes
// from the call, beside the stored bytes of its definition it was built
// from. The row is read on every call, so a definition republished anywhere
// has other bytes and is built afresh; this host's own writes of a
// project's definitions (DefinitionWrites) drop the project's builds at
// once. At most kMaxKeptForms, the least recently used dropped first.
//
// A call takes a build of its own: one an earlier call gave back, reset to
// the kept state and bound to the new call, or else a copy of the kept one
// (TStructDef::Clone). It gives it back when its engine lets it go; at most
// kMaxIdleBuilds wait per form, and no build is in two calls at once.
// Safe across threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "foundation/uSharedTypes.h"

namespace qv {

class TQvProvider;
class TStructDef;

namespace kept_forms {

constexpr size_t kMaxKeptForms = 64;
constexpr size_t kMaxIdleBuilds = 4;

// One kept build with the builds of it that wait for a call.
class TKeptForm;

// A call's build of a kept form and the kept form it goes back to.
struct TKeptBuild {
  std::unique_ptr<TStructDef> form;
  std::shared_ptr<TKeptForm> origin;
};

// A build of the form kept under `key` for `project` from the stored bytes
// `stored`, for the call of `provider` (its datasets on that call's
// manager, its user's tracking read); both members null when none is kept,
// when it was built from other bytes, or when the project's definitions
// were written since it was kept. Raises what the copy raises.
TKeptBuild Take(const std::string& project, const std::string& key, const std::string& stored,
                TQvProvider* provider);
// Keeps `kept` (a copy without datasets) under `key`, built from `stored`,
// with `tables`, the tables its definition uses (what TDbCall notes of a
// build), replacing what was there and dropping the least recently used past
// kMaxKeptForms and the project's builds that its definitions' writes made
// stale. Answers the kept form, to which the caller's own build of the same
// definition may be given back.
std::shared_ptr<TKeptForm> Keep(const std::string& project, const std::string& key, const std::string& stored,
                                std::shared_ptr<const TStructDef> kept, std::vector<std::string> tables);
// The tables kept with `form`.
const std::vector<std::string>& Tables(const TKeptForm& form);
// The event actions of a kept form's definition (ReadEventActions), read
// once when it was kept, their nodes in its shared document.
struct TKeptEvents {
  std::vector<TEventRec> list;
  pugi::xml_node actions, scripts;
};
// The event actions of `form` when `doc` is the document its kept build was
// made of (and so its builds share); null for any other document.
const TKeptEvents* EventsOf(const TKeptForm& form, const pugi::xml_document* doc);
// Gives `form`, which its call has done with, back to `origin`: reset to
// the kept state it waits for the next call, or is freed when `origin` is
// null or no longer kept, when kMaxIdleBuilds wait already, or when the
// reset fails. Never raises.
void GiveBack(std::shared_ptr<TKeptForm> origin, std::unique_ptr<TStructDef> form) noexcept;

// The forms kept now, for tests.
size_t Count();
// How many builds calls took again after an earlier call gave them back, for tests.
uint64_t Reuses();
// Drops every build, for tests.
void Clear();

}  // namespace kept_forms
}  // namespace qv
