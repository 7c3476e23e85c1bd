// TXSMTP: the last step before a mail leaves: the mail names of its files
// from the rename list, their zip archives, and the check that every file to
// attach exists. Renames and archives touch only the mail's own copies in
// its work folder; an archive is written beside its file and put in place
// whole. Any failure fails the mail.
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "expression/uParse.h"
#include "foundation/uFileUtils.h"
#include "mail/uXSMTP.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// A report's HTML larger than this goes out as an archive.
constexpr long long kLargeReportHtml = 525000;

// One file of an archive: its name in the archive and the file it is read from.
using TZipEntry = std::pair<std::string, std::string>;

// Writes the archive `archive` holding the entries, replacing one there;
// raises "The compression of <what> failed: <cause>" and leaves no archive
// when a source cannot be read or the archive cannot be written.
void WriteZip(const std::string& archive, const std::vector<TZipEntry>& entries, const std::string& what) {
  const std::string temp = archive + ".part";
  auto fail = [&](zip_t* z, const std::string& cause) {
    if (z) zip_discard(z);
    std::remove(temp.c_str());
    throw QvException("The compression of " + what + " failed: " + cause);
  };
  int code = 0;
  zip_t* z = zip_open(temp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!z) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const std::string cause = zip_error_strerror(&error);
    zip_error_fini(&error);
    fail(nullptr, cause);
  }
  for (const auto& [name, source] : entries) {
    zip_source_t* src = zip_source_file(z, source.c_str(), 0, -1);
    if (!src) fail(z, FileNameOfPath(source) + ": " + zip_strerror(z));
    if (zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
      zip_source_free(src);
      fail(z, name + ": " + zip_strerror(z));
    }
  }
  // The sources are read here.
  if (zip_close(z) != 0) fail(z, zip_strerror(z));
  std::error_code ec;
  fs::rename(temp, archive, ec);
  if (ec) fail(nullptr, "cannot write " + FileNameOfPath(archive) + ": " + ec.message());
}

}  // namespace

long long TXSMTP::GetFileSize(const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? -1 : static_cast<long long>(size);
}

std::string TXSMTP::ZipFile(const std::string& path, int index) {
  Trace("ZipFile function strats");
  std::string result;
  const fs::path p(path);
  const std::string ext = p.extension().string();
  std::error_code ec;
  // A file without an extension (a print form's) is a file all the same.
  if (!fs::is_directory(path, ec)) {
    const std::string lower = LowerCase(ext);
    if (lower == ".zip" || lower == ".rar") {
      result = path;
    } else {
      const std::string folder = FolderOfPath(path);
      const std::string base = p.stem().string();
      result = JoinPath(folder, base + ".zip");
      WriteZip(result, {{base + ext, path}}, base + ext);
      Trace("\"" + base + "\"" + ext + "  file was compressed SuccessFully.");
    }
  } else {
    std::vector<std::string> files;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_regular_file() && LowerCase(it->path().filename().string()) != "thumbs.db")
        files.push_back(it->path().filename().string());
    std::sort(files.begin(), files.end());
    if (!files.empty()) {
      std::string folder = path;
      while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
      const std::string name = FileNameOfPath(folder);
      Trace(name + "  folder compressing .....");
      // The folder's files under the folder's name.
      std::vector<TZipEntry> entries;
      for (const std::string& file : files) entries.push_back({name + "/" + file, JoinPath(folder, file)});
      result = folder + ".zip";
      WriteZip(result, entries, name);
      Trace(name + "  DIRECTORY was compressed SuccessFully.");
    }
  }
  if (!result.empty() && !fs::is_regular_file(result, ec))
    throw QvException("The compression of " + FileNameOfPath(path) + " made no archive");
  if (index == -100) {
    if (!result.empty()) DelFileList.push_back(result);
  } else if (index >= 0) {
    FileList[static_cast<size_t>(index)] = result;
    if (!result.empty()) DelFileList.push_back(result);
  }
  Trace("ZipFile function ends");
  return result;
}

std::vector<std::string> TXSMTP::DoAttachments() {
  Trace("Executing DoAttachments...");
  std::vector<std::string> files;
  auto checked = [&files](const std::string& file) {
    if (file.empty()) return;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) throw QvException("Cannot find file " + FileNameOfPath(file));
    files.push_back(file);
  };
  try {
    // A report mail's plain files go as they are, or as archives of their copies.
    for (size_t i = 0; i < DirectFiles.size(); ++i) {
      std::string file = DirectFiles[i];
      if (Compress) {
        const std::string copy = OwnCopy(file, 1000 + i);
        file = ZipFile(copy, -100);
      }
      checked(file);
    }
    const std::vector<std::string> names = SplitAt(attachrenamelist, ';');
    const size_t count = FileList.size();
    for (size_t i = 0; i < count; ++i) {
      std::string newName = i < names.size() ? Trim(names[i]) : std::string();
      if (!newName.empty() && newName[0] == ':' && Parser) newName = Trim(Parser->GetVarValue(newName.substr(1)));
      if (!newName.empty()) {
        const std::string file = FileList[i];
        if (fs::path(newName).extension().empty()) newName += fs::path(file).extension().string();
        const std::string failure = "Failed to rename the file from " + FileNameOfPath(file) + " to " + newName;
        // The new name stays in the file's folder.
        if (!IsPlainFileName(newName) || newName.find(':') != std::string::npos) throw QvException(failure);
        const std::string own = OwnCopy(file, i);
        const std::string target = JoinPath(FolderOfPath(own), newName);
        std::error_code ec;
        if (target != own) {
          if (fs::exists(target, ec)) throw QvException(failure);
          fs::rename(own, target, ec);
          if (ec) throw QvException(failure);
        }
        FileList[i] = target;
        auto listed = std::find(DelFileList.begin(), DelFileList.end(), file);
        if (listed != DelFileList.end()) *listed = target;
      }
      const std::string file = FileList[i];
      const std::string ext = LowerCase(fs::path(file).extension().string());
      const bool compress =
          IsEmailClient ? Compress
                        : Compress || (StructType == "iview" && (ext == ".htm" || ext == ".html") &&
                                       GetFileSize(file) > kLargeReportHtml);
      if (compress) {
        FileList[i] = OwnCopy(file, i);
        ZipFile(FileList[i], static_cast<int>(i));
      }
      checked(FileList[i]);
    }
  } catch (const std::exception& e) {
    Trace(std::string("DoAttachments : ") + e.what());
    throw;
  }
  return files;
}

}  // namespace qv
