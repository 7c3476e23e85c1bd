#include "transactionengine/uKeptForms.h"

#include <cstdint>
#include <iterator>
#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "metadata/uDefinitionWrites.h"
#include "structure/uStructDef.h"

namespace qv::kept_forms {

namespace {

struct Entry {
  std::string key;
  std::string project;
  uint64_t writes = 0;  // the project's DefinitionWrites when kept
  std::shared_ptr<const TStructDef> form;
};

std::mutex keptLock;
std::list<Entry> recent;  // most recently used first
std::unordered_map<std::string, std::list<Entry>::iterator> byKey;

void Erase(std::list<Entry>::iterator it) {
  byKey.erase(it->key);
  recent.erase(it);
}

}  // namespace

std::shared_ptr<const TStructDef> Find(const std::string& project, const std::string& key) {
  const uint64_t writes = DefinitionWrites(project);
  std::lock_guard<std::mutex> hold(keptLock);
  const auto found = byKey.find(key);
  if (found == byKey.end()) return nullptr;
  const auto it = found->second;
  if (it->writes != writes) {
    Erase(it);
    return nullptr;
  }
  recent.splice(recent.begin(), recent, it);
  return it->form;
}

void Keep(const std::string& project, const std::string& key, std::shared_ptr<const TStructDef> form) {
  const uint64_t writes = DefinitionWrites(project);
  // The builds freed here may be large: they go after the lock is let go.
  std::list<Entry> dropped;
  {
    std::lock_guard<std::mutex> hold(keptLock);
    for (auto it = recent.begin(); it != recent.end();) {
      const auto next = std::next(it);
      if (it->key == key || (it->project == project && it->writes != writes)) {
        byKey.erase(it->key);
        dropped.splice(dropped.end(), recent, it);
      }
      it = next;
    }
    recent.push_front(Entry{key, project, writes, std::move(form)});
    byKey[key] = recent.begin();
    while (recent.size() > kMaxKeptForms) {
      byKey.erase(recent.back().key);
      dropped.splice(dropped.end(), recent, std::prev(recent.end()));
    }
  }
}

size_t Count() {
  std::lock_guard<std::mutex> hold(keptLock);
  return recent.size();
}

void Clear() {
  std::list<Entry> dropped;
  std::lock_guard<std::mutex> hold(keptLock);
  byKey.clear();
  dropped.swap(recent);
}

}  // namespace qv::kept_forms
