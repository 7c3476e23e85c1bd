// TQvProvider: users, user groups and the users' password history.
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uUserNames.h"
#include "database/uXDS.h"
#include "foundation/uDateTime.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uMD5.h"
#include "metadata/uProviderRun.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlParams.h"
#include "metadata/uXmlText.h"

namespace qv {

namespace {

const char kNoLevelGroups[] = "Usergroups is not assigned to this user";

std::string ChildText(pugi::xml_node node, const char* name) { return node.child(name).text().get(); }

bool HasElementChild(pugi::xml_node node) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) return true;
  return false;
}

// The level groups of enode's ug, when it has one, must name at least one.
void CheckLevelGroupsGiven(pugi::xml_node enode) {
  pugi::xml_node ug = enode.child("ug");
  if (ug && !HasElementChild(ug)) throw QvException(kNoLevelGroups);
}

std::string ExpiryDays(pugi::xml_node enode) {
  const std::string days = ChildText(enode, "pwdexpdays");
  return days.empty() ? "0" : days;
}

struct TPolicyColumn {
  const char* name;
  std::string value;
  const char* type;
};

// Writes the user's password-policy row: updated when there is one, else added.
void WritePasswordPolicy(TDBManager& dbm, const std::string& uName, const std::vector<TPolicyColumn>& columns) {
  std::unique_ptr<TXDS> policy = dbm.GetXDS();
  policy->Submit("username", Trim(uName), "c");
  for (const TPolicyColumn& c : columns) policy->Submit(c.name, c.value, c.type);
  const TUserColumnFilter who = UserColumnFilter(dbm.Connection, dbm.gf, "username", "uname", Trim(uName));
  policy->AddOrEdit("qvuserspwdpolicy", who.sql, {who.param});
}

// A password change as the policy row records it, stamped now.
std::vector<TPolicyColumn> ChangedNow(TDBManager& dbm, const std::string& history) {
  return {{"pwdchange", "N", "c"},
          {"pwdchangedate", FormatDateTime("dd/mm/yyyy hh:nn:ss", dbm.GetServerDateTime()), "d"},
          {"prevpwds", history, "c"}};
}

// The lower-case MD5 digest of the text's UTF-8 bytes: the stored form of a
// password outside the encryption mode.
std::string LowerMd5Of(std::string_view text) {
  std::shared_ptr<IMD5> digest = NewMD5Digest();
  digest->Update(text);
  return LowerCase(digest->AsString());
}

bool IsHexDigest(const std::string& text) {
  return text.size() == 32 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

}  // namespace

bool TQvProvider::CheckOldPwd(const std::string& oldpwd, const std::string& uname) {
  TGeneralFunctions& g = gf();
  const TUserColumnFilter who = UserColumnFilter(dbm->Connection, g, "username", "uname", uname);
  OpenOn(*x, "select password from qvusers where " + who.sql, {who.param});
  const std::string stored = x->isempty() ? std::string() : x->Fields(0).AsString();
  x->close();
  if (stored.empty()) return false;
  return g.EncryptStr(oldpwd) == stored || LowerMd5Of(oldpwd) == stored;
}

std::string TQvProvider::ChangePassword(const std::string& uname, pugi::xml_node enode, const std::string& FirstTime) {
  TGeneralFunctions& g = gf();
  const std::string received = enode.child_value(g.pwd_AES ? "pwd" : "md5pwd");
  const bool byAdmin = LowerCase(enode.child_value("changebyadmin")) == "yes";
  if (byAdmin && !IsAdministrator(dbm->Connection, g, g.username) && !HasDefaultRole())
    throw QvException("Only the administrator may reset another user's password");
  // What is written and compared is always a form the login reads: a digest
  // or (encryption mode) an encrypted value as received, any other text made
  // into one. The policy looks at the clear text where it is at hand.
  std::string stored = received;
  std::string clear = received;
  bool encrypted = false;
  if (g.pwd_AES && !received.empty()) {
    try {
      const std::string plain = g.DecryptStr(received);
      encrypted = SameText(g.EncryptStr(plain), received);
      if (encrypted) clear = plain;
    } catch (const std::exception&) {
      encrypted = false;
    }
  }
  if (!encrypted && IsHexDigest(received))
    stored = LowerCase(received);
  else if (!encrypted && !received.empty())
    stored = g.pwd_AES ? g.EncryptStr(received) : LowerMd5Of(received);
  std::string history;
  if (!byAdmin) {
    const std::string trimmed = Trim(clear);
    if (!trimmed.empty() && g.pwdalphanum && !TGeneralFunctions::IsAlphaNumeric(clear))
      throw QvException("Password should be Alpha Numeric");
    if (!trimmed.empty() && g.pwdminchars > 0 && static_cast<int>(trimmed.size()) < g.pwdminchars)
      throw QvException("Password should be minimum " + std::to_string(g.pwdminchars) + " characters");
    if (!CheckOldPwd(enode.child_value("oldpwd"), uname)) throw QvException("Incorrect old password.");
    if (g.pwdprevnos > 0) {
      if (!CheckPrevPwds(stored, uname))
        throw QvException("New password should not be same as last " + std::to_string(g.pwdprevnos) + " passwords");
      history = prev_pwds;
    }
  }
  try {
    const TUserColumnFilter who = UserColumnFilter(dbm->Connection, g, "username", "uname", uname);
    InOwnTransaction(*dbm, [&] {
      RunOn(*x,
            "update qvusers set password = :pwd,isfirsttime = :first" + std::string(byAdmin ? ",logintry = '0'" : "") +
                " where " + who.sql,
            {TextParam("pwd", stored), TextParam("first", FirstTime), who.param});
      WritePasswordPolicy(*dbm, uname, byAdmin ? std::vector<TPolicyColumn>{{"pwdchange", "Y", "c"}}
                                               : ChangedNow(*dbm, history));
    });
  } catch (const std::exception& e) {
    x->close();
    throw QvException(e.what());
  }
  return FirstTime == "T" ? "Password is reset" : "Password is changed successfully";
}

bool TQvProvider::CheckPrevPwds(const std::string& newpwd, const std::string& uname) {
  TGeneralFunctions& g = gf();
  const TUserColumnFilter who = UserColumnFilter(dbm->Connection, g, "username", "uname", uname);
  OpenOn(*x, "select prevpwds from qvuserspwdpolicy where " + who.sql, {who.param});
  std::string history = x->isempty() ? std::string() : x->Fields(0).AsString();
  x->close();
  if (!history.empty() && history[0] == ',') history.erase(0, 1);
  std::vector<std::string> items;
  for (int i = 1;; ++i) {
    std::string item = TGeneralFunctions::GetNthString(history, i);
    if (item.empty()) break;
    items.push_back(std::move(item));
  }
  for (const std::string& item : items)
    if (SameText(item, newpwd)) return false;
  // One item goes per change: a history longer than a lowered policy stays longer.
  if (!items.empty() && static_cast<int>(items.size()) >= g.pwdprevnos) items.erase(items.begin());
  items.push_back(newpwd);
  prev_pwds.clear();
  for (size_t i = 0; i < items.size(); ++i) prev_pwds += (i ? "," : "") + items[i];
  return true;
}

std::string TQvProvider::AddUserGroup(const std::string& gName, const std::string& sRoles,
                                      const std::string&, const std::string& actflag) {
  try {
    OpenOn(*x, "select groupname from qvusergroups where " + gf().SQLLower + "(groupname) = :gname",
           {TextParam("gname", LowerCase(gName))});
    const bool exists = !x->isempty();
    x->close();
    if (exists) return "Usergroup already exists";
    RunOn(*x,
          "insert into qvusergroups(groupno,groupname,userroles,actflag) values(0,:gname,:roles,:act)",
          {TextParam("gname", gName), TextParam("roles", sRoles), TextParam("act", actflag)});
    return "success";
  } catch (const std::exception& e) {
    x->close();
    return e.what();
  }
}

std::string TQvProvider::UpdateUserGroup(const std::string& gName, const std::string& sRoles,
                                         const std::string&, const std::string& actflag) {
  try {
    RunOn(*x, "update qvusergroups set userroles = :roles,actflag = :act where groupname = :gname",
          {TextParam("roles", sRoles), TextParam("act", actflag), TextParam("gname", gName)});
    return "success";
  } catch (const std::exception& e) {
    x->close();
    return e.what();
  }
}

std::string TQvProvider::RemoveUserGroup(const std::string& gName) {
  try {
    OpenOn(*x, "select * from qvuserlevelgroups WHERE usergroup = :gname", {TextParam("gname", gName)});
    const bool inUse = !x->isempty();
    x->close();
    if (inUse) throw QvException("Since this role has been assigned to users, it can't be deleted");
    OpenOn(*x, "select groupno from qvusergroups where groupname = :gname", {TextParam("gname", gName)});
    const bool found = !x->isempty();
    const std::string number = found ? Trim(x->Fields(0).AsString()) : std::string();
    x->close();
    RunOn(*x, "delete from qvusergroups where groupname = :gname", {TextParam("gname", gName)});
    if (found) {
      // Groups share a number (every group added here gets 0): the message
      // table goes with the last group of its number only.
      OpenOn(*x, "select groupname from qvusergroups where groupno = :no",
             {qv::sql::Param{"no", qv::sql::ParamType::Number, number}});
      const bool shared = !x->isempty();
      x->close();
      const std::string table = "msgs" + number;
      if (!shared && TableFound(TSqlName::Checked(table))) DropTable(table);
      q->close();
    }
    return "success";
  } catch (const std::exception& e) {
    x->close();
    throw QvException(e.what());
  }
}

std::string TQvProvider::RemoveUser(const std::string& uName) {
  try {
    // The one user the name names, none of those the collation takes as equal.
    const TUserColumnFilter groups = UserColumnFilter(dbm->Connection, gf(), "username", "uname", uName);
    const TUserColumnFilter row = NamedUserRow(dbm->Connection, gf(), "username", "uname", uName);
    RunOn(*x, "delete from qvuserlevelgroups where " + groups.sql, {groups.param});
    RunOn(*x, "delete from qvusers where " + row.sql, {row.param});
    return "success";
  } catch (const std::exception& e) {
    x->close();
    return e.what();
  }
}

void TQvProvider::SaveUserLevelGroups(pugi::xml_node ug, const std::string& uName) {
  TGeneralFunctions& g = gf();
  g.DoDebug.Msg("Updating qvuserlevelgroups");
  g.DoDebug.Msg("ug node : " + XmlText(ug));
  // An empty date is stored as null: the empty text is no date on the engines.
  auto date = [&](pugi::xml_node level, const char* name) {
    const std::string text = ChildText(level, name);
    if (text.empty()) return qv::sql::Param{name, qv::sql::ParamType::DateTime, std::nullopt};
    TDateTime value = 0;
    if (!TryStrToDateTime(text, g.ShortDateFormat, &value))
      throw QvException("'" + text + "' is not a valid date");
    return qv::sql::Param{name, qv::sql::ParamType::DateTime, FormatDateTime("yyyy-mm-dd", value)};
  };
  const std::string sql =
      "insert into qvuserlevelgroups(USERNAME,USERGROUP,STARTDATE,ENDDATE) values "
      "(:uname,:ugroup,:startdate,:enddate)";
  for (pugi::xml_node level = ug.first_child(); level; level = level.next_sibling()) {
    if (level.type() != pugi::node_element) continue;
    const std::string group = ChildText(level, "USERGROUP");
    if (group.empty()) continue;
    qv::sql::Params params{TextParam("uname", uName), TextParam("ugroup", group),
                           date(level, "STARTDATE"), date(level, "ENDDATE")};
    g.DoDebug.Msg("SQL Text : " + sql);
    RunOn(*x, sql, params);
  }
}

std::string TQvProvider::AddUser(const std::string& uName, pugi::xml_node enode) {
  TGeneralFunctions& g = gf();
  try {
    // A name the users table would take as an existing user's would log in
    // as him, or share his rows.
    if (UserNameTaken(dbm->Connection, g, uName)) throw QvException("Username already exists");
    CheckLevelGroupsGiven(enode);
    InOwnTransaction(*dbm, [&] {
      RunOn(*x,
            "insert into qvusers(username,password,usergroup,groupno,build,tools,workflow,actflag,"
            "email,exportstruct,importstruct,manage,isfirsttime,pwdexpdays) values(:uname,:pwd,"
            ":ugroup,0,:build,:tools,:workflow,:act,:mail,:exp,:imp,:manage,'T',:days)",
            {TextParam("uname", uName), TextParam("pwd", ChildText(enode, "pwd")),
             TextParam("ugroup", ChildText(enode, "usergroup")),
             TextParam("build", UpperCase(ChildText(enode, "build"))),
             TextParam("tools", UpperCase(ChildText(enode, "tools"))),
             TextParam("workflow", UpperCase(ChildText(enode, "workflow"))),
             TextParam("act", UpperCase(ChildText(enode, "act"))),
             TextParam("mail", ChildText(enode, "mailid")), TextParam("exp", ChildText(enode, "exp")),
             TextParam("imp", ChildText(enode, "imp")), TextParam("manage", ChildText(enode, "manage")),
             TextParam("days", ExpiryDays(enode))});
      if (pugi::xml_node ug = enode.child("ug")) {
        g.DoDebug.Msg("Adding Userlevel groups ");
        g.DoDebug.Msg("ug node : " + XmlText(ug));
        SaveUserLevelGroups(ug, uName);
      }
      if (!IsAdministrator(dbm->Connection, g, uName))
        WritePasswordPolicy(*dbm, uName, ChangedNow(*dbm, ""));
    });
    return "success";
  } catch (const std::exception& e) {
    x->close();
    throw QvException(e.what());
  }
}

std::string TQvProvider::UpdateUser(const std::string& uName, pugi::xml_node enode) {
  TGeneralFunctions& g = gf();
  try {
    CheckLevelGroupsGiven(enode);
    const bool byAdmin = LowerCase(enode.attribute("changebyadmin").value()) == "yes";
    const std::string pwd = ChildText(enode, "pwd");
    // The history changes only with a new password: a profile-only update
    // keeps it, and keeps the date and flag of the last change.
    const bool newPassword = !pwd.empty();
    std::string history;
    if (!byAdmin && newPassword && g.pwdprevnos > 0) {
      if (!CheckPrevPwds(pwd, uName))
        throw QvException("New password should not be same as last " + std::to_string(g.pwdprevnos) +
                          " passwords");
      history = prev_pwds;
    }
    qv::sql::Params params{TextParam("ugroup", ChildText(enode, "usergroup")),
                           TextParam("build", UpperCase(ChildText(enode, "build"))),
                           TextParam("tools", UpperCase(ChildText(enode, "tools"))),
                           TextParam("mail", ChildText(enode, "mailid")),
                           TextParam("act", ChildText(enode, "act")),
                           TextParam("workflow", ChildText(enode, "workflow")),
                           TextParam("exp", ChildText(enode, "exp")),
                           TextParam("imp", ChildText(enode, "imp")),
                           TextParam("manage", ChildText(enode, "manage")),
                           TextParam("days", ExpiryDays(enode))};
    const TUserColumnFilter row = NamedUserRow(dbm->Connection, g, "username", "uname", uName);
    params.push_back(row.param);
    std::string sql = "update qvusers set usergroup=:ugroup,groupno=0,build=:build,tools=:tools,email=:mail";
    if (newPassword) {
      sql += ",password=:pwd";
      params.push_back(TextParam("pwd", pwd));
    }
    if (byAdmin) sql += ",logintry='0'";
    sql += ",actflag=:act,workflow=:workflow,exportstruct=:exp,importstruct=:imp,manage=:manage,"
           "isfirsttime='F',pwdexpdays=:days where " + row.sql;
    InOwnTransaction(*dbm, [&] {
      RunOn(*x, sql, params);
      const TUserColumnFilter who = UserColumnFilter(dbm->Connection, g, "username", "uname", uName);
      RunOn(*x, "delete  from qvuserlevelgroups where " + who.sql, {who.param});
      if (pugi::xml_node ug = enode.child("ug")) SaveUserLevelGroups(ug, uName);
      if (byAdmin || IsAdministrator(dbm->Connection, g, uName))
        WritePasswordPolicy(*dbm, uName, {{"pwdchange", byAdmin ? "Y" : "N", "c"}});
      else
        WritePasswordPolicy(*dbm, uName, newPassword ? ChangedNow(*dbm, history) : std::vector<TPolicyColumn>{});
    });
    return "success";
  } catch (const std::exception& e) {
    x->close();
    throw QvException(e.what());
  }
}

}  // namespace qv
