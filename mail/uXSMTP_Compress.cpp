// TXSMTP: the last step before a mail leaves: the mail names of its files
// from the rename list, their zip archives, and the check that every file to
// attach exists. Renames and archives touch only the mail's own copies in
// its work folder; `zip` runs as a process of its own (no shell) in the
// file's folder. Any failure fails the mail.
#include <Poco/Exception.h>
#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>
#include <Poco/StreamCopier.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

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

// Runs zip with `args` in `folder` and waits for it; raises with zip's own
// words when it fails or cannot start.
void RunZip(const std::string& folder, const std::vector<std::string>& args, const std::string& what) {
  int status = -1;
  std::string output;
  try {
    Poco::Pipe out;
    Poco::ProcessHandle handle = Poco::Process::launch("zip", args, folder, nullptr, &out, &out);
    Poco::PipeInputStream stream(out);
    Poco::StreamCopier::copyToString(stream, output);
    status = handle.wait();
  } catch (const Poco::Exception& e) {
    throw QvException("The compression of " + what + " failed: " + e.displayText());
  }
  if (status != 0) {
    output = Trim(output);
    throw QvException("The compression of " + what + " failed (zip exit status " + std::to_string(status) + ")" +
                      (output.empty() ? "" : ": " + output));
  }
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
      // "./" keeps a name that begins with "-" from reading as an option.
      RunZip(folder, {"./" + base, "./" + base + ext}, base + ext);
      Trace("\"" + base + "\"" + ext + "  file was compressed SuccessFully.");
      result = JoinPath(folder, base + ".zip");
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
      // The folder's files by name: zip reads no wildcard of ours.
      std::vector<std::string> args{"./" + name};
      for (const std::string& file : files) args.push_back("./" + name + "/" + file);
      RunZip(FolderOfPath(folder), args, name);
      result = folder + ".zip";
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
