// TPDFPrint: the pictures of image controls: an image field of the record,
// an image stored with the layout (pdfimage), the picture an imgsource names
// (a file, or an image field of another record). Pictures read from the
// database go to files in a folder private to this renderer; files named by
// data are read only below the image folder or the services' folder.
#include <cstdlib>
#include <filesystem>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uFileUtils.h"
#include "pdfprint/uPDFPrint.h"
#include "platform/pdf/Metafile.h"
#include "pdfprint/uPDFPrintText.h"
#include "transaction/uStoreData.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// The accepted text becomes part of a table name in SQL, which cannot be bound as a parameter, so
// just ASCII letters, digits and the underscore pass. Empty text, a blank, a quote or a dot fails.
bool IsIdentifier(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// "42" passes, while "", "-1", "4.2" and " 42" fail. The digits go into an SQL condition as they
// stand; their number is not limited here.
bool IsWholeNumber(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The error_code overload makes a missing file or a folder without access answer false instead of
// throwing, so callers can use this as a plain test, also on an empty path.
bool IsFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

// Writes the id without exponent or decimals: 1234567 gives "1234567", where std::to_string would
// give "1234567.000000".
std::string RecordIdText(double id) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", id);
  return text;
}

}  // namespace

// Makes the private folder on first use and keeps it for later calls. The path depends on name and
// type alone, so the same field read for two records gets the same path.
std::string TPDFPrint::PictureFile(const std::string& name, const std::string& fileType) {
  if (pictureFolder_.empty()) {
    const TGeneralFunctions& gf = dbm->gf;
    std::string base = gf.StartPath.empty() ? fs::temp_directory_path().string() : gf.StartPath;
    if (!gf.IsService) base = JoinPath(base, "temp");
    fs::create_directories(base);
    // mkdtemp replaces the six X in place, so it needs a writable string. pictureFolder_ is set
    // after it has succeeded; after a failure it stays empty and the next call tries again.
    std::string folder = JoinPath(base, "pdfimages-XXXXXX");
    if (!mkdtemp(folder.data())) throw QvException("No folder for the pictures of the PDF document in " + base);
    pictureFolder_ = folder;
  }
  const std::string file = JoinPath(pictureFolder_, name + "." + fileType);
  // Name and type can come from the layout or the database, so the joined path is checked before a
  // caller writes to it.
  if (!IsInsideFolder(file, pictureFolder_)) throw QvException("The picture name " + name + " is no file name");
  pictures_.erase(file);  // read again: loaded again
  return file;
}

// Returns the full path, or "" if the picture may not be read. A relative path counts from
// StartPath. A missing file is passed over silently; an existing one outside the folders is
// traced.
std::string TPDFPrint::ReadablePicture(const std::string& path) const {
  if (path.empty()) return "";
  const TGeneralFunctions& gf = dbm->gf;
  std::string file = NormalizePath(path);
  if (file[0] != '/') file = JoinPath(gf.StartPath, file);
  if (!IsFile(file)) return "";
  std::vector<std::string> folders = {gf.exepath.empty() ? gf.StartPath : gf.exepath};
  // Without a record just the services' folder remains. Image folders that are not set are skipped
  // in the loop.
  if (storedata) folders.insert(folders.end(), {storedata->QvpImagePath, storedata->ImgPath});
  for (const std::string& folder : folders)
    if (!folder.empty() && IsInsideFolder(file, folder)) return file;
  Trace("          Picture " + path + " is not read: it lies outside the image and services folders");
  return "";
}

// Looks up the picture of the last saved record in the table named by transaction type plus field
// name. No row, no file or an exception all end in "", so a picture that fails does not stop the
// document.
std::string TPDFPrint::GetFieldImage(const std::string& FieldName) {
  std::string result;
  try {
    const std::string table = storedata->TransType() + FieldName;
    const std::string condition = "recordid=" + RecordIdText(storedata->LastSavedRecordId);
    std::unique_ptr<TXDS> q = dbm->GetXDS();
    q->SetBuffered(true);
    q->SetSqlText("select ftype from " + table + " where " + condition);
    dbm->Connection->UnderSavepoint([&] { q->open(); });
    std::string fileType;
    if (!q->isempty()) {
      fileType = Trim(q->fieldbyname("ftype").AsString());
      const std::string file = PictureFile(FieldName, fileType);
      Trace(file);
      // Text in the field is taken as the path of a picture and wins over the stored one; the blob
      // is read when the field is empty.
      const std::string value = storedata->GetFieldValue(FieldName, 1);
      if (!value.empty()) {
        result = ReadablePicture(value);
      } else {
        dbm->Connection->UnderSavepoint([&] { dbm->ReadBlob("img", table, condition, file, true); });
        Trace(file);
        result = IsFile(file) ? file : "";
      }
    }
    // The type is the one from the ftype column, not the file's extension. Without a row both
    // fileType and result are empty, so the IsFile test keeps ConvertToBMP from being called with
    // no file.
    if (fileType != "bmp") result = IsFile(result) ? ConvertToBMP(result, fileType) : "";
    q->close();
  } catch (const std::exception& e) {
    LogError("GetFieldImage", e.what());
    result.clear();
  }
  return result;
}

std::string TPDFPrint::GetImage(const std::string& Name) {
  try {
    if (!dbm->Connection) throw QvException(kNoConnectionMessage);
    const std::string file = PictureFile(Name, "bmp");
    const std::string layout = PdfAttr(PDFXML->document_element(), "name");
    // Both branches yield a temporary string, even when SQLLower is used; binding it to the const
    // reference keeps it alive to the end of the block.
    const std::string& lower = dbm->gf.SQLLower.empty() ? std::string("lower") : dbm->gf.SQLLower;
    const std::string where = lower + "(pdfname)=:pdfname and " + lower + "(name)=:imagename";
    // The values are lowered here and the columns in SQL, so case does not matter: Name "Logo"
    // finds a row named "LOGO.BMP". Both values are bound, not written into the condition.
    const qv::sql::Params params = {{"pdfname", qv::sql::ParamType::Text, LowerCase(layout)},
                                    {"imagename", qv::sql::ParamType::Text, LowerCase(Name + ".bmp")}};
    dbm->Connection->UnderSavepoint([&] { dbm->ReadBlob("img", "pdfimage", where, file, true, params); });
    // A missing file after the read is how an absent row shows; the throw goes to the catch below,
    // which logs it and returns "".
    if (!IsFile(file)) throw QvException("No image " + Name + ".bmp is stored for the layout " + layout);
    return file;
  } catch (const std::exception& e) {
    LogError("GetImage", e.what());
    return "";
  }
}

// Text without a leading colon is a path. ":photo" names a field, whose value is again a path or,
// with a tilde, points to another record: "cust~photo~42" reads the picture of record 42 from the
// table custphoto.
std::string TPDFPrint::GetSourceImage(const std::string& ImgSource) {
  try {
    const std::string source = Trim(ImgSource);
    if (!source.empty() && source[0] == ':') {
      const std::string value = storedata->GetFieldValue(Trim(source.substr(1)), 1);
      if (value.find('~') != std::string::npos) {
        const std::string items = TGeneralFunctions::FindAndReplace(value, "~", ",");
        const std::string transId = TGeneralFunctions::GetNthString(items, 1);
        const std::string field = TGeneralFunctions::GetNthString(items, 2);
        const std::string recordId = TGeneralFunctions::GetNthString(items, 3);
        // GetTransFieldImage puts all three parts into SQL text unchanged, so this test has to
        // come before the call.
        if (!IsIdentifier(transId) || !IsIdentifier(field) || !IsWholeNumber(recordId)) return "";
        const std::string file = GetTransFieldImage(transId, field, recordId);
        return IsFile(file) ? file : "";
      }
      return ReadablePicture(value);
    }
    return ReadablePicture(source);
  } catch (const std::exception& e) {
    Trace(std::string("Error- ") + e.what());
    LogError("GetSourceImage", e.what());
    return "";
  }
}

// The arguments must have been checked by the caller, as GetSourceImage does, since they are
// joined into the table name and condition. Unlike GetFieldImage, this reads the blob without
// looking for a path in the field.
std::string TPDFPrint::GetTransFieldImage(const std::string& TransId, const std::string& FieldName,
                                          const std::string& RecordId) {
  std::string result;
  try {
    const std::string table = TransId + FieldName;
    const std::string condition = "recordid=" + RecordId;
    std::unique_ptr<TXDS> q = dbm->GetXDS();
    q->SetBuffered(true);
    q->SetSqlText("select ftype from " + table + " where " + condition);
    dbm->Connection->UnderSavepoint([&] { q->open(); });
    if (!q->isempty()) {
      const std::string fileType = Trim(q->fieldbyname("ftype").AsString());
      const std::string file = PictureFile(FieldName, fileType);
      Trace(file);
      dbm->Connection->UnderSavepoint([&] { dbm->ReadBlob("img", table, condition, file, true); });
      result = IsFile(file) ? file : "";
      if (fileType != "bmp") result = IsFile(result) ? ConvertToBMP(result, fileType) : "";
    }
    q->close();
  } catch (const std::exception& e) {
    Trace(std::string("Error - ") + e.what());
    LogError("GetTransFieldImage", e.what());
    result.clear();
  }
  return result;
}

std::string TPDFPrint::ConvertToBMP(const std::string& FileName, const std::string& FileType) {
  // The drawing layer takes JPEG and PNG as they are and decodes bitmaps,
  // GIF and icons itself, so only metafiles become a bitmap of their size,
  // written beside the file.
  if (FileType != "emf" && FileType != "wmf") return FileName;
  try {
    std::string bytes;
    if (!ReadFileText(FileName, bytes)) throw QvException("The picture file cannot be read");
    const qv::pdf::DecodedPicture picture = qv::pdf::DecodePicture(std::move(bytes));
    // "photo.emf" becomes "photo.bmp" in the same folder, and the returned path then names the
    // bitmap instead of the metafile.
    const std::string bmp = fs::path(FileName).replace_extension(".bmp").string();
    if (!WriteFileAtomically(bmp, qv::pdf::BmpOf(picture))) throw QvException("The bitmap cannot be written");
    return bmp;
  } catch (const std::exception& e) {
    LogError("ConvertToBMP", e.what());
    return "";
  }
}

}  // namespace qv
