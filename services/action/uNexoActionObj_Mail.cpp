// The mail operations of the action service: the documents a mail about a
// form record or a report can carry (GetDocList), the mail itself
// (QvpSendMail, also the mail of a digitally signed document whose
// recipient, subject and body the server keeps) and the test of mail
// settings a user entered (ValidateMailSettings). A form's documents and
// records go only to users whose roles reach the form, whatever report or
// list names it.
#include <sstream>

#include "actions/uDoCoreAction.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "foundation/uSecrets.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlNames.h"
#include "metadata/uSqlParams.h"
#include "services/action/uNexoActionObj.h"
#include "session/uNexoCommonObj.h"
#include "transactionengine/uDbCall.h"

namespace qv {

namespace {

constexpr const char* kNoDSignParams = "Required Mail Parameters not specified...";

// The order number of a signed document as a bound number.
qv::sql::Param OrderNumberParam(const std::string& ordno) {
  return qv::sql::Param{"ordno", qv::sql::ParamType::Number, Trim(ordno)};
}

}  // namespace

// ---- GetDocList

void TNexoActionObj::AddPrefixedItems(pugi::xml_document* list, pugi::xml_node target, const std::string& prefix) {
  if (list == nullptr) return;
  int n = 0;
  for (pugi::xml_node item = list->document_element().first_child(); item; item = item.next_sibling(), ++n)
    target.append_child((prefix + std::to_string(n)).c_str()).text().set((prefix + item.text().get()).c_str());
}

std::unique_ptr<pugi::xml_document> TNexoActionObj::BuildDocList(const std::string& stype, const std::string& sname,
                                                                 const std::string& recordid) {
  auto doc = std::make_unique<pugi::xml_document>();
  pugi::xml_node root = doc->append_child("root");
  std::string form;
  if (stype == "tstruct") {
    form = sname;
  } else {
    // Clients send "iviews" for a report; every other type is a list view.
    const bool report = stype == "iviews";
    if (report) NexoDataObj->CheckStructureReach("iviews", sname);
    TXmlDoc definition = QvProvider->GetStructure(report ? "iviews" : "lviews", sname, "", "");
    const pugi::xml_node iview = definition ? definition->document_element().child("iview") : pugi::xml_node();
    if (!iview)
      throw QvException(std::string(report ? "Report " : "List view ") + sname +
                        " has no stored definition to list documents from");
    form = iview.child("a3").text().get();
  }
  if (form.empty()) return doc;
  // The form's documents and a record's files for those its roles reach, a
  // report's or list's grant aside.
  NexoDataObj->CheckStructureReach("tstructs", form);
  TXmlDoc prints = QvProvider->GetPDFs(form);
  if (prints) {
    // The list's first entry names the form.
    if (pugi::xml_node first = prints->document_element().first_child()) prints->document_element().remove_child(first);
    AddPrefixedItems(prints.get(), root, "p__");
  }
  if (!recordid.empty()) {
    if (!IsDecimalNumberText(Trim(recordid))) throw QvException("Invalid record id : " + recordid);
    // Not even the names of a record's files the user may not view.
    if (!QvProvider->HasDefaultRole()) {
      OpenReachableForm(form, "");
      if (const std::string refusal = NexoDataObj->StoredReadRefusal(*dbCall, TextToFloat(Trim(recordid)));
          !refusal.empty())
        throw QvException(refusal);
    }
    TXmlDoc attachments = QvProvider->GetAttachments(form, recordid);
    AddPrefixedItems(attachments.get(), root, "a__");
  }
  return doc;
}

std::string TNexoActionObj::GetDocList(const std::string& S) {
  return RunOperation(Frame("GetDocList"), S, [&](std::string& out) {
    Trace("Reading parameters");
    pugi::xml_node root = XMLDoc->document_element();
    const std::string stype = root.attribute("stype").value();
    const std::string sname = root.attribute("sname").value();
    const std::string recordid = root.attribute("recordid").value();
    Trace("Stype : " + stype);
    Trace("SName : " + sname);
    Trace("Transid : " + sname);
    std::ostringstream text;
    BuildDocList(stype, sname, recordid)->save(text, "", pugi::format_raw | pugi::format_no_declaration);
    out = Trim(text.str());
  });
}

// ---- QvpSendMail

std::string TNexoActionObj::PrepareDSignMail(pugi::xml_node mail, const std::string& form,
                                             const std::string& documentName, const std::string& ordno) {
  // Without both keys no row can be the document's: nothing is read.
  if (documentName.empty() || ordno.empty() || !IsDecimalNumberText(Trim(ordno))) return kNoDSignParams;
  std::unique_ptr<TXDS> q = dbm->GetXDS();
  q->SetBuffered(true);
  q->SetSqlText(
      "select a.MailId, a.SendMail, b.Subject, b.MailContent from QvDSignTrans a join QvDSignMail b on "
      "a.QVPMAILID = b.QVPMAILID where a.STRANSID = :stransid and a.DOCUMENTNAME = :documentname and "
      "a.ORDNO = :ordno");
  q->AssignParams({TextParam("stransid", form), TextParam("documentname", documentName), OrderNumberParam(ordno)});
  q->open();
  if (q->isempty()) {
    q->close();
    return kNoDSignParams;
  }
  q->first();
  if (q->fieldbyname("SendMail").AsString() == "Y") {
    // The server's recipient, subject and text win over the client's.
    auto set = [&mail](const char* name, const std::string& value) {
      pugi::xml_node node = mail.child(name);
      if (!node) node = mail.append_child(name);
      node.text().set(value.c_str());
    };
    set("mailfrom", Trim(NexoDataObj->getusermailid(dbm->gf.username)));
    set("mailto", q->fieldbyname("MailId").AsString());
    set("subject", q->fieldbyname("Subject").AsString());
    set("body", q->fieldbyname("MailContent").AsString());
  }
  q->close();
  return {};
}

void TNexoActionObj::MarkDSignMailSent(const std::string& form, const std::string& documentName,
                                       const std::string& ordno) {
  std::unique_ptr<TXDS> q = dbm->GetXDS();
  q->SetSqlText(
      "update QvDSignTrans set MailStatus = 1 where stransid = :stransid and documentname = :documentname and "
      "ordno = :ordno");
  q->AssignParams({TextParam("stransid", form), TextParam("documentname", documentName), OrderNumberParam(ordno)});
  q->execsql();
}

std::string TNexoActionObj::QvpSendMail(const std::string& S) {
  TOperation op = Frame("QvpSendMail");
  bool dsign = false;
  std::string documentName, ordno, sname;
  op.onFailure = [this](const std::string& message, std::string& answer) {
    answer = FormatError(message, false);
    Trace("Result : ", answer);
  };
  return RunOperation(op, S, [&](std::string& out) {
    pugi::xml_node root = XMLDoc->document_element();
    if (dbm->gf.DoDebug.Active()) Trace("XML from Call" + MaskedXmlText(root));
    const std::string stype = root.attribute("stype").value();
    sname = root.attribute("sname").value();
    // A mail of no record: a missing, empty or non-numeric id counts as 0.
    std::string recordid = Trim(root.attribute("recordid").value());
    double id = 0;
    if (!TryTextToFloat(recordid, id)) recordid = "0";
    TNexoDataObj& d = *NexoDataObj;
    if (stype == "iviews") d.CheckStructureReach("iviews", sname);
    d.CreateActionObj(sname, stype);
    act = d.act.get();
    act->stype = stype;
    act->sName = sname;
    act->RecId = recordid;
    Trace("Struct Type : " + stype);

    std::string form = sname;
    if (stype == "iviews" || stype == "listviews") {
      TXmlDoc definition = QvProvider->GetStructure(stype == "iviews" ? "iviews" : "lviews", sname, "", "");
      pugi::xml_node droot = definition ? definition->document_element() : pugi::xml_node();
      if (dbm->gf.DoDebug.Active()) Trace("Structure XML : " + (droot ? MaskedXmlText(droot) : "<root/>"));
      form.clear();
      for (pugi::xml_node n = droot.first_child(); n; n = n.next_sibling()) {
        const std::string cat = n.attribute("cat").value();
        if (cat == "iview" || cat == "lview") {
          form = Trim(n.child("a3").text().get());
          break;
        }
      }
      Trace("Load Struct Name : " + form);
      if (!form.empty()) act->AssTStruct = form;
    }
    if (!form.empty()) {
      OpenReachableForm(form, "");
      Trace("Creating DbCall");
      Trace("Record ID = " + recordid);
      if (id != 0) LoadReadableRecord(id);
      act->StoreData = dbCall->StoreData.get();
      // The mail's placeholders and print forms read the record's values.
      act->SetParser(dbCall->Parser.get());
    }

    pugi::xml_node mail = root.child("sendmail");
    dsign = SameText(root.attribute("dsign").value(), "t");
    if (dsign) {
      documentName = root.attribute("filename").value();
      ordno = root.attribute("ordno").value();
      const std::string refused = PrepareDSignMail(mail, sname, documentName, ordno);
      if (!refused.empty()) throw QvException(refused);
    }
    act->createmsgnode(act->SendMail(mail));
    d.CreateMessageNode();
    out = d.jsonstr;
    if (dsign && out.empty()) MarkDSignMailSent(sname, documentName, ordno);
  });
}

// ---- ValidateMailSettings

std::string TNexoActionObj::ValidateMailSettings(const std::string& S) {
  TOperation op = Frame("ValidateMailSettings");
  op.onFailure = [this](const std::string& message, std::string& answer) {
    Trace("Error : " + message);
    answer = FormatError(message, true);
  };
  // A call of the mobile client: its row goes to the mobile call log.
  op.afterOpen = [this] { dbm->gf.MobileWSFlag = true; };
  return RunOperation(op, S, [&](std::string& out) {
    pugi::xml_node root = XMLDoc->document_element();
    const std::string host = root.attribute("host").value();
    const std::string portno = root.attribute("portno").value();
    const std::string userid = root.attribute("userid").value();
    const std::string pwd = root.attribute("pwd").value();
    const std::string auth = root.attribute("auth").value();
    const std::string mailfrom = root.attribute("mailfrom").value();
    const std::string stype = root.attribute("stype").value();
    const std::string sname = root.attribute("sname").value();
    TNexoDataObj& d = *NexoDataObj;
    d.CreateActionObj(sname, stype);
    act = d.act.get();
    // The platform's check tests only the caller's own login, so that no
    // call can probe another user's password.
    if (auth == "true" &&
        LowerCase(Trim(userid)) != LowerCase(Trim(d.getusermailid(dbm->gf.username)))) {
      Trace("Mail settings test : the login is not the session user's");
      out = "<result>Connection failed. : Invalid email/password.</result>";
      return;
    }
    out = "<result>" + act->TestMailSettings(host, portno, userid, pwd, auth, mailfrom) + "</result>";
  });
}

}  // namespace qv
