// TCreateStructure: the import step, which hands the built document to the
// structure importer, and its import log of the importer's report.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "base/uQvException.h"
#include "base/uQvRefusal.h"
#include "base/uStrUtils.h"
#include "formpublishing/uCreateStructure.h"
#include "structureimport/uImportDiff.h"
#include "structureimport/uImportStructDef.h"
#include "database/uDBManager.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"

namespace qv {

namespace {

constexpr int kLogOpenAttempts = 5;
constexpr const char* kImportFailed = "Import Failed. Error: ";

// An open that may succeed when tried again: the file is held by another
// process for a moment.
bool BusyOpen(int error) { return error == EBUSY || error == ETXTBSY || error == EAGAIN; }

}  // namespace

void TCreateStructure::CreateImporters() {
  FImportDiff = std::make_unique<TImportDiff>(Qvp, true);
  FImportStructDef = std::make_unique<TImportStructDef>(Qvp);
  FImportDiff->FImpDir = JoinPath(gf().exepath, "");
  if (inode) {
    FImportStructDef->servicename = servicename;
    FImportStructDef->layout = layout;
    FImportStructDef->inode = inode;
  }
  FImportStructDef->BindTo(*FImportDiff);
  FImportStructDef->Journal = Journal.get();
  for (const std::string& name : SplitAt(DropColumns, ','))
    if (!Trim(name).empty()) FImportStructDef->NamedDrops.insert(LowerCase(Trim(name)));
  // A renamed frame's old table is asked to go with "yes": the designer's
  // deleteoldtable, or the written definition's changeddc (whose writer
  // drops it itself).
  const std::string changed = bImportOnlyXMLandCreateTransactionTables ? writtenChanges_ : CheckDCTableChange();
  for (const std::string& item : SplitAt(changed, ','))
    if (LowerCase(Trim(TGeneralFunctions::GetNthString(item, 3, '~'))) == "yes")
      FImportStructDef->NamedDrops.insert(LowerCase(Trim(TGeneralFunctions::GetNthString(item, 1, '~'))));
  SelectedTStruct = std::make_unique<TStringList>();
  SelectedPage = std::make_unique<TStringList>();
  FImportDiff->SelectedTStruct = SelectedTStruct.get();
  FImportDiff->SelectedPage = SelectedPage.get();
  FImportDiff->CreateLog = true;
  FImportStructDef->CreateLog = true;
  FImportDiff->WriteLog = [this](const std::string& s) { WriteImportLog(s); };
  FImportStructDef->WriteLog = [this](const std::string& s) { WriteImportLog(s); };
}

void TCreateStructure::WriteImportLog(const std::string& s) {
  // The importer reports a failure only here; keep it for the step's answer,
  // log or no log.
  if (s.find(kImportFailed) != std::string::npos) ImportReport = s;
  if (!f1.is_open()) return;
  f1 << s << "\r\n";
  if (!f1) {
    f1.clear();
    Trace(" Error in while writing f1 " + std::string(std::strerror(errno)));
  }
}

void TCreateStructure::ImportStructure() {
  Trace("ImportStructure Starts");
  const bool logOn = gf().DoDebug.writelog;
  ImportReport.clear();
  logName_.clear();
  struct CloseLog {
    TCreateStructure& self;
    ~CloseLog() {
      if (!self.f1.is_open()) return;
      self.f1.close();
      if (self.f1.fail()) self.Trace(" Error in CloseFile f1 " + std::string(std::strerror(errno)));
      self.f1.clear();
    }
  } closeLog{*this};

  if (FormService()) {
    // The form service always keeps one import log, made new by every
    // publication, and fails when it cannot open it.
    logName_ = JoinPath(gf().exepath, "import.txt");
    errno = 0;
    f1.open(logName_, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!f1.is_open()) {
      const int error = errno;
      f1.clear();
      throw QvException("Error in importstructure " + std::string(std::strerror(error)));
    }
  } else if (logOn) {
    std::error_code ec;
    std::filesystem::create_directories(gf().StartPath, ec);
    logName_ = JoinPath(gf().StartPath, "import_" + gf().NowString() + ".txt");
    Trace(logName_);
    for (int attempt = 0; attempt < kLogOpenAttempts; ++attempt) {
      Trace("Rewirte - RetryCount : " + std::to_string(attempt));
      errno = 0;
      f1.open(logName_, std::ios::out | std::ios::trunc | std::ios::binary);
      if (f1.is_open()) break;
      const int error = errno;
      f1.clear();
      if (!BusyOpen(error)) throw QvException("Error in importstructure " + std::string(std::strerror(error)));
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
  }

  Trace("1");
  CreateImporters();
  Trace("2");
  if (inode) FImportDiff->inode = inode;
  FImportDiff->servicename = servicename;
  if (bImportOnlyXMLandCreateTransactionTables) {
    FImportDiff->CompareOnly = false;
    FImportStructDef->CompareOnly = false;
    FImportDiff->ImportStructXMLandCreateTransactionTables(FName, fxml);
  } else {
    FImportDiff->ImportStructure(FName, fxml, "trn");
    // A failed import must not be answered as a publication: it fails with
    // the importer's own report, and no page step runs for it.
    if (!ImportReport.empty()) {
      if (FImportDiff->ErrorRefused) throw QvRefusal(ImportReport);
      throw QvException(ImportReport);
    }
  }
  Trace("5");
  if (!PageExists(FName))
    CreatePage();
  else if (!FormService())  // the form service keeps an existing page's caption
    UpdatePageCaption();
  Trace("ImportStructure Ends");
}

}  // namespace qv
