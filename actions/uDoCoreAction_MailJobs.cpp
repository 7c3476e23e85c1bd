// TDoCoreAction: the queued mail jobs of qvp_mailjobs, each sent through
// SendMail with the values of its form record, its sender's login and its
// outcome written back on its row.
#include <exception>
#include <memory>

#include "actions/uDoCoreAction.h"
#include "actions/uPrintDocs.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uUserNames.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlParams.h"
#include "transaction/uStoreData.h"
#include "transactionengine/uValidate.h"

namespace qv {

namespace {

// The status of a row one run has taken and not yet finished.
constexpr const char* kClaimedStatus = "3";

// A column the table does not have reads as empty text instead of raising an error, so optional
// columns can be asked for directly.
std::string Column(const TXDS& row, const char* name) {
  const std::optional<TXField> field = row.FindField(name);
  return field ? field->AsString() : std::string();
}

// The call's SMTP login and sender, which every job starts from.
struct MailLogin {
  // GetUserMailAddress overwrites these values in the shared TGeneralFunctions. The copies are put
  // back before each claimed job; without that, a sender who has no mail password would send with
  // the login of the job before.
  std::string from, user, password;
  static MailLogin Of(const TGeneralFunctions& g) { return {g.MailFrom, g.MailUserId, g.MailPassword}; }
  void RestoreTo(TGeneralFunctions& g) const {
    g.MailFrom = from;
    g.MailUserId = user;
    g.MailPassword = password;
  }
};

}  // namespace

// Works through the queued rows one by one: claim the row, restore the login, load what the mail
// refers to, then let PrepareMailNode send it and record the outcome. A failing job is noted on
// its row and the loop goes on; a failure outside a job's own steps ends the run and is passed to
// the caller.
void TDoCoreAction::BulkEmail() {
  Error_msg.clear();
  TDunmereEVAL* const kept = CoreParser;
  TStoreData* const keptStore = StoreData;
  CoreParser = nullptr;
  FreeDbObjs();
  xml.reset();
  mailnode = pugi::xml_node();
  const MailLogin login = MailLogin::Of(gf());
  // Runs on the normal and on the failing way out. The caller's parser and store are set back
  // after FreeDbObjs, as the current ones may belong to the forms freed there.
  auto finish = [&] {
    cxds->close();
    FreeDbObjs();
    CoreParser = kept;
    StoreData = keptStore;
  };
  try {
    cxds->close();
    cxds->SetSqlText("select * from qvp_mailjobs where status = 0 order by jobid");
    cxds->open();
    for (cxds->first(); !cxds->eof(); cxds->next()) {
      jobid = Trim(cxds->fieldbyname("jobid").AsString());
      // The row may have been taken by another run since the select, so it is worked only if the
      // claim succeeds.
      if (!ClaimMailJob()) continue;
      login.RestoreTo(gf());
      try {
        // A form id takes precedence over a report name, so a row with both loads the form record.
        // A row with neither is sent with the caller's own parser and store.
        if (!Trim(Column(*cxds, "transid")).empty()) {
          LoadJobRecord();
        } else if (const std::string report = Trim(Column(*cxds, "iviewname")); !report.empty()) {
          stype = "iviews";
          sName = report;
          if (LoadIview) LoadIview(report, CoreParser, *cxds);
        } else {
          stype.clear();
          sName.clear();
          CoreParser = kept;
          StoreData = keptStore;
        }
        // The report branch can leave the parser null, as when no LoadIview is set for the first
        // job.
        if (!CoreParser) CoreParser = kept;
        PrepareMailNode();
      } catch (const std::exception& e) {
        // An exception without a text still leaves a reason on the row. The members are cleared
        // afterwards so that the next job does not inherit this one's error or form.
        Error_msg = *e.what() ? e.what() : "The mail job failed";
        LogError("BulkEmail", Error_msg);
        mstatus = 2;
        errmsg = Error_msg;
        UpdateMailJobStatus();
        Error_msg.clear();
        errmsg.clear();
        stype.clear();
        sName.clear();
      }
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

// The condition on status 0 makes the database decide between runs: if two of them read the same
// job as queued, the first update changes one row and returns true, the second changes none and
// returns false.
bool TDoCoreAction::ClaimMailJob() {
  std::unique_ptr<TXDS> q = dbm().GetXDS();
  q->SetSqlText(std::string("update qvp_mailjobs set status = ") + kClaimedStatus +
                " where jobid = :jobid and status = 0");
  q->AssignParams({{"jobid", qv::sql::ParamType::Number, jobid}});
  return q->execsql() == 1;
}

void TDoCoreAction::LoadJobRecord() {
  stype = "tstructs";
  sName = Trim(Column(*cxds, "transid"));
  RecId = Trim(Column(*cxds, "recordid"));
  Dbobj = GetDbObj(sName);
  const double id = gf().strtofloatz(RecId);
  // Checked before loading, so a missing record fails the job with its own text, such as "Record
  // 501 of form sorder does not exist". A validation error further down is only traced and does
  // not stop the mail.
  if (const std::string missing = Dbobj->sd->MissingRecordText(id); !missing.empty()) throw QvException(missing);
  Dbobj->sd->LoadTrans(id);
  if (!Dbobj->val->FillAndValidate(false)) Trace(Dbobj->val->ErrorStr);
  // Both pointers belong to the form kept in DbObjs and are valid only until FreeDbObjs.
  CoreParser = Dbobj->parser.get();
  StoreData = Dbobj->sd.get();
}

// Each form is built once per run and reused by later jobs with the same id. DbObjs keeps the
// ownership; callers must not delete the result.
pDbObj TDoCoreAction::GetDbObj(const std::string& formId) {
  for (const auto& form : DbObjs)
    if (form->name == formId) return form.get();
  DbObjs.push_back(TPrintDocs::NewDbObj(qvp, formId));
  return DbObjs.back().get();
}

void TDoCoreAction::FreeDbObjs() {
  // Dbobj points into the list, so it is cleared before the forms go.
  Dbobj = nullptr;
  DbObjs.clear();
}

std::string TDoCoreAction::GetUserMailAddress(const std::string& user) {
  // The select below names this column, so it has to exist first.
  if (!qvp->FieldFound("EmailPassword", "Qvusers")) qvp->CreateField("Qvusers", "EmailPassword", "C", 30, 0);
  std::unique_ptr<TXDS> q = dbm().GetXDS();
  q->SetBuffered(true);
  q->SetSqlText("select username,Email,EmailPassword from Qvusers where username = :username");
  q->AssignParams({TextParam("username", user)});
  q->open();
  std::string email;
  if (SeekNamedUser(*q, user)) {
    email = q->fieldbyname("Email").AsString();
    const std::string password = q->fieldbyname("EmailPassword").AsString();
    gf().MailFrom = email;
    // The sender address is replaced for any user found, but the login only when address and
    // password are both there; otherwise the one restored by BulkEmail stays in force.
    if (!email.empty() && !password.empty()) {
      gf().MailUserId = email;
      gf().MailPassword = password;
    }
  }
  q->close();
  return Trim(email);
}

void TDoCoreAction::PrepareMailNode() {
  Error_msg.clear();
  xml.reset();
  mailnode = xml.append_child("root");
  if (cxds->FindField("mailfrom")) mailfrom = GetUserMailAddress(Trim(Column(*cxds, "mailfrom")));
  else mailfrom.clear();
  // A job without a sender, or whose sender has no address, goes out under the address of the
  // session's user.
  if (mailfrom.empty()) mailfrom = GetUserMailAddress(gf().username);
  auto add = [&](const char* name, const std::string& value) {
    mailnode.append_child(name).text().set(value.c_str());
  };
  add("mailfrom", mailfrom);
  add("mailto", Column(*cxds, "mailto"));
  add("cc", Column(*cxds, "mailcc"));
  add("subject", Column(*cxds, "subject"));
  add("body", Column(*cxds, "body"));
  add("attach", Column(*cxds, "attachments"));
  add("msoutlook", "");
  add("edattach", Column(*cxds, "attachments"));
  if (cxds->FindField("attachrenamelist")) add("attachrenamelist", Column(*cxds, "attachrenamelist"));
  jobid = Trim(cxds->fieldbyname("jobid").AsString());
  try {
    SendMail(mailnode);
  } catch (const std::exception& e) {
    // Caught here, so a refused mail still reaches the status update below. Without an exception,
    // the row gets whatever mstatus holds after SendMail.
    mstatus = 2;
    errmsg = *e.what() ? e.what() : "The mail was not sent";
    Error_msg.clear();
  }
  UpdateMailJobStatus();
  xml.reset();
  // The node is only a handle into xml and must not be kept once the document is reset.
  mailnode = pugi::xml_node();
  sName.clear();
  stype.clear();
  errmsg.clear();
}

// Writes the current mstatus and errmsg, so callers set both first. The senton time is stamped for
// failed jobs as well.
void TDoCoreAction::UpdateMailJobStatus() {
  std::unique_ptr<TXDS> q = dbm().GetXDS();
  q->SetSqlText("update QVP_MAILJOBS set status = :status, ERRORMESSAGE = :message, senton = " +
                ServerNowExpr(dbm().Connection->DbType) + " where jobid = :jobid");
  q->AssignParams({{"status", qv::sql::ParamType::Number, std::to_string(mstatus)},
                   TextParam("message", errmsg),
                   {"jobid", qv::sql::ParamType::Number, jobid}});
  q->execsql();
}

}  // namespace qv
