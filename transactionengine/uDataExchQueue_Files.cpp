// TDataExchQueue: the images, attached files and print documents that an
// outbound message carries as base64. Files are gathered into local copies
// of their own per form, record and row (removed after the message), and
// every path that a record value names is read only inside the image folder
// settings or the services' folder.
#include <fnmatch.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "base/uBase64.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlNames.h"
#include "structure/uStructDef.h"
#include "transactionengine/uAutoPrint.h"
#include "transactionengine/uDataExchQueue.h"
#include "workflow/uPublishToRMQ.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// Collects the files that one message carries and turns them into base64 text or JSON. The three
// Get methods clear the shared slAttachments list, fill it with paths and let FilesToBase64List
// read the files in list order. Images from a table or the grid loaders are first written into
// sAttachFolder, so LocalCopyFolder must run before them; attached files are read where they lie.
// A failure in GetNonGridImage or PrepareFastPrint is traced and the message goes on without that
// content, while GetGridAttach and GetQvpFileAttach raise it to their caller.
const char* const kNetworkFailure = "There is a problem in network mapping connection.\rPlease try again.";


// The items of a name list up to its first empty one, untrimmed.
std::vector<std::string> NamesUpToEmpty(const std::string& list) {
  // "a,b,,c" gives a and b, and "a, b" gives "a" and " b" with its blank. An empty list or a
  // leading comma gives nothing.
  std::vector<std::string> out;
  size_t from = 0;
  // The bound includes list.size() so that a trailing comma yields one last empty item, which ends
  // the loop; substr at exactly that position is valid and returns "".
  while (from <= list.size()) {
    const size_t comma = list.find(',', from);
    std::string item = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    if (item.empty()) break;
    out.push_back(std::move(item));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return out;
}

// An image name becomes a local file name: it must be one plain name.
const std::string& PlainName(const std::string& name) {
  // The name is appended to sAttachFolder as it stands, so a separator or a dot name would make
  // the copy land outside the folder that RemoveLocalCopies deletes.
  if (name.find_first_of("/\\") != std::string::npos || name == "." || name == "..")
    throw QvException("Invalid image name " + name);
  return name;
}

// The extension runs from the last dot: "photo.jpg" gives ".jpg", "a.tar.gz" gives ".gz", and a
// name without a dot gives "".
std::string ExtensionWithDot(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// The table of an image field of the form, checked as a table name.
std::string ImageTableOf(const TStructDef& sd, const std::string& field) {
  // Form "ord" with field "photo" gives "ordphoto", with the schema and a dot in front when one is
  // set. The result is put into SQL as text, because a table name cannot be a bound parameter;
  // hence the check before it is returned.
  const std::string table = (sd.SchemaName.empty() ? "" : sd.SchemaName + ".") + sd.Transid + Trim(field);
  if (!IsSqlTableName(table)) throw QvException("Invalid image table name : " + table);
  return table;
}

}  // namespace

std::string TDataExchQueue::LocalCopyFolder(const std::string& kind, int rowNo, double recordId) {
  // The counter is shared by all objects of the process and the process id separates processes, so
  // two messages for the same form, record and row still get different folders.
  static std::atomic<unsigned> counter{0};
  const std::string folder = JoinPath(gf().StartPath, kind) + "/" + structdef->Transid + "_" + IdText(recordId) +
                             "_" + std::to_string(rowNo) + "_" + std::to_string(::getpid()) + "_" +
                             std::to_string(++counter) + "/";
  fs::create_directories(folder);
  // Recorded only once the folder exists; RemoveLocalCopies deletes exactly what is listed here.
  localFolders_.push_back(folder);
  return folder;
}

void TDataExchQueue::RemoveLocalCopies() {
  for (const std::string& folder : localFolders_) {
    std::error_code ignored;
    // The error_code overload keeps a failed delete from raising. The list is cleared regardless,
    // so a folder that could not be removed is not tried again.
    fs::remove_all(folder, ignored);
  }
  localFolders_.clear();
}

std::string TDataExchQueue::ConfinedSource(const std::string& path) const {
  const TGeneralFunctions& g = gf();
  const std::string normal = NormalizePath(path);
  // A relative path is taken from the services' folder: "files/a.txt" becomes
  // StartPath/files/a.txt. The folder test below runs on this normalized full path, not on the
  // text as given.
  const std::string full = !normal.empty() && normal.front() == '/' ? normal : JoinPath(g.StartPath, normal);
  // The services' folder is always a permitted root; the image folders join it only when they are
  // set, since an empty setting names no folder.
  std::vector<std::string> roots = {g.StartPath};
  if (!QvpImgPath.empty()) {
    roots.push_back(QvpImgPath);
    if (!QvpImgServer.empty()) roots.push_back(JoinPath(QvpImgServer, QvpImgPath));
  }
  if (Parser) {
    const std::string images = Trim(Parser->GetVarValue("QvpImagePath"));
    if (!images.empty()) roots.push_back(images);
  }
  // The first root that contains the path accepts it. An empty path matches none and ends in the
  // exception, which names the path as the caller gave it.
  for (const std::string& root : roots)
    if (!normal.empty() && IsInsideFolder(full, root)) return full;
  throw QvException("The file " + path + " lies outside the image folder and the services' folder");
}

void TDataExchQueue::CheckNetworkFolder(const std::string& folder) {
  TGeneralFunctions& g = gf();
  // Without both mapping credentials there is no mapped connection to test, and the folder goes
  // unchecked.
  if (g.sMapUserName.empty() || g.sMapPassword.empty()) return;
  std::string reason;
  try {
    if (!g.IsAccessiblePath(folder)) reason = "You do not have the access for specified path.";
  } catch (const std::exception& x) {
    // An exception from the access test is handled like a refusal: the detail goes to the log, and
    // the caller gets the one general network message.
    reason = x.what();
  }
  if (reason.empty()) return;
  g.DoDebug.Log(g.Qvp_logstr + "\\uViewImage\\loadimages - " + reason);
  throw QvException(kNetworkFailure);
}

TDataExchQueue::TFilePairs TDataExchQueue::FilesToBase64List() const {
  TFilePairs out;
  if (!slAttachments) return out;
  for (size_t i = 0; i < slAttachments->Count(); ++i) {
    const std::string& file = (*slAttachments)[i];
    std::string bytes;
    // One missing or unreadable file fails the whole list, so a caller never gets a shortened list
    // that looks complete.
    if (!fs::is_regular_file(file) || !ReadFileText(file, bytes)) throw QvException("Cannot read the file " + file);
    out.emplace_back(FileNameOfPath(file), Base64Text(bytes));
  }
  return out;
}

Json TDataExchQueue::FilesToJSON(const TFilePairs& files) {
  // The result is an object, not an array: two files become members "file1" and "file2", numbered
  // from 1 in list order. No files give an empty object.
  Json list = Json::object();
  for (size_t i = 0; i < files.size(); ++i) {
    Json entry = Json::object();
    entry["filename"] = Trim(files[i].first);
    entry["extension"] = Trim(ExtensionWithDot(files[i].first));
    entry["fileasbase64"] = files[i].second;
    list["file" + std::to_string(i + 1)] = std::move(entry);
  }
  return list;
}

// ---- Images

TDataExchQueue::TFilePairs TDataExchQueue::GetNonGridImage(const std::string& fieldName) {
  try {
    TGeneralFunctions& g = gf();
    if (!slAttachments) slAttachments = std::make_unique<TStringList>();
    slAttachments->Clear();
    // A new record's id is no longer in the store after its end of save;
    // the engine's variable holds the saved id.
    double id = StoreData->LastSavedRecordId;
    // Zero means that the store holds no saved id, so the variable is asked instead. The id then
    // selects the image row or the file name.
    if (id == 0) TryTextToFloat(Trim(Parser->GetVarValue("recordid")), id);
    sAttachFolder = LocalCopyFolder("viewimg", 1, id);
    const std::string images = WithTrailingSeparator(Trim(Parser->GetVarValue("QvpImagePath")));
    Trace("GetNonGridImage/ Values of QvpImagePath : " + images);
    Trace(std::string("GetNonGridImage/ Values of ImageFromDB : ") + (g.bImageFromDB ? "True" : "False"));
    // The table is used when the setting asks for it, and also when no image folder is configured.
    if (g.bImageFromDB || images.empty()) {
      Trace("GetNonGridImage/ Loading image from Table " + structdef->Transid + fieldName +
            ". Recordid : " + IdText(id));
      std::unique_ptr<TXDS> q = structdef->qvprovider->dbm->GetXDS();
      q->SetBuffered(true);
      q->SetSqlText("select recordid, img, ftype from " + ImageTableOf(*structdef, fieldName) +
                    " where recordid = :recordid");
      q->parambyname("recordid").SetAsNumber(IdText(id));
      std::string error;
      // The select runs inside the save's transaction. The savepoint confines a failure, such as a
      // missing table, which on PostgreSQL would otherwise leave the whole transaction unusable.
      if (!structdef->qvprovider->dbm->TryUnderSavepoint([&] { q->open(); }, &error)) throw QvException(error);
      // No row or a null image is not an error: the list stays empty and so does the result.
      if (!q->eof() && !q->fieldbyname("img").IsNull()) {
        std::ostringstream bytes;
        q->fieldbyname("img").SaveToStream(bytes);
        const std::string type = q->fieldbyname("ftype").AsString();
        // The stored type becomes the extension: id 12 with type "jpg" gives "12.jpg". PlainName
        // refuses a type that contains a path separator.
        const std::string local = sAttachFolder + PlainName(IdText(id) + "." + type);
        if (!WriteFileAtomically(local, bytes.str())) throw QvException("Cannot write the file " + local);
        slAttachments->Add(local);
      }
      q->close();
    } else {
      const std::string base = JoinPath(JoinPath(images, structdef->Transid), fieldName) + "/";
      Trace("GetNonGridImage/ Loading image from path : " + base + ". Recordid : " + IdText(id));
      CheckNetworkFolder(images);
      // The dot in the pattern keeps ids apart: "12.*" finds 12.jpg but not 123.jpg. The file is
      // read in place, without a local copy.
      const std::string file = GetFileUsingPattern(base + IdText(id) + ".*");
      if (!file.empty()) slAttachments->Add(file);
    }
    return FilesToBase64List();
  } catch (const std::exception& x) {
    Trace("GetNonGridImage/ Error while loading image/ " + fieldName + " : " + x.what());
    // An image that cannot be loaded does not stop the message; the field simply gets no files.
    return {};
  }
}

std::string TDataExchQueue::GetFileUsingPattern(const std::string& pattern) {
  Trace("GetFileUsingPattern starts... ");
  std::string result;
  try {
    const std::string folder = WithTrailingSeparator(FolderOfPath(NormalizePath(pattern)));
    // Only the file name part acts as a pattern; the folder is taken literally and its subfolders
    // are not searched.
    const std::string mask = FileNameOfPath(pattern);
    Trace("GetFileUsingPattern/ Search pattern : " + pattern);
    Trace("GetFileUsingPattern/ Search FilePath : " + folder);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (fnmatch(mask.c_str(), name.c_str(), 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());  // the first by name, on every file system alike
    if (!names.empty()) result = folder + names.front();
    Trace("GetFileUsingPattern/result " + result);
  } catch (const std::exception& x) {
    Trace(std::string("Error in GetFileUsingPattern ") + x.what());
    // A missing or unreadable folder ends here, so the caller sees the same "" as when no file
    // matches.
    result.clear();
  }
  Trace("GetFileUsingPattern ends. ");
  return result;
}

TDataExchQueue::TFilePairs TDataExchQueue::GetGridAttach(const std::string& fieldName, int rowNo,
                                                         double recordId) {
  Trace("GetGridAttach starts...");
  try {
    if (!slAttachments) slAttachments = std::make_unique<TStringList>();
    slAttachments->Clear();
    // The folder must be set before LoadImages, whose loaders build their target paths from it.
    sAttachFolder = LocalCopyFolder("viewimg", rowNo, recordId);
    LoadImages(fieldName, rowNo, recordId);
    TFilePairs files = FilesToBase64List();
    Trace("GetGridAttach ends.");
    return files;
  } catch (const std::exception& x) {
    Trace(std::string("Error in GetGridAttach : ") + x.what());
    // Whatever standard exception occurred, file system errors included, leaves as a QvException
    // with the same text.
    throw QvException(x.what());
  }
}

void TDataExchQueue::LoadImages(const std::string& fieldName, int rowNo, double recordId) {
  Trace("loadimages main starts...");
  // The sources are tried in a fixed order: the configured image folder, then the folder named in
  // the record, then the image table. Only one is used; a file missing there is not looked for in
  // the next.
  if (!QvpImgPath.empty()) {
    LoadImagesFromServer(fieldName, rowNo, recordId);
  } else if (structdef->HasImgPath) {
    LoadImagesFromFieldPath(fieldName, rowNo);
  } else {
    const std::string table = ImageTableOf(*structdef, fieldName);
    for (const std::string& name : NamesUpToEmpty(Trim(StoreData->GetFieldValue(fieldName, rowNo)))) {
      const std::string local = sAttachFolder + PlainName(name);
      // Both name and record id select the row, because different records may hold images of the
      // same name.
      structdef->qvprovider->dbm->ReadBlob("img", table, "filename = :filename and recordid = :recordid", local,
                                           {{"filename", qv::sql::ParamType::Text, name},
                                            {"recordid", qv::sql::ParamType::Number, IdText(recordId)}});
      slAttachments->Add(local);
    }
  }
  // The folder loaders set this flag when mapping credentials exist; the table branch has no
  // connection of its own to close.
  if (IsAccessibleDir) gf().DisconnectMap(JoinPath(QvpImgServer, QvpImgPath), true);
  Trace("loadimages main ends.");
}

void TDataExchQueue::LoadImagesFromServer(const std::string& fieldName, int rowNo, double recordId) {
  Trace("loadimages 1 starts...");
  const std::string root = JoinPath(QvpImgServer, QvpImgPath);
  CheckNetworkFolder(root);
  IsAccessibleDir = !gf().sMapUserName.empty() && !gf().sMapPassword.empty();
  for (const std::string& name : NamesUpToEmpty(StoreData->GetFieldValue(fieldName, rowNo))) {
    const std::string local = sAttachFolder + PlainName(name);
    // On the server the record id is part of the name: "photo.jpg" of record 77 in field
    // dc_2_image of form "ord" is read from ord/dc_2_image/77-photo.jpg below the root. The local
    // copy drops the prefix, so the message shows the plain name.
    const std::string source = ConfinedSource(JoinPath(JoinPath(JoinPath(root, structdef->Transid), fieldName),
                                                       Trim(IdText(recordId)) + "-" + name));
    CopyFileTo(source, local);  // a failed copy shows as the missing file when it is encoded
    slAttachments->Add(local);
  }
  Trace("loadimages 1 ends.");
}

void TDataExchQueue::LoadImagesFromFieldPath(const std::string& fieldName, int rowNo) {
  Trace("loadimages 2 starts...");
  const pFld fld = structdef->GetField(fieldName);
  if (!fld) return;
  const std::string value = Trim(StoreData->GetFieldValue(fieldName, rowNo));
  // The folder comes from the same row of a companion field named after the frame: frame 2 uses
  // "dc2_imagepath". If it is empty, the method returns with no files and no error.
  const std::string folderField = "dc" + std::to_string(fld->FrameNo) + "_imagepath";
  std::string folder = Trim(StoreData->GetFieldValue(folderField, rowNo));
  if (folder.empty()) {
    Trace(folderField + " value should not be left as empty.");
    return;
  }
  folder = QvpImgServer + WithTrailingSeparator(folder);
  CheckNetworkFolder(QvpImgServer);
  IsAccessibleDir = !gf().sMapUserName.empty() && !gf().sMapPassword.empty();
  for (const std::string& name : NamesUpToEmpty(value)) {
    const std::string local = sAttachFolder + PlainName(name);
    // Unlike on the image server, files here carry no record id prefix. LoadImages comes here only
    // when QvpImgPath is empty, so ConfinedSource accepts just the services' folder and the
    // QvpImagePath folder.
    CopyFileTo(ConfinedSource(folder + name), local);
    slAttachments->Add(local);
  }
  Trace("loadimages 2 ends.");
}

// ---- Attached files

TDataExchQueue::TFilePairs TDataExchQueue::GetQvpFileAttach(const std::string& fieldName, int rowNo,
                                                             const TStringList& fileNames) {
  Trace("GetQvpFileAttach starts...");
  try {
    if (fileNames.Count() == 0) {
      Trace("No attachments found.");
      return {};
    }
    if (!slAttachments) slAttachments = std::make_unique<TStringList>();
    slAttachments->Clear();
    Trace("Processing " + fieldName + " field attachment.");
    // The field name must start with "qvpfile_" in any case; a name shorter than that prefix makes
    // substr throw. "qvpfile_docs" leaves "docs", whose folder may stand in the field
    // "qvpfilepath_docs".
    const std::string suffix = LowerCase(fieldName).substr(std::string("qvpfile_").size());
    std::string folderText;
    if (structdef->GetField("qvpfilepath_" + suffix))
      folderText = Trim(StoreData->GetFieldValue("qvpfilepath_" + suffix, rowNo));
    std::string folder;
    if (!folderText.empty()) {
      if (folderText.back() == '*') folderText.pop_back();
      if (!Trim(folderText).empty()) folder = folderText;
    } else if (!QvpImgServer.empty() && !QvpImgPath.empty()) {
      folder = JoinPath(QvpImgServer, QvpImgPath);
    } else if (!QvpImgPath.empty()) {
      folder = QvpImgPath;
    } else {
      Trace("Attachment path not found to fetch attachments.");
    }
    if (!Trim(folder).empty()) folder = WithTrailingSeparator(folder);
    // With an empty folder the names are resolved from the services' folder by ConfinedSource. A
    // single refused name raises and fails the whole field.
    for (size_t i = 0; i < fileNames.Count(); ++i) slAttachments->Add(ConfinedSource(folder + fileNames[i]));
    TFilePairs files = FilesToBase64List();
    Trace("GetQvpFileAttach ends.");
    return files;
  } catch (const std::exception& x) {
    Trace(std::string("Error in GetQvpFileAttach : ") + x.what());
    throw QvException(x.what());
  }
}

// ---- Print documents

void TDataExchQueue::PrepareFastPrint(const std::string& transid, const std::string& printNames, Json& data) {
  Trace("PrepareFastPrint starts...");
  try {
    TGeneralFunctions& g = gf();
    // Created at the first call and kept for later ones; it holds the StoreData and Parser that
    // were set at that time.
    if (!AutoPrint) {
      AutoPrint = std::make_unique<TAutoPrint>(structdef);
      AutoPrint->StoreData = StoreData;
      AutoPrint->Parser = Parser;
    }
    for (const std::string& name : NamesUpToEmpty(printNames)) {
      // A document listed as "name=file" in AutoFastPrints is taken from there; only a name not on
      // that list is rendered now.
      const int line = StoreData->AutoFastPrints.IndexOfName(name);
      std::string file = line >= 0 ? StoreData->AutoFastPrints.ValueFromIndex(static_cast<size_t>(line))
                                   : AutoPrint->PrepareFastReport(transid, name, false);
      // A bare file name needs a folder: "Invoice.pdf" is looked up in the PDF folder, any other
      // extension in the services' folder. A file that already has a folder is left as it is.
      if (FolderOfPath(file).empty())
        file = LowerCase(ExtensionWithDot(file)) == ".pdf" ? AutoPrintPdfFolder(g) + file
                                                            : JoinPath(g.StartPath, file);
      std::string encoded;
      std::string bytes;
      if (fs::is_regular_file(file) && ReadFileText(file, bytes)) {
        encoded = Base64Text(bytes);
      } else {
        // A missing document still gets its entry, with empty data, so the receiver sees that it
        // was asked for.
        Trace("PrepareFastPrint/ File doesn't exists. " + file);
      }
      Json& prints = data["fastprints"];
      // The array is made with the first entry, so an empty name list adds no "fastprints" member
      // at all.
      if (!prints.is_array()) prints = Json::array();
      prints.push_back(Json{{"filename", name}, {"base64filedata", encoded}});
    }
  } catch (const std::exception& x) {
    // An error ends the loop, but entries already added stay in the message.
    Trace(std::string("Error in PrepareFastPrint ") + x.what());
  }
  Trace("PrepareFastPrint ends.");
}

}  // namespace qv
