// TDoCoreAction: the images of the current record that a mail attaches
// ("i__" image fields, "r__" referenced images), gathered from the image
// folder tree, from the record's own path fields or from the image tables,
// and copied into a work folder below QuvexPath's "temp".
#include <filesystem>
#include <system_error>
#include <vector>

#include "actions/uDoCoreAction.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uSqlNames.h"
#include "platform/sql/SqlTypes.h"
#include "structure/uStructDef.h"
#include "transaction/uStoreData.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

constexpr const char* kEveryFile = "*.*";

// An entry's pattern: the text after "i__" / "r__", lower-cased.
std::string PatternOf(const std::string& entry) { return entry.size() > 3 ? LowerCase(entry.substr(3)) : ""; }

bool ItemMatches(const std::string& pattern, const std::string& item) {
  const std::string lower = LowerCase(item);
  if (pattern.rfind(kEveryFile, 0) == 0) return true;
  const size_t at = pattern.find(kEveryFile);
  if (at == std::string::npos) return lower == pattern;
  if (pattern.size() < 3 || pattern.compare(pattern.size() - 3, 3, kEveryFile) != 0) return false;
  const std::string prefix = TGeneralFunctions::FindAndReplace(pattern, kEveryFile, "");
  return Trim(prefix).empty() || lower.rfind(prefix, 0) == 0;
}

// The comma items of a list up to the first empty one.
std::vector<std::string> Items(const std::string& list) {
  std::vector<std::string> out;
  for (const std::string& item : SplitAt(list, ',')) {
    if (item.empty()) break;
    out.push_back(item);
  }
  return out;
}

// The "@" pieces of a referenced-image value from the second, up to an empty one.
std::vector<std::string> References(const std::string& value) {
  std::vector<std::string> pieces = SplitAt(value, '@');
  std::vector<std::string> out;
  for (size_t i = 1; i < pieces.size(); ++i) {
    if (pieces[i].empty()) break;
    out.push_back(pieces[i]);
  }
  return out;
}

// "<folder>,<record id>(<file>,<file>)": the folder, the record id and the files.
struct Reference {
  std::string folder, recordId, files;
};
Reference ReadReference(const std::string& piece) {
  Reference r;
  const size_t comma = piece.find(',');
  r.folder = piece.substr(0, comma);
  if (comma != std::string::npos) {
    std::string second = piece.substr(comma + 1);
    second = second.substr(0, second.find_first_of(",("));
    r.recordId = Trim(second);
  }
  const size_t open = piece.rfind('(');
  const size_t close = piece.find(')');
  if (open != std::string::npos && close != std::string::npos && close > open)
    r.files = piece.substr(open + 1, close - open - 1);
  return r;
}

// An image field value with its ")" prefix cut off.
std::string ImageValue(std::string value) {
  const size_t close = value.rfind(')');
  if (close != std::string::npos) value = close + 2 <= value.size() ? value.substr(close + 2) : "";
  return value;
}

std::string Extension(const std::string& file) {
  const std::string name = FileNameOfPath(file);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? "" : name.substr(dot);
}

std::string Stem(const std::string& file) {
  const std::string name = FileNameOfPath(file);
  return name.substr(0, name.rfind('.'));
}

// A file below `base` (never `base` itself, nothing when base is unset).
bool BelowStore(const std::string& path, const std::string& base) {
  return !base.empty() && IsInsideFolder(path, base);
}

// The copy step: one file is copied into `tempFolder` under its name (or
// its display name), several into the work folder; existing files stay.
std::string CopyOut(const TStringList& files, const std::vector<std::string>& display,
                    const std::string& recordId, const std::string& tempFolder,
                    const std::string& workFolder) {
  auto targetName = [&](size_t i) {
    const std::string& file = files[i];
    if (i < display.size() && !display[i].empty() && Stem(file) == recordId) return display[i];
    return FileNameOfPath(file);
  };
  auto copy = [](const std::string& from, const std::string& to) {
    std::error_code ec;
    if (!fs::exists(to, ec)) fs::copy_file(from, to, ec);
  };
  if (files.Count() == 1) {
    const std::string target = JoinPath(tempFolder, targetName(0));
    copy(files[0], target);
    return target;
  }
  for (size_t i = 0; i < files.Count(); ++i) copy(files[i], JoinPath(workFolder, targetName(i)));
  return WithTrailingSeparator(workFolder);
}

}  // namespace

std::string TDoCoreAction::GetImageServer() {
  const std::string server = Trim(CoreParser ? CoreParser->GetVarValue("QvpImageServer") : "");
  return server.empty() ? server : WithTrailingSeparator(server);
}

std::string TDoCoreAction::GetImagePath() {
  const std::string path = CoreParser ? CoreParser->GetVarValue("QvpImagePath") : "";
  return path.empty() ? path : WithTrailingSeparator(path);
}

std::string TDoCoreAction::GetImageFileType(const std::string& recordId, const std::string& table) {
  if (!IsSqlTableName(table)) throw QvException("Invalid table name : " + table);
  std::unique_ptr<TXDS> q = dbm().GetXDS();
  q->SetBuffered(true);
  q->SetSqlText("select Ftype from " + table + " where RecordId = :recordid");
  q->AssignParams({{"recordid", qv::sql::ParamType::Number, recordId}});
  q->open();
  const std::string type = q->isempty() ? "" : Trim(q->Fields(0).AsString());
  q->close();
  return type;
}

void TDoCoreAction::AddImageFiles(const std::string& folder, const std::string& items,
                                  const std::string& recordId, const std::string& pattern,
                                  const std::string& mode) {
  for (const std::string& item : Items(items)) {
    if (!ItemMatches(pattern, item)) continue;
    if (mode == "imagepath" || mode == "upload") {
      File_List.Add(JoinPath(folder, item));
    } else if (mode == "qvppath-r") {
      File_List.Add(JoinPath(folder, recordId + "-" + item));
    } else if (mode == "table-r") {
      const size_t comma = folder.find(',');
      const std::string table = folder.substr(0, comma);
      const std::string target = comma == std::string::npos ? "" : folder.substr(comma + 1);
      if (!IsSqlTableName(table)) throw QvException("Invalid table name : " + table);
      if (!IsPlainFileName(item)) continue;
      const std::string file = JoinPath(target, item);
      dbm().ReadBlob("img", table, "RecordId = :recordid and " + gf().SQLLower + "(FileName) = :filename", file,
                     {{"recordid", qv::sql::ParamType::Number, recordId},
                      {"filename", qv::sql::ParamType::Text, LowerCase(item)}});
      std::error_code ec;
      if (fs::is_regular_file(file, ec)) File_List.Add(file);
    }
  }
}

std::string TDoCoreAction::GetImagesForAttachment(const std::string& AttachedImages,
                                                  const std::string& ReferredImages) {
  Trace("GetImagesForAttachment starts");
  if (AttachedImages.empty() && ReferredImages.empty()) return {};
  // A report mail has no record of its own: no images from this source.
  if (!StoreData || !StoreData->structdef || StoreData->LastSavedRecordId == 0) {
    Trace("Transaction is not saved to handle image attachment.");
    return {};
  }
  std::string name = CoreParser ? CoreParser->GetVarValue("Qvp_EmailFiles") : "";
  if (name.empty()) name = StoreData->TransType() + "_" + FloatToText(StoreData->LastSavedRecordId);
  // The work folder stays directly below "temp".
  if (!IsPlainFileName(name)) throw QvException("The mail image folder " + name + " is no plain folder name");
  if (gf().QuvexPath.empty()) gf().QuvexPath = gf().StartPath;
  gf().QuvexPath = WithTrailingSeparator(gf().QuvexPath);
  const std::string work = JoinPath(JoinPath(gf().QuvexPath, "temp"), name);
  fs::create_directories(work);
  File_List.Clear();
  std::string answer;
  try {
    if (StoreData->structdef->HasImgPath) answer = GetImagesFromFieldPaths(name, AttachedImages, ReferredImages);
    else if (!GetImagePath().empty()) answer = GetImagesFromImagePath(name, AttachedImages, ReferredImages);
    else answer = GetImagesFromDatabase(name, AttachedImages, ReferredImages);
  } catch (...) {
    File_List.Clear();
    throw;
  }
  File_List.Clear();
  if (!Extension(name).empty()) {
    std::error_code ec;
    if (fs::is_empty(work, ec)) fs::remove(work, ec);
  }
  while (!answer.empty() && (answer.back() == '/' || answer.back() == '\\')) answer.pop_back();
  Trace("GetImagesForAttachment ends");
  return answer;
}

namespace {

// The image fields of ImgFldList with their frames; false when a listed
// field is unknown to the definition (the collector then answers nothing).
struct ImageField {
  std::string name;
  char kind = 'i';
  int frame = 1;
};
bool ImageFields(TStructDef& sdef, std::vector<ImageField>& out) {
  for (size_t i = 0; i < sdef.ImgFldList.Count(); ++i) {
    ImageField f;
    f.name = sdef.ImgFldList.Names(i);
    const std::string kind = sdef.ImgFldList.ValueFromIndex(i);
    f.kind = kind.empty() ? 'i' : kind[0];
    pFld fld = sdef.GetField(f.name);
    if (!fld) return false;
    f.frame = fld->FrameNo;
    out.push_back(f);
  }
  return true;
}

std::string WorkFolderOf(TGeneralFunctions& g, const std::string& name) {
  return JoinPath(JoinPath(g.QuvexPath, "temp"), name);
}

}  // namespace

std::string TDoCoreAction::GetImagesFromImagePath(const std::string& WorkFolder, const std::string& AttachedImgs,
                                                  const std::string& RefferedImgs) {
  std::vector<ImageField> fields;
  if (!ImageFields(*StoreData->structdef, fields)) return {};
  const std::string recordId = FloatToText(StoreData->LastSavedRecordId);
  const std::string store = GetImageServer() + GetImagePath();
  const std::string attached = PatternOf(AttachedImgs), referred = PatternOf(RefferedImgs);
  std::vector<std::string> display;  // beside File_List: the name a record-id file takes
  for (const ImageField& f : fields) {
    const int rows = StoreData->GetRowCount(f.frame);
    for (int row = 1; row <= rows; ++row) {
      if (!AttachedImgs.empty()) {
        const std::string folder = JoinPath(JoinPath(JoinPath(store, StoreData->TransType()), f.name), "");
        std::vector<std::string> items = Items(ImageValue(StoreData->GetFieldValue(f.name, row)));
        if (items.empty() && f.kind == 'i') items = {recordId};
        for (const std::string& item : items) {
          if (!ItemMatches(attached, item) || !IsPlainFileName(item)) continue;
          std::string file;
          if (f.kind == 'c') {
            file = recordId + "-" + item;
          } else {
            std::error_code ec;
            for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
              if (it->is_regular_file() && Stem(it->path().string()) == recordId &&
                  !Extension(it->path().string()).empty()) {
                file = it->path().filename().string();
                break;
              }
            if (file.empty()) continue;
          }
          const std::string path = JoinPath(folder, file);
          if (!BelowStore(path, store) || !fs::is_regular_file(path)) continue;
          File_List.Add(path);
          display.resize(File_List.Count() - 1);
          display.push_back(f.name + Extension(file));
        }
      }
      if (!RefferedImgs.empty()) {
        for (const std::string& piece : References(StoreData->GetFieldValue(f.name, row))) {
          const Reference r = ReadReference(piece);
          const size_t before = File_List.Count();
          AddImageFiles(JoinPath(JoinPath(store, r.folder), ""), r.files, r.recordId, referred, "qvppath-r");
          for (size_t i = File_List.Count(); i-- > before;)
            if (!BelowStore(File_List[i], store) || !fs::is_regular_file(File_List[i])) File_List.Delete(i);
        }
      }
    }
  }
  display.resize(File_List.Count());
  return CopyOut(File_List, display, recordId, JoinPath(gf().QuvexPath, "temp"), WorkFolderOf(gf(), WorkFolder));
}

std::string TDoCoreAction::GetImagesFromFieldPaths(const std::string& WorkFolder, const std::string& AttachedImgs,
                                                   const std::string& RefferedImgs) {
  std::vector<ImageField> fields;
  if (!ImageFields(*StoreData->structdef, fields)) return {};
  const std::string server = GetImageServer();
  const std::string attached = PatternOf(AttachedImgs), referred = PatternOf(RefferedImgs);
  auto keepStored = [&](size_t before) {
    for (size_t i = File_List.Count(); i-- > before;)
      if (!BelowStore(File_List[i], server) || !IsPlainFileName(FileNameOfPath(File_List[i])) ||
          !fs::is_regular_file(File_List[i]))
        File_List.Delete(i);
  };
  for (const ImageField& f : fields) {
    const int rows = StoreData->GetRowCount(f.frame);
    for (int row = 1; row <= rows; ++row) {
      if (!AttachedImgs.empty()) {
        const std::string folder = JoinPath(JoinPath(server, StoreData->GetFieldValue(f.name + "Path", row)), "");
        const size_t before = File_List.Count();
        std::string items;
        for (const std::string& item : Items(StoreData->GetFieldValue(f.name, row)))
          if (IsPlainFileName(item)) items += item + ",";
        AddImageFiles(folder, items, "", attached, "imagepath");
        keepStored(before);
      }
      if (!RefferedImgs.empty()) {
        const std::string refs = StoreData->GetFieldValue("dc" + std::to_string(f.frame) + "_referimages", row);
        for (const std::string& piece : References(refs)) {
          const size_t before = File_List.Count();
          AddImageFiles(JoinPath(JoinPath(server, FolderOfPath(piece)), ""), LowerCase(FileNameOfPath(piece)), "",
                        referred, "imagepath");
          keepStored(before);
        }
      }
    }
  }
  return CopyOut(File_List, {}, "", JoinPath(gf().QuvexPath, "temp"), WorkFolderOf(gf(), WorkFolder));
}

std::string TDoCoreAction::GetImagesFromDatabase(const std::string& WorkFolder, const std::string& AttachedImgs,
                                                 const std::string& RefferedImgs) {
  std::vector<ImageField> fields;
  if (!ImageFields(*StoreData->structdef, fields)) return {};
  const std::string folder = WithTrailingSeparator(WorkFolderOf(gf(), WorkFolder));
  fs::create_directories(folder);
  const std::string recordId = FloatToText(StoreData->LastSavedRecordId);
  const std::string attached = PatternOf(AttachedImgs), referred = PatternOf(RefferedImgs);
  const std::string lower = gf().SQLLower;
  auto read = [&](const std::string& table, const std::string& file, const std::string& where,
                  const qv::sql::Params& params) {
    if (!IsSqlTableName(table)) throw QvException("Invalid table name : " + table);
    const std::string path = JoinPath(folder, file);
    dbm().ReadBlob("img", table, where, path, params);
    if (fs::is_regular_file(path)) File_List.Add(path);
  };
  for (const ImageField& f : fields) {
    const std::string table = StoreData->CompanyName() + StoreData->TransType() + f.name;
    const int rows = StoreData->GetRowCount(f.frame);
    for (int row = 1; row <= rows; ++row) {
      const std::string value = StoreData->GetFieldValue(f.name, row);
      if (!AttachedImgs.empty()) {
        std::vector<std::string> items = Items(ImageValue(value));
        if (items.empty() && f.kind == 'i') items = {recordId};
        for (const std::string& item : items) {
          if (!ItemMatches(attached, item)) continue;
          if (f.kind == 'c') {
            if (!IsPlainFileName(item)) continue;
            read(table, item, "RecordId = :recordid and " + lower + "(FileName) = :filename",
                 {{"recordid", qv::sql::ParamType::Number, recordId},
                  {"filename", qv::sql::ParamType::Text, LowerCase(item)}});
          } else {
            const std::string ext = GetImageFileType(recordId, table);
            if (ext.empty() || !IsPlainFileName(f.name + "." + ext)) continue;
            read(table, f.name + "." + ext, "RecordId = :recordid", {{"recordid", qv::sql::ParamType::Number, recordId}});
          }
        }
      }
      if (!RefferedImgs.empty() && value.find('@') != std::string::npos) {
        for (const std::string& piece : References(value)) {
          const Reference r = ReadReference(piece);
          AddImageFiles(r.folder + "," + folder, r.files, r.recordId, referred, "table-r");
        }
      }
    }
  }
  if (File_List.Count() == 1) return File_List[0];
  return folder;
}

}  // namespace qv
