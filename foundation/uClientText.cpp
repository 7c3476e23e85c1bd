/*
 * Prepares text about failures for two readers, the client and the operator's log on stderr.
 * Folder paths are cut out of texts, and a database error is logged with its secrets masked while
 * the client gets a short sentence in its place. CurrentFailureClientText does both for the
 * exception being handled, by way of LogRefusedByDatabase and OperatorLog.
 */
#include "foundation/uClientText.h"

#include <cctype>
#include <cstdio>
#include <filesystem>

#include "base/uQvException.h"
#include "foundation/uFileUtils.h"
#include "foundation/uSecrets.h"
#include "platform/sql/SqlTypes.h"

namespace qv {

namespace {

std::string WithoutFolder(std::string_view text, const std::string& folder) {
  std::string base = folder;
  while (base.size() > 1 && (base.back() == '/' || base.back() == '\\')) base.pop_back();
  // An empty base would match at every position without moving on, and removing "/" would run the
  // parts of paths together.
  if (base.empty() || base == "/") return std::string(text);
  std::string out;
  size_t from = 0;
  for (size_t at = text.find(base); at != std::string_view::npos; at = text.find(base, from)) {
    const size_t end = at + base.size();
    // Only the whole folder: "/srv/qv" is not the start of "/srv/qvx".
    const unsigned char next = end < text.size() ? static_cast<unsigned char>(text[end]) : ' ';
    if (std::isalnum(next) || next == '_' || next == '-' || next >= 0x80) {
      out.append(text.substr(from, end - from));
      from = end;
      continue;
    }
    out.append(text.substr(from, at - from));
    // One separator goes with the folder: for /srv/qv, "open /srv/qv/a.txt" becomes "open a.txt".
    from = next == '/' || next == '\\' ? end + 1 : end;
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace

std::string RelativeToFolder(std::string_view text, const std::string& folder) {
  std::string out = WithoutFolder(text, folder);
  std::error_code ec;
  const std::string canonical = std::filesystem::weakly_canonical(NormalizePath(folder), ec).string();
  // The second pass catches texts that name the folder by its resolved path.
  return ec || canonical == folder ? out : WithoutFolder(out, canonical);
}

void OperatorLog(const std::string& line) {
  std::string text = "qv: " + line;
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  text += '\n';
  // One write per line, so that the lines of concurrent calls do not mix.
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void LogRefusedByDatabase(const std::string& what, std::string_view error, std::string_view detail) {
  OperatorLog(what + " refused by the database: " + MaskSecrets(error) +
              (detail.empty() ? "" : "; " + MaskSecrets(detail)));
}

std::string CurrentFailureOperatorText() {
  const std::string detail = CurrentFailureDetail();
  return MaskSecrets(CurrentFailureText()) + (detail.empty() ? "" : " (" + MaskSecrets(detail) + ")");
}

std::string CurrentFailureClientText(const std::string& what) {
  try {
    // Rethrows the exception being handled, so this must run while one is being handled; with none
    // active the program terminates.
    throw;
  } catch (const qv::sql::SqlError& e) {
    LogRefusedByDatabase(what, e.what(), e.Detail());
    return what + " failed on the database";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

}  // namespace qv
