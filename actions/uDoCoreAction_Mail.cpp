// TDoCoreAction: mail through the mail sender, messages into the per-group
// message tables, message boxes, and variables as SQL literals.
#include <sstream>

#include "actions/uDoCoreAction.h"
#include "actions/uDoCoreAction_Internal.h"
#include "actions/uPrintDocs.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uUserNames.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "expression/uBizCalcLock.h"
#include "expression/uDunmereEval.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "foundation/uSecrets.h"
#include "metadata/uQvProvider.h"
#include "mail/uXSMTP.h"
#include "transaction/uStoreData.h"

namespace qv {

namespace {

// How often the ":name" references of one message line are replaced: a value
// that names itself again cannot hold the call.
constexpr int kMaxMessageSubstitutions = 100;

// The mail node as traced: secrets it carries are masked.
std::string XmlText(pugi::xml_node node) {
  std::ostringstream out;
  MaskedXmlCopy(node)->document_element().print(out, "", pugi::format_raw);
  return out.str();
}

// A message table "msgs" followed by a group number.
bool IsMessageTableName(const std::string& table) {
  if (table.size() <= 4) return false;
  for (size_t i = 4; i < table.size(); ++i)
    if (table[i] < '0' || table[i] > '9') return false;
  return true;
}

}  // namespace

// ---- Mail

std::string TDoCoreAction::SendMail(pugi::xml_node n) {
  Trace("Sending mail");
  Trace("Params : ");
  if (Tracing()) Trace(XmlText(n));
  errmsg.clear();
  const bool formService = gf().CallService == "NexoTStruct";
  std::string answer;
  std::unique_ptr<TPrintDocs> runner;
  std::unique_ptr<TXSMTP> smtp;
  try {
    qvp->SetMailVars(n);
    if (gf().MailFrom.empty() && stype == "iviews") {
      smtp = std::make_unique<TXSMTP>();
      if (AssignIviewProps)
        if (TDunmereEVAL* p = AssignIviewProps(smtp.get())) CoreParser = p;
      gf().MailFrom = CoreParser->GetVarValue("email");
    }
    if (gf().MailHost.empty() || gf().MailPort.empty() || gf().MailFrom.empty())
      throw QvException("Authentication details for sending mail are not found");
    if (!smtp) smtp = std::make_unique<TXSMTP>();
    TXSMTP& sender = *smtp;
    auto bindPrints = [&](TPrintDocs& r, bool docForms) {
      // The sender reads a print's failure from its own field after the event.
      if (docForms)
        sender.OnPrintDocForm = [&r, &sender](bool mode, const std::string& type,
                                               const std::string& form, const std::string& file) {
          r.PrintDocForm(mode, type, form, file);
          sender.PrintDocFormError = r.PrintDocFormError;
        };
      // The sender names a file in its own work folder: the PDF goes there.
      sender.OnPrintPDFaws = [&r](double id, const std::string& form, const std::string& file) {
        return r.PDFPrintInFolder(id, form, file);
      };
    };
    auto images = [this](const std::string& attached, const std::string& referred) {
      return GetImagesForAttachment(attached, referred);
    };
    if (stype == "tstructs" || stype == "iviews" || stype == "listviews") {
      runner = std::make_unique<TPrintDocs>();
      runner->Qvp = qvp;
      runner->ViewRefusal = ViewRefusal;
      runner->storedata = StoreData;
    }
    if (stype == "tstructs") {
      runner->parser = CoreParser;
      runner->Transid = sName;
      sender.StructName = sName;
      sender.StructType = "tstruct";
      sender.Qvpro = qvp;
      sender.RecId = RecId;
      sender.Parser = CoreParser;
      bindPrints(*runner, true);
      if (!formService) sender.OnGetImagesForAttachment = images;
      sender.CurRowno = 0;
    } else if (stype == "iviews" || stype == "listviews") {
      const bool report = stype == "iviews";
      if (!StoreData) runner->CallFromIview = true;
      if (report && !formService) sender.OnGetImagesForAttachment = images;
      if (report && AssignIviewProps && !sender.Parser)
        if (TDunmereEVAL* p = AssignIviewProps(&sender)) CoreParser = p;
      runner->parser = CoreParser;
      if (!report) runner->Transid = transid;
      sender.StructName = sName;
      sender.StructType = "iview";
      sender.AssTStruct = AssTStruct;
      sender.Qvpro = qvp;
      sender.RecId = RecId;
      sender.Parser = CoreParser;
      bindPrints(*runner, false);
      sender.CurRowno = 0;
    } else {
      sender.Qvpro = qvp;
      sender.RecId = RecId;
      sender.Parser = CoreParser;
    }
    answer = sender.SendMail(n);
    Trace("Mail sent");
    mstatus = 1;
  } catch (const std::exception& e) {
    errmsg = *e.what() ? e.what() : "The mail was not sent";
  }
  if (!errmsg.empty()) {
    mstatus = 2;
    Trace("Error while sending mail :", errmsg);
    createmsgnode(errmsg);
  }
  // The sender's events point into the runner: the sender goes first.
  smtp.reset();
  runner.reset();
  if (!errmsg.empty() && gf().ServiceName == "Login") throw QvException(errmsg);
  return answer;
}

// ---- Messages

std::string TDoCoreAction::SendMessage(pugi::xml_node n) {
  Error_msg.clear();
  Trace("Executing Send Service");
  std::string sname, recordid;
  if (ChildText(n, "withdata") == "True") {
    if (stype == "tstructs") {
      sname = "t" + transid;
      recordid = StoreData ? FloatToText(StoreData->LastSavedRecordId) : RecId;
    } else if (stype == "iviews") {
      sname = "t" + transid;
      recordid = RecId;
    }
  }
  Trace("With Data ", sname);
  Trace("Record ID ", recordid);
  const std::string result = [&]() -> std::string {
    try {
      const TDateTime sent = dbm().GetServerDateTime();
      Trace("System Date ", TGeneralFunctions::ConvertToDBDateTime(dbm().Connection->DbType, sent));
      const std::string groups = ChildText(n, "groups");
      const std::string users = ChildText(n, "users");
      Trace("Group ", groups);
      Trace("Users ", users);

      std::string text;
      if (pugi::xml_node msg = n.child("msg")) {
        if (msg.first_child()) {
          for (pugi::xml_node part = msg.first_child(); part; part = part.next_sibling()) {
            // A plain text is its own value; an element gives the values of its nodes.
            auto add = [&](pugi::xml_node node) {
              std::string value = node.value();
              if (value.find(':') != std::string::npos) value = GetParamValue(value);
              text += " " + value;
            };
            if (part.type() == pugi::node_pcdata || part.type() == pugi::node_cdata) add(part);
            else
              for (pugi::xml_node node = part.first_child(); node; node = node.next_sibling()) add(node);
          }
        } else {
          text = msg.value();
        }
      }
      Trace("Message : ", text);

      std::unique_ptr<TXDS> members = dbm().GetXDS();
      members->SetBuffered(true);
      // One row per receiver, numbered one above the table's highest under a
      // lock on the table, so that concurrent sends never share a number.
      auto insert = [&](const std::string& table, const std::string& receiver) {
        TBizCalcLock lock(dbm(), table);
        std::unique_ptr<TXDS> q = dbm().GetXDS();
        q->SetSqlText("select max(msgno) from " + table);
        q->open();
        const double next = (q->isempty() ? 0 : q->Fields(0).AsFloat()) + 1;
        q->close();
        q->SetSqlText("insert into " + table +
                      " (msgno, msgtime, msg, msgfrom, msgto, sname, recordid) values (:msgno, "
                      ":msgtime, :msg, :msgfrom, :msgto, :sname, :recordid)");
        q->parambyname("msgno").SetAsFloat(next);
        q->parambyname("msgtime").SetAsDateTime(sent);
        q->parambyname("msg").SetAsString(text);
        q->parambyname("msgfrom").SetAsString(gf().username);
        q->parambyname("msgto").SetAsString(receiver);
        q->parambyname("sname").SetAsString(sname);
        q->parambyname("recordid").SetAsString(recordid);
        q->execsql();
      };
      auto table = [&](const std::string& groupno) {
        const std::string name = "msgs" + Trim(groupno);
        if (!IsMessageTableName(name) || !qvp->TableFound(TSqlName::Checked(name)))
          throw QvException("Message table not found.... cannot send message...");
        return name;
      };
      // The members of a group, or one user, and the message table of the first.
      auto receivers = [&](const char* sql, const char* param, const std::string& value) {
        members->close();
        members->SetSqlText(sql);
        members->AssignParams({{param, qv::sql::ParamType::Text, value}});
        members->open();
        // One user is the one the name names, not another the collation
        // takes as equal.
        const bool found = std::string_view(param) == "uname" ? SeekNamedUser(*members, value) : !members->isempty();
        return table(found ? members->fieldbyname("groupno").AsString() : std::string());
      };
      for (int i = 1; !Trim(groups).empty(); ++i) {
        const std::string group = Trim(TGeneralFunctions::GetNthString(groups, i));
        if (group.empty()) break;
        const std::string target =
            receivers("select username,groupno from qvusers where usergroup = :gname", "gname", group);
        for (members->first(); !members->eof(); members->next())
          insert(target, members->fieldbyname("username").AsString());
      }
      for (int i = 1; !Trim(users).empty(); ++i) {
        std::string user = Trim(TGeneralFunctions::GetNthString(users, i));
        if (user.empty()) break;
        if (user[0] == ':') user = CoreParser->GetVarValue(user.substr(1));
        const std::string target =
            receivers("select username,groupno  from qvusers where username = :uname", "uname", user);
        insert(target, members->fieldbyname("username").AsString());
      }
      members->close();
      return "Done";
    } catch (const std::exception& e) {
      Error_msg = *e.what() ? e.what() : "The message was not sent";
      LogError("SendMessage", Error_msg);
      std::string failure = Error_msg;
      Error_msg.clear();
      return failure;
    }
  }();
  return result;
}

std::string TDoCoreAction::showUserMessage(pugi::xml_node node) {
  try {
    const std::string mtype = ChildText(node, "mtype");
    const pugi::xml_node lines = FirstElement(node);
    int count = 0;
    for (pugi::xml_node c = lines.first_child(); c; c = c.next_sibling())
      if (c.type() == pugi::node_element) ++count;
    std::string text;
    for (int i = 0; i < count; ++i) {
      std::string line = ChildText(lines, ("l" + std::to_string(i)).c_str());
      for (int passes = 0; passes < kMaxMessageSubstitutions; ++passes) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) break;
        const size_t blank = line.find(' ', colon);
        const std::string reference =
            line.substr(colon, blank == std::string::npos ? std::string::npos : blank - colon);
        const std::string value = CoreParser->GetVarValue(reference.substr(1));
        line = TGeneralFunctions::FindAndReplace(line, reference, value);
      }
      text += line + " ";
    }
    return mtype.empty() ? text : mtype + "`" + text;
  } catch (const std::exception& e) {
    Error_msg = e.what();
    LogError("showUserMessage", Error_msg);
    std::string failure = Error_msg;
    Error_msg.clear();
    return failure;
  }
}

std::string TDoCoreAction::GetPValue(const std::string& pName) {
  const std::string value = CoreParser->GetVarValue(pName);
  const std::string type = CoreParser->LastVarType;
  const std::string& dbType = dbm().Connection->DbType;
  if (type.empty()) return "''";
  if (type == "c") return QuotedSqlText(dbType, value);
  if (type == "d") {
    TDateTime date = 0;
    if (!TryTextToDateTime(value, gf().ShortDateFormat, date)) return QuotedSqlText(dbType, value);
    return TGeneralFunctions::FindAndReplace(
        gf().DbDateString, ":value", TGeneralFunctions::ConvertToDBDateValue(dbType, date));
  }
  // Only a number goes into the text as it is.
  double number = 0;
  if (TryTextToFloat(gf().RemoveCommas(Trim(value)), number, gf().LocDecimalSeparator))
    return FloatToText(number);
  return QuotedSqlText(dbType, value);
}

}  // namespace qv
