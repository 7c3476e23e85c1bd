#include "metadata/uDefinitionTextCache.h"

#include <mutex>
#include <unordered_map>

#include "base/uStrUtils.h"
#include "foundation/uCompress.h"

namespace qv {

namespace {

// Bounds on what is kept; past either, the kept texts are dropped and the
// next calls keep theirs again.
constexpr size_t kMaxKeptDefinitions = 256;
constexpr size_t kMaxKeptBytes = 64u << 20;

std::mutex keptLock;
std::unordered_map<std::string, std::string> kept;  // stored bytes -> text
size_t keptBytes = 0;

}  // namespace

std::string DecompressedDefinition(const std::string& stored) {
  {
    std::lock_guard<std::mutex> hold(keptLock);
    auto it = kept.find(stored);
    if (it != kept.end()) return it->second;
  }
  std::string text = Trim(TCompress::DecompressStream(stored, true));
  const size_t bytes = stored.size() + text.size();
  std::lock_guard<std::mutex> hold(keptLock);
  if (kept.size() >= kMaxKeptDefinitions || keptBytes + bytes > kMaxKeptBytes) {
    kept.clear();
    keptBytes = 0;
  }
  if (bytes <= kMaxKeptBytes && kept.emplace(stored, text).second) keptBytes += bytes;
  return text;
}

}  // namespace qv
