// Printing text documents outside service mode through the site's files in
// the services' folder (the batch files, PrinterDetails.txt, the print
// files): one print of a folder at a time, the print file's number, the site
// files read and written whole, and the queueing of a print file with lp in
// place of the command interpreter's print to a device or a share. Used by
// the sectioned text documents and by the text-mode renderers. Free functions
// and a lock holder; safe across threads.
#pragma once

#include <mutex>
#include <string>

#include "foundation/uStringList.h"

namespace qv {

// Holds the turn of one folder while it lives: the site files of one folder
// are rewritten and printed by one print at a time, across the threads of
// the process and across processes.
class SitePrintTurn {
 public:
  explicit SitePrintTurn(const std::string& folder);
  ~SitePrintTurn();
  SitePrintTurn(const SitePrintTurn&) = delete;
  SitePrintTurn& operator=(const SitePrintTurn&) = delete;

 private:
  std::unique_lock<std::mutex> lock_;
  int fd_;
};

// A print file number from 0 to 98 drawn at random; the caller holds the
// folder's turn, so no other print holds a number then.
int DrawPrintFileNumber();

// The file of `folder` named `name` without regard to case (the exact name
// first); the exact name when there is none.
std::string SiteFileOfFolder(const std::string& folder, const std::string& name);
// The lines of a site batch file. Raises QvException "The batch file <name>
// cannot be read" or "... has fewer than two lines".
TStringList LoadBatchFile(const std::string& file, const std::string& name);
// Writes the lines, each ending CR LF, complete or not at all. Raises
// QvException "The batch file <name> cannot be written".
void SaveBatchFile(const std::string& file, const TStringList& lines, const std::string& name);

// What PrinterDetails.txt of a folder names: nothing (no file, or fewer than
// two lines: the print is local), a printer share (its computer and its name
// as written), or the message for a blank line.
struct PrinterDetails {
  bool network = false;
  std::string host, share;
  std::string message;
};
PrinterDetails ReadPrinterDetails(const std::string& folder);
// Rewrites the second line of the folder's HandleNetworkPrint.bat to print
// `fullName` on the share. Raises as LoadBatchFile and SaveBatchFile do.
void WriteNetworkPrintLine(const std::string& folder, const PrinterDetails& details, const std::string& fullName);

// Queues `file` raw with lp: on the share `share` of computer `host` when a
// host is given, else on the print queue setting. Raises QvException "No
// printer is configured for text prints (set QV_PRINT_QUEUE)" without one,
// and lp's failure; answers lp's reply.
std::string QueueTextFile(const std::string& file, const std::string& title, const std::string& host = "",
                          const std::string& share = "");

}  // namespace qv
