/*
 * Keeps recently used form builds in a list ordered by last use, with a map from key to list
 * position, both under keptLock. Take hands out an idle build or a clone, Keep enters a new form,
 * and GiveBack returns a used build to the form it came from. Comparing, cloning and resetting
 * happen outside the lock, so an entry may be dropped meanwhile; callers keep its form alive by
 * shared pointer, and dropped_ tells GiveBack that it has left the cache.
 */
#include "transactionengine/uKeptForms.h"

#include <atomic>
#include <iterator>
#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "metadata/uDefinitionWrites.h"
#include "structure/uStructDef.h"
#include "transactionengine/uEventActions.h"

namespace qv::kept_forms {

// Everything but idle_ and dropped_ is fixed once built, so it is read without the lock, even
// after the form has left the cache.
class TKeptForm {
 public:
  TKeptForm(std::string stored, std::shared_ptr<const TStructDef> kept, std::vector<std::string> tables)
      : stored_(std::move(stored)), kept_(std::move(kept)), tables_(std::move(tables)) {
    if (kept_ && kept_->XML())
      ReadEventActions(kept_->XML()->document_element(), events_.list, events_.actions, events_.scripts);
  }
  const std::string stored_;
  const std::shared_ptr<const TStructDef> kept_;
  const std::vector<std::string> tables_;
  TKeptEvents events_;  // set once, before the form is shared
  // Guarded by keptLock.
  std::vector<std::unique_ptr<TStructDef>> idle_;
  bool dropped_ = false;
};

namespace {

struct Entry {
  std::string key;
  std::string project;
  uint64_t writes = 0;  // the project's DefinitionWrites when kept
  std::shared_ptr<TKeptForm> form;
  std::vector<std::unique_ptr<TStructDef>> idle;  // a dropped form's, freed with the entry
};

std::mutex keptLock;
std::list<Entry> recent;  // most recently used first
std::unordered_map<std::string, std::list<Entry>::iterator> byKey;
std::atomic<uint64_t> reuses{0};

// Unlinks `it` into `dropped`, whose builds the caller frees after the lock.
void Drop(std::list<Entry>::iterator it, std::list<Entry>& dropped) {
  it->form->dropped_ = true;
  // A call may still hold the form through its origin, so the idle builds move to the entry to be
  // freed with it.
  it->idle.swap(it->form->idle_);
  byKey.erase(it->key);
  dropped.splice(dropped.end(), recent, it);
}

}  // namespace

TKeptBuild Take(const std::string& project, const std::string& key, const std::string& stored,
                TQvProvider* provider) {
  const uint64_t writes = DefinitionWrites(project);
  TKeptBuild build;
  std::list<Entry> dropped;
  {
    std::lock_guard<std::mutex> hold(keptLock);
    const auto found = byKey.find(key);
    if (found == byKey.end()) return build;
    const auto it = found->second;
    if (it->writes != writes) {
      Drop(it, dropped);
      return build;
    }
    recent.splice(recent.begin(), recent, it);
    build.origin = it->form;
    if (!build.origin->idle_.empty()) {
      build.form = std::move(build.origin->idle_.back());
      build.origin->idle_.pop_back();
    }
  }
  // The bytes are compared outside the lock: a definition may be large.
  if (build.origin->stored_ != stored) {
    // Another call may have replaced the entry since the lock was let go, so the key is looked up
    // again and dropped only if it still holds the same form.
    std::lock_guard<std::mutex> hold(keptLock);
    const auto found = byKey.find(key);
    if (found != byKey.end() && found->second->form == build.origin) Drop(found->second, dropped);
    return {};
  }
  if (build.form) {
    build.form->BindToCall(provider);
    reuses.fetch_add(1, std::memory_order_relaxed);
  } else {
    build.form = build.origin->kept_->Clone(provider);
  }
  return build;
}

std::shared_ptr<TKeptForm> Keep(const std::string& project, const std::string& key, const std::string& stored,
                                std::shared_ptr<const TStructDef> kept, std::vector<std::string> tables) {
  const uint64_t writes = DefinitionWrites(project);
  auto form = std::make_shared<TKeptForm>(stored, std::move(kept), std::move(tables));
  // The builds freed here may be large: they go after the lock is let go.
  std::list<Entry> dropped;
  {
    std::lock_guard<std::mutex> hold(keptLock);
    for (auto it = recent.begin(); it != recent.end();) {
      // Drop moves the node into the other list, where stepping on from it would leave recent.
      const auto next = std::next(it);
      if (it->key == key || (it->project == project && it->writes != writes)) Drop(it, dropped);
      it = next;
    }
    // The new entry goes to the front and the surplus is cut from the back: a 65th form pushes out
    // the one used longest ago.
    recent.push_front(Entry{key, project, writes, form, {}});
    byKey[key] = recent.begin();
    while (recent.size() > kMaxKeptForms) Drop(std::prev(recent.end()), dropped);
  }
  return form;
}

void GiveBack(std::shared_ptr<TKeptForm> origin, std::unique_ptr<TStructDef> form) noexcept {
  if (!origin || !form) return;
  try {
    {
      std::lock_guard<std::mutex> hold(keptLock);
      if (origin->dropped_ || origin->idle_.size() >= kMaxIdleBuilds) return;
    }
    form->ResetTo(*origin->kept_);
    std::lock_guard<std::mutex> hold(keptLock);
    // Checked again because other calls may have filled the places or dropped the form during the
    // reset; the first check merely spares a pointless reset. With four places, six builds let go
    // together leave two to be freed.
    if (origin->dropped_ || origin->idle_.size() >= kMaxIdleBuilds) return;
    origin->idle_.push_back(std::move(form));
  } catch (...) {
    // A build that could not be reset is not used again.
  }
}

const std::vector<std::string>& Tables(const TKeptForm& form) { return form.tables_; }

const TKeptEvents* EventsOf(const TKeptForm& form, const pugi::xml_document* doc) {
  // The nodes in events_ point into the kept document, so another document with equal text does
  // not match.
  if (!doc || !form.kept_ || form.kept_->XML().get() != doc) return nullptr;
  return &form.events_;
}

size_t Count() {
  std::lock_guard<std::mutex> hold(keptLock);
  return recent.size();
}

uint64_t Reuses() { return reuses.load(std::memory_order_relaxed); }

void Clear() {
  // Declared before the lock, so it is destroyed after it and the builds are freed unlocked.
  std::list<Entry> dropped;
  std::lock_guard<std::mutex> hold(keptLock);
  while (!recent.empty()) Drop(recent.begin(), dropped);
}

}  // namespace qv::kept_forms
