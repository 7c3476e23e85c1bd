// TAutoPrint: the automatic prints of a form. After a save, every print rule
// of the form whose condition holds renders its print document for the saved
// record into a file under the services' folder; the produced files are
// remembered in the store (for the out-queue) and answered to the client as
// one command. One per hook call (or per out-queue message); one thread; not
// copyable.
#pragma once

#include <memory>
#include <string>

namespace qv {

class TDbCall;
class TDireroRun;
class TDunmereEVAL;
class TGeneralFunctions;
class TStoreData;
class TStructDef;
class TXDS;

// The folder under the services' folder that automatic prints write their
// PDF files into and the out-queue reads them from (one spelling for both).
std::string AutoPrintPdfFolder(const TGeneralFunctions& gf);

class TAutoPrint {
 public:
  explicit TAutoPrint(TStructDef* pStructDef);
  ~TAutoPrint();
  TAutoPrint(const TAutoPrint&) = delete;
  TAutoPrint& operator=(const TAutoPrint&) = delete;

  // Renders the print documents of the form's rules whose condition holds;
  // the caller sets DBCall, StoreData and Parser (or ParserObject) first.
  // Failures are traced, never raised.
  void ProcessAutoPrints();
  // Renders print document pReportName of form pTransid for the record in
  // StoreData and answers the produced file's full name. Raises when it could
  // not be rendered or no file came of it.
  std::string PrepareFastReport(const std::string& pTransid, const std::string& pReportName,
                                bool pDirecPrint);

  std::string sOutputFormat;  // of the last rendered print document, lower case
  TDbCall* DBCall = nullptr;       // borrowed; receives the reply command
  TStructDef* structdef;           // borrowed
  TStoreData* StoreData = nullptr;  // borrowed
  TDunmereEVAL* Parser = nullptr;   // borrowed
  TDunmereEVAL* ParserObject = nullptr;

 private:
  void EvaluateAndProcessPrints(TXDS& rules);
  bool EvaluateExpr(const std::string& expression);
  std::string GetPrintDocOutputFormat(const std::string& transid, const std::string& caption);
  void Trace(const std::string& text) const;
  TGeneralFunctions& gf() const;

  std::unique_ptr<TDireroRun> direro;
};

}  // namespace qv
