// TNexoDataObj: the image node of an image field. The node names a file the
// client fetches from the services' folder: written there from the field's
// image table, copied there from the image folder, or taken from another
// form's record.
//
// Every copy lands under a plain file name inside the services' folder, and
// an image table (named by the form, its definition or row values) is read
// only when it is a table name of the connection.
#include <algorithm>
#include <filesystem>
#include <vector>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "expression/uDunmereEval.h"
#include "formdata/uNexoDataObj.h"
#include "formdata/uNexoDataObj_Text.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlNames.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "transactionengine/uValidate.h"

namespace fs = std::filesystem;

namespace qv {

namespace {

// The three arguments of the field's "getsourceimage(...)" call, braces
// removed and trimmed; empty when the expression holds none.
std::vector<std::string> SourceImageArgs(const std::string& cexp) {
  // The search runs on a lowercased copy so that any spelling of the call matches, while the
  // arguments are cut from cexp itself and keep their case.
  // "getsourceimage({fdsrc},{pic},{srcid})" gives fdsrc, pic and srcid.
  const std::string lower = LowerCase(cexp);
  const size_t at = lower.find("getsourceimage(");
  if (at == std::string::npos) return {};
  const size_t open = at + std::string("getsourceimage").size();
  const size_t close = cexp.find(')', open);
  if (close == std::string::npos) return {};
  std::vector<std::string> args;
  for (std::string a : SplitAt(cexp.substr(open + 1, close - open - 1), ',')) {
    a.erase(std::remove(a.begin(), a.end(), '{'), a.end());
    a.erase(std::remove(a.begin(), a.end(), '}'), a.end());
    args.push_back(Trim(a));
  }
  // Callers test only for an empty list and then index up to the third argument, so a shorter list
  // has to come back empty.
  if (args.size() < 3) return {};
  return args;
}

std::string Doubled(const std::string& s) { return formjson::Replaced(s, "\\", "\\\\"); }

}  // namespace

// Answers are kept per lowercased name, refusals included, so a table created after its first
// lookup stays refused for as long as the entry exists. The name must parse as a TSqlName before
// the provider is asked, and without a provider the answer is no.
bool TNexoDataObj::ImageTableUsable(const std::string& table) {
  const auto known = imageTables_.find(LowerCase(table));
  if (known != imageTables_.end()) return known->second;
  const std::optional<TSqlName> name = TSqlName::Of(table);
  const bool usable = name && QvProvider && QvProvider->TableFound(*name);
  if (!usable) Trace("Image table refused : " + table);
  imageTables_[LowerCase(table)] = usable;
  return usable;
}

// Works in three steps: settle the image folder, settle table and record id, then fetch the file
// and append the node. A hidden record returns before anything is written; a missing or refused
// image still gets its node, with an empty or stored value.
void TNexoDataObj::ImageFieldToJSON(TFld* fd, const std::string& SrcImgDet, TFieldRec* frec,
                                    const std::string& rowstring) {
  if (!fd || RecordHidden()) return;
  TStructDef& sd = *DbCall->Struct;
  TStoreData& store = *DbCall->StoreData;
  TFrm& frame = *sd.frames.at(static_cast<size_t>(fd->FrameNo - 1));
  // The frame's DC node has to stand ahead of its field nodes, so it is written first when the
  // buffer is still empty.
  if (frame.jsonstr.empty()) DCToJSON(fd->FrameNo, -1);
  Trace("Field to JSON " + fd->FieldName);
  const std::string k = std::to_string(fd->FrameNo);
  const bool dcImage = SameText(fd->FieldName, "dc" + k + "_image");
  const std::string value = frec ? frec->Value : std::string();
  std::string imageName = fd->FieldName;

  // From here on an empty folder means that the picture comes from an image table. A form with
  // image paths can force that by having a dc<k>_imagepath field whose first row is empty.
  std::string folder = Trim(Parser().GetVarValue("QvpImagePath"));
  if (sd.HasImgPath) {
    const std::string pathField = "dc" + k + "_imagepath";
    Trace("Image Path " + pathField);
    const std::string pathValue = store.GetFieldValue(pathField, 1);
    Trace("Image Path Value " + pathValue);
    if (sd.GetField(pathField) && pathValue.empty()) folder.clear();
  }

  const std::string schema = sd.SchemaName.empty() ? "" : sd.SchemaName + ".";
  const std::vector<std::string> srcArgs = SourceImageArgs(fd->cexp);
  const std::string recordVar = Trim(Parser().GetVarValue("recordid"));
  const bool savedRecord = !recordVar.empty() && recordVar != "0";
  int row = 1;
  // Header fields pass row text "0", which reads store row 1, as does text that is no number. The
  // node still carries rowstring as it was given.
  if (!TryTextToInt(rowstring, row) || row < 1) row = 1;
  // The images of rows that a fill grid copied from another form's records.
  const std::string srcTransid = store.GetFieldValue("dc2_image_source_transid", row);
  const std::string srcFldname = store.GetFieldValue("dc2_image_source_fldname", row);
  const std::string srcRowRecid = store.GetFieldValue("dc2_image_source_recordid", row);

  std::string table;
  double recid = 0;
  // SrcImgDet has the form "table,recordid"; a missing or non-numeric id becomes 0.
  if (!SrcImgDet.empty()) {
    const std::vector<std::string> det = SplitAt(SrcImgDet, ',');
    table = Trim(det[0]);
    const std::string id = det.size() > 1 ? Trim(det[1]) : "";
    if (!TryTextToFloat(id, recid)) recid = 0;
  } else {
    table = schema + sd.Transid + fd->FieldName;
    if (!TryTextToFloat(recordVar, recid)) recid = 0;
    // Nothing of a stored record the user may not view, whatever values the
    // call was sent.
    if (AnsweredRecordHidden(recid)) return;
    // Record id 0 is a record not saved yet, which has no image of its own, so the source is
    // another form's record.
    if (recid == 0) {
      if (!srcArgs.empty()) {
        // The first two arguments joined name the source table: fdsrc and pic give fdsrcpic.
        table = schema + srcArgs[0] + srcArgs[1];
        imageName = srcArgs[1];
        TDunmereEVAL& vp =
            DbCall->Validate && DbCall->Validate->Parser ? *DbCall->Validate->Parser : Parser();
        // The third argument is the name of a variable holding the record id, not the id itself.
        // If its value is not numeric, recid stays 0.
        const std::string id = Trim(vp.GetVarValue(srcArgs[2]));
        double n = 0;
        if (TryTextToFloat(id, n)) {
          recid = n;
          Trace("Record ID : " + id);
        }
          } else if (DbCall->dc_image_fillgrid && folder.empty()) {
        Trace("Getting fillgrid image details");
        table = schema + srcTransid + srcFldname;
        if (!TryTextToFloat(Trim(srcRowRecid), recid)) recid = 0;
          }
    }
  }
  Trace("Getting Image : ");
  Trace("Table Name : " + table);
  Trace("Image Name : " + imageName);
  Trace("Record ID : " + RecordIdText(recid));
  Trace("Field Value : " + value);

  std::string file;
  bool refused = false;  // a name that would leave its folder: no copy, no value
  bool fromSourceForm = false;
  std::string sourceField;
  // A failed load is traced and leaves file empty, so one bad image does not stop the rest of the
  // answer.
  auto fromDatabase = [&] {
    if (!ImageTableUsable(table)) return;
    try {
      file = QvProvider->LoadImage(table, imageName, fd->DataType, value, recid);
    } catch (const std::exception& e) {
      Trace(std::string("Image not loaded : ") + e.what());
    }
  };
  auto copied = [&](const std::string& source, const std::string& target) {
    Trace("Image Source : " + source);
    Trace("Image copied to : " + target);
    if (!fs::is_regular_file(source)) return false;
    CopyFileTo(source, target);
    return true;
  };

  if (folder.empty()) {
    if (fd->DataType == "i" || dcImage) fromDatabase();
  } else if (fd->DataType == "i" && imagefromdb) {
    // A saved record no longer takes the source form's picture, even when its field has a
    // getsourceimage call.
    fromDatabase();
  } else if (srcArgs.empty() || savedRecord) {
    Trace("Image handling");
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    std::string path;
    if (DbCall->dc_image_fillgrid) {
      // Both values become folder levels below the image folder, so they are checked before any
      // path is built from them.
      if (!IsPlainFileName(srcTransid) || !IsPlainFileName(srcFldname)) {
        Trace("Image source refused : " + srcTransid + "," + srcFldname);
        refused = true;
      } else if (!Trim(srcRowRecid).empty() && frec) {
        const std::string name = Trim(srcRowRecid) + "-" + value;
        // With record id 12 and value a.png the source is 12-a.png and the copy is a.png. The
        // value alone is the target name, so it is checked separately from the joined name.
        if (IsPlainFileName(name) && IsPlainFileName(value)) {
          path = JoinPath(JoinPath(JoinPath(folder, srcTransid), srcFldname), name);
          Trace("Image to move : " + path);
        } else {
          Trace("Image name refused : " + name);
          refused = true;
        }
      }
    }
    if (path.empty()) {
      Trace("No Attachments");
    } else if (copied(path, JoinPath(gf().StartPath, value))) {
      file = value;
    }
  } else {
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    // Here the first argument is a variable whose value names the form, unlike the table name
    // above, which uses the argument's own text.
    const std::string sourceForm = Parser().GetVarValue(srcArgs[0]);
    sourceField = srcArgs[1];
    const std::string id = RecordIdText(recid);
    if ((!sourceForm.empty() && !IsPlainFileName(sourceForm)) || !IsPlainFileName(sourceField)) {
      Trace("Image source refused : " + sourceForm + "," + sourceField);
      refused = true;
    } else {
      const std::string sourceFolder = JoinPath(JoinPath(folder, sourceForm), sourceField);
      const std::string targetFolder = JoinPath(gf().StartPath, sourceField);
      std::error_code ignored;
      fs::create_directories(targetFolder, ignored);
      // A file named by the bare id is tried first, then names of the form "<id>.*".
      if (copied(JoinPath(sourceFolder, id), JoinPath(targetFolder, id))) {
        file = id;
      } else {
        // Listing order differs between file systems: the names are sorted.
        std::vector<std::string> names;
        // With the error code a missing source folder yields an empty listing instead of an
        // exception.
        for (const auto& entry : fs::directory_iterator(sourceFolder, ignored)) {
          const std::string name = entry.path().filename().string();
          // The dot belongs to the prefix, so that record 12 does not pick up 123.png.
          if (name.rfind(id + ".", 0) == 0 && entry.is_regular_file(ignored)) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        // The last name in sorted order wins: of 12.jpg and 12.png, 12.png is copied.
        if (!names.empty() &&
            copied(JoinPath(sourceFolder, names.back()), JoinPath(targetFolder, names.back())))
          file = names.back();
      }
      fromSourceForm = !file.empty();
    }
  }

  std::string v = Doubled(file);
  // The file name is doubled before the folder is put in front, so the separator is escaped just
  // once. The node then holds pic\\12.png, which a JSON reader takes as pic\12.png.
  if (fromSourceForm) v = Doubled(sourceField) + "\\\\" + v;
  std::string type = "i";
  if (dcImage) {
    type = "s";
    // Without a copied file the DC's image field answers its stored value, but a refused name must
    // not reach the client this way, so its node stays empty.
    if (v.empty() && !refused) v = Doubled(formjson::FieldValueText(value));
  }
  // The trailing comma lets the next node be appended directly.
  frame.jsonstr += "{\"n\":\"" + fd->FieldName + "\",\"v\":\"" + v + "\",\"r\":\"" + rowstring +
                   "\",\"t\":\"" + type + "\"},";
}

}  // namespace qv
