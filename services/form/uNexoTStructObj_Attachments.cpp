// The files attached to a saved record: SetAtachments stores files the
// client placed in the session's folder, ViewAtachments writes one back
// there for the client to open, RemoveAtachments deletes them. The contents
// live in the form's attachment table (the form id and "attach", under the
// schema of the stored definition); the provider keeps file names inside
// the session's folder and binds every value.
#include "services/form/uNexoTStructObj.h"

#include <regex>

#include "actions/uDoCoreAction.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uClientText.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "session/uNexoCommonObj.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"

namespace qv {

namespace {

enum class TAttachOp { Set, View, Remove };

}  // namespace

std::string TNexoTStructObj::RunAttachmentOperation(int kind, const std::string& S) {
  const TAttachOp opKind = static_cast<TAttachOp>(kind);
  const std::string name = opKind == TAttachOp::Set    ? "SetAtachments"
                           : opKind == TAttachOp::View ? "ViewAtachments"
                                                       : "RemoveAtachments";
  // The messages name the operations as the clients know them.
  const std::string said = opKind == TAttachOp::Set    ? "SetAttachments"
                           : opKind == TAttachOp::View ? "ViewAttachments"
                                                       : "RemoveAtachments";
  TOperation op;
  op.servicename = opKind == TAttachOp::Set    ? "Set attachments"
                   : opKind == TAttachOp::View ? "View attachments"
                                               : "Remove Attachments";
  op.required = {{"sessionid", "Sessionid not specified in " + name},
                 {"qvpapp", "qvpapp tag not specified in call to " + said + " Webservice"},
                 {"transid", "transid tag not specified in call to " + said + " webservice"},
                 {"recordid", "recordid tag not specified in call to " + said + " webservice"},
                 {"filename", "filename tag not specified in call to " + said + " webservice"}};
  op.completion = name + " webservice completed";
  op.onFailure = [this](const std::string&) {
    if (dbm && dbm->Connection && dbm->InTransaction()) dbm->RollBack(dbm->gf.connectionname);
  };
  openConnect = false;
  return RunOperation(op, S, [&] {
    CheckSession({"Executing " + name + " webservice"});
    pugi::xml_node root = XMLDoc->document_element();
    const std::string transid = root.attribute("transid").value();
    const std::string recordid = root.attribute("recordid").value();
    const std::string filename = root.attribute("filename").value();
    // An image table ("<form>dc<k>_image") is viewed for its form, whose
    // field it must be.
    std::string form = transid;
    std::string imageField;
    if (transid.find("_image") != std::string::npos) {
      static const std::regex kImageTable("^(.+?)(dc[0-9]+_image)$", std::regex::icase);
      std::smatch m;
      if (opKind != TAttachOp::View || !std::regex_match(transid, m, kImageTable))
        throw QvException("Invalid attachment table " + transid);
      form = m[1].str();
      imageField = m[2].str();
    }
    TNexoDataObj& d = *NexoDataObj;
    d.CreateAndSetDbCall(form, "", nullptr);
    dbCall = d.DbCall.get();
    tcstr = d.CheckForAccess(form);
    // The record's stored values decide, as its load (view) or its save
    // (set, remove) asks.
    const double record = NamedRecord(recordid);
    if (opKind == TAttachOp::View) {
      RefuseHiddenRecord(record);
    } else if (const std::string refusal = d.WriteRefusal(*dbCall, TNexoDataObj::TWrite::Save, record);
               !refusal.empty()) {
      throw QvException(refusal);
    }
    if (!imageField.empty() && !Struct().GetField(imageField))
      throw QvException("Invalid attachment table " + transid);
    const std::string schema = Struct().SchemaName;
    const std::string prefix = (schema.empty() ? "" : schema + ".") + transid;
    d.CreateActionObj(form, "tstructs");
    act = d.act.get();
    TQvProvider& provider = *QvProvider;
    if (opKind == TAttachOp::View) {
      provider.ErrorStr.clear();
      const std::string opened = provider.ViewAttachments(dbm->gf.SessionId, prefix, recordid, filename);
      // A failure is no file to open.
      if (!provider.ErrorStr.empty()) {
        OperatorLog(name + ": " + provider.ErrorStr);
        throw QvException("The attachment " + filename + " could not be opened");
      }
      act->createcmdnode("openfile", opened);
      act->cmdnode += "},";
      d.CreateCommandNode();
    } else if (opKind == TAttachOp::Remove) {
      const std::string removed = provider.RemoveAttachments(prefix, recordid, filename);
      if (removed != "done") {
        OperatorLog(name + ": " + removed);
        throw QvException("The attachments could not be removed");
      }
      act->createmsgnode(removed);
      d.CreateMessageNode();
    } else {
      const std::string stored = provider.SetAttachments(prefix, recordid, filename);
      if (stored != "done") {
        // A missing file is the client's to know (the files before it stay
        // stored); what the database said is the operator's.
        if (provider.ErrorStr.empty())
          throw QvException(Trim(TGeneralFunctions::FindAndReplace(
              TGeneralFunctions::FindAndReplace(stored, "<error>", ""), "</error>", "")));
        OperatorLog(name + ": " + provider.ErrorStr);
        throw QvException("The attachments could not be stored");
      }
      act->createmsgnode(stored);
      d.CreateMessageNode();
    }
    Trace("Result : ", d.jsonstr);
    return d.jsonstr;
  });
}

std::string TNexoTStructObj::SetAtachments(const std::string& S, const std::string& /*sxml*/) {
  return RunAttachmentOperation(static_cast<int>(TAttachOp::Set), S);
}
std::string TNexoTStructObj::ViewAtachments(const std::string& S, const std::string& /*sxml*/) {
  return RunAttachmentOperation(static_cast<int>(TAttachOp::View), S);
}
std::string TNexoTStructObj::RemoveAtachments(const std::string& S, const std::string& /*sxml*/) {
  return RunAttachmentOperation(static_cast<int>(TAttachOp::Remove), S);
}

}  // namespace qv
