/*
 * Finds the files of documents waiting for a signature and clears the chains of a deleted record.
 * Path parts are checked before they are joined, so each stays a single folder or file name. The
 * removal reads the chain rows and deletes them under one savepoint, works out from what it read
 * where each document waits, and leaves the files themselves to the end of the transaction.
 */
#include "transactionengine/uSignChains.h"

#include <memory>
#include <system_error>
#include <vector>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "transaction/uStoreText.h"

namespace qv {

namespace fs = std::filesystem;

void CheckSignChainName(const std::string& name, const char* what) {
  if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
      name.find("..") != std::string::npos)
    throw QvException(std::string("Invalid ") + what + " for the digital signature: " + name);
}

fs::path SignChainFile(const std::string& base, const std::string& transid, const std::string& signer,
                       const std::string& doc) {
  const std::string holder = signer.empty() ? std::string("Final") : signer;
  CheckSignChainName(transid, "form");
  CheckSignChainName(holder, "signer");
  CheckSignChainName(doc, "document name");
  const fs::path folder = fs::path(JoinPath(base, "DigiSign")) / transid / holder;
  std::error_code ec;
  // Only the entry's name is lowered, so doc must already be lower case to match. With Invoice.PDF
  // on disk, invoice.pdf returns the path as stored, which matters on a case-sensitive file
  // system.
  if (fs::is_directory(folder, ec))
    for (const auto& entry : fs::directory_iterator(folder, ec))
      if (LowerCase(entry.path().filename().string()) == doc) return entry.path();
  return folder / doc;
}

void RemoveRecordSignChains(TDBManager& dbm, const std::string& base, const std::string& transid, double recordId) {
  if (recordId <= 0) return;
  const std::string lower = dbm.gf.SQLLower.empty() ? std::string("lower") : dbm.gf.SQLLower;
  const std::string id = IdText(recordId);
  // The document of each chain and the signer whose turn it is ("" once all have signed).
  std::vector<std::pair<std::string, std::string>> waiting;
  std::string error;
  // A failure inside is undone to the savepoint and only traced, so the record's delete can go on.
  const bool removed = dbm.TryUnderSavepoint(
      [&] {
        std::unique_ptr<TXDS> q = dbm.GetXDS();
        q->SetBuffered(true);
        q->SetSqlText("select " + lower + "(DocumentName), UserName, Status from QvDSignTrans where STransId = :transid "
                      "and RecordId = :recordid order by Status desc");
        q->parambyname("transid").SetAsString(transid);
        q->parambyname("recordid").SetAsNumber(id);
        q->open();
        for (q->first(); !q->eof(); q->next()) {
          const std::string doc = q->Fields(0).AsString();
          bool known = false;
          // The first row read decides for its document. Rows come in descending Status, later
          // rows of the same document are skipped, and the signer stays empty unless that first
          // Status is 1.
          for (const auto& [d, s] : waiting) known = known || d == doc;
          if (!known) waiting.emplace_back(doc, Trim(q->Fields(2).AsString()) == "1" ? q->Fields(1).AsString() : "");
        }
        q->close();
        std::unique_ptr<TXDS> d = dbm.GetXDS();
        d->SetSqlText("delete from QvDSignTrans where STransId = :transid and RecordId = :recordid");
        d->parambyname("transid").SetAsString(transid);
        d->parambyname("recordid").SetAsNumber(id);
        d->execsql();
      },
      &error);
  if (!removed) {
    dbm.gf.DoDebug.Msg("No signature chains of the record removed: " + error);
    return;
  }
  if (waiting.empty()) return;
  std::vector<fs::path> files;
  for (const auto& [doc, signer] : waiting) {
    try {
      files.push_back(SignChainFile(base, transid, signer, doc));
    } catch (const std::exception&) {
      // A name that would leave its folder names no file of the chain.
    }
  }
  // The list is copied into the callback, which may run after this function has returned. The
  // error code keeps a missing file from raising.
  dbm.OnTransactionEnd([files] {
    for (const fs::path& file : files) {
      std::error_code ec;
      fs::remove(file, ec);
    }
  });
}

}  // namespace qv
