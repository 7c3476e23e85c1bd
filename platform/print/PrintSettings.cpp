/*
 * Keeps two process-wide settings behind one mutex. The first read of an unset one takes its
 * environment variable or the fallback and stores the result.
 */
#include "platform/print/PrintSettings.h"

#include <cstdlib>
#include <mutex>
#include <optional>

namespace qv::print {

namespace {

std::mutex settingsMutex;
std::optional<std::string> codePage;
std::optional<std::string> printQueue;

std::string Read(std::optional<std::string>& setting, const char* variable, const char* fallback) {
  std::lock_guard<std::mutex> lock(settingsMutex);
  // An empty variable counts as not set. Once stored, the value no longer follows the environment.
  if (!setting) {
    const char* env = std::getenv(variable);
    setting = env && *env ? env : fallback;
  }
  // The copy is made under the lock, so a later Write cannot change what the caller holds.
  return *setting;
}

void Write(std::optional<std::string>& setting, std::string value) {
  std::lock_guard<std::mutex> lock(settingsMutex);
  setting = std::move(value);
}

}  // namespace

std::string TextCodePage() { return Read(codePage, "QV_TEXT_CODEPAGE", "WINDOWS-1252"); }
void SetTextCodePage(std::string name) { Write(codePage, std::move(name)); }

std::string PrintQueue() { return Read(printQueue, "QV_PRINT_QUEUE", ""); }
void SetPrintQueue(std::string queue) { Write(printQueue, std::move(queue)); }

}  // namespace qv::print
