#include "foundation/uSettings.h"

#include <cstdlib>
#include <mutex>
#include <optional>

namespace qv {

namespace {
std::mutex settingsMutex;
std::optional<std::string> fieldKey;
}  // namespace

std::string FieldEncryptionKey() {
  std::lock_guard<std::mutex> lock(settingsMutex);
  if (!fieldKey) {
    const char* env = std::getenv("QV_FIELD_ENCRYPTION_KEY");
    fieldKey = env ? env : "";
  }
  return *fieldKey;
}

void SetFieldEncryptionKey(std::string key) {
  std::lock_guard<std::mutex> lock(settingsMutex);
  fieldKey = std::move(key);
}

}  // namespace qv
