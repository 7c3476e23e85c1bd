// Printing a prepared document outside service mode through the site's
// batch files: the document file, the rewritten print line of Handle.bat (or
// HandleNetworkPrint.bat for a share named in PrinterDetails.txt), and the
// print itself, which lp queues in place of the command interpreter.
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "textdocuments/uDosObject.h"
#include "output/uSitePrint.h"

namespace qv {

std::string TDosObject::ModifyHandleFile(int RandomNo) {
  const TGeneralFunctions& g = gf();
  const std::string f = "DPfile" + std::to_string(RandomNo) + ".txt";
  networkHost_.clear();
  networkShare_.clear();
  if (ActionBuild()) {
    const std::string file = SiteFileOfFolder(g.StartPath, "handle.bat");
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

  const PrinterDetails details = ReadPrinterDetails(g.StartPath);
  if (!details.message.empty()) {
    Report(details.message);
    return "";
  }
  if (!details.network) return "Handle.bat";
  const bool separated = !g.StartPath.empty() && (g.StartPath.back() == '/' || g.StartPath.back() == '\\');
  WriteNetworkPrintLine(g.StartPath, details, g.StartPath + (separated ? "" : "/") + f);
  networkHost_ = Trim(details.host);
  networkShare_ = Trim(details.share);
  return "HandleNetworkPrint.bat";
}

void TDosObject::Print() {
  TGeneralFunctions& g = gf();
  if (g.IsService)
    throw QvException("Printing is not available in service mode: the text document is written to a file");
  const std::string folder = Trim(g.StartPath);
  // While the turn is held no other print of the folder holds a number: the
  // document is queued before the next print may take its file.
  SitePrintTurn turn(folder);
  const int number = DrawPrintFileNumber();
  const std::string name = "DPfile" + std::to_string(number) + ".txt";
  const std::string document = JoinPath(folder, name);
  std::string bytes;
  for (const std::string& line : PrintString.Items()) bytes += line + "\r\n";
  if (!WriteFileAtomically(document, bytes))
    throw QvException("The text document cannot be written to " + name);
  const std::string batch = ModifyHandleFile(number);
  if (batch.empty()) return;
  const std::string reply = batch == "HandleNetworkPrint.bat" ? QueueTextFile(document, name, networkHost_, networkShare_)
                                                              : QueueTextFile(document, name);
  if (g.DoDebug.Active()) g.DoDebug.Msg("Text document " + name + " queued: " + reply);
}

}  // namespace qv
