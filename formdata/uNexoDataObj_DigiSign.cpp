// TNexoDataObj: sending a printed document out for digital signature — the
// document goes into the first signer's folder under "DigiSign" in the
// services' folder, one QvDSignTrans row per configured signer records the
// chain, and the first signer hears of it by mail and SMS; a sent document
// can be withdrawn or overwritten. The signing itself happens elsewhere.
#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>

#include "actions/uDoCoreAction.h"
#include "base/uJson.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uUserNames.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transactionengine/uSignChains.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"

namespace qv {

namespace {

namespace fs = std::filesystem;

}  // namespace

// Gives the SQL function name that folds case, from gf().SQLLower, or "lower" when that is empty.
// Queries put it in front of a bracketed column, as in lower(DocumentName). Only the column is
// folded in SQL, so the value bound against it has to be lower-cased in C++ first.
std::string TNexoDataObj::SignSqlLower() const {
  const std::string l = gf().SQLLower;
  return l.empty() ? std::string("lower") : l;
}

// Oracle takes recordid from the QvSMS_Seq sequence; for other databases the column is left out,
// so the table has to fill it. Both forms bind the same two parameters, which lets
// NotifyFirstSigner set them without asking for the database type. An empty type gets the second
// form.
std::string TNexoDataObj::DSignSmsSql(const std::string& dbType) {
  if (dbType == "oracle")
    return "insert into QvSMS (recordid, mobileno, msg, status) values (QvSMS_Seq.nextval, "
           ":mobileno, :msg, 0)";
  return "insert into QvSMS (mobileno, msg, status) values (:mobileno, :msg, 0)";
}

std::string TNexoDataObj::getusermailid(const std::string& username) {
  std::unique_ptr<TXDS> q = dbm->GetXDS();
  q->SetSqlText("select username, email from qvusers where username = :username");
  q->parambyname("username").SetAsString(username);
  q->open();
  // The email column is read only after SeekNamedUser accepts the result for this user. Otherwise
  // the answer is an empty string, which NotifyFirstSigner writes into mailfrom unchanged.
  const std::string mail = SeekNamedUser(*q, username) ? Trim(q->fieldbyname("email").AsString()) : std::string();
  q->close();
  return mail;
}

// Reads a field from row 1 of the action's store. Without an action or a store the answer is the
// name itself, not an empty string.
std::string TNexoDataObj::SignValue(const std::string& name) const {
  if (!act || !act->StoreData) return name;
  std::string value = act->StoreData->GetFieldValue(name, 1);
  // In a service a parser variable of the same name wins over the stored value, even when the
  // variable is empty.
  if (gf().IsService && act->CoreParser && act->CoreParser->VarIndex(name) >= 0)
    value = act->CoreParser->GetVarValue(name);
  return value;
}

std::string TNexoDataObj::SignRecordId() const {
  // The record whose field names the document: the one the action's store
  // holds, else the action's own; "0" for a document of no record.
  if (act && act->StoreData && act->StoreData->LastSavedRecordId > 0) return IdText(act->StoreData->LastSavedRecordId);
  double id = 0;
  // Zero, negative or non-numeric text falls through to "0", which the rest of the signing code
  // treats as a record not yet saved.
  if (act && TryTextToFloat(Trim(act->RecId), id) && id > 0) return IdText(id);
  return "0";
}

// Tells whether a chain of this document exists and belongs to the record: false when there are no
// rows, true when every row matches, an exception as soon as one does not. The name must come in
// lower case, because the SQL folds only the column and unsavedSignChains holds lower-cased names.
bool TNexoDataObj::OwnSignChain(const std::string& TransId, const std::string& doc, const std::string& record) {
  std::unique_ptr<TXDS> q = dbm->GetXDS();
  q->SetBuffered(true);
  q->SetSqlText("select RecordId from QvDSignTrans where STransId = :transid and " + SignSqlLower() +
                "(DocumentName) = :docname");
  q->parambyname("transid").SetAsString(TransId);
  q->parambyname("docname").SetAsString(doc);
  std::string error;
  // A failed query must not look like an empty one: answering false would mean that nothing was
  // sent yet, and the caller would start a second chain.
  if (!dbm->TryUnderSavepoint([&] { q->open(); }, &error))
    throw QvException("The documents sent for signature cannot be told apart by record: " + error);
  if (q->isempty()) return false;
  // A signer's folder holds one document of a name, so another record's
  // chain (or one kept without its record) stays as it is. A record not yet
  // saved has no id to know its chain by: the chains (record 0) this call
  // sent from it are its own, never one another unsaved record sent.
  const double own = TextToFloat(record);
  const bool sentHere =
      std::find(unsavedSignChains.begin(), unsavedSignChains.end(), doc) != unsavedSignChains.end();
  // With record "57" only rows holding 57 pass; a null, 0 or 58 throws. With record "0" the rows
  // must hold 0 and the name must also be in unsavedSignChains.
  for (q->first(); !q->eof(); q->next())
    if (q->Fields(0).IsNull() || q->Fields(0).AsFloat() != std::max(own, 0.0) || (own <= 0 && !sentHere))
      throw QvException("The document " + doc + " was sent for signature from another record");
  return true;
}

// An empty answer means the document has no chain and may be sent. Any other answer is a JSON text
// with the document and the signer it waits for, which UpdateDigiSign adds to the action's result
// instead of sending.
std::string TNexoDataObj::CheckFileExistence(const std::string& TransId, const std::string& DocName,
                                             const std::string& record) {
  Trace("Checking the file existence...");
  const std::string doc = LowerCase(DocName);
  if (!OwnSignChain(TransId, doc, record)) return {};
  std::unique_ptr<TXDS> q = dbm->GetXDS();
  q->SetSqlText("select UserName, OrdNo, Status from QvDSignTrans where STransId = :transid and " +
                SignSqlLower() + "(DocumentName) = :docname order by Status");
  q->parambyname("transid").SetAsString(TransId);
  q->parambyname("docname").SetAsString(doc);
  q->open();
  if (q->isempty()) return {};
  std::string signer;
  // The user of the first row with Status 1 is reported. If no row has that status the signer
  // stays empty, but the answer is still not empty, so the document still counts as sent.
  for (q->first(); !q->eof(); q->next()) {
    if (q->fieldbyname("Status").AsString() == "1") {
      signer = q->fieldbyname("UserName").AsString();
      break;
    }
  }
  q->close();
  const std::string answer = Json{{"docname", doc}, {"docuser", signer}}.dump();
  Trace("CheckFileExistence result: " + answer);
  return answer;
}

// Removes the file of the record's own chain and then the chain's rows. DSignStatus must be set
// beforehand, since it chooses between the withdrawn and the overwritten message.
void TNexoDataObj::DeleteSignDocument(const std::string& TransId, const std::string& DocName,
                                      const std::string& record) {
  Trace("Checking the details for delete...");
  const std::string doc = LowerCase(DocName);
  // This call stands outside the try block below, so a chain of another record stops the deletion
  // and its exception reaches UpdateDigiSign.
  const bool own = OwnSignChain(TransId, doc, record);
  std::string signer;
  if (own) {
    std::unique_ptr<TXDS> q = dbm->GetXDS();
    // The row with Status 1 names the signer whose folder is searched for the file, so it has to
    // be read before the rows are deleted.
    q->SetSqlText("select UserName from QvDSignTrans where STransId = :transid and " +
                  SignSqlLower() + "(DocumentName) = :docname and Status = 1");
    q->parambyname("transid").SetAsString(TransId);
    q->parambyname("docname").SetAsString(doc);
    q->open();
    if (!q->isempty()) signer = q->Fields(0).AsString();
  }
  try {
    // Without a chain of the record no file there is known to be its own.
    if (own) {
      const fs::path file = SignChainFile(gf().StartPath, TransId, signer, doc);
      Trace("File path: " + file.string());
      if (fs::exists(file)) {
        fs::remove(file);
        Trace("File has been deleted.");
      }
    }
    if (act)
      act->DSignMsg = DSignStatus == "withdraw" ? "Document has been withdrawn successfully."
                                                : "Document has been overwritten successfully.";
  } catch (const std::exception& e) {
    Trace(std::string("Exception on file deletion : ") + e.what());
  }
  if (!own) return;
  // The values are listed in the order of the placeholders, :transid and then :docname. The whole
  // chain goes, whatever the status of its rows.
  QvProvider->ExecSQL("delete from QvDSignTrans where STransId = :transid and " + SignSqlLower() +
                          "(DocumentName) = :docname",
                      std::vector<std::string>{TransId, doc}, "cc", false);
  // Once its rows are gone the name must not vouch for a later chain of record 0 that another
  // unsaved record may send.
  std::erase(unsavedSignChains, doc);
  Trace("Deleted the Transaction data");
}

// Runs the whole sending. An empty DSignStatus sends unless a chain already exists, "withdraw"
// only deletes, and "overwrite" deletes and then sends again. The returned text is empty on
// success and also when no signer is configured; a failure comes back as its message and is not
// thrown.
std::string TNexoDataObj::UpdateDigiSign(const std::string& TransId,
                                         const std::string& PrintDocName,
                                         const std::string& FileName) {
  const std::string printDoc = LowerCase(PrintDocName);
  Trace("Processing the Digital signature...");
  std::string result;
  try {
    std::string docType;
    bool typed = false;
    // A form that has the field qvdsigntype narrows the signer configuration to that document
    // type, even when the field is empty.
    if (DbCall && DbCall->Struct && DbCall->Struct->GetField("qvdsigntype")) {
      docType = LowerCase(SignValue("qvdsigntype"));
      typed = true;
    }
    // The status is kept in the member because DeleteSignDocument reads it from there. It is
    // cleared first, so a call without an action does not reuse the previous one.
    DSignStatus.clear();
    if (act) DSignStatus = act->DSignStatus;

    const std::string lower = SignSqlLower();
    const std::string typeCondition = typed ? " and " + lower + "(DocType) = :doctype" : "";
    // The doctype parameter is bound only when typeCondition put it into the SQL, so a query using
    // this helper must include typeCondition in its text.
    auto bindKeys = [&](TXDS& q) {
      q.parambyname("transid").SetAsString(TransId);
      q.parambyname("printdoc").SetAsString(printDoc);
      if (typed) q.parambyname("doctype").SetAsString(docType);
    };
    std::string nameField, firstSigner;
    {
      std::unique_ptr<TXDS> q = dbm->GetXDS();
      // The row with OrdNo 1 supplies both the field that names the document and the folder it
      // goes to. Without that row the document is not set up for signing and the call ends with no
      // error.
      q->SetSqlText("select DocNameField, UserName from QvDSignConfig where STransId = :transid and " +
                    lower + "(PrintDocName) = :printdoc and OrdNo = 1" + typeCondition);
      bindKeys(*q);
      q->open();
      if (q->isempty()) return {};
      nameField = q->Fields(0).AsString();
      firstSigner = q->Fields(1).AsString();
    }

    // Both names become folders in the path below, so they are checked before the path is built.
    CheckSignChainName(TransId, "form");
    CheckSignChainName(firstSigner, "signer");
    const fs::path signerFolder = fs::path(JoinPath(gf().StartPath, "DigiSign")) / TransId / firstSigner;
    // A slash would split the name into folders: the value PO/17 becomes PO_17.
    const std::string docName =
        TGeneralFunctions::FindAndReplace(SignValue(nameField), "/", "_");
    const std::string printed = FileNameOfPath(FileName);
    // The last dot decides the extension: a printed file Invoice.v2.pdf and the name PO_17 give
    // PO_17.pdf. A printed file without a dot adds nothing.
    const size_t dot = printed.rfind('.');
    const std::string docFile = docName + (dot == std::string::npos ? "" : printed.substr(dot));
    CheckSignChainName(docName, "document name");

    const std::string record = SignRecordId();
    std::string existing;
    bool send = true;
    if (DSignStatus.empty()) {
      // A chain found here turns sending off, and its JSON is handed to the action at the end.
      existing = CheckFileExistence(TransId, docFile, record);
      send = existing.empty();
    }
    if (send && (DSignStatus == "withdraw" || DSignStatus == "overwrite")) {
      // Taking back a document sent for signature is a change of the record's papers.
      const std::string letter = CheckForAccess(TransId);
      // An empty letter, "e" and "d" may go on. Others throw here, before the file or a row has
      // been touched.
      if (!letter.empty() && letter != "e" && letter != "d")
        throw QvException("Access denied for changing the document sent for signature");
      DeleteSignDocument(TransId, docFile, record);
      // An overwrite leaves send true, so the block below builds a new chain after the old rows
      // are gone.
      send = DSignStatus != "withdraw";
    }

    if (send) {
      fs::create_directories(signerFolder);
      const fs::path target = signerFolder / docFile;
      if (!fs::exists(target)) fs::copy_file(FileName, target);
      Trace("Document name : " + docFile);

      bool mailFirst = false, smsFirst = false;
      std::string mailTo, mobile, template_;
      const TDateTime now = dbm->GetServerDateTime();
      std::unique_ptr<TXDS> signers = dbm->GetXDS();
      signers->SetSqlText("select * from QvDSignConfig where STransId = :transid and " + lower +
                          "(PrintDocName) = :printdoc" + typeCondition + " order by OrdNo");
      bindKeys(*signers);
      signers->open();
      std::unique_ptr<TXDS> insert = dbm->GetXDS();
      // MailStatus and SMSStatus start at 0; NotifyFirstSigner later raises MailStatus on the
      // first signer's row.
      insert->SetSqlText(
          "insert into QvDSignTrans (STransId, RecordId, DocDate, DocumentName, UserName, OrdNo, Status, "
          "DocType, QvpMailId, MailId, MobileNo, SendMail, SendSMS, MailStatus, SMSStatus) values "
          "(:transid, :recordid, :docdate, :docname, :username, :ordno, :status, :doctype, :qvpmailid, "
          ":mailid, :mobileno, :sendmail, :sendsms, 0, 0)");
      for (signers->first(); !signers->eof(); signers->next()) {
        auto col = [&](const char* name) { return signers->fieldbyname(name).AsString(); };
        // Only the signer with OrdNo 1 starts with Status 1. Signers 1, 2 and 3 get the statuses
        // 1, 0 and 0.
        const bool first = Trim(col("OrdNo")) == "1";
        // One insert statement serves all signers, so each parameter is set again for every row.
        insert->close();
        insert->parambyname("transid").SetAsString(TransId);
        insert->parambyname("recordid").SetAsNumber(record);
        insert->parambyname("docdate").SetAsDateTime(now);
        insert->parambyname("docname").SetAsString(docFile);
        insert->parambyname("username").SetAsString(col("UserName"));
        insert->parambyname("ordno").SetAsNumber(Trim(col("OrdNo")));
        insert->parambyname("status").SetAsNumber(first ? "1" : "0");
        insert->parambyname("doctype").SetAsString(col("DocType"));
        insert->parambyname("qvpmailid").SetAsString(col("QvpMailId"));
        insert->parambyname("mailid").SetAsString(col("MailId"));
        insert->parambyname("mobileno").SetAsString(col("MobileNo"));
        insert->parambyname("sendmail").SetAsString(col("SendMail"));
        insert->parambyname("sendsms").SetAsString(col("SendSMS"));
        insert->execsql();
        // Later signers only get their row; the addresses and the template for the notice come
        // from the first signer.
        if (!first) continue;
        mailFirst = SameText(col("SendMail"), "y");
        if (mailFirst) mailTo = col("MailId");
        smsFirst = SameText(col("SendSMS"), "y");
        if (smsFirst) mobile = col("MobileNo");
        template_ = col("QvpMailId");
      }
      signers->close();
      // An unsaved record's rows hold record 0, which identifies nobody. The remembered name lets
      // OwnSignChain recognise them, and it is lower-cased because that is how the lookup
      // compares.
      if (TextToFloat(record) <= 0) unsavedSignChains.push_back(LowerCase(docFile));

      if (mailFirst || smsFirst) NotifyFirstSigner(TransId, docFile, template_, mailFirst ? mailTo : "",
                                                   smsFirst ? mobile : "", mailFirst, smsFirst);
      // After an overwrite the message set by DeleteSignDocument is left standing.
      if (act && DSignStatus.empty()) act->DSignMsg = "Document has been sent for digital signature.";
    }
    if (act && !existing.empty()) {
      // Results are joined with commas, so documents handled earlier under the same action keep
      // theirs.
      act->DSignResult += (act->DSignResult.empty() ? "" : ",") + existing;
      Trace("DSign process result: " + act->DSignResult);
    }
    Trace("Done the Digital signature process.");
  } catch (const std::exception& e) {
    result = e.what();
    Trace("Digital signature failed : " + result);
  }
  return result;
}

// Has to run after the rows are inserted, because it updates one of them. Without a template row
// neither mail nor SMS goes out. The mail also needs an action; the SMS does not.
void TNexoDataObj::NotifyFirstSigner(const std::string& TransId, const std::string& docFile,
                                     const std::string& mailTemplate, const std::string& mailTo,
                                     const std::string& mobile, bool mail, bool sms) {
  Trace("Checking the Mail configuration table");
  std::string subject, content, smsContent;
  {
    std::unique_ptr<TXDS> q = dbm->GetXDS();
    q->SetSqlText("select Subject, MailContent, SMSContent from QvDSignMail where QvpMailId = :id");
    q->parambyname("id").SetAsString(mailTemplate);
    q->open();
    if (q->isempty()) return;
    subject = q->Fields(0).AsString();
    content = q->Fields(1).AsString();
    smsContent = q->Fields(2).AsString();
  }
  if (mail && act) {
    Trace("Processing the Mail...");
    pugi::xml_document doc;
    pugi::xml_node m = doc.append_child("root").append_child("sendmail");
    m.append_child("mailfrom").text().set(getusermailid(gf().username).c_str());
    m.append_child("mailto").text().set(mailTo.c_str());
    m.append_child("cc");
    m.append_child("subject").text().set(subject.c_str());
    m.append_child("body").text().set(content.c_str());
    m.append_child("attach");
    m.append_child("msoutlook");
    m.append_child("edattach");
    // Reset so that the 1 tested after sending can only come from this mail and not from an
    // earlier one.
    act->mstatus = 0;
    std::string response;
    try {
      response = act->SendMail(doc.document_element());
    } catch (const std::exception& e) {
      // The error text stands in for the response, so a failed mail leaves MailStatus at 0 and
      // does not keep the SMS from being queued.
      response = e.what();
    }
    Trace("Mail response : " + response);
    // An empty answer of a mail that failed is no sent mail.
    if (response.empty() && act->mstatus == 1) {
      std::unique_ptr<TXDS> u = dbm->GetXDS();
      u->SetSqlText("update QvDSignTrans set MailStatus = 1 where OrdNo = 1 and QvpMailId = :id and "
                    "STransId = :transid and DocumentName = :docname");
      u->parambyname("id").SetAsString(mailTemplate);
      u->parambyname("transid").SetAsString(TransId);
      u->parambyname("docname").SetAsString(docFile);
      u->execsql();
      Trace("Mail status has been updated");
    }
  }
  if (sms) {
    Trace("Processing the SMS...");
    std::unique_ptr<TXDS> s = dbm->GetXDS();
    // The SMS is only stored as a QvSMS row with status 0. Without a connection object the type is
    // empty and the general insert is used.
    s->SetSqlText(DSignSmsSql(dbm->Connection ? dbm->Connection->DbType : std::string()));
    s->parambyname("mobileno").SetAsString(mobile);
    s->parambyname("msg").SetAsString(smsContent);
    s->execsql();
    Trace("SMS data inserted into table.");
  }
}

}  // namespace qv
