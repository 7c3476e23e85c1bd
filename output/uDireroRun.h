// TDireroRun: the report-template engine of document output: it renders a
// stored report template for one record or a list of records and exports it
// in the template's output format (PDF, Word, HTML, Excel ...) to outfile,
// which it may rename. The print runner sets it up and calls PrintQvreport.
// Not safe for concurrent use: one call owns it.
//
// Document output fills PrintQvreport; until then it fails with a clear
// "not available" message, so that no print reports a file that was not made.
#pragma once

#include <string>

#include "foundation/uStringList.h"
#include "output/uPrintEvents.h"

namespace qv {

class TEVAL;
class TQvProvider;
class TStoreData;

class TDireroRun {
 public:
  // An engine over the call's provider (borrowed).
  explicit TDireroRun(TQvProvider* provider) : qvp(provider) {}
  TDireroRun(const TDireroRun&) = delete;
  TDireroRun& operator=(const TDireroRun&) = delete;

  // Renders Reportname for the record (or the records of Reclist) and
  // exports it to outfile. Raises on failure; "not available" for now.
  void PrintQvreport();

  TQvProvider* qvp;
  TSetStoreData SetRecid;  // loads each record to render
  TStoreData* storedata = nullptr;        // borrowed
  TEVAL* parser = nullptr;                // borrowed
  const TStringList* Reclist = nullptr;   // record ids (borrowed)
  const TStringList* F_PrintFormList = nullptr;  // print form per record id (borrowed)
  std::string Reportname;
  std::string fastpath;  // the output folder, ending with a separator
  std::string outfile;   // the output file; read back after rendering
  std::string Structname;
  bool DoFastPrint = false;
  bool ShowPrintDialogForPrint = true;
  bool SavefrToDB = false;
  bool SaveFastRepAsHtml = false;
  bool exportfp3 = false;
  bool isScheduled = false;
};

}  // namespace qv
