// Menu pages of forms and reports: the page layout XML, its rows and the
// access rows. Every statement binds its values.
#include "structuretools/uAutoPageCreate.h"

#include <filesystem>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"

namespace qv {

namespace {

// Any fixed number: the advisory lock that stands for the container counter.
constexpr const char* kCounterLockKey = "720601";

int ToInt(const std::string& text) { return TextToInt(text); }

}  // namespace

// Both documents start with an empty root. inode points into pxml, so loading pxml anew makes it
// invalid and it has to be fetched again.
TAutoPageCreate::TAutoPageCreate() {
  pxml.load_string("<root></root>");
  tmpxml.load_string("<root></root>");
  inode = pxml.document_element();
}

// Goes through Qvp and its dbm, so both have to be set before any method is used; the constructor
// does not set them.
TGeneralFunctions& TAutoPageCreate::gf() const { return Qvp->dbm->gf; }

void TAutoPageCreate::Run(TXDS& ds) {
  if (gf().RemoteLogin)
    ds.open();
  else
    ds.execsql();
}

// Has to run inside the transaction that stores the new number, because the advisory lock and the
// row locks last only until that transaction ends.
void TAutoPageCreate::LockCounter() {
  // Container numbers come from the stored application row, shared by every
  // session and process, so the lock is the database's: a call waiting for it
  // holds nothing another one needs. PostgreSQL's advisory lock ends with the
  // transaction (store replaces the row's versions, so a row lock would not
  // hold a third waiter). MariaDB's named lock ends with UnlockCounter; a
  // row lock would not do there, as the row may not exist yet and gap locks
  // do not exclude each other. Other engines lock the stored row.
  TConnection* c = Qvp->dbm->Connection;
  if (!c) throw QvException("No database connection");
  std::unique_ptr<TXDS> ds = Qvp->dbm->GetXDS();
  if (c->IsPostgres()) {
    ds->SetSqlText(std::string("select pg_advisory_xact_lock(") + kCounterLockKey + ")");
    ds->open();
  } else if (c->IsMySql()) {
    ds->SetSqlText(std::string("select get_lock('qv_page_counter_") + kCounterLockKey + "', 60)");
    ds->open();
    // get_lock answers 1 when the lock is held, 0 after waiting 60 seconds in vain and null on an
    // error, so anything but 1 stops the save.
    if (ds->eof() || Trim(ds->Fields(0).AsString()) != "1")
      throw QvException("Another session is creating a page; try again");
    // Set before the next statement runs: should that one fail, UnlockCounter still knows there is
    // a lock to release.
    namedLock_ = true;
    ds->close();
    // Waits for a caller's transaction that has stored the counter and not
    // yet committed it.
    ds->SetSqlText("select blobno from qvprops where name = 'app' for update");
    ds->open();
  } else {
    // Writes the value back unchanged; the point is the write lock on the row.
    ds->SetSqlText("update qvprops set blobno = blobno where name = 'app'");
    ds->execsql();
  }
}

// Also runs while UnderCounterLock handles another exception, and an exception leaving a noexcept
// function would end the process, so a failed release is only logged. The flag is cleared first,
// so a repeated call does nothing.
void TAutoPageCreate::UnlockCounter() noexcept {
  if (!namedLock_) return;
  namedLock_ = false;
  try {
    std::unique_ptr<TXDS> ds = Qvp->dbm->GetXDS();
    ds->SetSqlText(std::string("select release_lock('qv_page_counter_") + kCounterLockKey + "')");
    ds->open();
  } catch (const std::exception& e) {
    // The lock goes with the session at the latest.
    gf().DoDebug.MsgParts("Releasing the page counter lock failed: ", e.what());
  }
}

// Takes the larger of the loaded and the stored number and adds one: 7 loaded and 9 stored give
// 10. It needs the counter lock, or two sessions could read the same stored value. GlobalProps
// keeps the new number even if the transaction is rolled back, so numbers may have gaps.
int TAutoPageCreate::NextLocalNum() {
  pugi::xml_node props = gf().GlobalProps;
  if (!props) throw QvException("The application properties are not loaded");
  if (!props.attribute("LocalNum")) props.append_attribute("LocalNum").set_value("0");
  int n = ToInt(props.attribute("LocalNum").value());
  // Another call may have advanced the stored counter since this one loaded it.
  if (TXmlDoc app = Qvp->GetStructure("qvprops", "app", "", "")) {
    const pugi::xml_attribute stored = app->document_element().child("props").attribute("LocalNum");
    if (stored && !Trim(stored.value()).empty()) n = std::max(n, ToInt(stored.value()));
  }
  ++n;
  props.attribute("LocalNum").set_value(std::to_string(n).c_str());
  return n;
}

// For form ord and number 10 this makes Container10 with st "tstruct__ord", and an element
// tstruct__ord whose parent is Container10. A report uses view__ in the same way.
void TAutoPageCreate::AddContainer() {
  const bool form = stype == "tstruct";
  const std::string cname = "Container" + std::to_string(NextLocalNum());
  const std::string content = (form ? "tstruct__" : "view__") + name;
  xnode = inode.child(cname.c_str());
  if (!xnode) {
    xnode = inode.append_child(cname.c_str());
    xnode.append_attribute("paged").set_value("False");
    xnode.append_attribute("align").set_value("Client");
    gf().IcompChanged = true;
  }
  // Looks for the attribute before appending, because pugixml would otherwise add a second one of
  // the same name to a reused element.
  auto set = [](pugi::xml_node n, const char* a, const std::string& v) {
    pugi::xml_attribute at = n.attribute(a);
    if (!at) at = n.append_attribute(a);
    at.set_value(v.c_str());
  };
  set(xnode, "cat", "cntr");
  set(xnode, "parent", "ClientPanel");
  set(xnode, "defpage", "T");
  set(xnode, "tlhw", "0,0,0,0");
  set(xnode, "st", content);
  // An element already there under this name is kept and moved to the new container, as its parent
  // is overwritten below.
  pugi::xml_node c = inode.child(content.c_str());
  if (!c) c = inode.append_child(content.c_str());
  if (form) {
    set(c, "cat", "tstruct");
    set(c, "transid", name);
  } else {
    set(c, "cat", "iview");
    set(c, "name", name);
  }
  set(c, "parent", cname);
  set(c, "align", "Client");
}

// Derives the type from the cntr elements: two or more give stem, a single one a letter and its
// content's name. So tstruct__ord becomes tord, and view__ord becomes iord, or nord with
// InteractiveFlag. This is an update, so the page's row must have been stored before.
void TAutoPageCreate::SetPageType() {
  enode = pxml.document_element();
  int count = 0;
  std::string st, suffix;
  for (pugi::xml_node c : enode.children()) {
    if (LowerCase(c.attribute("cat").value()) != "cntr") continue;
    ++count;
    st = c.attribute("st").value();
    const size_t at = st.find("__");
    suffix = at == std::string::npos ? std::string() : Trim(st.substr(at + 2));
  }
  std::string type;
  if (count >= 2) {
    type = "stem";
  } else {
    // When "__" is missing, find answers npos and head is the whole text; suffix is then empty.
    const std::string head = st.substr(0, st.find("__"));
    if (head == "tstruct") type = "t" + suffix;
    else if (head == "view") type = (InteractiveFlag ? "n" : "i") + suffix;
    else if (head == "tree") type = "r" + suffix;
    else type = suffix;
  }
  std::unique_ptr<TXDS> ds = Qvp->dbm->GetXDS();
  ds->SetSqlText("update qvpages set pagetype = :pagetype where name = :name");
  ds->parambyname("pagetype").SetAsString(type);
  // The row is found by the name attribute of the document's root, not by pname, so the root must
  // carry it by now.
  ds->parambyname("name").SetAsString(enode.attribute("name").value());
  ds->execsql();
}

// The common start of both saves. It sets pname, which the access rows, the page row and the
// detail row all use, so it has to come first.
void TAutoPageCreate::Begin(std::string& ordno, std::string& letter, std::string& storedCaption) {
  std::unique_ptr<TXDS> q = Qvp->dbm->GetXDS();
  q->SetBuffered(true);
  q->SetSqlText("select max(ordno) + 1 from qvpages");
  q->open();
  ordno = q->eof() ? std::string() : q->Fields(0).AsString();
  q->close();
  bool captionTaken = false;
  // For this service the caption is not looked up and is stored as given, even if another page has
  // it.
  if (gf().CallService != "NexoAction") {
    q->SetSqlText("select name from qvpages where caption = :caption");
    q->parambyname("caption").SetAsString(caption);
    q->open();
    captionTaken = !q->eof();
    q->close();
  }
  // max over an empty table still answers one row, holding null, so eof alone would not show that
  // numbering starts at 1.
  if (Trim(ordno).empty()) ordno = "1";
  // A decimal column may answer "3.0" or "3"; the order number is whole.
  if (const size_t dot = ordno.find('.'); dot != std::string::npos) ordno.resize(dot);
  AddContainer();
  const bool form = stype == "tstruct";
  pname = (form ? "PageTs" : "PageIv") + name;
  letter = form ? "t" : "i";
  // A taken caption gets the order number added: Orders with number 12 is stored as Orders_12.
  storedCaption = captionTaken ? caption + "_" + ordno : caption;
}

void TAutoPageCreate::ResetPageOrder() {
  // The provider's own cache folder, whether or not StartPath ends with a separator.
  const std::filesystem::path cached = JoinPath(JoinPath(JoinPath(gf().StartPath, "Structures"), gf().AppName), "pageorder.qvprops");
  // With an error code, remove does not throw, so a file that is missing or cannot be deleted does
  // not fail the save.
  std::error_code ec;
  std::filesystem::remove(cached, ec);
  // tmpxml still holds the empty root from the constructor, which replaces the stored page order.
  Qvp->SetStructure("qvprops", "pageorder", "pageorder", tmpxml, false);
}

void TAutoPageCreate::InsertDetail(TXDS& ds, const std::string& letter) {
  ds.SetSqlText("insert into qvpagedetail(name,sname,stype) values (:name, :sname, :stype)");
  ds.parambyname("name").SetAsString(pname);
  ds.parambyname("sname").SetAsString(name);
  ds.parambyname("stype").SetAsString(letter);
  ds.execsql();
}

// The named lock is given back only once InOwnTransaction has returned or thrown. Released inside
// it, another session could read the counter before this call's number is committed.
void TAutoPageCreate::UnderCounterLock(void (TAutoPageCreate::*save)()) {
  try {
    TQvProvider::InOwnTransaction(*Qvp->dbm, [&] {
      LockCounter();
      (this->*save)();
    });
  } catch (...) {
    // LockCounter can itself throw with the named lock already held, so this path has to release
    // it too.
    UnlockCounter();
    throw;
  }
  UnlockCounter();
}

// Access errors are raised only after the transaction is over; thrown inside it, they would take
// the page back as well.
void TAutoPageCreate::SavePageXML() {
  UnderCounterLock(&TAutoPageCreate::SavePage);
  // The page stands; the caller learns which access rows are missing.
  if (!AccessErrors.empty())
    throw QvException("The access rows of page " + pname + " could not all be written: " + AccessErrors);
}

// The order matters: SavetoUserAccess deletes the page's old row through RemoveUserAccess, so it
// must run before SetStructure writes the new one. SetPageType and the update below change that
// new row and must follow it.
void TAutoPageCreate::SavePage() {
  std::string ordno, letter, storedCaption;
  Begin(ordno, letter, storedCaption);
  SavetoUserAccess();
  pugi::xml_node root = pxml.document_element();
  // Removing before appending leaves one attribute of each name when the document already had it.
  root.remove_attribute("visible");
  root.append_attribute("visible").set_value("T");
  root.remove_attribute("type");
  root.append_attribute("type").set_value("p");
  root.remove_attribute("defpage");
  root.append_attribute("defpage").set_value("T");
  if (!ParentName.empty()) {
    root.remove_attribute("parent");
    root.append_attribute("parent").set_value(ParentName.c_str());
  }
  Qvp->SetStructure("qvpages", pname, storedCaption, pxml, false);
  SetPageType();
  std::unique_ptr<TXDS> ds = Qvp->dbm->GetXDS();
  // Only a page without a parent gets the new order number and level 0; under a parent, ordno and
  // levelno are not touched here.
  if (!ParentName.empty()) {
    ds->SetSqlText("update qvpages set visible = 'T', type = 'p', parent = :parent where name = :name");
    ds->parambyname("parent").SetAsString(ParentName);
  } else {
    ds->SetSqlText("update qvpages set ordno = :ordno, levelno = 0, visible = 'T', type = 'p' where name = :name");
    ds->parambyname("ordno").SetAsNumber(ordno);
  }
  ds->parambyname("name").SetAsString(pname);
  ds->execsql();
  ResetPageOrder();
  // Puts the number from NextLocalNum into the stored application row while the lock is held, so
  // the next session counts on from it.
  if (gf().AppXML) {
    pugi::xml_node props = gf().AppXML->document_element().child("props");
    if (!props) props = gf().AppXML->document_element().append_child("props");
    pugi::xml_attribute at = props.attribute("LocalNum");
    if (!at) at = props.append_attribute("LocalNum");
    at.set_value(gf().GlobalProps.attribute("LocalNum").value());
    Qvp->SetStructure("qvprops", "app", "", *gf().AppXML, false);
  }
  InsertDetail(*ds, letter);
}

// A role that fails does not stop the others: each failure is added to AccessErrors as "role:
// text", which SavePageXML raises at the end.
void TAutoPageCreate::SavetoUserAccess() {
  AccessErrors.clear();
  const std::string removeError = RemoveUserAccess();
  std::unique_ptr<TXDS> ds = Qvp->dbm->GetXDS();
  ds->SetBuffered(true);
  const std::string roles = gf().userroles;
  std::vector<std::string> held;
  // Positions count from 1, and the first empty answer ends the list.
  for (int k = 1;; ++k) {
    const std::string role = TGeneralFunctions::GetNthString(roles, k);
    if (role.empty()) break;
    held.push_back(role);
  }
  // With this flag RemoveUserAccess leaves the access rows alone, so the rows of the roles
  // inserted below are deleted here first.
  if (bSkipUserAccessDelOnWriteDef && !roles.empty() && roles != "default") {
    // The user's own roles are replaced; other roles' rows stay.
    std::string sql = "delete from qvuseraccess where stype = 'p' and sname = :sname and rname in (";
    // Two roles give "in (:r0, :r1)"; the values are bound under the same numbered names.
    for (size_t i = 0; i < held.size(); ++i) sql += (i ? ", :r" : ":r") + std::to_string(i);
    ds->SetSqlText(sql + ")");
    ds->parambyname("sname").SetAsString(pname);
    for (size_t i = 0; i < held.size(); ++i) ds->parambyname("r" + std::to_string(i)).SetAsString(held[i]);
    // Without roles the list would be "in ()", which is not valid SQL, so the statement is not
    // run.
    if (!held.empty()) Run(*ds);
  }
  std::string failed;
  for (const std::string& role : held) {
    if (role == "default") continue;
    ds->close();
    // This text is for the log only; the statement that runs binds its values.
    const std::string shown = "insert into qvuseraccess(rname,sname,stype,blobno) values ('" + role + "','" +
                              pname + "','p','1')";
    try {
      ds->SetSqlText("insert into qvuseraccess(rname,sname,stype,blobno) values (:rname, :sname, 'p', '1')");
      ds->parambyname("rname").SetAsString(role);
      ds->parambyname("sname").SetAsString(pname);
      // A failed role must not end the transaction the others are written in.
      Qvp->dbm->Connection->UnderSavepoint([&] { Run(*ds); });
      gf().DoDebug.MsgParts("Firing SQL ", shown, " <OK>");
    } catch (const std::exception& e) {
      const std::string line = gf().Qvp_logstr + "\\uAutoPageCreate\\SavetoUserAccess - " + e.what();
      gf().DoDebug.Log(line);
      gf().DoDebug.MsgParts("Firing SQL ", shown, " <error> ", e.what());
      failed += (failed.empty() ? "" : "; ") + role + ": " + e.what();
    }
  }
  if (!removeError.empty()) AccessErrors = removeError;
  if (!failed.empty()) AccessErrors += (AccessErrors.empty() ? "" : "; ") + failed;
}

// Answers the logged line instead of throwing, so the save goes on. Both deletes share one
// savepoint: if the second fails, the first is undone too.
std::string TAutoPageCreate::RemoveUserAccess() {
  std::unique_ptr<TXDS> ds = Qvp->dbm->GetXDS();
  ds->SetBuffered(true);
  // Declared outside the try so that the handler can log the statement that was running.
  std::string shown;
  try {
    if (!Qvp->dbm->Connection) throw QvException("No database connection");
    Qvp->dbm->Connection->UnderSavepoint([&] {
      if (!bSkipUserAccessDelOnWriteDef) {
        shown = "delete from qvuseraccess where stype = 'p' and sname = '" + pname + "'";
        ds->SetSqlText("delete from qvuseraccess where stype = 'p' and sname = :sname");
        ds->parambyname("sname").SetAsString(pname);
        Run(*ds);
      }
      shown = "delete from qvpages where name = '" + pname + "'";
      ds->SetSqlText("delete from qvpages where name = :name");
      ds->parambyname("name").SetAsString(pname);
      Run(*ds);
    });
  } catch (const std::exception& e) {
    const std::string line = gf().Qvp_logstr + "\\uAutoPageCreate\\RemoveUserAccess - " + e.what();
    gf().DoDebug.Log(line);
    gf().DoDebug.MsgParts("Firing SQL ", shown, " <error> ", e.what());
    return line;
  }
  return "";
}

// Takes the same lock as SavePageXML, but this save writes no access rows and so has no
// AccessErrors to raise.
void TAutoPageCreate::CreateDefaultPageForFormStore() {
  UnderCounterLock(&TAutoPageCreate::SaveDefaultPage);
}

// Unlike SavePage it deletes no earlier page row and sets no parent. The attributes are appended
// without removing old ones, so the root must not carry visible, type or defpage yet.
void TAutoPageCreate::SaveDefaultPage() {
  std::string ordno, letter, storedCaption;
  Begin(ordno, letter, storedCaption);
  pugi::xml_node root = pxml.document_element();
  root.append_attribute("visible").set_value("T");
  root.append_attribute("type").set_value("p");
  root.append_attribute("defpage").set_value("T");
  Qvp->SetStructure("qvpages", pname, storedCaption, pxml, false);
  SetPageType();
  std::unique_ptr<TXDS> ds = Qvp->dbm->GetXDS();
  // An update again, so it relies on SetStructure having stored the row; it adds the order number
  // from Begin.
  ds->SetSqlText("update qvpages set ordno = :ordno, visible = 'T', type = 'p' where name = :name");
  ds->parambyname("ordno").SetAsNumber(ordno);
  ds->parambyname("name").SetAsString(pname);
  ds->execsql();
  ResetPageOrder();
  InsertDetail(*ds, letter);
}

}  // namespace qv
