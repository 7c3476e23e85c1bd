#include "output/uSitePrint.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "foundation/uFileUtils.h"
#include "platform/print/LpRunner.h"
#include "platform/print/PrintSettings.h"

namespace qv {

namespace fs = std::filesystem;

namespace {
std::mutex sitePrintMutex;
}  // namespace

SitePrintTurn::SitePrintTurn(const std::string& folder)
    : lock_(sitePrintMutex), fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (fd_ >= 0) flock(fd_, LOCK_EX);
}

SitePrintTurn::~SitePrintTurn() {
  if (fd_ >= 0) close(fd_);
}

int DrawPrintFileNumber() {
  static std::mt19937 random(std::random_device{}());
  static std::mutex randomMutex;
  std::lock_guard<std::mutex> lock(randomMutex);
  return std::uniform_int_distribution<int>(0, 98)(random);
}

std::string SiteFileOfFolder(const std::string& folder, const std::string& name) {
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

PrinterDetails ReadPrinterDetails(const std::string& folder) {
  PrinterDetails d;
  std::string text;
  if (!ReadFileText(SiteFileOfFolder(folder, "PrinterDetails.txt"), text)) return d;
  TStringList lines;
  lines.SetText(text);
  if (lines.Count() < 2) return d;
  if (Trim(lines[0]).empty()) {
    d.message = "Please provide the computer name or the IP address where the printer is located in the file "
                "'PrinterDetails.txt'";
  } else if (Trim(lines[1]).empty()) {
    d.message = "Please provide the share name of the printer in the file ''PrinterDetails.txt'";
  } else {
    d.network = true;
    d.host = lines[0];
    d.share = lines[1];
  }
  return d;
}

void WriteNetworkPrintLine(const std::string& folder, const PrinterDetails& details, const std::string& fullName) {
  const std::string network = SiteFileOfFolder(folder, "HandleNetworkPrint.bat");
  TStringList net = LoadBatchFile(network, "HandleNetworkPrint.bat");
  net[1] = "print /d:\\\\" + details.host + "\\" + details.share + " " + fullName;
  SaveBatchFile(network, net, "HandleNetworkPrint.bat");
}

std::string QueueTextFile(const std::string& file, const std::string& title, const std::string& host,
                          const std::string& share) {
  qv::print::LpJob job;
  job.raw = true;
  job.title = title;
  job.file = fs::absolute(file).string();
  if (!host.empty()) {
    job.server = host;
    job.destination = share;
  } else {
    job.destination = qv::print::PrintQueue();
    if (job.destination.empty()) throw QvException("No printer is configured for text prints (set QV_PRINT_QUEUE)");
  }
  return qv::print::SpoolWithLp(job);
}

}  // namespace qv
