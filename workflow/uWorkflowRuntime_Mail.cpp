// TWorkflowRuntime: the workflow mail. After the caller's commit each user of
// maillist gets one mail: the workflow's subject and copies, its mail text
// with the record's status sentence, and one action-link button per action
// offered at the new level. The outcome is kept per record in QvWorkflowMail.
// Record and user texts (the status sentence) are HTML-escaped; the
// designer's mail text goes as written.
#include <string_view>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "base/uXmlEscape.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "expression/uParse.h"
#include "foundation/uDateTime.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "mail/uXSMTP.h"
#include "workflow/uWorkflowMailLink.h"
#include "workflow/uWorkflowRuntime.h"

namespace qv {

namespace {

// Builds the mail in two parts: one request shared by all recipients, and a set of buttons made
// anew for each user. Loading a workflow's props reads its mail settings, and the sending step
// combines them with maillist and WActList, which have to be filled beforehand. The sender holds
// pointers to the opening and closing HTML lists, so refilling these lists changes the next mail.
// A failure is first stored with the record and then thrown to the caller.
constexpr std::string_view kStatusMark = ":qvp_workflowstatus";

// The word is the lower-case action name as GetActList writes it. The label also closes the anchor
// that PrepareMailHtml opens just before it.
struct ButtonStyle {
  const char* word;
  const char* colour;
  const char* label;
};
constexpr ButtonStyle kButtons[] = {
    {"approve", "#339933", "<span >Approve</span></a>"},
    {"reject", "#e74c3c",
     "<span style=\"color: #FFFFFF\" font-size: 15px;font-weight: normal;font-family: "
     "-webkit-body;>Reject</span></a>"},
    {"review", "#00558E",
     "<span style=\"color: #FFFFFF\" font-size: 15px;font-weight: normal;font-family: "
     "-webkit-body;>Review</span></a>"},
    {"return", "#616161",
     "<span style=\"color: #FFFFFF\" font-size: 15px;font-weight: normal;font-family: "
     "-webkit-body;>Return</span></a>"},
};

// An action without a style yields null, and PrepareMailHtml then leaves it without a button.
const ButtonStyle* ButtonOf(const std::string& word) {
  for (const ButtonStyle& b : kButtons)
    if (word == b.word) return &b;
  return nullptr;
}

}  // namespace

// Runs after each successful load of the props. When the columns or the workflow's row are not
// found it returns early and keeps the subject, copies and sender settings read before.
void TWorkflowRuntime::ReadMailSettings(const std::string& wkid) {
  // A column added inside an open transaction on the MySQL family would
  // commit that transaction: there the columns wait for a read outside one,
  // and until then the settings are not read.
  const bool ddlCommits = IsMySqlFamily(DbType()) && qvp_->dbm->InTransaction();
  if (!mailColumnsChecked_ && !ddlCommits) {
    // Set before the work, so the columns are tried once per runtime object even if creating one
    // fails.
    mailColumnsChecked_ = true;
    for (const char* column : {"CC", "BCC"}) {
      if (qvp_->FieldFound(LowerCase(column), "QvWorkFlow")) continue;
      qvp_->CreateField("QvWorkFlow", column, "c", 100, 0);
      if (!qvp_->ErrorStr.empty()) throw QvException(qvp_->ErrorStr);
    }
  }
  if (!qvp_->FieldFound("appemail,mailcontent,chkms,url,mailsub,cc,bcc", "QvWorkFlow")) return;
  mcontlist.Clear();
  chkmailcont = false;
  auto q = NewXds();
  q->SetSqlText("select appemail,mailcontent,chkms,url,mailsub,attach,auth,cc,bcc from QvWorkFlow "
                "where name = :name");
  q->parambyname("name").SetAsString(wkid);
  q->open();
  if (q->isempty()) return;
  auto text = [&](const char* column) { return q->FieldByName(column).AsString(); };
  fromurl.clear();
  getmailcont.clear();
  chkmsoutlook = text("chkms");
  chkauth = text("auth");
  // With workflow mail switched off, chkmailcont stays false and the text and link address stay
  // empty; chkms and auth have been read by then.
  if (LowerCase(text("appemail")) != "t") return;
  chkmailcont = true;
  getmailcont = text("mailcontent");
  fromurl = Trim(text("url"));
  // A leading colon names a variable: ":weburl" takes the address from the variable weburl.
  if (!fromurl.empty() && fromurl[0] == ':') fromurl = Var(fromurl.substr(1));
  Mmailsub = text("mailsub");
  mattach = text("attach");
  mailcc = text("cc");
  mailbcc = text("bcc");
}

void TWorkflowRuntime::LoadMailAddresses() {
  // An empty user list would leave the SQL with empty brackets, so no query is made.
  if (maillist.Empty()) return;
  auto q = Open("select email,username from qvusers where username in ( " + QList(maillist.Items()) +
                " )");
  for (q->first(); !q->eof(); q->next())
    muserlist.Add(q->Fields(1).AsString() + "=" + q->Fields(0).AsString());
}

std::string TWorkflowRuntime::MailAddressOf(const std::string& user) {
  // The list's own lookup ignores letter case: where the users table tells
  // "Head1" from "head1", each gets the mail (and the links) of her own.
  const int at = UserIndexBy(muserlist.Count(), [&](size_t i) { return muserlist.Names(i); }, user);
  return at < 0 ? std::string() : muserlist.ValueFromIndex(at);
}

// Replaces the first mark only. The position found in the lower-cased copy is used on the original
// text, so lower-casing must not change its length.
void TWorkflowRuntime::ReplaceWorkflowStatus(const std::string& status) {
  std::string text = mcontlist.Text();
  const size_t at = LowerCase(text).find(kStatusMark);
  if (at == std::string::npos) return;
  text = text.substr(0, at) + status + text.substr(at + kStatusMark.size());
  mcontlist.SetText(text);
}

// Holds what is the same for every recipient; SendMailWorkflow adds the mailto node. The status
// sentence takes the place of the mark, or becomes the first line with a blank line after it when
// the text has no mark.
void TWorkflowRuntime::BuildMailRequest(pugi::xml_document& mail) {
  mail.reset();
  mail.load_string("<param></param>");
  pugi::xml_node param = mail.document_element();
  param.append_attribute("task") = "email";
  auto add = [&](const char* name, const std::string& value) {
    pugi::xml_node n = param.append_child(name);
    n.text().set(value.c_str());
    return n;
  };
  add("cc", mailcc);
  add("bcc", mailbcc);
  add("subject", Mmailsub);
  add("attach", mattach);
  add("edattach", mattach);
  pugi::xml_node body = param.append_child("body");
  // Starts again from the designer's text, so a second mail does not carry the status put in for
  // the first.
  mcontlist.SetText(getmailcont);
  // This escaping is for the HTML of the mail. pugixml escapes separately when it writes the
  // request as XML, so neither replaces the other.
  const std::string status = XmlEscaped(GetStatus(Wtransid, Wrecordid));
  if (LowerCase(mcontlist.Text()).find(kStatusMark) != std::string::npos) {
    ReplaceWorkflowStatus(status);
  } else {
    mcontlist.Insert(0, status);
    mcontlist.Insert(1, "");
  }
  for (const std::string& line : mcontlist.Items()) body.append_child("IO").text().set(line.c_str());
  const std::string outlook = LowerCase(chkmsoutlook);
  // The node is written only for a clear yes or no; with another setting the request has no
  // msoutlook node at all.
  if (outlook == "t" || outlook == "f") param.append_child("msoutlook").text().set(outlook == "t");
}

std::string TWorkflowRuntime::LinkStep(const std::string& recordid, bool locked) {
  return MailLinkStep(*qvp_->dbm, HistoryTable(Ftransid), Ftransid, RecNum(recordid), locked);
}

// Called once per recipient, because each signed link carries the user's name. Both lists are
// cleared first, so no button of the previous user remains. Without actions the mail gets the
// frame but no links.
void TWorkflowRuntime::PrepareMailHtml(const std::string& recordid, const std::string& user) {
  Trace("Prepaing HTML Document");
  // Takes the number out of the level name: "Level2" gives "2".
  const std::string lvl = Trim(WLevel.size() > 5 ? WLevel.substr(5, 2) : std::string());
  mstlist.Clear();
  for (const char* line :
       {"<html>", "<head>", "<style>",
        "#a { display : none;width:0; height:0; overflow:hidden; float:none; visibility:hidden; "
        "border:none }",
        "</style>", "<div id='a' style=\"display: none;\">", "</div>", "</head>", "<body>"})
    mstlist.Add(line);
  menlist.Clear();
  for (const char* line : {"<br/>", "</body>", "<table cellspacing=\"0\" cellpadding=\"0\">", "<tr>"})
    menlist.Add(line);
  TGeneralFunctions& g = gf();
  if (g.schemaname.empty()) g.schemaname = applname;
  // Fetched once and kept for later mails, and not asked for when there is no link to sign.
  if (linkSecret_.empty() && !WActList.Empty()) linkSecret_ = MailLinkSecret();
  // LinkClock, when set, stands in for the current time, so the expiry can be worked out from a
  // given moment.
  const TDateTime expires = (LinkClock ? LinkClock() : Now()) + MailLinkDays();
  // The links act at the step the record has reached now, and at no later one.
  const std::string step = WActList.Empty() ? std::string() : LinkStep(recordid, false);
  for (const std::string& entry : WActList.Items()) {
    const std::string word = LowerCase(entry);
    const ButtonStyle* button = ButtonOf(word);
    if (!button) continue;
    // The values are filled in by position, so their order has to match the fields of
    // TMailLinkValues.
    const TMailLinkValues values = {g.connectionname, Wtransid, recordid, Wwkid, std::to_string(Wapplevel),
                                    lvl,              word,     chkauth,  user,  step};
    geturl = fromurl + "?enc=" + EncodeLinkData(SignedLinkPayload(values, linkSecret_, expires));
    menlist.Add(std::string("<td align=\"center\" width=\"100\" height=\"28\" bgcolor=\"") +
                button->colour +
                "\" style=\"-webkit-border-radius: 5px; -moz-border-radius: 5px; border-radius: 5px; "
                "color: #ffffff; display: block;\">");
    menlist.Add("<a href=\"" + geturl +
                "\" style=\"font-size:16px;text-decoration: none;width:100%; display:inline-block; "
                "color: #FFFFFF;padding: 3px;\">");
    menlist.Add(button->label);
    // A spacer cell follows each button but "return", which GetActList puts last.
    if (word != "return") {
      menlist.Add("<td  width=\"10\" height=\"28\">");
      menlist.Add("</td>");
    }
  }
  for (const char* line : {"</tr>", "</table>", "</html>"}) menlist.Add(line);
  Trace("Html for button ");
  // A link acts without a login: the trace shows where it points, not its payload.
  std::string shown;
  for (const std::string& line : menlist.Items()) {
    // Cuts from the parameter to the quote that closes the address: an address ending in ?enc=abc
    // is traced as ?enc=*** and the rest of the line is kept.
    const size_t at = line.find("?enc=");
    shown += (at == std::string::npos ? line : line.substr(0, at) + "?enc=***\"" +
                                                   line.substr(line.find('"', at)  + 1)) + "\n";
  }
  Trace(shown);
}

void TWorkflowRuntime::SetMailVars() {
  TGeneralFunctions& g = gf();
  // Without mail props the host, port and login already held stay in force.
  if (g.mailprops) {
    g.MailHost = g.mailprops.child("host").text().get();
    g.MailPort = g.mailprops.child("port").text().get();
    g.MailUserId = g.mailprops.child("userid").text().get();
    g.MailPassword = g.mailprops.child("password").text().get();
  }
  Trace("Reading mail parameters");
  auto q = NewXds();
  q->SetSqlText("select email from qvusers where username = :u");
  q->parambyname("u").SetAsString(FUsername.empty() ? g.username : FUsername);
  q->open();
  // A user without a row leaves the sender address empty, rather than keeping that of an earlier
  // mail.
  g.MailFrom = q->isempty() ? std::string() : q->Fields(0).AsString();
  Trace("Mail from " + g.MailFrom);
}

// Adds the users of the start level, then those to whom the first person in maillist has
// delegated.
void TWorkflowRuntime::AddFinalMailRecipients() {
  GetStartLevelUsers(Wtransid, Wrecordid, maillist);
  // Without a starter there is no first recipient whose delegates could be read.
  if (maillist.Empty()) return;
  DelegatedUsers = GetDelegatedUsers(maillist[0], "FromUser");
  for (const std::string& user : SplitAt(DelegatedUsers, ',')) {
    if (user.empty()) break;
    // Each entry of maillist gets a mail of its own, so a delegate already listed must not be
    // added again.
    if (UserIndex(maillist, user) < 0) maillist.Add(user);
  }
}

// Keeps one row per record, found by sname and recordid, so a later mail overwrites the earlier
// outcome. Status is 0 when the error text is blank and 1 otherwise.
void TWorkflowRuntime::SaveWorkFlowMailStatus(const std::string& sTransid, const std::string& sRecid,
                                              const std::string& usrname,
                                              const std::string& MailEMsg) {
  TGeneralFunctions& g = gf();
  const std::string rec = RecNum(sRecid);
  auto w = NewXds();
  w->Submit("SName", sTransid, "c");
  w->Submit("Recordid", rec, "n");
  w->Submit("UpdUserName", usrname, "c");
  w->Submit("App_dateTime",
            FormatDateTime(g.ShortDateFormat.ShortDateFormat + " " + g.ShortDateFormat.LongTimeFormat,
                           qvp_->dbm->GetServerDateTime(), g.ShortDateFormat),
            "d");
  w->Submit("App_level", Var("WF_AppLevel"), "n");
  w->Submit("Status", Trim(MailEMsg).empty() ? "0" : "1", "n");
  w->Submit("ErrMsg", MailEMsg, "c");
  w->AddOrEdit("QvWorkflowMail", "sname = " + Q(sTransid) + " and recordid=" + rec);
  w->close();
}

void TWorkflowRuntime::SendMailWorkflow() {
  const std::string status = LowerCase(AppStatus);
  if (status == "rejected" || status == "approved") {
    AddFinalMailRecipients();
    // A finished record offers no further action, so its mail goes out without buttons.
    WActList.Clear();
  }
  if (maillist.Empty()) return;
  Trace("SendMailWorkflow starts ");
  LoadMailAddresses();
  TXSMTP sender;
  sender.Qvpro = qvp_;
  sender.Parser = Parser;
  sender.fromworkflow = true;
  mstlist.Clear();
  menlist.Clear();
  // The lists are handed over by address, which is why PrepareMailHtml refills them in place
  // inside the loop.
  sender.mlstlst = &mstlist;
  sender.mlenlst = &menlist;
  sender.OnPrintDocForm = OnPrintDocForm;
  sender.OnPrintPDFaws = OnPrintPDFaws;
  sender.RecId = Wrecordid;
  pugi::xml_document mail;
  BuildMailRequest(mail);
  Trace("Calling SetMailVars");
  SetMailVars();
  Trace("SetMailVars completed");
  std::string error;
  try {
    Trace("Calling SendMail");
    sender.StructType = "tstruct";
    sender.StructName = Wtransid;
    pugi::xml_node param = mail.document_element();
    pugi::xml_node mailto;
    for (const std::string& user : maillist.Items()) {
      PrepareMailHtml(Wrecordid, user);
      // One mailto node serves the whole loop and its text is overwritten for each user, so no
      // recipient sees the address of another.
      if (!mailto) mailto = param.append_child("mailto");
      mailto.text().set(MailAddressOf(user).c_str());
      sender.SendMail(param);
    }
    Trace("Mail sent");
  } catch (const std::exception& e) {
    // The first failure ends the loop, so users further down the list get no mail in this run.
    error = std::string("Error : ") + e.what();
  }
  // Stored before the throw below, which would otherwise skip it.
  SaveWorkFlowMailStatus(Wtransid, Wrecordid, gf().username, error);
  if (!Trim(error).empty()) throw QvException(error);
}

// Offers the actions of the level after sAppLevel, unless pending roles show that the current one
// is still open. With sAppLevel 1 and Level2 roles "C,D", pending "B" gives the actions of Level1,
// and pending "C,D" those of Level2.
void TWorkflowRuntime::GetActList(int sAppLevel) {
  WActList.Clear();
  if (!PropsLoaded()) LoadWorkflowProps(Wwkid);
  const pugi::xml_node root = wfXML.document_element();
  auto level = [&](int n) { return root.child(("Level" + std::to_string(n)).c_str()); };
  pugi::xml_node node = level(sAppLevel + 1);
  if (!WRoles.empty()) {
    if (node && !RolesContained(WRoles, node.attribute("role").value()) && sAppLevel > 0)
      node = level(sAppLevel);
    // After the last level there is no next node; pending roles then keep the last level's actions
    // on offer, and without them the list stays empty.
    if (!node) node = level(sAppLevel);
  }
  if (!node) return;
  const pugi::xml_node actions = node.child("actions");
  for (const char* word : {"approve", "reject", "review", "return"})
    if (std::string_view(actions.attribute(word).value()) == "y") WActList.Add(word);
}

}  // namespace qv
