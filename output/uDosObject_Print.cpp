// Printing a prepared document outside service mode through the site's
// batch files: the document file, the rewritten print line of Handle.bat (or
// HandleNetworkPrint.bat for a share named in PrinterDetails.txt), and the
// print itself, which lp queues in place of the command interpreter.
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <random>
#include <sys/file.h>
#include <unistd.h>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "output/uDosObject.h"
#include "platform/print/LpRunner.h"
#include "platform/print/PrintSettings.h"

namespace qv {

namespace {

namespace fs = std::filesystem;

std::mutex sitePrintMutex;

// Holds the folder's lock while it lives: the site files of one folder are
// rewritten by one print at a time, also across processes.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder) : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~FolderLock() {
    if (fd_ >= 0) close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_;
};

// The file of `folder` named `name` without regard to case (the exact name
// first); the exact name when there is none.
std::string FileOfFolder(const std::string& folder, const std::string& name) {
  const std::string exact = JoinPath(folder, name);
  std::error_code ec;
  if (fs::exists(exact, ec)) return exact;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (SameText(entry.path().filename().string(), name)) return entry.path().string();
  return exact;
}

TStringList LoadBatchFile(const std::string& file, const std::string& name) {
  std::string text;
  if (!ReadFileText(file, text)) throw QvException("The batch file " + name + " cannot be read");
  TStringList lines;
  lines.SetText(text);
  if (lines.Count() < 2) throw QvException("The batch file " + name + " has fewer than two lines");
  return lines;
}

void SaveBatchFile(const std::string& file, const TStringList& lines, const std::string& name) {
  std::string text;
  for (const std::string& line : lines.Items()) text += line + "\r\n";
  if (!WriteFileAtomically(file, text)) throw QvException("The batch file " + name + " cannot be written");
}

}  // namespace

std::string TDosObject::ModifyHandleFile(int RandomNo) {
  const TGeneralFunctions& g = gf();
  const std::string f = "DPfile" + std::to_string(RandomNo) + ".txt";
  networkHost_.clear();
  networkShare_.clear();
  if (ActionBuild()) {
    const std::string file = FileOfFolder(g.StartPath, "handle.bat");
    TStringList lines = LoadBatchFile(file, "handle.bat");
    lines[1] = "type " + f + " >prn";
    SaveBatchFile(file, lines, "handle.bat");
    return "Handle.bat";
  }
  const std::string handle = JoinPath(g.StartPath, "Handle.bat");
  TStringList lines = LoadBatchFile(handle, "Handle.bat");
  const std::string lower = LowerCase(lines[1]);
  const size_t start = lower.find("dpfile");
  // The old name runs from "dpfile" to the ".txt" after it; a line without
  // one becomes the local print command.
  const size_t end = start == std::string::npos ? std::string::npos : lower.find(".txt", start);
  if (end != std::string::npos)
    lines[1] = TGeneralFunctions::FindAndReplace(lower, lower.substr(start, end + 4 - start), f);
  else
    lines[1] = "type " + f + " >prn";
  SaveBatchFile(handle, lines, "Handle.bat");

  std::string details;
  if (!ReadFileText(JoinPath(g.StartPath, "PrinterDetails.txt"), details)) return "Handle.bat";
  TStringList printer;
  printer.SetText(details);
  if (printer.Count() < 2) return "Handle.bat";
  if (Trim(printer[0]).empty()) {
    Report("Please provide the computer name or the IP address where the printer is located in the "
           "file 'PrinterDetails.txt'");
    return "";
  }
  if (Trim(printer[1]).empty()) {
    Report("Please provide the share name of the printer in the file ''PrinterDetails.txt'");
    return "";
  }
  const std::string network = JoinPath(g.StartPath, "HandleNetworkPrint.bat");
  TStringList net = LoadBatchFile(network, "HandleNetworkPrint.bat");
  const bool separated = !g.StartPath.empty() && (g.StartPath.back() == '/' || g.StartPath.back() == '\\');
  net[1] = "print /d:\\\\" + printer[0] + "\\" + printer[1] + " " + g.StartPath + (separated ? "" : "/") + f;
  SaveBatchFile(network, net, "HandleNetworkPrint.bat");
  networkHost_ = Trim(printer[0]);
  networkShare_ = Trim(printer[1]);
  return "HandleNetworkPrint.bat";
}

void TDosObject::Print() {
  TGeneralFunctions& g = gf();
  if (g.IsService)
    throw QvException("Printing is not available in service mode: the text document is written to a file");
  const std::string folder = Trim(g.StartPath);
  std::lock_guard<std::mutex> lock(sitePrintMutex);
  FolderLock folderLock(folder);
  // While the lock is held no other print of the folder holds a number: the
  // document is queued before the next print may take its file.
  static std::mt19937 random(std::random_device{}());
  const int number = std::uniform_int_distribution<int>(0, 98)(random);
  const std::string name = "DPfile" + std::to_string(number) + ".txt";
  const std::string document = JoinPath(folder, name);
  std::string bytes;
  for (const std::string& line : PrintString.Items()) bytes += line + "\r\n";
  if (!WriteFileAtomically(document, bytes))
    throw QvException("The text document cannot be written to " + name);
  const std::string batch = ModifyHandleFile(number);
  if (batch.empty()) return;
  qv::print::LpJob job;
  job.raw = true;
  job.title = name;
  job.file = fs::absolute(document).string();
  if (batch == "HandleNetworkPrint.bat") {
    job.server = networkHost_;
    job.destination = networkShare_;
  } else {
    job.destination = qv::print::PrintQueue();
    if (job.destination.empty())
      throw QvException("No printer is configured for text prints (set QV_PRINT_QUEUE)");
  }
  const std::string reply = qv::print::SpoolWithLp(job);
  if (g.DoDebug.Active()) g.DoDebug.Msg("Text document " + name + " queued: " + reply);
}

}  // namespace qv
