/*
 * Sweeps aged files out of three fixed folder trees, with a gate that lets one thread at a time
 * start the sweep, and file errors are skipped rather than raised.
 */
#include "services/report/uCallFiles.h"

#include <atomic>
#include <filesystem>
#include <vector>

#include "services/report/uServiceSettings.h"

namespace fs = std::filesystem;

namespace qv {

void RemoveOldCallFiles(const std::string& servicesFolder, std::chrono::hours age) {
  const auto cutoff = fs::file_time_type::clock::now() - age;
  for (const char* top : {"MobileLog", "Quvex", "Errorslog/QuvexWeb"}) {
    const fs::path root = fs::path(servicesFolder) / top;
    std::error_code ec;
    // symlink_status does not follow links, so a top folder that is itself a link is left alone.
    if (!fs::is_directory(fs::symlink_status(root, ec))) continue;
    // Folders old before their files go (removing a file makes its folder new).
    std::vector<fs::path> oldFolders;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code e;
      const fs::file_status status = it->symlink_status(e);
      if (e) continue;
      // On an error last_write_time returns the smallest time, which would pass as old; testing e
      // afterwards keeps such an entry.
      const bool old = fs::last_write_time(it->path(), e) < cutoff && !e;
      if (fs::is_directory(status)) {
        if (old) oldFolders.push_back(it->path());
      } else if (old) {
        fs::remove(it->path(), e);
      }
    }
    // Deepest first; a folder that still holds anything stays.
    for (auto it = oldFolders.rbegin(); it != oldFolders.rend(); ++it) {
      std::error_code e;
      if (fs::is_empty(*it, e) && !e) fs::remove(*it, e);
    }
  }
}

void AgeOutCallFiles(const std::string& servicesFolder) {
  const int hours = ReportServiceSettings().perCallFileHours;
  if (hours <= 0) return;
  static std::atomic<int64_t> next{0};
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::steady_clock::now().time_since_epoch()).count();
  int64_t due = next.load();
  // The exchange lets one of several threads arriving together through: at now 5000 it stores
  // 8600, and the others find next changed and return.
  if (now < due || !next.compare_exchange_strong(due, now + 3600)) return;
  RemoveOldCallFiles(servicesFolder, std::chrono::hours(hours));
}

}  // namespace qv
