// TDataExchQueue: the data-exchange out-queue of a form. After a save, every
// active out-queue rule of the record's form turns the saved record into one
// "Outbound" save request for the rapid-save API, queued through the queue
// API. The messages are kept in the save's transaction: its commit sends them,
// its rollback drops them. Images, attached files and print documents travel
// as base64 (uDataExchQueue_Files.cpp). One per hook call; one thread; not
// copyable.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/uJson.h"
#include "foundation/uStringList.h"

namespace qv {

class TAutoPrint;
class TDunmereEVAL;
class TGeneralFunctions;
class TStoreData;
class TStructDef;
class TXDS;
struct TFieldRec;

class TDataExchQueue {
 public:
  explicit TDataExchQueue(TStructDef* pStructDef);
  ~TDataExchQueue();
  TDataExchQueue(const TDataExchQueue&) = delete;
  TDataExchQueue& operator=(const TDataExchQueue&) = delete;

  // Queues the messages of every active form rule of the record's form; the
  // caller sets StoreData and ParserObject first. Failures are traced, never
  // raised.
  void ProcessDataOut();

  // The message of the record for one rule, as text; "" when it could not
  // be built (traced).
  std::string ConvertSDtoRapidSaveInputJSON(const std::string& fieldNames, const std::string& printNames,
                                            bool allFields, bool printForms, bool fileAttachments);
  // True when `fieldName` is one of the comma-separated `names` (any case,
  // items not trimmed).
  static bool IsFieldInList(const std::string& fieldName, const std::string& names);

  TStoreData* StoreData = nullptr;  // borrowed
  TDunmereEVAL* ParserObject = nullptr;

 private:
  void Prepare();
  void PushFormDataToQueue(TXDS& rules);
  void PushSaveDataToQueue(const std::string& queueName, const std::string& payload);
  // The value of a field member: the stored text made fit for the queue, or
  // with file attachments on the file list of an image or file field.
  Json FieldMember(const TFieldRec& rec, bool fileAttachments);
  void Trace(const std::string& text) const;
  TGeneralFunctions& gf() const;

  // ---- Files and images (uDataExchQueue_Files.cpp)

  using TFilePairs = std::vector<std::pair<std::string, std::string>>;  // name, base64
  TFilePairs GetNonGridImage(const std::string& fieldName);
  TFilePairs GetGridAttach(const std::string& fieldName, int rowNo, double recordId);
  TFilePairs GetQvpFileAttach(const std::string& fieldName, int rowNo, const TStringList& fileNames);
  void PrepareFastPrint(const std::string& transid, const std::string& printNames, Json& data);
  void LoadImages(const std::string& fieldName, int rowNo, double recordId);
  void LoadImagesFromServer(const std::string& fieldName, int rowNo, double recordId);
  void LoadImagesFromFieldPath(const std::string& fieldName, int rowNo);
  std::string GetFileUsingPattern(const std::string& pattern);
  TFilePairs FilesToBase64List() const;
  static Json FilesToJSON(const TFilePairs& files);
  // The local folder of one message's copies (per form, record and row).
  std::string LocalCopyFolder(const std::string& kind, int rowNo, double recordId);
  // A source path named by record values or settings, accepted only inside
  // the image folder settings or the services' folder.
  std::string ConfinedSource(const std::string& path) const;
  void CheckNetworkFolder(const std::string& folder);
  void RemoveLocalCopies();

  TStructDef* structdef;  // borrowed
  TDunmereEVAL* Parser = nullptr;
  std::unique_ptr<TAutoPrint> AutoPrint;
  std::unique_ptr<TStringList> slAttachments;
  std::string sAttachFolder;
  std::string QvpImgPath;
  std::string QvpImgServer;
  bool IsAccessibleDir = false;
  std::vector<std::string> localFolders_;  // made for this object; removed after each message
};

}  // namespace qv
