/*
 * Path, file and folder helpers over std::filesystem and streams. Paths are brought to '/' by
 * NormalizePath or JoinPath, and the checks on where a path lies resolve links through ResolvePath
 * before they compare element by element. Whole-file writes go through TAtomicFileWriter: open a
 * temporary file, Write, then Commit, which renames it over the target. WriteIniKey and
 * SaveXmlFileAtomically build their full text in memory first and end in that same path. Failures
 * come back as false from some helpers and as QvException from others, so a caller has to know
 * which kind it uses.
 */
#include "foundation/uFileUtils.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <vector>

#include "base/uQvException.h"
#include "base/uWriteFailure.h"
#include "base/uStrUtils.h"
#include "foundation/uDateTime.h"

namespace fs = std::filesystem;

namespace qv {

namespace {

// Backslashes turned into '/', each found by memchr: a path seldom holds one.
void SlashesForward(std::string& path) {
  for (size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 1)) path[at] = '/';
}

}  // namespace

std::string NormalizePath(std::string_view path) {
  std::string p(path);
  SlashesForward(p);
  return p;
}

// Takes either separator, so a path need not be normalized first. A path that ends in a separator
// gives "".
std::string FileNameOfPath(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string FolderOfPath(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  // Either separator counts, as NormalizePath turns both into '/'; the
  // result is made in one piece, as a call joins a dozen paths.
  const auto separator = [](char c) { return c == '/' || c == '\\'; };
  // Without a folder the name keeps its leading separators, so an absolute name stays absolute;
  // with a folder they are stripped below and the name always lands under it.
  if (folder.empty()) return NormalizePath(name);
  while (folder.size() > 1 && separator(folder.back())) folder.remove_suffix(1);
  while (!name.empty() && separator(name.front())) name.remove_prefix(1);
  // The trimming leaves at least one character, so only a folder that is a lone separator still
  // ends in one here: "/" and "a" give "/a", while "x//" and "/a" give "x/a".
  const bool between = !separator(folder.back());
  std::string path;
  path.reserve(folder.size() + (between ? 1 : 0) + name.size());
  path.append(folder);
  if (between) path += '/';
  path.append(name);
  SlashesForward(path);
  return path;
}

// An empty folder stays empty: a '/' added to it would turn "no folder" into the root.
std::string WithTrailingSeparator(std::string folder) {
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  return folder;
}

// `data` is assigned only on success, so after false it still holds what the caller had in it. An
// empty file succeeds with "": inserting nothing marks `buffer` as failed, not `in`, and only `in`
// is tested.
bool ReadFileText(const std::string& file, std::string& data) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return false;
  data = buffer.str();
  return true;
}

TAtomicFileWriter::TAtomicFileWriter(const std::string& file) : file_(file) {
  static std::atomic<unsigned> tempCounter{0};
  // The temporary file lies beside its target, so the rename in Commit stays within one folder.
  // The process id keeps processes apart and the counter keeps writers of one process apart, so
  // two writers of the same file do not share a temporary one.
  temp_ = file + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(++tempCounter);
  // Cleared so that a code left by some earlier call is not taken for the reason of this failure.
  errno = 0;
  out_ = std::make_unique<std::ofstream>(temp_, std::ios::binary | std::ios::trunc);
  ok_ = static_cast<bool>(*out_);
  if (!ok_) Fail();
  done_ = !ok_;  // no temporary file to remove
}

// Keeps the first code seen: later failures usually follow from the first one and would hide its
// reason.
void TAtomicFileWriter::Fail() {
  // The stream keeps no code of its own: the system's is read at once.
  if (error_ == 0) error_ = errno;
  ok_ = false;
}

// A writer dropped before Commit, also by an exception, removes its temporary file and leaves the
// target as it was.
TAtomicFileWriter::~TAtomicFileWriter() {
  if (done_) return;
  out_->close();
  std::error_code ec;
  fs::remove(temp_, ec);
}

// After a failure further data is skipped and false is returned again, so a caller may write many
// pieces and look only at the end. Empty data just reports the state so far.
bool TAtomicFileWriter::Write(std::string_view data) {
  if (ok_ && !data.empty()) {
    errno = 0;
    if (!out_->write(data.data(), static_cast<std::streamsize>(data.size()))) Fail();
  }
  return ok_;
}

// Works once: whatever the outcome, done_ is set and a second call returns false. The target is
// replaced only by the rename, so until then readers see the old file.
bool TAtomicFileWriter::Commit() {
  if (done_) return false;
  errno = 0;
  // Closing flushes what the stream still buffers, so a full disk may show only here; the stream
  // has to be tested after this and before the rename.
  out_->close();
  if (ok_ && !*out_) Fail();
  if (ok_) {
    std::error_code ec;
    fs::rename(temp_, file_, ec);
    if (!ec) {
      done_ = true;
      return true;
    }
    error_ = ec.value();
  }
  // Its own error code: clearing the temporary file must not turn the
  // failed rename into a success.
  std::error_code ignored;
  fs::remove(temp_, ignored);
  done_ = true;
  ok_ = false;
  return false;
}

bool WriteFileAtomically(const std::string& file, std::string_view data) {
  TAtomicFileWriter writer(file);
  // When Write fails, Commit is not reached and the writer's destructor removes the temporary
  // file.
  return writer.Write(data) && writer.Commit();
}

// Raises where the other form returns false. The message is built from `shown` and the system's
// error code; the real path in `file` is not handed to it.
void WriteFileAtomically(const std::string& file, std::string_view data, std::string_view shown,
                         const std::string& otherwise) {
  TAtomicFileWriter writer(file);
  if (writer.Write(data) && writer.Commit()) return;
  throw QvException(WriteFailureText(shown, writer.Error(), otherwise));
}

bool SaveXmlFileAtomically(const pugi::xml_document& doc, const std::string& file) {
  std::ostringstream text;
  doc.save(text, "\t", pugi::format_default);
  return WriteFileAtomically(file, text.str());
}

std::string NameInFolder(std::string_view path, std::string_view folder) {
  // A path the file system cannot resolve (a name too long for it, say) is
  // still named: by its text alone.
  const auto resolved = [](std::string_view text) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(NormalizePath(text), ec);
    const fs::path canonical = fs::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal() : canonical;
  };
  const fs::path p = resolved(path);
  const fs::path f = resolved(folder);
  if (!folder.empty()) {
    // With folder "/srv/app", "/srv/app/data/x" is named "data/x". "/tmp/x" would start with "..",
    // so only its last part, "x", is given and the folders outside are not told.
    const fs::path relative = p.lexically_relative(f);
    if (!relative.empty() && *relative.begin() != ".." && !relative.is_absolute()) return relative.generic_string();
  }
  return p.filename().string();
}

void MakeFolder(const std::string& folder, std::string_view servicesFolder) {
  std::error_code ec, probe;
  const std::string path = NormalizePath(folder);
  fs::create_directories(path, ec);
  // A folder that is there already, made by a call beside this one, is no failure.
  if (!ec || fs::is_directory(path, probe)) return;
  // The first text names the folder relative to the services' folder; the full path and the
  // system's reason go into the second argument only.
  throw QvException("Cannot make the folder " + NameInFolder(folder, servicesFolder),
                    "folder " + folder + ": " + ec.message());
}

bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string_view::npos;
}

// Stricter than IsPlainFileName: blank names and names with a colon are refused too, and so is a
// NUL, at which system calls would end the name early.
bool IsPlainRequestedName(std::string_view name) {
  return IsPlainFileName(name) && !Trim(name).empty() && name.find(':') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::string MakeUniqueFolder(const std::string& parent, std::string_view prefix, std::string_view what) {
  std::error_code ec;
  fs::create_directories(parent, ec);
  std::random_device random;
  for (int tries = 0; tries < 20; ++tries) {
    char digits[17];
    std::snprintf(digits, sizeof digits, "%08x%08x", random(), random());
    const std::string folder = JoinPath(parent, std::string(prefix) + digits);
    // True only when this call made the folder. A name already taken gives false without an error,
    // and the next try draws new digits, so two callers never get the same folder.
    if (fs::create_directory(folder, ec)) return folder;
  }
  throw QvException(std::string(what) + " cannot be made" + (ec ? ": " + ec.message() : std::string()));
}

bool CopyFileTo(const std::string& source, const std::string& target) {
  std::error_code ec;
  return fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec) && !ec;
}

bool ResolvePath(std::string_view path, std::string& resolved) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(NormalizePath(path), ec);
  if (ec) return false;
  const fs::path canonical = fs::weakly_canonical(absolute, ec);
  if (!ec) {
    resolved = canonical.string();
    return true;
  }
  // `resolved` is set only on the paths that return true.
  if (ec != std::errc::no_such_file_or_directory || !absolute.has_filename()) return false;
  // A file there when it was looked at and gone when its links were read:
  // it is what a file of its name in its folder is.
  const fs::path folder = fs::weakly_canonical(absolute.parent_path(), ec);
  if (ec) return false;
  resolved = (folder / absolute.filename()).string();
  return true;
}

bool IsInsideFolder(std::string_view path, std::string_view folder) {
  if (folder.empty()) return false;
  std::string resolvedPath, resolvedFolder;
  if (!ResolvePath(path, resolvedPath) || !ResolvePath(folder, resolvedFolder)) return false;
  const fs::path p = resolvedPath, f = resolvedFolder;
  // Whole elements are compared, not characters, so "/srv/application" is not inside "/srv/app".
  auto [fi, pi] = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
  // A trailing separator leaves an empty last element in the folder.
  if (fi != f.end() && !(std::next(fi) == f.end() && fi->empty())) return false;
  // Something must be left of the path after the folder's elements: the folder is not inside
  // itself.
  return pi != p.end() && !pi->empty();
}

bool HasOverlongName(std::string_view path) {
  constexpr size_t kMaxName = 255;
  size_t start = 0;
  // The bound includes path.size() so that the last part is measured as well; `start` then moves
  // past it and the loop ends.
  while (start <= path.size()) {
    const size_t end = std::min(path.find_first_of("/\\", start), path.size());
    if (end - start > kMaxName) return true;
    start = end + 1;
  }
  return false;
}

std::string InsideServicesFolder(const std::string& startPath, const std::string& name,
                                 std::string_view what) {
  const std::string normal = NormalizePath(name);
  // The file system refuses such a name, which says nothing of where it lies.
  if (HasOverlongName(normal)) throw QvException(std::string(what) + " name is longer than 255 bytes");
  // An absolute name is taken as it stands and a relative one is put under startPath; both then
  // face the same check, so "../x" is refused. The path returned is this one, with its links not
  // resolved.
  const std::string path =
      !normal.empty() && normal.front() == '/' ? normal : JoinPath(startPath, normal);
  if (normal.empty() || !IsInsideFolder(path, startPath))
    throw QvException(std::string(what) + " " + name + " lies outside the services' folder");
  return path;
}

void WriteTraceLog(const std::string& text, const std::string& moduleFolder) {
  try {
    std::error_code ec;
    // The marker file switches the log on and off while the program runs, as it is looked for at
    // each call.
    if (!fs::exists(JoinPath(moduleFolder, "traceequaltotrue.txt"), ec)) return;
    const std::string file = JoinPath(moduleFolder, "dLog" + FormatDateTime("yymmdd", Now()) + ".txt");
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << text << '\n';
  } catch (...) {
    // The day log is a diagnostic aid; it never fails the call.
  }
}

void WriteMobileLog(const std::string& /*text*/) {}

bool WriteIniKey(const std::string& file, std::string_view section, std::string_view key,
                 std::string_view value) {
  static std::mutex iniMutex;
  // Held from the read to the rename: otherwise two threads could start from the same old text and
  // the later write would drop the other's key. It covers the threads of this process only.
  std::lock_guard<std::mutex> lock(iniMutex);
  std::string text;
  ReadFileText(file, text);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // The '\r' is dropped because each line is written back with "\r\n"; files with either line
    // end are read alike.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  auto trimmed = [](std::string_view s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string_view::npos) return std::string();
    return std::string(s.substr(a, s.find_last_not_of(" \t") - a + 1));
  };
  auto same = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
        return false;
    return true;
  };
  const std::string entry = std::string(key) + "=" + std::string(value);
  // Where a new entry would go. It stays at lines.size() with inSection false only when the
  // section was never found.
  size_t at = lines.size();
  bool inSection = false, done = false;
  for (size_t i = 0; i < lines.size() && !done; ++i) {
    const std::string t = trimmed(lines[i]);
    if (!t.empty() && t.front() == '[' && t.back() == ']') {
      // The next header ends the section: the key was not in it, so the entry goes in before that
      // header and a like-named key further down is not touched.
      if (inSection) {
        at = i;
        break;
      }
      // Spaces inside the brackets and letter case do not count: "[ Main ]" matches "main".
      inSection = same(trimmed(std::string_view(t).substr(1, t.size() - 2)), section);
      if (inSection) at = i + 1;
      continue;
    }
    const size_t eq = t.find('=');
    if (inSection && eq != std::string::npos && same(trimmed(std::string_view(t).substr(0, eq)), key)) {
      lines[i] = entry;
      done = true;
    } else if (inSection && !t.empty()) {
      // Moves past the last line with text, so at the end of the file the entry goes before
      // trailing blank lines: for "[A]", "x=1", "" it is put at index 2.
      at = i + 1;
    }
  }
  if (!done) {
    if (!inSection && at == lines.size()) {
      lines.push_back("[" + std::string(section) + "]");
      lines.push_back(entry);
    } else {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), entry);
    }
  }
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return WriteFileAtomically(file, out);
}

}  // namespace qv
