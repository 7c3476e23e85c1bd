// TQvProvider: the lists of users, groups and roles for administration, and
// the removal of roles no user group lists.
#include <memory>
#include <string>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uUserNames.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "foundation/uDateTime.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uProviderRun.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlParams.h"
#include "metadata/uXmlText.h"

namespace qv {

namespace {

// Appends l1, l2, ... holding the first column of every row.
void AppendNumbered(TXDS& ds, pugi::xml_node under) {
  // Numbering starts at 1, so the first row becomes l1; a query without rows leaves the parent
  // element empty.
  int n = 0;
  for (ds.first(); !ds.eof(); ds.next())
    under.append_child(("l" + std::to_string(++n)).c_str()).text() = ds.Fields(0).AsString().c_str();
}

// Returns the new element so that a caller can go on to add attributes, as GetUserGroupDetails
// does with "checked".
pugi::xml_node AppendText(pugi::xml_node under, const char* name, const std::string& text) {
  pugi::xml_node node = under.append_child(name);
  node.text() = text.c_str();
  return node;
}

// A like pattern matching the text literally, "!" escaping.
std::string LiteralLike(const std::string& text) {
  std::string out;
  for (char c : text) {
    // "a_b" becomes "a!_b" and "!" becomes "!!". Without this, "_" would match any character and
    // the role "%" would seem to be in use as soon as some group lists a role.
    if (c == '%' || c == '_' || c == '!') out += '!';
    out += c;
  }
  return out;
}

}  // namespace

// Both queries run on the shared dataset x, so the roles must be copied into the document before x
// is opened again for the groups. The "group by" yields each role name once, however many access
// rows it has.
TXmlDoc TQvProvider::GetDetails() {
  const std::string& lower = gf().SQLLower;
  TXmlDoc doc = ParseXmlText("<root></root>");
  pugi::xml_node root = doc->document_element();
  OpenOn(*x, "select rname from qvuseraccess group by rname order by " + lower + "(rname)");
  AppendNumbered(*x, root.append_child("roles"));
  OpenOn(*x, "select groupname from qvusergroups order by " + lower + "(groupname)");
  AppendNumbered(*x, root.append_child("usergroup"));
  x->close();
  return doc;
}

TXmlDoc TQvProvider::GetUserGroupDetails(const std::string& UserGrp) {
  OpenOn(*x, "select userroles from qvusergroups where groupname = :gname",
         {TextParam("gname", UserGrp)});
  const bool hasGroup = !x->isempty();
  // The commas at both ends let a whole name be searched for: "Sales,rev" becomes ",sales,rev,",
  // which contains ",rev," but not ",re,". The text is copied here because x is reopened for the
  // role list below.
  const std::string roles = hasGroup ? "," + LowerCase(x->Fields(0).AsString()) + "," : std::string();
  TXmlDoc doc = ParseXmlText("<root></root>");
  pugi::xml_node root = doc->document_element();
  OpenOn(*x, "select rname from qvuseraccess group by rname order by " + gf().SQLLower + "(rname)");
  int n = 0;
  for (x->first(); !x->eof(); x->next()) {
    const std::string role = x->Fields(0).AsString();
    // With a group row the comparison ignores case. Without one, as for a group still to be
    // created, just the role spelled exactly "default" is checked.
    const bool checked = hasGroup ? roles.find("," + LowerCase(role) + ",") != std::string::npos
                                  : role == "default";
    pugi::xml_node node = AppendText(root, ("l" + std::to_string(++n)).c_str(), role);
    node.append_attribute("checked") = checked ? "true" : "false";
  }
  x->close();
  return doc;
}

TXmlDoc TQvProvider::GetUserDetails(const std::string& sUser) {
  OpenOn(*x,
         "select username,usergroup,build,tools,email,actflag,workflow,exportstruct,"
         "importstruct,manage,pwdexpdays from qvusers where username = :uname",
         {TextParam("uname", sUser)});
  // What the where clause matches depends on the engine's collation, so SeekNamedUser, not a
  // non-empty result, decides whether the user exists.
  const bool found = SeekNamedUser(*x, sUser);
  // The level groups are looked up by the name as the user row spells it. Without a user row the
  // requested name is used, so level groups left under that name are still listed.
  const std::string stored = found ? x->fieldbyname("username").AsString() : sUser;
  // Reads the current row of x, so it can't be called once x is closed. The fallback stands in for
  // a missing user row, not for a null column: a found user with no pwdexpdays gets an empty
  // element, not "0".
  auto column = [&](const char* name, const char* otherwise) {
    return found ? x->fieldbyname(name).AsString() : std::string(otherwise);
  };
  TXmlDoc doc = ParseXmlText("<root></root>");
  pugi::xml_node root = doc->document_element();
  AppendText(root, "uname", sUser);
  pugi::xml_node group = root.append_child("usergroup");
  group.append_attribute("value") = column("usergroup", "").c_str();
  AppendText(root, "mailid", column("email", ""));
  AppendText(root, "build", column("build", "F"));
  AppendText(root, "tools", column("tools", "F"));
  AppendText(root, "act", column("actflag", "F"));
  AppendText(root, "workflow", column("workflow", "F"));
  AppendText(root, "exp", column("exportstruct", "F"));
  AppendText(root, "imp", column("importstruct", "F"));
  AppendText(root, "manage", column("manage", "F"));
  AppendText(root, "pwdexpdays", column("pwdexpdays", "0"));
  x->close();

  // A dataset of its own keeps this query apart from x.
  std::unique_ptr<TXDS> levels = dbm->GetXDS();
  levels->SetBuffered(true);
  const TUserColumnFilter who = UserColumnFilter(dbm->Connection, gf(), "username", "uname", stored);
  OpenOn(*levels, "select usergroup,startdate,enddate from QVUSERLEVELGROUPS where " + who.sql, {who.param});
  for (levels->first(); !levels->eof(); levels->next()) {
    pugi::xml_node row = group.append_child("row");
    // Keeps the text of the latest field, so the trace line after the loop shows the row's
    // enddate, the last column selected.
    std::string last;
    for (size_t i = 0; i < levels->FieldCount(); ++i) {
      const TXField field = levels->Fields(i);
      // Null is tested first, so that an open date gives an empty element instead of being
      // formatted as a date.
      last = field.IsNull() ? std::string()
             : field.DataType() == qv::sql::FieldKind::DateTime
                 ? DateToText(field.AsDateTime(), gf().ShortDateFormat)
                 : field.AsString();
      AppendText(row, field.FieldName().c_str(), last);
    }
    gf().DoDebug.Msg("CDS Value : " + last);
  }
  levels->close();
  return doc;
}

// Has three outcomes: an empty answer means the delete ran, the role's own name means a group
// still lists it, and with failed set the answer is the error text. A role that has no rows also
// counts as removed.
std::string TQvProvider::RemoveOneRole(const std::string& role, bool& failed) {
  gf().DoDebug.Msg("Delete Role " + role);
  failed = false;
  try {
    const std::string& type = DbType();
    // The stored list gets a comma at each end, so its first and last names can be matched like
    // those in the middle. Each engine family joins strings in its own way.
    const std::string wrapped = type == "ms sql"   ? "',' + userroles + ','"
                                : IsMySqlFamily(type) ? "concat(',', userroles, ',')"
                                                  : "',' || userroles || ','";
    // For the role "a_b" the pattern is "%,a!_b,%", which finds "x,a_b" but not "axb".
    OpenOn(*x,
           "select groupname from qvusergroups where " + gf().SQLLower + "(" + wrapped +
               ") like :pattern escape '!'",
           {TextParam("pattern", "%," + LiteralLike(LowerCase(role)) + ",%")});
    const bool inUse = !x->isempty();
    x->close();
    if (inUse) return role;
    RunOn(*x, "delete from qvuseraccess where rname = :rname", {TextParam("rname", role)});
    return "";
  } catch (const std::exception& e) {
    // Leaves x closed after a failure too, since the next role in a list uses it again.
    x->close();
    failed = true;
    return e.what();
  }
}

// Each role in a comma-separated list is handled by itself: a role that is kept or fails doesn't
// stop those after it, nor does it bring back those already deleted.
std::string TQvProvider::RemoveRole(const std::string& rName) {
  std::string inUse, failures;
  auto remove = [&](const std::string& role, bool list) {
    bool failed = false;
    const std::string answer = RemoveOneRole(role, failed);
    if (answer.empty()) return;
    // An error text must not end up among the role names, so the two kinds of answer are collected
    // separately.
    if (failed)
      failures += (failures.empty() ? "" : "; ") + answer;
    else
      inUse += answer + (list ? "," : "");
  };
  if (rName.find(',') == std::string::npos) {
    remove(rName, false);
  } else {
    // Positions count from 1, and the first empty answer ends the loop.
    for (int i = 1;; ++i) {
      const std::string role = TGeneralFunctions::GetNthString(rName, i);
      if (role.empty()) break;
      remove(role, true);
    }
  }
  // A failure is answered as itself; roles in use are still named after it.
  std::string refusal = inUse.empty() ? "" : "Since " + inUse + " assigned to User Roles, can't be deleted";
  if (!failures.empty()) return refusal.empty() ? failures : failures + "; " + refusal;
  return refusal.empty() ? "success" : refusal;
}

}  // namespace qv
