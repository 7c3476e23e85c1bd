// The publishing steps that every report builder shares.
#include <algorithm>
#include <memory>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "definitions/uDesignRows.h"
#include "definitions/uReportPublishing.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structuretools/uAutoPageCreate.h"

namespace qv {

namespace {

// Goes by the connection's database type, because engines differ in how a text literal is escaped.
std::string Quoted(TQvProvider* qvp, const std::string& text) {
  return QuotedSqlText(qvp->dbm->Connection->DbType, text);
}

}  // namespace

// Dependencies are stored the reverse way round: a node whose SQL names another parameter is
// listed at that parameter, not at itself. If the SQL of city uses :state, the s list of state
// receives "city".
void StoreReportDependencies(TQvProvider* qvp, pugi::xml_node root) {
  std::unique_ptr<TXDS> ds = qvp->dbm->GetXDS();
  for (pugi::xml_node node = root.first_child(); node; node = node.next_sibling()) {
    if (std::string_view(node.attribute("cat").value()) != "params") continue;
    pugi::xml_node deps = node.child("a15") ? node.child("a15") : node.append_child("a15");
    while (deps.first_child()) deps.remove_child(deps.first_child());
    pugi::xml_node sqlNode = node.child("a11") ? node.child("a11") : node.append_child("a11");
    std::string sql;
    // The SQL comes in two shapes, told apart by the first child: one element per line, joined
    // here with line feeds, or the plain text of a11.
    if (sqlNode.first_child() && sqlNode.first_child().type() == pugi::node_element) {
      for (pugi::xml_node line : sqlNode.children()) sql += std::string(line.text().get()) + "\n";
    } else {
      sql = sqlNode.text().get();
    }
    if (Trim(sql).empty()) continue;
    ds->SetSqlText(sql);
    const std::vector<std::string> names = ds->GetParamNames();
    if (names.empty()) continue;
    std::vector<std::string> counted;
    for (const std::string& name : names) {
      pugi::xml_node target = FindReportParamNode(root, name);
      if (!target) continue;
      // Only names that have a parameter node count, each spelling once: with :state, :state and
      // :other, where other has no node, pcount becomes 1.
      if (std::find(counted.begin(), counted.end(), name) == counted.end()) counted.push_back(name);
      pugi::xml_node targetDeps = target.child("a15") ? target.child("a15") : target.append_child("a15");
      pugi::xml_node s = targetDeps.child("s") ? targetDeps.child("s") : targetDeps.append_child("s");
      std::string list = Trim(s.text().get());
      const std::vector<std::string> items = list.empty() ? std::vector<std::string>() : SplitText(list, ',');
      // Whole items are compared, so a stored "city2" does not hide "city". With "area" stored,
      // adding city gives "area,city".
      if (std::find(items.begin(), items.end(), node.name()) == items.end())
        list += (list.empty() ? "" : ",") + std::string(node.name());
      if (!list.empty() && list.back() == ',') list.pop_back();
      s.text().set(list.c_str());
    }
    SetAttribute(sqlNode, "pcount", std::to_string(counted.size()));
  }
  ds->close();
}

pugi::xml_node FindReportParamNode(pugi::xml_node root, const std::string& name) {
  pugi::xml_node found;
  for (pugi::xml_node child : root.children())
    if (SameText(child.name(), name)) found = child;
  return found;
}

std::string SaveReportUserAccess(TQvProvider* qvp, const std::string& name) {
  TGeneralFunctions& gf = qvp->dbm->gf;
  std::string errors;
  for (int i = 1;; ++i) {
    const std::string role = TGeneralFunctions::GetNthString(gf.userroles, i);
    // The role list has no separate length: the first empty entry ends it.
    if (role.empty()) break;
    if (role == "default") continue;
    const std::string sql = "insert into qvuseraccess(rname,sname,stype,blobno) values (" + Quoted(qvp, role) +
                            "," + Quoted(qvp, name) + ",'i','1')";
    std::unique_ptr<TXDS> ds = qvp->dbm->GetXDS();
    std::string error;
    // Each role has its own savepoint, so a refused insert leaves an open transaction usable and
    // the next role can still be tried.
    const bool ok = qvp->dbm->TryUnderSavepoint([&] {
      ds->SetSqlText(sql);
      if (gf.RemoteLogin) ds->open();
      else ds->execsql();
    }, &error);
    ds->close();
    if (ok) {
      gf.DoDebug.Msg("Firing SQL " + sql + " <OK>");
      continue;
    }
    gf.DoDebug.Msg(error);
    gf.DoDebug.Msg("Firing SQL " + sql + " <error> " + error);
    // Failures build one sentence chain: "The access row of role a could not be written: ...; the
    // access row of role b could not be written: ...".
    errors += (errors.empty() ? "The access row of role " : "; the access row of role ") + role +
                     " could not be written: " + error;
  }
  return errors;
}

void CreateReportPage(TQvProvider* qvp, const std::string& name, const std::string& caption,
                      std::string& errors) {
  TGeneralFunctions& gf = qvp->dbm->gf;
  gf.DoDebug.Msg("CreatePageXML module starts");
  TAutoPageCreate page;
  page.Qvp = qvp;
  page.stype = "iview";
  page.name = name;
  page.caption = caption;
  try {
    page.SavePageXML();
  } catch (const QvException& e) {
    // The page stands without some access rows: reported once the rest is published.
    if (page.AccessErrors.empty()) throw;
    // Joined with "; " as in SaveReportUserAccess, so one text can carry the failures of both
    // steps. Without recorded access errors the exception has already gone on to the caller, and
    // the closing trace line is not written.
    errors += (errors.empty() ? "" : "; ") + e.Message();
  }
  gf.DoDebug.Msg("CreatePageXML module ends");
}

// The name is compared as given, without lower-casing, so whether case matters is up to the
// database.
bool ReportExists(TQvProvider* qvp, const std::string& name) {
  TGeneralFunctions& gf = qvp->dbm->gf;
  gf.DoDebug.Msg("CheckIviewExists module starts");
  std::unique_ptr<TXDS> ds = qvp->dbm->GetXDS();
  ds->SetBuffered(true);
  ds->SetSqlText("select name from iviews where name=" + Quoted(qvp, name));
  ds->open();
  const bool found = !ds->isempty();
  ds->close();
  gf.DoDebug.Msg("CheckIviewExists module ends");
  return found;
}

}  // namespace qv
