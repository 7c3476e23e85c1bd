// TDoCoreAction: the script built-in downloadattachment: stored attachments
// of one record the user may view written into the session folder's
// Downloads, the folder answered once per engine.
#include <filesystem>
#include <vector>

#include "actions/uDoCoreAction.h"
#include "actions/uDoCoreAction_Internal.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uSqlNames.h"
#include "metadata/uSqlParams.h"

namespace qv {

namespace {

// A stored or asked name as a file of the download folder: no folder part.
std::string PlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos)
    throw QvException("The attachment name " + name + " is no plain file name");
  return name;
}

}  // namespace

std::string TDoCoreAction::ValueOrVariable(const std::string& text) {
  if (!text.empty() && text[0] == ':') return CoreParser ? CoreParser->GetVarValue(text.substr(1)) : "";
  return text;
}

void TDoCoreAction::DownLoadAttachment(const std::string& Transid, const std::string& RecordId,
                                       const std::string& AttachmentNames, const std::string&) {
  Error_msg.clear();
  Trace("Executing Bulk DownLoad Attachment.");
  const std::string form = ValueOrVariable(Transid);
  if (form.empty()) return Trace("Transid not defined in action.");
  const std::string recid = ValueOrVariable(RecordId);
  if (recid.empty()) return Trace("RecordId not defined in action.");
  if (AttachmentNames.empty()) return Trace("AttachmentNames not defined in action.");
  // A record's stored files only for a user who may view the record, as
  // its print and its mail ask; the form and id may come from a variable.
  if (StoredViewRefusal) {
    if (const std::string refusal = StoredViewRefusal(form, recid); !refusal.empty()) {
      Trace("The attachments of record " + recid + " of " + form + " are not downloaded : " + refusal);
      createmsgnode(refusal);
      return;
    }
  }
  const std::string folder = JoinPath(JoinPath(gf().StartPath, "Downloads"), "");
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string table = form + "attach";
  const std::string lower = gf().SQLLower;
  std::string name;
  try {
    if (!IsSqlTableName(table)) throw QvException("Invalid table name : " + table);
    auto write = [&](const std::string& file) {
      name = file;
      dbm().ReadBlob("template", table, lower + "(Recordid) = :recordid and " + lower + "(filename) = :filename",
                     JoinPath(folder, PlainFileName(file)),
                     {TextParam("recordid", LowerCase(recid)), TextParam("filename", LowerCase(file))});
    };
    if (AttachmentNames != "*") {
      const std::string names = ValueOrVariable(AttachmentNames);
      if (names.find(',') == std::string::npos) {
        write(names);
      } else {
        for (const std::string& item : SplitAt(names, ',')) {
          const std::string file = Trim(item);
          if (file.empty()) break;
          write(file);
        }
      }
    } else {
      std::unique_ptr<TXDS> rows = dbm().GetXDS();
      rows->SetSqlText("select filename from " + table + " where " + lower + "(Recordid) = :recordid");
      rows->AssignParams({TextParam("recordid", LowerCase(recid))});
      rows->open();
      std::vector<std::string> files;
      for (rows->first(); !rows->eof(); rows->next()) files.push_back(rows->fieldbyname("filename").AsString());
      rows->close();
      for (const std::string& file : files) write(file);
    }
    if (!downloadfilepath) {
      createcmdnode("filepath", folder);
      cmdnode += "},";
      downloadfilepath = true;
    }
  } catch (const std::exception& e) {
    const std::string message = "File " + name + " not downloaded because of : " + e.what();
    Trace(message);
    createmsgnode(message);
    Error_msg.clear();
  }
}

}  // namespace qv
