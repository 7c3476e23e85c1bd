// File, folder and program members of TGeneralFunctions. Deletions stay
// inside the services' folder.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "base/uQvException.h"
#include "base/uServiceScope.h"
#include "base/uStrUtils.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"

#ifndef QV_FILE_VERSION
#error "the build sets QV_FILE_VERSION (foundation/CMakeLists.txt)"
#endif

namespace fs = std::filesystem;

namespace qv {

namespace {

// The folder deletions are confined to: the services' folder, else the working folder.
std::string DeletionRoot(const TGeneralFunctions& gf) {
  return gf.exepath.empty() ? gf.StartPath : gf.exepath;
}

bool HasWildcards(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

}  // namespace

void TGeneralFunctions::DeleteFilesFromFolder(std::string_view PathWithPattern) {
  const std::string root = DeletionRoot(*this);
  fs::path target = NormalizePath(PathWithPattern);
  if (target.is_relative() && !StartPath.empty()) target = JoinPath(StartPath, target.string());
  std::error_code ec;
  const std::string last = target.filename().string();
  if (HasWildcards(last)) {
    const fs::path folder = target.parent_path();
    if (!IsInsideFolder(JoinPath(folder.string(), "x"), root)) {
      DoDebug.Msg("DeleteFilesFromFolder - outside the services' folder: " + target.string());
      return;
    }
    for (const auto& entry : fs::directory_iterator(folder, ec))
      if (CheckMatch(last, entry.path().filename().string())) fs::remove_all(entry.path(), ec);
    return;
  }
  if (!IsInsideFolder(target.string(), root)) {
    DoDebug.Msg("DeleteFilesFromFolder - outside the services' folder: " + target.string());
    return;
  }
  fs::remove_all(target, ec);
}

void TGeneralFunctions::DeleteReadOnlyFile(std::string_view FileName) {
  const std::string file = NormalizePath(FileName);
  if (!IsInsideFolder(file, DeletionRoot(*this))) {
    DoDebug.Msg("DeleteReadOnlyFile - outside the services' folder: " + file);
    return;
  }
  std::error_code ec;
  DoDebug.Msg("Clearing read-only attribute of " + file);
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::add, ec);
  DoDebug.Msg("Deleting file " + file);
  if (!fs::remove(file, ec) || ec) DoDebug.Msg("Deleting file failed: " + ec.message());
}

bool TGeneralFunctions::IsDirectoryEmpty(std::string_view Folder) {
  std::error_code ec;
  fs::path thumbs;
  for (const auto& entry : fs::directory_iterator(NormalizePath(Folder), ec)) {
    if (!SameText(entry.path().filename().string(), "thumbs.db")) return false;
    thumbs = entry.path();
  }
  if (!thumbs.empty()) fs::remove(thumbs, ec);
  return true;
}

bool TGeneralFunctions::IsFileInUse(std::string_view FileName) {
  const std::string file = NormalizePath(FileName);
  std::error_code ec;
  if (!fs::exists(file, ec)) return false;
  int fd = ::open(file.c_str(), O_RDWR);
  if (fd < 0) return true;
  // Another holder of a lock is the nearest thing to a shared-use refusal.
  bool inUse = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  if (!inUse) ::flock(fd, LOCK_UN);
  ::close(fd);
  return inUse;
}

bool TGeneralFunctions::IsAccessiblePath(std::string_view path) {
  // Network folders are mounted by the system here; reaching the folder is the test.
  std::error_code ec;
  return fs::is_directory(NormalizePath(path), ec);
}

void TGeneralFunctions::DisconnectMap(std::string_view /*path*/, bool /*force*/) {
  // IsAccessiblePath maps nothing, so there is nothing to release.
}

std::string TGeneralFunctions::GetRealExeName() {
  // The service library whose call this is, not the platform's library
  // that several services share.
  if (const TServiceScope* scope = CurrentServiceScope(); scope && !scope->moduleFile.empty())
    return scope->moduleFile;
  // A loaded library stays where it was loaded from: looked up once, not on
  // every call that names it.
  static const std::string name = [] {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&TGeneralFunctions::GetRealExeName), &info) && info.dli_fname) {
      std::error_code ec;
      fs::path p = fs::canonical(info.dli_fname, ec);
      if (!ec) return p.string();
    }
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).string();
  }();
  return name;
}

std::string TGeneralFunctions::GetVersion(std::string_view FileName) {
  std::error_code ec;
  auto stamp = fs::last_write_time(NormalizePath(FileName), ec);
  std::string date;
  if (!ec) {
    auto sys = std::chrono::file_clock::to_sys(stamp);
    std::time_t t = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(sys));
    std::tm local{};
    localtime_r(&t, &local);
    date = FormatDateTime("dd/mm/yyyy hh:nn:ss",
                          EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                         local.tm_hour, local.tm_min, local.tm_sec));
  }
  exeverno = QV_FILE_VERSION;
  return "[Compiled on " + date + "] [File Version : " + exeverno + "] [Product Version : " +
         exeverno + "]";
}

double TGeneralFunctions::GetNumericVerNo(std::string_view ver) {
  if (ver.empty()) return 0;
  std::string digits;
  for (int part = 1; part <= 4; ++part) digits += LeftPad(GetNthString(ver, part, '.'), 2, '0');
  size_t used = 0;
  double value = 0;
  try {
    value = std::stod(digits, &used);
  } catch (...) {
    used = std::string::npos;  // raised below with the text
  }
  if (used != digits.size() || digits.find_first_not_of("0123456789") != std::string::npos)
    throw QvException("'" + digits + "' is not a valid floating point value");
  return value;
}

}  // namespace qv
