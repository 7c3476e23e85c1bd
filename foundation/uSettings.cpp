/*
 * Hands out two process-wide settings, each read from its environment variable on first use and
 * then kept under one shared mutex.
 */
#include "foundation/uSettings.h"

#include <cstdlib>
#include <mutex>
#include <optional>

namespace qv {

namespace {
std::mutex settingsMutex;
// No value means not read yet; an unset variable is kept as "", so it is not looked up again.
std::optional<std::string> fieldKey;
std::optional<std::string> tokenNumber;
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

std::string PublishedApiTokenNumber() {
  std::lock_guard<std::mutex> lock(settingsMutex);
  if (!tokenNumber) {
    const char* env = std::getenv("QV_PUBLISHED_API_TOKEN_NUMBER");
    tokenNumber = env ? env : "";
  }
  // Copied while the lock is held, so a later set cannot change the caller's string.
  return *tokenNumber;
}

void SetPublishedApiTokenNumber(std::string number) {
  std::lock_guard<std::mutex> lock(settingsMutex);
  // Set before the first read, this keeps the environment from being consulted.
  tokenNumber = std::move(number);
}

}  // namespace qv
