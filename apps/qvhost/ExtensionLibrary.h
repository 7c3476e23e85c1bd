// One loaded service library and its three entry points. Loaded once at
// start-up and never unloaded (its threads may outlive a timed-out stop).
// Call() is safe across threads; Load and Terminate belong to one thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/QvExtension.h"

namespace qv::host {

class ExtensionLibrary {
 public:
  // Loads `path` and runs its GetExtensionVersion with the services' folder.
  // Throws QvException when the library cannot be loaded, lacks an entry
  // point, or refuses to start (with its reason).
  ExtensionLibrary(const std::string& path, const std::string& servicesDir);
  ExtensionLibrary(const ExtensionLibrary&) = delete;
  ExtensionLibrary& operator=(const ExtensionLibrary&) = delete;

  // The name the library is mounted under: "libNexoTStruct.so" gives "NexoTStruct".
  const std::string& Name() const { return name_; }
  int Call(QvExtensionControlBlock* ecb) const { return httpExtensionProc_(ecb); }
  // How many requests the library serves at a time; 0 when it did not say.
  size_t RequestPlaces() const { return requestPlaces_; }
  // Runs TerminateExtension once; answers whether every request finished.
  bool Terminate();

 private:
  std::string name_;
  std::string servicesDir_;  // the library keeps a pointer to it
  QvHttpExtensionProc httpExtensionProc_ = nullptr;
  QvTerminateExtensionProc terminateExtension_ = nullptr;
  size_t requestPlaces_ = 0;
  bool terminated_ = false;
};

// The mount name of a library file: its file name without "lib" and ".so...".
std::string ExtensionName(std::string_view path);

// Where a request path lands: which mount, the script name the client used
// ("/Name" or "/Name.dll") and the path info after it.
struct Mount {
  size_t index;
  std::string scriptName;
  std::string pathInfo;
};

// The mount of `path` among `names` (matched without regard to case), or nothing.
std::optional<Mount> FindMount(std::string_view path, const std::vector<std::string>& names);
// Which of `names` FindMount lands on, without the mount's texts.
std::optional<size_t> MountIndex(std::string_view path, const std::vector<std::string>& names);

}  // namespace qv::host
