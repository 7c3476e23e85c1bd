/*
 * Loads a service library with dlopen and maps request paths to loaded libraries by their first
 * segment. The constructor resolves the three entry points before it runs GetExtensionVersion, so
 * a library lacking one is turned away before it is asked to start. FindMount and MountIndex share
 * MatchMount, so they agree on every path; they differ only in whether texts are built.
 */
#include "apps/qvhost/ExtensionLibrary.h"

#include <dlfcn.h>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "platform/web/WebRequest.h"

namespace qv::host {

namespace {

// Throws rather than returning null, so a constructed ExtensionLibrary has its entry points set.
template <class Proc>
Proc Resolve(void* handle, const char* symbol, const std::string& path) {
  void* address = dlsym(handle, symbol);
  if (!address) throw QvException(path + " does not export " + symbol);
  return reinterpret_cast<Proc>(address);
}

}  // namespace

std::string ExtensionName(std::string_view path) {
  // The folder goes first, so that a ".so" in a folder's name cannot cut the result short.
  if (size_t slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  if (path.starts_with("lib")) path.remove_prefix(3);
  if (size_t so = path.find(".so"); so != std::string_view::npos) path = path.substr(0, so);
  return std::string(path);
}

ExtensionLibrary::ExtensionLibrary(const std::string& path, const std::string& servicesDir)
    : name_(ExtensionName(path)), servicesDir_(servicesDir) {
  // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL keeps
  // the equally named entry points of several libraries apart.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw QvException("Cannot load " + path + ": " + dlerror());
  auto getVersion = Resolve<QvGetExtensionVersionProc>(handle, "GetExtensionVersion", path);
  httpExtensionProc_ = Resolve<QvHttpExtensionProc>(handle, "HttpExtensionProc", path);
  terminateExtension_ = Resolve<QvTerminateExtensionProc>(handle, "TerminateExtension", path);
  QvExtensionVersion version{};
  version.interface_version = QV_EXTENSION_INTERFACE_VERSION;
  version.services_dir = servicesDir_.c_str();
  if (getVersion(&version) != 1) throw QvException(path + " did not start: " + version.description);
  // Libraries reporting a version below 2 leave requestPlaces_ at 0, that is, not told.
  if (version.extension_version >= 2) requestPlaces_ = version.request_places;
}

bool ExtensionLibrary::Terminate() {
  if (terminated_) return true;
  // Set before the call, so the entry point runs at most once; later calls return true without it.
  terminated_ = true;
  return terminateExtension_(0) == 1;
}

namespace {

// The library a path's first segment names, and where that segment ends.
struct MountMatch {
  size_t index;
  // A view into the caller's path, spelled as the client sent it and with any ".dll".
  std::string_view segment;
  size_t end;  // npos when the path is the segment alone
};

std::optional<MountMatch> MatchMount(std::string_view path, const std::vector<std::string>& names) {
  if (!path.starts_with('/')) return std::nullopt;
  size_t end = path.find('/', 1);
  // For "/NexoTStruct.dll/soap" end is 16, so the segment is the 15 characters from 1 on, and base
  // becomes "NexoTStruct".
  std::string_view segment = path.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
  std::string_view base = segment;
  // Only a name longer than the suffix loses it: "/.dll" keeps ".dll" as its base instead of
  // becoming empty.
  if (base.size() > 4 && SameText(base.substr(base.size() - 4), ".dll")) base.remove_suffix(4);
  for (size_t i = 0; i < names.size(); ++i) {
    if (SameText(base, names[i])) return MountMatch{i, segment, end};
  }
  return std::nullopt;
}

}  // namespace

std::optional<Mount> FindMount(std::string_view path, const std::vector<std::string>& names) {
  const std::optional<MountMatch> match = MatchMount(path, names);
  if (!match) return std::nullopt;
  return Mount{match->index, "/" + std::string(match->segment),
               match->end == std::string_view::npos ? std::string() : std::string(path.substr(match->end))};
}

std::optional<size_t> MountIndex(std::string_view path, const std::vector<std::string>& names) {
  const std::optional<MountMatch> match = MatchMount(path, names);
  return match ? std::optional<size_t>(match->index) : std::nullopt;
}

}  // namespace qv::host
