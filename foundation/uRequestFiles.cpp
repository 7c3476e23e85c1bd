#include "foundation/uRequestFiles.h"

#include <array>
#include <filesystem>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"

namespace fs = std::filesystem;

namespace qv {

namespace {

// The server's own folders of the services' folder, which no request name
// reaches, whole or inside: where calls leave their files, one folder per
// session or user below each (a call's own session folder excepted); what
// the host serves ("web") and reads its pages from ("templates"); the
// upgrade's material, which it imports and runs.
enum class TFolderKind { PerCall, Server };
struct TServerFolder {
  std::string_view name;  // lower case
  TFolderKind kind;
};
constexpr std::array<TServerFolder, 11> kServerFolders = {{
    {"quvex", TFolderKind::PerCall},
    {"mobilelog", TFolderKind::PerCall},
    {"qvmwslog", TFolderKind::PerCall},
    {"errorslog", TFolderKind::PerCall},
    {"log", TFolderKind::PerCall},
    {"fastprintfiles", TFolderKind::PerCall},
    {"api downloads", TFolderKind::PerCall},
    {"web", TFolderKind::Server},
    {"templates", TFolderKind::Server},
    {"qvpdefstructs", TFolderKind::Server},
    {"patches", TFolderKind::Server},
}};

bool AllDigits(std::string_view text, bool hex) {
  for (const char c : text) {
    const bool digit = c >= '0' && c <= '9';
    const bool letter = (c >= 'a' && c <= 'f');
    if (!digit && !(hex && letter)) return false;
  }
  return !text.empty();
}

// A file name (lower case) the server gives its session keys' markers and
// its logs, wherever they lie: a key marker is 32 hexadecimal digits; a
// form or action call's trace its time stamp and three digits; a report
// call's trace "M_" and its time; the day log "dLog" and the date.
bool IsKeyOrLogName(const std::string& name) {
  if (name.starts_with("seskeyinfo_")) return true;
  const size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  if (ext == ".log") return true;
  if (ext != ".txt") return false;
  return (stem.size() == 32 && AllDigits(stem, true)) || (stem.size() == 20 && AllDigits(stem, false)) ||
         (stem.size() > 2 && stem.starts_with("m_") && AllDigits(stem.substr(2, 1), false)) ||
         (stem.size() == 10 && stem.starts_with("dlog") && AllDigits(stem.substr(4), false));
}

// A file name (lower case) the server gives its settings, secrets and keys.
bool IsSettingsName(const std::string& name) {
  if (name == "qvapps.xml" || name == "qvprops.xml" || name == "redisconns.xml" ||
      name.find("pwd") != std::string::npos || name.find("password") != std::string::npos)
    return true;
  const size_t dot = name.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  for (const char* secret : {".secret", ".key", ".pem", ".p12", ".pfx"})
    if (ext == secret) return true;
  return false;
}

fs::path Resolved(std::string_view path) {
  std::string text;
  std::error_code ec;
  fs::path resolved = ResolvePath(path, text) ? fs::path(text) : fs::absolute(NormalizePath(path), ec).lexically_normal();
  // "x/" and "x" name one folder.
  if (!resolved.has_filename() && resolved.has_parent_path()) resolved = resolved.parent_path();
  return resolved;
}

const TServerFolder* ServerFolderNamed(const fs::path& part) {
  const std::string lower = LowerCase(part.string());
  for (const TServerFolder& folder : kServerFolders)
    if (lower == folder.name) return &folder;
  return nullptr;
}

bool IsPerCallFolderName(const fs::path& part) {
  const TServerFolder* folder = ServerFolderNamed(part);
  return folder && folder->kind == TFolderKind::PerCall;
}

// A folder of the services' folder that the upgrade makes: its work folder
// ("upgrade" and a serial number) and, for an engine without a folder of its
// own in QvpDefStructs, its default structures ("<engine>_ImpStruct_<version>").
bool IsUpgradeFolderName(const fs::path& part) {
  const std::string lower = LowerCase(part.string());
  return (lower.starts_with("upgrade") && AllDigits(std::string_view(lower).substr(7), false)) ||
         lower.find("_impstruct_") != std::string::npos;
}

// True for a path inside the call's own session folder: a folder below one
// of those of the services' folder, never one of them (nor the services'
// folder) whole.
bool InOwnFolder(const TGeneralFunctions& g, const fs::path& path) {
  return !g.exepath.empty() && !g.StartPath.empty() && IsInsideFolder(g.StartPath, g.exepath) &&
         !IsPerCallFolderName(Resolved(g.StartPath).filename()) && IsInsideFolder(path.string(), g.StartPath);
}

// True for a path that is one of the server's folders, or lies in one: the
// services' folder itself (which holds them all), a folder of the server's
// first level (or the upgrade's) whole or inside, and a per-call folder,
// wherever it lies, whole or inside.
bool InServerFolder(const TGeneralFunctions& g, const fs::path& path) {
  if (g.exepath.empty()) return false;
  const fs::path relative = path.lexically_relative(Resolved(g.exepath));
  if (relative.empty() || *relative.begin() == "..") return false;
  if (relative == ".") return true;
  if (const TServerFolder* first = ServerFolderNamed(*relative.begin()); first && first->kind == TFolderKind::Server)
    return true;
  if (IsUpgradeFolderName(*relative.begin())) return true;
  for (const fs::path& part : relative)
    if (IsPerCallFolderName(part)) return true;
  return false;
}

// True for a folder that holds, at any depth, what the server keeps: a key
// marker or a log, and outside the call's own session folder also a per-call
// folder. Links are not followed: a removal or a move takes the link alone.
bool HoldsServerFiles(const fs::path& folder, bool own) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return false;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    const fs::path name = it->path().filename();
    std::error_code kind;
    const bool folderEntry = it->is_directory(kind) && !it->is_symlink(kind);
    if (folderEntry ? !own && IsPerCallFolderName(name) : IsKeyOrLogName(LowerCase(name.string()))) return true;
  }
  return false;
}

}  // namespace

bool IsServerOwnFile(const TGeneralFunctions& g, std::string_view path) {
  const fs::path resolved = Resolved(path);
  // The name as given and the name a link leads to.
  const std::string given = LowerCase(FileNameOfPath(path)), reached = LowerCase(resolved.filename().string());
  if (IsKeyOrLogName(given) || IsKeyOrLogName(reached)) return true;
  // What a session keeps in its own folder is its own, whatever its name;
  // only a folder that holds the server's key markers or logs is not.
  if (InOwnFolder(g, resolved)) return HoldsServerFiles(resolved, true);
  return IsSettingsName(given) || IsSettingsName(reached) || InServerFolder(g, resolved) ||
         HoldsServerFiles(resolved, false);
}

std::string RequestFile(const TGeneralFunctions& g, std::string_view name, std::string_view what, TFileReach reach) {
  const std::string normal = NormalizePath(name);
  if (HasOverlongName(normal)) throw QvException(std::string(what) + " name is longer than 255 bytes");
  const bool session = reach == TFileReach::Session || g.exepath.empty();
  const std::string& folder = session ? g.StartPath : g.exepath;
  const std::string path = !normal.empty() && normal.front() == '/'
                               ? normal
                               : JoinPath(g.StartPath.empty() ? folder : g.StartPath, normal);
  if (Trim(normal).empty() || folder.empty() || !IsInsideFolder(path, folder))
    throw QvException(std::string(what) + " " + std::string(name) + " lies outside the " +
                      (reach == TFileReach::Session ? "session's" : "services'") + " folder");
  if (IsServerOwnFile(g, path))
    throw QvException(std::string(what) + " " + std::string(name) + " is one of the server's own files");
  return fs::path(path).lexically_normal().string();
}

}  // namespace qv
