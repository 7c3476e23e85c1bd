// TQvProvider: attachments and images of a record, moved between files in
// the services' folder and their blob tables.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uRequestFiles.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlNames.h"
#include "metadata/uSqlParams.h"

namespace qv {

namespace {

using Gf = TGeneralFunctions;

// Attachment and image table names come from the request.
std::string CheckedTable(const std::string& table) {
  if (!IsSqlTableName(table)) throw QvException("Invalid table name : " + table);
  return table;
}

void RefuseFolderIn(const std::string& fileName) {
  // A drive ("C:name") would leave the folder where the services run on one.
  const bool drive = fileName.size() >= 2 && fileName[1] == ':' &&
                     std::isalpha(static_cast<unsigned char>(fileName[0]));
  if (drive || !IsPlainFileName(fileName))
    throw QvException("Invalid file name '" + fileName +
                      "': a file name may not hold a folder or a parent step.");
}

// The distinct file names stored for a record (its id as the table keeps it).
std::vector<std::string> AttachedNames(TDBManager& dbm, const std::string& transid, const std::string& recid) {
  std::unique_ptr<TXDS> names = dbm.GetXDS();
  names->SetBuffered(true);
  // The attachment table keeps the record id as text: bound, not pasted.
  names->SetSqlText("select distinct filename as fn from " + CheckedTable(transid + "attach") +
                    " where recordid = :recordid");
  names->AssignParams({TextParam("recordid", recid)});
  names->open();
  std::vector<std::string> found;
  for (names->first(); !names->eof(); names->next())
    found.push_back(names->fieldbyname("fn").AsString());
  return found;
}

// The row key of a record's attachment.
std::string AttachmentKey(const std::string& recordid, const std::string& filename) {
  return Trim(recordid + "$" + filename);
}

}  // namespace

std::string TQvProvider::FileInStartPath(const std::string& fileName) {
  RefuseFolderIn(fileName);
  const std::string path = RequestFile(gf(), fileName, "The file");
  MakeFolder(gf().StartPath, gf().exepath);
  return path;
}

std::string TQvProvider::SetAttachments(const std::string& sname, const std::string& recordid,
                                        const std::string& filename) {
  ErrorStr.clear();
  // Names that could not be stored are refused before anything is stored;
  // ErrorStr keeps the failures of the store itself.
  std::string table;
  try {
    table = CheckedTable(sname + "attach");
    for (int i = 1;; ++i) {
      const std::string item = Gf::GetNthString(filename, i);
      if (item.empty()) break;
      RefuseFolderIn(item);
    }
  } catch (const QvException& e) {
    return e.what();
  }
  try {
    for (int i = 1;; ++i) {
      const std::string item = Gf::GetNthString(filename, i);
      if (item.empty()) break;
      x->close();
      const std::string path = FileInStartPath(item);
      // The client named the file; it is told that name, not the server's path.
      if (!std::filesystem::is_regular_file(path))
        return "<error> File :" + item + " does not exists.</error>";
      const std::string key = AttachmentKey(recordid, item);
      const qv::sql::Params keyParams{TextParam("recid", key)};
      x->Submit("recordid", recordid, "c");
      x->Submit("recid", key, "c");
      x->Submit("filename", item, "c");
      x->AddOrEdit(table, "recid = :recid", keyParams);
      dbm->WriteBlob("template", table, "recid = :recid", Trim(path), true, keyParams);
    }
    return "done";
  } catch (const std::exception& e) {
    ErrorStr = e.what();
    x->close();
    return ErrorStr;
  }
}

std::string TQvProvider::ViewAttachments(const std::string&, const std::string& sname,
                                         const std::string& recordid,
                                         const std::string& filename) {
  TGeneralFunctions& g = gf();
  ErrorStr.clear();
  g.DoDebug.Msg("View attachments start");
  g.DoDebug.Msg("file = " + filename + " sname = " + sname + " recordid = " + recordid);
  RefuseFolderIn(filename);
  try {
    const std::string path = FileInStartPath(filename);
    const bool imageGrid = sname.find("_image") != std::string::npos;
    const std::string table = CheckedTable(imageGrid ? sname : sname + "attach");
    const std::string where = "Recordid= :recordid and " + g.SQLLower + "(filename)= :filename";
    const qv::sql::Params keys{TextParam("recordid", recordid), TextParam("filename", LowerCase(filename))};
    // No row writes no file: the client is not sent to open one.
    std::unique_ptr<TXDS> rows = dbm->GetXDS();
    rows->SetBuffered(true);
    rows->SetSqlText("select count(*) from " + table + " where " + where);
    rows->AssignParams(keys);
    rows->open();
    if (rows->isempty() || rows->Fields(0).AsString() == "0")
      throw QvException("The attachment " + filename + " of record " + recordid + " was not found");
    rows->close();
    dbm->ReadBlob(imageGrid ? "img" : "template", table, where, Trim(path), keys);
    g.DoDebug.Msg("File stored at " + path);
    return filename;
  } catch (const std::exception& e) {
    ErrorStr = e.what();
    g.DoDebug.Msg("Error in view attachments : " + ErrorStr);
    return ErrorStr;
  }
}

std::string TQvProvider::ViewAttachment(const std::string& sname, const std::string& recordid,
                                        const std::string& filename) {
  return ViewAttachment(sname, recordid, filename, gf().StartPath);
}

// The row is the one keyed as SetAttachments keys it, else the one under the
// older key; with neither, no file is left at the path.
std::string TQvProvider::ViewAttachment(const std::string& sname, const std::string& recordid,
                                        const std::string& filename, const std::string& folder) {
  RefuseFolderIn(filename);
  MakeFolder(folder, gf().exepath);
  const std::string path = JoinPath(folder, filename);
  const std::string table = CheckedTable(sname);
  // The key SetAttachments writes; rows stored under the older key (record
  // id, "-", lower-case name) are still read where no such row is found. A
  // file left at the path from before never stands in for a missing row.
  dbm->ReadBlob("template", table, "recid= :recid", path, true,
                {TextParam("recid", AttachmentKey(recordid, filename))});
  std::error_code ec;
  if (!std::filesystem::exists(path, ec))
    dbm->ReadBlob("template", table, "recid= :recid", path,
                  {TextParam("recid", recordid + "-" + LowerCase(filename))});
  return path;
}

std::string TQvProvider::RemoveAttachments(const std::string& sname, const std::string& recordid,
                                           const std::string& filename) {
  std::string answer = "done";
  // A name that could not have been stored is refused before anything goes.
  for (int i = 1;; ++i) {
    const std::string item = Gf::GetNthString(filename, i);
    if (item.empty()) break;
    RefuseFolderIn(item);
  }
  std::string missing;
  try {
    const std::string table = CheckedTable(sname + "attach");
    // So is a name the record does not hold: nothing of it would go.
    std::vector<std::string> held;
    if (!Gf::GetNthString(filename, 1).empty() && TableFound(TSqlName::Checked(table)))
      held = AttachedNames(*dbm, sname, recordid);
    for (int i = 1; missing.empty(); ++i) {
      const std::string item = Gf::GetNthString(filename, i);
      if (item.empty()) break;
      if (std::none_of(held.begin(), held.end(), [&](const std::string& name) { return SameText(name, item); }))
        missing = item;
    }
    for (int i = 1; missing.empty(); ++i) {
      const std::string item = Gf::GetNthString(filename, i);
      if (item.empty()) break;
      x->close();
      x->SetSqlText("delete from " + table + " where Recordid= :recordid and " + gf().SQLLower +
                    "(filename)= :filename");
      x->AssignParams({TextParam("recordid", recordid), TextParam("filename", LowerCase(item))});
      x->execsql();
    }
  } catch (const std::exception& e) {
    answer = e.what();
  }
  x->close();
  if (!missing.empty()) throw QvException("The file " + missing + " is not attached to record " + recordid);
  return answer;
}

TXmlDoc TQvProvider::GetAttachments(const std::string& sname, const std::string& wrecid) {
  // The table keeps the lower-case "attach" its creators give it, so that
  // engines with case-sensitive names find it.
  const std::string table = CheckedTable(LowerCase(sname) + "attach");
  if (!IsDecimalNumberText(Trim(wrecid))) throw QvException("Invalid record id : " + wrecid);
  if (!TableFound(TSqlName::Checked(table))) return nullptr;
  std::unique_ptr<TXDS> names = dbm->GetXDS();
  names->SetBuffered(true);
  names->SetSqlText("select filename from " + table + " where blobno=1 and recordid= :recordid");
  names->AssignParams({TextParam("recordid", Trim(wrecid))});
  names->open();
  auto doc = std::make_unique<pugi::xml_document>();
  pugi::xml_node root = doc->append_child("root");
  int row = 0;
  for (names->first(); !names->eof(); names->next())
    root.append_child(("a" + std::to_string(row++)).c_str())
        .text()
        .set(names->fieldbyname("filename").AsString().c_str());
  return doc;
}

void TQvProvider::GetAttachments(const std::string& transid, pugi::xml_node enode, double recid) {
  gf().DoDebug.Msg("# 1#Executing GetAttachments");
  // A form without its attachment table has none; the probe keeps an open
  // transaction usable, where a failed query would end it.
  if (!TableFound(TSqlName::Checked(CheckedTable(transid + "attach")))) return;
  const std::vector<std::string> names = AttachedNames(*dbm, transid, RecordIdText(recid));
  if (names.empty()) return;
  pugi::xml_node list = enode.append_child("Attachments");
  for (const std::string& name : names) list.append_child("a").text().set(name.c_str());
}

std::string TQvProvider::GetAttachmentAsStr(const std::string& transid, double recid) {
  if (recid == 0) return "";
  gf().DoDebug.Msg("# 1#Executing GetAttachments");
  // Read at once, no probe first: a form without its attachment table has
  // none, and the read keeps an open transaction usable.
  std::vector<std::string> names;
  // The call's definition read may have told whether the table is there.
  const std::string table = transid + "attach";
  const TSchemaFacts::TFact fact = dbm->SchemaFacts.Fact(table, dbm->SchemaChanges());
  if (fact == TSchemaFacts::TFact::Missing) return "";
  try {
    if (fact == TSchemaFacts::TFact::Present) names = AttachedNames(*dbm, transid, RecordIdText(recid));
    else dbm->ReadUnderSavepoint([&] { names = AttachedNames(*dbm, transid, RecordIdText(recid)); });
  } catch (const qv::sql::SqlError& e) {
    if (!e.TableMissing()) throw;
    dbm->SchemaFacts.Forget(table);
    return "";
  }
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ",") + name;
  return joined;
}

std::string TQvProvider::LoadImage(const std::string& sname, const std::string& fname,
                                   const std::string& dtype, const std::string& fldval,
                                   double recid) {
  std::string answer;
  const std::string table = CheckedTable(Gf::FindAndReplace(sname, "\\", ""));
  const std::string record = "recordid=" + RecordIdText(recid);
  std::unique_ptr<TXDS> rows = dbm->GetXDS();
  rows->SetBuffered(true);
  if (dtype == "i") {
    rows->SetSqlText("select ftype from " + table + " where " + record);
    rows->open();
    if (!rows->isempty()) {
      const std::string name = fname + "." + rows->fieldbyname("ftype").AsString();
      dbm->ReadBlob("img", table, record, FileInStartPath(name), true);
      answer = name;
    }
    return answer;
  }
  const std::string condition = "recordid = " + RecordIdText(recid) + " and filename= :filename";
  for (int i = 1;; ++i) {
    const std::string item = Gf::GetNthString(fldval, i);
    if (item.empty()) break;
    RefuseFolderIn(item);
    const qv::sql::Params name{TextParam("filename", item)};
    rows->close();
    rows->SetSqlText("select blobno from " + table + " where " + condition);
    rows->AssignParams(name);
    rows->open();
    if (rows->isempty()) continue;
    dbm->ReadBlob("img", table, condition, FileInStartPath(item), rows->RecordCount() == 1, name);
  }
  return answer;
}

bool TQvProvider::SaveImage(const std::string& sname, const std::string& imgName, double recid) {
  TGeneralFunctions& g = gf();
  try {
    const std::string path = FileInStartPath(imgName);
    g.DoDebug.Msg("Image File Name :" + path);
    // The extension of the name itself: the folder may hold points too.
    const size_t point = imgName.rfind('.');
    const std::string extension = point == std::string::npos ? "" : imgName.substr(point + 1);
    const std::string table = CheckedTable(sname);
    const std::string condition = "recordid=" + RecordIdText(recid);
    q->close();
    q->SetSqlText("delete from " + table + " where " + condition);
    q->execsql();
    x->Submit("recordid", RecordIdText(recid), "n");
    x->Submit("blobno", "1", "n");
    x->Submit("ftype", extension, "c");
    x->AddOrEdit(table, condition);
    dbm->WriteBlob("img", table, condition, path, true);
    if (!savedimages.empty()) {
      savedimages += path + ",";
    } else {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
    return true;
  } catch (const std::exception& e) {
    x->ClearEdit();
    g.DoDebug.Msg(e.what());
    return false;
  }
}

void TQvProvider::SaveImage(const std::string& foldername, const std::string& filename,
                            const std::string& tblname, double recid) {
  RefuseFolderIn(filename);
  const std::string table = CheckedTable(tblname);
  const std::string condition = "filename= :filename and recordid=" + RecordIdText(recid);
  const qv::sql::Params name{TextParam("filename", filename)};
  q->close();
  q->SetSqlText("delete from " + table + " where " + condition);
  q->AssignParams(name);
  q->execsql();
  x->Submit("recordid", RecordIdText(recid), "n");
  x->Submit("blobno", "1", "n");
  x->Submit("filename", filename, "c");
  x->AddOrEdit(table, condition, name);
  dbm->WriteBlob("img", table, condition, JoinPath(foldername, filename), true, name);
}

void TQvProvider::SaveImage(const std::string& sFolderName, const std::string& sFileName,
                            const std::string& tFolderName, const std::string& tFileName) {
  if (!IsPlainFileName(sFileName) || !IsPlainFileName(tFileName)) return;
  CopyFileTo(JoinPath(sFolderName, sFileName), JoinPath(tFolderName, tFileName));
}

}  // namespace qv
