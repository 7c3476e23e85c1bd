// Small file helpers: the one way to join a folder and a name, whole-file
// reads and complete-or-nothing writes, copying, the confinement test for
// deletions, and the form service's day log. Free functions; safe across
// threads (each call works on its own files).
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace qv {

// `folder` and `name` joined by exactly one "/", whatever separators either
// brings ("\" counts as "/"); an empty folder gives the name alone and an
// empty name the folder with one trailing "/".
std::string JoinPath(std::string_view folder, std::string_view name);
// `path` with every "\" written as "/".
std::string NormalizePath(std::string_view path);
// `folder` with a trailing "/" unless it ends with "/" or "\\" already; ""
// stays "".
std::string WithTrailingSeparator(std::string folder);
// The part of `path` after its last "/" or "\" (the whole path without one).
std::string FileNameOfPath(std::string_view path);
// The part of `path` before its last "/" or "\" ("" without one).
std::string FolderOfPath(std::string_view path);

// Reads the whole file into `data`; false when it cannot be read.
bool ReadFileText(const std::string& file, std::string& data);
// Writes `data` to a temporary file beside `file` and renames it over `file`,
// so `file` is either complete or untouched; false on failure.
bool WriteFileAtomically(const std::string& file, std::string_view data);
// WriteFileAtomically, raising QvException when the file cannot be written:
// "The disk is full: <shown> cannot be written" on a full disk, else
// `otherwise`. `shown` names the file as a client may see it.
void WriteFileAtomically(const std::string& file, std::string_view data, std::string_view shown,
                         const std::string& otherwise);

// WriteFileAtomically for a text written in pieces, none of which need be
// held after it is written: the pieces go to the temporary file, Commit
// renames it over `file`. A writer left without Commit, or whose Commit
// fails, removes its temporary file and leaves `file` untouched. One
// thread; not copyable.
class TAtomicFileWriter {
 public:
  explicit TAtomicFileWriter(const std::string& file);
  ~TAtomicFileWriter();
  TAtomicFileWriter(const TAtomicFileWriter&) = delete;
  TAtomicFileWriter& operator=(const TAtomicFileWriter&) = delete;

  // False once the temporary file could not be made or a write failed.
  bool Write(std::string_view data);
  // Closes and renames; false, with nothing renamed, after any failure.
  bool Commit();
  // The system's error code of the first failure (ENOSPC for a full disk);
  // 0 while none has come.
  int Error() const { return error_; }

 private:
  // Notes a failure and its system error code (0 when there is none).
  void Fail();
  std::string file_, temp_;
  std::unique_ptr<std::ofstream> out_;
  bool ok_ = false;
  bool done_ = false;  // renamed or removed
  int error_ = 0;
};

// Prints `doc` as pugixml's save_file does (tab indents, declaration) and
// writes it as WriteFileAtomically: complete or not at all; false on failure.
bool SaveXmlFileAtomically(const pugi::xml_document& doc, const std::string& file);

// The name of `path` for messages that leave the server: relative to
// `folder` (the services' folder) when inside it, else the file name alone,
// so that no answer shows where the server keeps its files.
std::string NameInFolder(std::string_view path, std::string_view folder);

// Makes `folder` with every folder above it that is missing; nothing when it
// is there. Raises QvException "Cannot make the folder <name>" (the name as
// NameInFolder gives it for `servicesFolder`), whose operator's detail holds
// the whole path and the system's reason.
void MakeFolder(const std::string& folder, std::string_view servicesFolder);

// True for a file name that stays inside its folder: not empty, no "/" or
// "\", not "." or "..".
bool IsPlainFileName(std::string_view name);
// The one rule for a name a request gives a file of the session folder by
// (a print form's, a print's output): a plain file name that is not blank
// and holds no ":" (a drive) and no NUL. "a..b" is one.
bool IsPlainRequestedName(std::string_view name);

// Copies `source` over `target`; true on success, false otherwise.
bool CopyFileTo(const std::string& source, const std::string& target);

// True when a "/"- or "\\"-separated part of `path` is longer than the 255
// bytes a file name may be.
bool HasOverlongName(std::string_view path);

// `path` made absolute, with "." and ".." and links resolved as far as it
// exists (as std::filesystem::weakly_canonical does), into `resolved`; a file
// that another thread or process removes while it is resolved is taken as
// the name in its folder. False when it cannot be resolved.
bool ResolvePath(std::string_view path, std::string& resolved);
// True when `path`, made absolute and with "." and ".." resolved, lies inside
// `folder` (not the folder itself).
bool IsInsideFolder(std::string_view path, std::string_view folder);
// `name` as a path inside the server's own folder `startPath` (a relative
// name is taken under it); a file a request names goes through RequestFile
// (foundation/uRequestFiles.h) instead. Raises QvException "<what> <name>
// lies outside the services' folder" for an empty name, or for a path (after
// "." and ".." are resolved) that does not lie inside the folder.
std::string InsideServicesFolder(const std::string& startPath, const std::string& name,
                                 std::string_view what);

// Makes a new, empty folder named `prefix` followed by random hexadecimal
// digits under `parent` (made when missing), so that concurrent calls never
// share one; answers its path. Raises QvException "<what> cannot be made"
// when it cannot be made.
std::string MakeUniqueFolder(const std::string& parent, std::string_view prefix, std::string_view what);

// Sets `key` of `section` of the INI file `file` to `value` (section and key
// matched without regard to case; both made when missing; every other line
// kept), writing the file as WriteFileAtomically does; writers of one process
// take turns. False when the file cannot be written.
bool WriteIniKey(const std::string& file, std::string_view section, std::string_view key,
                 std::string_view value);

// Appends `text` to dLog<yymmdd>.txt in `moduleFolder` while the marker file
// "traceequaltotrue.txt" exists there; does nothing otherwise. Never raises.
void WriteTraceLog(const std::string& text, const std::string& moduleFolder);
// The mobile log: its switch is never on in these services, so nothing is written.
void WriteMobileLog(const std::string& text);

}  // namespace qv
