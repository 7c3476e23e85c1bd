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

// The folders of the services' folder where calls leave their files, one
// folder per session or user below each.
constexpr std::array<std::string_view, 7> kPerCallFolders = {"quvex",    "mobilelog",      "qvmwslog",     "errorslog",
                                                             "log",      "fastprintfiles", "api downloads"};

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

// True for a path in a per-call folder of the services' folder that is not
// inside the call's own session folder.
bool IsPerCallFolderName(const fs::path& part) {
  const std::string lower = LowerCase(part.string());
  for (const std::string_view folder : kPerCallFolders)
    if (lower == folder) return true;
  return false;
}

// True for a path inside the call's own session folder: a folder below one
// of those of the services' folder, never one of them (nor the services'
// folder) whole.
bool InOwnFolder(const TGeneralFunctions& g, const fs::path& path) {
  return !g.exepath.empty() && !g.StartPath.empty() && IsInsideFolder(g.StartPath, g.exepath) &&
         !IsPerCallFolderName(Resolved(g.StartPath).filename()) && IsInsideFolder(path.string(), g.StartPath);
}

// True for a path in a per-call folder of the services' folder.
bool InPerCallFolder(const TGeneralFunctions& g, const fs::path& path) {
  if (g.exepath.empty()) return false;
  const fs::path relative = path.lexically_relative(Resolved(g.exepath));
  if (relative.empty() || *relative.begin() == "..") return false;
  for (auto part = relative.begin(); part != relative.end() && std::next(part) != relative.end(); ++part)
    if (IsPerCallFolderName(*part)) return true;
  return false;
}

}  // namespace

bool IsServerOwnFile(const TGeneralFunctions& g, std::string_view path) {
  const fs::path resolved = Resolved(path);
  // The name as given and the name a link leads to.
  const std::string given = LowerCase(FileNameOfPath(path)), reached = LowerCase(resolved.filename().string());
  if (IsKeyOrLogName(given) || IsKeyOrLogName(reached)) return true;
  // What a session keeps in its own folder is its own, whatever its name.
  if (InOwnFolder(g, resolved)) return false;
  return IsSettingsName(given) || IsSettingsName(reached) || InPerCallFolder(g, resolved);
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
