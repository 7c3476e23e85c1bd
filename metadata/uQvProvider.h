// TQvProvider: the metadata provider of one service call. It stands on the
// call's database manager (borrowed) and is the one object through which the
// system reads and writes stored definitions (forms, reports, list views,
// pages, print templates), runs SQL with XML results, lists what a user's
// roles may see, answers a structure's access document, keeps record edit
// locks and the transaction check, and finds a form's process definitions.
// Not safe for concurrent use: one call's thread owns it.
//
// XML results are documents the caller owns; "no document" is a null pointer.
// The operations live in topic units: uQvProvider_Definitions.cpp (reading),
// uQvProvider_Store.cpp (writing, deleting, stamps), uQvProvider_SqlXml.cpp,
// uQvProvider_Access.cpp, uQvProvider_Locks.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "database/uLaterXDS.h"
#include "metadata/uPrintKind.h"
#include "metadata/uSqlName.h"
#include "platform/sql/SqlConnection.h"
#include "platform/sql/SqlTypes.h"

namespace qv {

class TDBManager;
class TXDS;
class TGeneralFunctions;

using TXmlDoc = std::unique_ptr<pugi::xml_document>;

// A language's font as its first row of qvlangsource holds it (`found`
// when there is one).
struct TLanguageFont {
  bool found = false;
  std::string charset, name;
  int size = 0;
};

class TQvProvider {
 public:
  // Keeps pdbm (borrowed; it outlives the provider) and takes the four working
  // datasets from it. Raises as TDBManager::GetXDS does without a connection.
  explicit TQvProvider(TDBManager* pdbm);
  // Frees the working datasets; the manager is not freed.
  ~TQvProvider();
  TQvProvider(const TQvProvider&) = delete;
  TQvProvider& operator=(const TQvProvider&) = delete;

  // ---- Reading definitions (purpose is accepted and not used)

  // The definition of one name of table sname: by the lower-cased name, or by
  // the exact caption when name is empty; "tstructs" documents are
  // decompressed. "<root/>" when there is none. Query, decompression and XML
  // failures raise.
  TXmlDoc GetStructure(const std::string& sname, const std::string& name,
                       const std::string& caption, const std::string& purpose);
  // The two halves of GetStructure: the stored bytes of the definition
  // ("" when there is none; a form read by name is remembered for
  // StoredFormBytes), and the document of such bytes.
  std::string ReadStoredDefinition(const std::string& sname, const std::string& name, const std::string& caption);
  TXmlDoc ParseStoredDefinition(const std::string& sname, const std::string& stored) const;
  // The stored bytes of report `name` as ReadStoredDefinition("iviews")
  // reads them, and from the same statement whether a report of exactly that
  // name, as the database compares names, is stored (`named`).
  std::string ReadReportDefinition(const std::string& name, bool& named);
  // ReadReportDefinition and the font of `language` in one statement, on the
  // engines that take it (PostgreSQL and the MySQL family): a page reads
  // both on every call, so a change by anyone is seen by the next. False,
  // having read nothing, on the others.
  bool ReadReportWithFont(const std::string& name, const std::string& language, std::string& stored, bool& named,
                          TLanguageFont& font);
  // The statement ReadReportWithFont sends, for the lower-case function `lower`.
  static qv::sql::Statement ReportWithFontRead(const std::string& lower, const std::string& name,
                                               const std::string& language);
  // The statement with which ReadFormWithFacts reads form `name` on `dbm`'s
  // connection, for the lower-case function `lower`: the same text and
  // values wherever it is made. Nothing where that read is not made (not
  // PostgreSQL, no tables known from the form's last build).
  static std::optional<qv::sql::Statement> FormWithFactsRead(const TDBManager& dbm, const std::string& lower,
                                                             const std::string& name);
  // The same, sent ahead by the open: `dbm` keeps it (FormReadSent) for its
  // read of `name`.
  static std::optional<qv::sql::Statement> FormWithFactsReadAhead(TDBManager& dbm, const std::string& lower,
                                                                  const std::string& name);
  // The stored bytes of form `name` as this provider last read them by name;
  // null when it has not.
  const std::string* StoredFormBytes(const std::string& name) const;
  // The database's digests of the parts of those bytes, read with them
  // (AddPartDigest's list); null when the engine reads none or the form was
  // not read by name.
  const std::string* StoredFormDigests(const std::string& name) const;
  // The same lookup for the form data layer's script callbacks.
  TXmlDoc GetStructureForScript(const std::string& sname, const std::string& name,
                                const std::string& caption, const std::string& purpose);
  // The definition kept for user uname, else the one for every user ("all");
  // the document element carries name and caption of the row found, which
  // also go to GetStructName/GetStructCaption (the page fields for
  // "qvpages"). "<root/>" when neither exists. Failures raise.
  TXmlDoc GetStructure(const std::string& sname, const std::string& name,
                       const std::string& caption, const std::string& purpose,
                       const std::string& uname);
  // As the previous one, keyed also by the form transid (the all-users row by
  // an empty transid).
  TXmlDoc GetStructure(const std::string& sname, const std::string& name,
                       const std::string& caption, const std::string& purpose,
                       const std::string& uname, const std::string& transid);
  // Pages and bill-of-materials documents are not kept here: no document.
  TXmlDoc GetPage(const std::string& name, const std::string& caption, const std::string& purpose);
  TXmlDoc GetBOMXML();

  // ---- Writing and deleting definitions (uQvProvider_Store.cpp)

  // Stores xml (its document element is stamped in place) as the definition
  // name (or caption) of sname, replacing every stored part row of it; a name
  // in another letter case than the stored row replaces that row. UpdSrcDate
  // marks an imported document, which keeps its own creation and update
  // stamps. The name "resource" is refused (traced and logged, nothing
  // stored, nothing raised); "pageorder" into "qvpages" does nothing. A
  // failed write is rolled back when the save opened the transaction, and
  // raised in every case.
  void SetStructure(const std::string& sname, const std::string& name, const std::string& caption,
                    pugi::xml_document& xml, bool UpdSrcDate);
  // Per-user saves (list views, customised views): keyed also by username;
  // the document is stored as plain text and typed "lview".
  void SetStructure(const std::string& sname, const std::string& name, const std::string& caption,
                    const std::string& uname, pugi::xml_document& xml, bool UpdSrcDate);
  // As the previous one; transid is stored but is not part of the key.
  void SetStructure(const std::string& sname, const std::string& name, const std::string& caption,
                    const std::string& uname, const std::string& transid,
                    pugi::xml_document& xml, bool UpdSrcDate);
  // Keyed by name (or caption), username and transid.
  void SetStructure(const std::string& sname, const std::string& name, const std::string& caption,
                    const std::string& uname, const std::string& transid,
                    const std::string& purpose, pugi::xml_document& xml, bool UpdSrcDate);
  // Deletes the rows of tName named cvName (and its local copy). Failures raise.
  void DeleteStructure(const std::string& tName, const std::string& cvName);
  // Deletes the current user's rows of sname for name and transid.
  void DeleteStructure(const std::string& sname, const std::string& name,
                       const std::string& caption, const std::string& transid);
  // Deletes the rows of tName for cvName and transid (every user).
  void DeleteStructure(const std::string& tName, const std::string& cvName,
                       const std::string& transid);

  // ---- SQL results as XML (uQvProvider_SqlXml.cpp)

  // Runs SQLText on q. A select (first seven characters "select ") answers
  // root/schema (one element per column with its type letter) and, with
  // WithData, root/data/row elements; any other statement an empty root.
  // ParamValues is a comma list bound in order up to its first empty item,
  // typed by the letters of ParamTypes. A failure a retry can cure is tried
  // again (at most 99 attempts, outside a transaction); any other failure
  // raises at once with the database's text.
  TXmlDoc ExecSQL(const std::string& SQLText, const std::string& ParamValues,
                  const std::string& ParamTypes, bool WithData);
  // As ExecSQL with every value of the list bound whole, commas included; an
  // empty value binds an empty text (0 for "n").
  TXmlDoc ExecSQL(const std::string& SQLText, const std::vector<std::string>& ParamValues,
                  const std::string& ParamTypes, bool WithData);
  // The same binding and select rule; the rows directly under root; one
  // attempt; failures raise. UniqueVal is not used.
  TXmlDoc GetOneRecord(const std::string& SQLText, const std::string& ParamValues,
                       const std::string& ParamTypes, const std::string& UniqueVal);
  TXmlDoc GetOneRecord(const std::string& SQLText, const std::vector<std::string>& ParamValues,
                       const std::string& ParamTypes, const std::string& UniqueVal);
  // Runs a statement on targetDBM (the provider's own manager when null);
  // a failure is traced and logged, never raised.
  void ExecuteSQL(const std::string& pSQLQuery, TDBManager* targetDBM = nullptr);
  // A new manager connected to the named connection of the project's
  // connection document, without connect number or application settings;
  // the caller owns it. Raises "Error in GetDBM." + the error text.
  std::unique_ptr<TDBManager> GetDBM(const std::string& pTargetDBSchemaConnectionName);
  // Runs orgXDS's query on the named connection (the application-schema
  // connection when empty) and puts the rows into orgXDS; answers orgXDS, or
  // null when there is no connection name or no dataset. Raises "Error in
  // GetDataFromAppDB." + the error text.
  TXDS* GetDataFromAppDB(TXDS* orgXDS, const std::string& TargetConnectionName);

  // ---- Menus of the user's roles from qvpages (uQvProvider_Menus.cpp).
  // A user is unrestricted when one of its roles is "default"; any other
  // user sees the pages its roles are granted, with the ancestors each
  // document adds. A restricted user without granted pages raises "User
  // Roles not defined for this user"; database errors raise.

  // The top heads (an element per head named after its page, with group,
  // img, visible, parent, call and wname, the caption as text); with mname
  // given also the pages under the head of that caption: all of them under
  // slevel for level "2", its direct children under tlevel for level "3".
  // wname is "home.html" when the services' folder holds
  // Quvex/<appname>/home.html (appname a plain folder name). A page name
  // that is no element name raises.
  TXmlDoc MenuHeadInfo(const std::string& appname, const std::string& mname, const std::string& level);
  // The whole web menu as nested parent/child elements in the session's
  // language (root attribute max: the deepest level, -1 for none); with
  // headlevel given, GetMultiLevelMenuInfo(headname, headlevel). The report
  // service lists only pages whose webenable is "t" or null and carries no
  // oldappurl. Adds the columns webenable and oldappurl to qvpages when a
  // query fails for want of them.
  TXmlDoc MultiLevelMenuXML(const std::string& headname, const std::string& headlevel);
  // With head empty the level-0 heads; else the pages after head, whose
  // level ("0" or "1") is given; filtered by the session's page-access
  // categories. A level that is no whole number raises.
  TXmlDoc GetMultiLevelMenuInfo(const std::string& head, const std::string& level);
  // The granted pages with all their ancestors as a nested tree, filtered by
  // the session's page-access categories.
  TXmlDoc MultiLevelFilterMenuXML();

  // ---- Users (uQvProvider_Users.cpp)

  // False when newpwd (compared without regard to case) is one of the user's
  // previous passwords in qvuserspwdpolicy.prevpwds; otherwise true, and
  // prev_pwds holds the new history: oldest first, the oldest dropped when it
  // already held gf.pwdprevnos items, newpwd last. Database errors raise.
  // Neither password nor history is traced.
  bool CheckPrevPwds(const std::string& newpwd, const std::string& uname);
  // root with roles (the distinct role names of qvuseraccess) and usergroup
  // (the group names), each as l1, l2, ... holding the name, by lower name.
  TXmlDoc GetDetails();
  // One l1, l2, ... per role with checked "true" when the group's userroles
  // lists it (whole names, any case); a group without a row checks only
  // "default".
  TXmlDoc GetUserGroupDetails(const std::string& UserGrp);
  // The user's settings (never the password) and level groups as row
  // elements under usergroup; defaults for a user without a row.
  TXmlDoc GetUserDetails(const std::string& sUser);
  // "success", or "Since <roles in use>, assigned to User Roles, can't be
  // deleted" for the roles a user group still lists; the others lose their
  // access rows. A database error answers its own message.
  std::string RemoveRole(const std::string& rName);
  // "success", "Usergroup already exists" (any case) or the failure's
  // message. roletype is not used; new groups get number 0.
  std::string AddUserGroup(const std::string& gName, const std::string& sRoles,
                           const std::string& roletype, const std::string& actflag);
  std::string UpdateUserGroup(const std::string& gName, const std::string& sRoles,
                              const std::string& roletype, const std::string& actflag);
  // "success"; raises when level groups use the group or on a failure. The
  // group's message table "msgs" + its number goes when no other group has
  // that number.
  std::string RemoveUserGroup(const std::string& gName);
  // The user's row, level groups (enode's ug) and password-policy row, all
  // or nothing: "success", or raises ("Username already exists" in any case,
  // "Usergroups is not assigned to this user" for an empty ug). enode holds
  // the elements usergroup, pwd (stored as given), build, tools, workflow,
  // act, mailid, exp, imp, manage, pwdexpdays and ug.
  std::string AddUser(const std::string& uName, pugi::xml_node enode);
  // As AddUser for an existing user; the password changes only when pwd is
  // given, and then (unless changebyadmin="yes") must not repeat the last
  // gf.pwdprevnos ones, which the history then keeps. A profile-only update
  // leaves the history, date and flag of the last change alone.
  std::string UpdateUser(const std::string& uName, pugi::xml_node enode);
  // Deletes the user's level groups and row: "success" or the failure's
  // message. The password-policy row stays.
  std::string RemoveUser(const std::string& uName);

  // ---- A role's access tree (uQvProvider_RoleAccess.cpp). Holders a
  // loader needs and does not find under the node given are added there.

  // Fills mNode with the objects of one kind, checked "true" for the role
  // "default" (exactly so; the holder then too), else "false", with cap:
  // sName "pages" for the page tree (nested by parent, without "inbox"),
  // else the definition table whose structures the user's roles may see.
  void LoadItems(pugi::xml_node mNode, const std::string& sName, const std::string& sRole);
  // Checks in the holders Tstructs, Iviews and Pages of mNode what role
  // sRole (exact name) is granted; all three "false" for a role without rows.
  void LoadAccess(pugi::xml_node mNode, const std::string& sRole);
  // Writes the save request for each role of its role attribute (a comma
  // list, up to the first empty item): rows the request no longer lists go
  // (a form's list-view row with it), listed ones are updated or added with
  // actflag = act. Each role in one transaction; "success", the failed
  // roles' messages joined by "; ", or "" for no role.
  std::string AddRoles(pugi::xml_node enode);
  // True when the role (any case) has an access row.
  bool RoleExists(const std::string& rName);
  // Fills the holders dcs, fields, tcfld (fields outside grid frames),
  // buttons and, for a form with a list view, listviewbuttons of enode.
  void LoadTstructDetails(pugi::xml_node enode, const std::string& transid);
  // Fills the holder buttons of enode with the report's buttons.
  void LoadIviewDetails(pugi::xml_node enode, const std::string& ivname);

  // ---- Access details (uQvProvider_AccessDetails.cpp)

  // For each child of enode (a list view's buttons) whose view or enable
  // attribute is exactly "false", adds under vnode an element of the child's
  // name with c = "b" and a = "h" (hidden) or "d" (disabled). Answers "" or
  // the failure's message (entries added before it stay).
  std::string AddListViewControlDetails(pugi::xml_node enode, pugi::xml_node vnode);
  // The same for the holders dcs (c = "d"), fields ("f") and buttons ("b")
  // of a detail tree.
  std::string AddViewControlDetails(pugi::xml_node enode, pugi::xml_node vnode);
  // Adds under vnode an entry l1, l2, ... per condition row of enode's
  // tcexpr that has an expr: rights letter a, field f, operator code op,
  // data type letter d, the value (lower,upper for "btw") as text. Answers
  // "" or the failure's message; a field the form lacks stops the rows there.
  std::string AddTransControlDetails(pugi::xml_node enode, pugi::xml_node vnode,
                                     const std::string& transid);
  // Writes the access row of role, object and kind with pxml as its props
  // (UTF-8), both or neither: "done" or the failure's message.
  std::string SaveAccessDetails(const pugi::xml_document& pxml, const std::string& rName,
                                const std::string& sName, const std::string& sType);
  // Applies the stored rights of role sRole (any case; "default" has none)
  // on object sName of kind sType to the detail tree enode; with lview for a
  // form also those of its list view. Props are read as UTF-8, or as
  // Windows-1252 when they are not valid UTF-8.
  void LoadAccControl(pugi::xml_node enode, const std::string& sName, const std::string& sRole,
                      const std::string& sType, bool lview);

  // ---- Application properties and stored objects (uQvProvider_AppProps.cpp)

  // Writes the mail settings host, port and userid of enode (empty when
  // missing) and its password (only when given) into the "app" row of
  // qvprops, whose other properties stay as they are; "done", or raises.
  std::string SetAppProps(pugi::xml_node enode);
  // root/row caption="Mail Settings" with host, port, userid and an empty
  // password: the stored one is never handed out. Raises on a failure.
  TXmlDoc GetAppProps();
  // Writes the blob column fname of sname's rows matching where (its
  // ":name" parameters take whereParams), in blobno order, into the file
  // fname + "." + ftype directly in the services' folder: "openfile," + its
  // path, "" when no row matches, or the failure's message. Table and column
  // must be plain names, and the file name stays in the folder.
  std::string GetObject(const std::string& sname, const std::string& fname, const std::string& where,
                        const qv::sql::Params& whereParams = {});

  // ---- Administration lists (uQvProvider_AdminLists.cpp). Filters are
  // matched as lower-cased LIKE patterns ("%value%"); list filters are comma
  // lists up to their first empty item; active compares the lower-cased flag
  // (none counting as "y"). Pages come from gf.pagination_pageno and
  // pagination_pagesize (0: every row); page 1 also sets
  // gf.pagination_totalrows. Database errors raise.

  // root/row (users, res, act, email, roles) of the users but "admin".
  TXmlDoc GetUsersList(const std::string& user, const std::string& roles, const std::string& active,
                       const std::string& resp, const std::string& page, const std::string& structs);
  // root/row (roles, res, act) of the roles but "default".
  TXmlDoc GetRolesList(const std::string& roles, const std::string& active, const std::string& resp,
                       const std::string& page, const std::string& structs);
  // root/row (res, ar: up to ten captions of its pages, else of its forms,
  // more, act) per responsibility.
  TXmlDoc GetResponsibilityList(const std::string& resp, const std::string& active, const std::string& page,
                                const std::string& structs);

  // ---- Menu editing (uQvProvider_MenuEdit.cpp)

  // Applies the edited list of the entries under the parent named by xml's
  // name attribute ("quvexroot": the top level): entries it no longer lists
  // go with their subtrees ("inbox" stays), children without a name become
  // new entries (Head<n> without url, else Page<n>) granted to the user's
  // roles, and with move="True" the entries take the listed order. Database
  // failures raise.
  void AlterMenu(pugi::xml_node xml);
  // The whole menu for arranging it, hidden entries included (without
  // "inbox"), nested as parent/child elements with target, name, url,
  // level, oname, olens, visible, img and icon; a restricted user gets the
  // granted entries and their direct parents. With headlevel given,
  // GetMultiLevelMenuInfo(headname, headlevel).
  TXmlDoc MenuXMLForArrangeMenu(const std::string& headname, const std::string& headlevel);

  // ---- Internal messages (uQvProvider_Messages.cpp). The current user is
  // gf.username; message ids are decimal numbers, bound as such.

  // Stores a message of the current user (fromwhom, any case) for each
  // recipient of the ";" list, those of one message sharing a group number:
  // "done", or the failure's message (earlier recipients keep theirs).
  std::string MessageSent(const std::string& fromwhom, const std::string& towhom, const std::string& msgstring);
  // root total_rows=... with row_<loc> elements of the user's received
  // ("R"), sent ("S") or deleted ("D") messages, holding fs (any case) when
  // given; paged as the lists are. A failure answers root error="...".
  TXmlDoc GetAllMessages(const std::string& loc, const std::string& fs);
  // root with fromwhom, towhom and message for the sender or a recipient;
  // an empty root for anyone else or no such message.
  TXmlDoc GetMessage(const std::string& msgid);
  // Marks the current user's received copy read: "done" or "<error>...</error>".
  std::string MessageSetReadStatus(const std::string& msgid);
  // Moves the current user's side of the message one step (the sender's of
  // every copy), then archives the rows both sides deleted twice.
  std::string MessageDelete(const std::string& msgid);

  // ---- Password change (uQvProvider_Users.cpp)

  // Sets uname's password from enode's pwd (encryption mode gf.pwd_AES) or
  // md5pwd, stored in a form the login reads (a digest or encrypted value
  // as received, any other text made into one). The user's own change
  // (changebyadmin not "yes") passes the policy (alphanumeric, length, the
  // old password oldpwd, the history); a reset is the administrator's (the
  // user "admin" or the role "default"). Password and policy row in one
  // transaction; "Password is reset" for FirstTime "T", else "Password is
  // changed successfully". Refusals and failures raise.
  std::string ChangePassword(const std::string& uname, pugi::xml_node enode, const std::string& FirstTime);
  // True when oldpwd, encrypted or as its digest, is uname's stored password.
  bool CheckOldPwd(const std::string& oldpwd, const std::string& uname);
  // Stores the profile document profilefile (a file of the services'
  // folder) for the current user, recording the type of the picture its
  // imagefile names (imgfileext) when it names none, and that picture when
  // it exists: "done", profilefile + " does not exists", or the failure's
  // message.
  std::string SaveUserProfile(const std::string& profilefile);
  // The current user's profile document, written as <user>.xml directly in
  // the services' folder with its picture <user>.<imgfileext> (imgfilename
  // then names it); "<error>message</error>" on a failure.
  TXmlDoc GetUserProfile();

  // ---- Amendments (uQvProvider_Locks.cpp)

  // The active steps of form transtype's amendment process (amendment "t"),
  // with processowner, processownerflg and amendment, by indexno; null when
  // there are none or the query failed (logged). The caller owns the dataset.
  std::unique_ptr<TXDS> IsAmendmentEnabled(const std::string& transtype);

  // ---- Structure lists and access (uQvProvider_Access.cpp)

  // One element per structure of sname the user's roles may see (every one
  // for the "default" role), named by the structure, text its caption.
  TXmlDoc GetAllStructures(const std::string& sname);
  // The page tree the user's roles may see, with the direct parents of the
  // granted pages. Raises "User Roles not defined for this user" when none.
  TXmlDoc GetPageOrderXML();
  // The workflow forms of one menu module (head is its top-level page).
  TXmlDoc GetModuleWiseTStruct(const std::string& head);
  // The forms with workflow enabled that the user's roles may see.
  TXmlDoc GetAllWorkFlowTStructs();
  // The user's access document of one structure, merged over the roles; null
  // when no role of the user is granted the structure.
  TXmlDoc CheckStructureAccess(const std::string& sname, const std::string& name);
  // True when "default" is one of the user's roles (whole role names).
  bool HasDefaultRole() const;
  // Raises "Definitions may be changed only by a user with the role <role>"
  // unless the user holds the role of gf.DefinitionRole ("default" when
  // empty); whole role names, from the server's session records.
  void CheckDefinitionRole() const;

  // ---- Record edit locks and the transaction check (uQvProvider_Locks.cpp)

  // True when another session holds record recid (decimal text) of transid;
  // the holder goes to gf.RecordLockedBy.
  bool CheckExistanceInTransControl(const std::string& recid, const std::string& transid);
  // Releases this session's locks and registers record recid as held.
  void InsertIntoTransControl(const std::string& transid, double recid);
  // Releases every lock of this session.
  void DeleteTransControl();
  // Releases one record: for every holder when suser is given, else this
  // session's. A recid that is not a decimal number releases nothing.
  void DeleteTransControl(const std::string& recid, const std::string& transid,
                          const std::string& suser);
  // Opens the transaction check and adds this session's marker row.
  void InsertIntoTransCheck();
  // Removes this session's marker rows and closes the check.
  void DeleteFromTransCheck();
  // False when the marker rows plus one differ from gf.TransCheckCount; always
  // clears the rows and the count. True without a session id.
  bool ValidateTransCheck();

  // ---- Process definitions (uQvProvider_Locks.cpp)

  // The active "make" task definitions of form transtype: version 1 rows, or
  // (PEGVersion "v2", or empty without version 1 rows) the version 2 rows of
  // non-amendment processes; null for "v1" without rows, another version, or
  // any failure (logged). The caller owns the open dataset.
  std::unique_ptr<TXDS> CheckQvProcessDef(const std::string& transtype,
                                          const std::string& PEGVersion);

  // ---- Schema primitives (uQvProvider_Schema.cpp). None of them raises:
  // failures answer false or a message, or are traced and logged; those that
  // change the schema leave the failure's text in ErrorStr ("" on success).

  // True when table Tablename (written upper-cased) can be read; q stays open.
  // The probe runs under a savepoint of an open transaction.
  bool TableFound(const TSqlName& Tablename);
  // True when column FldName (or each column of a comma list) of table
  // TblName can be read; false for a list that is no plain column names.
  bool FieldFound(const std::string& FldName, const TSqlName& TblName);
  // The decimals the catalogue declares for column `column` of `table` (a
  // schema in front allowed) on PostgreSQL, MySQL and MariaDB; -1 when it
  // declares none (no such column, a floating-point type, another engine).
  int ColumnDecimals(const TSqlName& table, const std::string& column);
  // Creates the table with the column list FName (definitions joined by
  // commas), or with its key column (the name + "id") alone for an empty list.
  void CreateTable(const std::string& TableName, const std::string& FName);
  void DropTable(const std::string& TableName);
  // Adds a column of type letter DType; a failure's text goes to ErrorStr.
  void CreateField(const std::string& TableName, const std::string& FName,
                   const std::string& DType, int FWidth, int FDec);
  // The column definition of a field type in the connection's dialect;
  // ToModify gives the form that changes an existing column.
  std::string GetJoinStr(const std::string& Fname, const std::string& DType, int Width, int Dec,
                         bool ToModify);
  // True when changing column `column` of table TableName to type letter
  // DType, width and decimals would not keep every stored value exactly:
  // a value converted to the new type and back differs from the stored one
  // (a cut text, a rounded number, a date-time's time, "007" read as 7), or
  // cannot be converted, or bytes would become another kind or the other
  // kind bytes; the engines do such changes silently or fail. PostgreSQL,
  // MySQL and MariaDB; false on the others, which refuse on their own, and
  // for a column without a value.
  bool EditingWouldChangeValues(const std::string& TableName, const std::string& column,
                                const std::string& DType, int width, int dec);
  // Changes a column's type, width or decimals: "" on success, else the
  // column-must-be-empty message (the error text in ErrorStr), also when
  // EditingWouldChangeValues. Runs in its own transaction when the caller
  // has none open, rolled back on failure.
  std::string EditField(const std::string& TableName, const std::string& FName,
                        const std::string& DType, int FWidth, int FDec);
  // A date column FName of TABLE changed to a text type (letter DType, width
  // FWidth) on PostgreSQL, MySQL or MariaDB, each date becoming the text a
  // load shows ("dd/mm/yyyy", and its time when it has one): true when
  // done; false when it is no such change, or when it failed (the
  // database's text in error).
  bool ChangeDateToText(const std::string& TABLE, const std::string& FName, const std::string& DType, int FWidth,
                        std::string& error);
  // EditField's refusal of a change to column FName (the client's text), and
  // its reason when EditingWouldChangeValues (the operator's).
  static std::string ColumnMustBeEmptyText(const std::string& FName);
  static std::string ValuesNotKeptText(const std::string& FName);
  // Drops a column; a table or column that is not there is no failure.
  void Deletefields(const std::string& TableName, const std::string& FieldName);

  // ---- Constraints and column rules (uQvProvider_Constraints.cpp)

  // Adds the constraint text (its name and definition); a failure is traced
  // and left in ErrorStr.
  void AddConstraint(const std::string& TableName, const std::string& Constraints);
  // Drops the named constraint; a failure is not raised, its text is left
  // in ErrorStr.
  void DropConstraint(const std::string& TableName, const std::string& Constraints);
  // The last constraint name of the table on MS SQL and Oracle; "" elsewhere.
  // A failing query raises.
  std::string GetConstraintName(const std::string& Tablenm);
  // Sets or drops the column's NOT NULL rule; a failure is traced and left
  // in ErrorStr.
  void AlterNOTNULLConstraint(const std::string& sTableName, const std::string& sColumnName,
                              const std::string& sDataType, int iWidth, int iDec, bool bToModify,
                              bool bIsNullable);
  // Sets the column's default (written as given), or drops it for an empty
  // value; a failure is traced and left in ErrorStr.
  void AlterDEFAULTConstraint(const std::string& sTableName, const std::string& sColumnName,
                              const std::string& sDataType, int iWidth, int iDec, bool bToModify,
                              bool bIsNullable, const std::string& sDefaultValue);

  // ---- Copies between schemas (uQvProvider_Copy.cpp). An empty connection
  // name means dbm->webAppCon; the other connection is opened for the call.
  // A copy that fails raises "Error in <operation>." + the error text; one
  // that empties target rows first runs in a transaction of the target, so
  // that a failure leaves the target as it was.

  // Updates or inserts, row by row, the rows of sSourceTable matching
  // sWhereCond (no "where"; may be empty) into sTargetTable (the source's
  // name when empty) of the other connection, text and image columns included.
  void CopyTableDataBetweenDBSchema(const std::string& sTargetDBSchemaConnectionName,
                                    const std::string& sSourceTable, const std::string& sWhereCond,
                                    const std::string& sTargetTable);
  // Copies the design table qvpages, qvpdef_tstruct, dwb_iviews or qvlanguage
  // (with qvlangsource) whole to the other connection; other tables copy nothing.
  void CopyFlatTableDataBetweenDBSchema(const std::string& sSourceTable,
                                        const std::string& sTargetDBSchemaConnectionName);
  // True for the tables CopyFlatTableDataBetweenDBSchema copies (compared exactly).
  static bool CopiesFlatTable(const std::string& table);
  // Copies rows of the named connection's table (sWhereCond with its "where";
  // may be empty) into the own connection.
  void CopyFlatTableDataFromDefToApp(const std::string& sSourceTable,
                                     const std::string& sTargetDBSchemaConnectionName,
                                     const std::string& sWhereCond);
  // Copies every row to the other connection; with bDeleteIfExists the target
  // rows of each sPrimaryField value are replaced.
  void CopyFlatTableDataBetweenSchema(const std::string& sSourceTable,
                                      const std::string& sPrimaryField, bool bDeleteIfExists,
                                      const std::string& sTargetDBSchemaConnectionName);
  // Inserts (pIsNewPage) or renames the qvpages row of HTML page "HP" + number
  // (transid "sect") or standard page "SP" + number ("ad_sp") on targetDBM
  // (the own manager when null). Never raises.
  void UpdateQvpagesTableforHTMLPage(const std::string& pHTMLPageNo,
                                     const std::string& pHTMLPagecaption,
                                     const std::string& transid, bool pIsNewPage,
                                     TDBManager* targetDBM = nullptr);
  // Copies every file of sFolder into tFolder, replacing; sub-folders and
  // files that cannot be copied are skipped. Never raises.
  void CopyFiles(const std::string& sFolder, const std::string& tFolder);

  // ---- Attachments and images (uQvProvider_Attachments.cpp). Files live in
  // gf.StartPath; a file name holding a folder or a parent step is refused.
  // Table names must be names (an optional schema and a point in front) and
  // record ids numbers; values are bound.

  // Stores each file of the comma list as a row of sname + "attach" for the
  // record: "done", or the error text (a missing file answers
  // "<error> File :<name> does not exists.</error>"; a database failure its
  // message, also kept in ErrorStr). A table or file name that is no name is
  // refused, its refusal the answer, before anything is stored.
  std::string SetAttachments(const std::string& sname, const std::string& recordid,
                             const std::string& filename);
  // Writes the stored file into gf.StartPath (table sname when it holds "_image",
  // else sname + "attach"): its name, or the error text (also in ErrorStr;
  // the record without such a file is one); a folder in it raises.
  std::string ViewAttachments(const std::string& sessionid, const std::string& sname,
                              const std::string& recordid, const std::string& filename);
  // Writes the file stored under recid recordid + "-" + lower-case file name
  // of table sname into gf.StartPath and answers its path. Failures raise.
  std::string ViewAttachment(const std::string& sname, const std::string& recordid,
                             const std::string& filename);
  // The same into `folder` (made when missing) instead of gf.StartPath.
  std::string ViewAttachment(const std::string& sname, const std::string& recordid,
                             const std::string& filename, const std::string& folder);
  // Deletes the rows of the listed files: "done", the error text; a folder, or
  // a file the record does not hold ("The file <name> is not attached to record
  // <id>", nothing deleted), raises.
  std::string RemoveAttachments(const std::string& sname, const std::string& recordid,
                                const std::string& filename);
  // The file names of the record (elements a0, a1, ...); null when the
  // attachment table is missing. A record id that is not a number raises.
  TXmlDoc GetAttachments(const std::string& sname, const std::string& wrecid);
  // Adds "Attachments" with one "a" per stored file name under enode.
  void GetAttachments(const std::string& transid, pugi::xml_node enode, double recid);
  // The record's file names joined by ","; "" for record id 0.
  std::string GetAttachmentAsStr(const std::string& transid, double recid);
  // Writes the record's image (dtype "i": answers fname + "." + its type) or
  // the listed images (fldval; answers "") into gf.StartPath.
  std::string LoadImage(const std::string& sname, const std::string& fname,
                        const std::string& dtype, const std::string& fldval, double recid);
  // Replaces the record's image by the file imgName; the file is deleted
  // afterwards unless savedimages collects it. False on any failure (traced).
  bool SaveImage(const std::string& sname, const std::string& imgName, double recid);
  // Stores foldername + filename as the record's image of that name. Failures raise.
  void SaveImage(const std::string& foldername, const std::string& filename,
                 const std::string& tblname, double recid);
  // Copies sFolderName + sFileName over tFolderName + tFileName; a failed
  // copy is not reported.
  void SaveImage(const std::string& sFolderName, const std::string& sFileName,
                 const std::string& tFolderName, const std::string& tFileName);

  // ---- Print formats, templates, fonts and mail (uQvProvider_PrintFormats.cpp)

  // The print list of the form's PDF layouts (and, in service mode, its PDF
  // report templates): element transid, then one element per format with
  // attribute source. Failures raise.
  TXmlDoc GetPDFs(const std::string& stransid);
  // The print list of the form's document templates (and, in service mode,
  // its Word, HTML and Excel report templates).
  TXmlDoc GetPrintDocs(const std::string& stransid);
  // True when the form has a PDF layout.
  bool CheckForPDF(const std::string& stransid);
  // One element per document template of sname (name, text caption).
  TXmlDoc GetPrintForms(const std::string& sname);
  // "pdf" (OnlyPDF: a PDF layout captioned formname exists), "direro" (a
  // report of the comma list of template files exists) or "".
  std::string FindPrintSourceFormat(const std::string& strans, const std::string& formname,
                                    bool OnlyPDF);
  // True when `name` (any case) is a print of kind `kind` of form strans
  // itself, so that no form prints another form's print. False without
  // the kind's table. Failures raise.
  bool FormOwnsPrint(TPrintKind kind, const std::string& strans, const std::string& name);
  // The output extension of the linked report template (".doc", ".pdf",
  // "." + output); "" without the link table or on a failure (traced).
  std::string GetFastReportFileExt(const std::string& stransid, const std::string& Rname);
  // The name without the extension after its last point.
  static std::string ExtractFilenameWithoutExtension(const std::string& FRfileName);
  // Saves the print definition and stores its template file in prints
  // (from Docs, or in import mode from the definition's own path).
  void SetPrintTemplate(const std::string& name, const std::string& sname,
                        const std::string& printdoctype, pugi::xml_document& PropsXML);
  // The stored template of print format `name` (column "template" of
  // "prints", keyed by the name in lower case) as the file
  // Docs/<digest of its bytes>/<filename> of the call's folder: formats
  // whose templates share a file name, and a template stored anew, each
  // print their own bytes. Written when it is not there yet, else marked as
  // used now (the per-call files age out by their time). Answers its path,
  // kept for this provider's later asks of the same name and file; "" when
  // nothing is stored for the name or `filename` is no plain file name.
  // A name longer than the file system takes, database and file failures
  // raise.
  std::string PrintTemplateFile(const std::string& name, const std::string& filename);
  // Opens fcds (the caller's) on the captions and fonts of structure sname in
  // gf.Applanguage.
  void GetFontCDS(const std::string& sname, TXDS& fcds);
  // Fills gf's mail settings from the application properties and the sender
  // from n's "mailfrom" or the user's mail address. The password is never traced.
  void SetMailVars(pugi::xml_node n);

  // ---- Remote-client mode: nothing switches it on here; all are empty.

  std::string RemoteReadMemo(const std::string& fname, const std::string& table,
                             const std::string& where);
  void DownLoadFile(const std::string& filename, const std::string& tempfile);
  void RemoteSaveWorkflow(const std::string& name, const std::string& caption,
                          const std::string& WXML);
  std::string RemoteServerDateTime();
  void RemoteSetPrefix(const std::string& transid, const std::string& fldname,
                       const std::string& prefix);

  // ---- Fields

  // Made at their first use: most calls use none or one of them.
  TLaterXDS x;  // definition rows of the per-user lookups; the save's row writer
  TLaterXDS q;  // statements and page-row reads; ExecSQL's dataset
  TLaterXDS forcds;       // the transaction check's count
  TLaterXDS xTransCheck;  // the transaction check's rows
  pugi::xml_node xnode;               // node being filled by ExecSQL/GetOneRecord
  std::string CreatedOn, CreatedBy, ImportedOn, ImportedBy;  // stamps last read
  std::string prev_pwds;  // for the provider administration's password change
  TDBManager* dbm = nullptr;
  // When set, the copies between schemas write to (or read from) this open
  // manager instead of opening the other connection: its transaction is
  // its owner's, which commits or rolls it back. Borrowed.
  TDBManager* CopyTarget = nullptr;
  std::string GetStructName, GetStructCaption;  // row found by the last per-user lookup
  std::string GetPageName, GetPageCaption, GetPageImg, GetPageVisible;
  std::string savedimages;  // comma list of images stored during a save
  int32_t GetPageOrdNo = 0;
  bool bImportPrintDoc = false;
  std::string ErrorStr;

  // Runs work in a transaction of manager's connection unless one is open
  // (which stays the caller's); rolled back when work raises.
  static void InOwnTransaction(TDBManager& manager, const std::function<void()>& work);

 private:
  // The role name when a user group lists it, "" when its rows were
  // deleted, or a database error's message.
  std::string RemoveOneRole(const std::string& role, bool& failed);
  // Administration lists (uQvProvider_AdminLists.cpp): the total of page 1,
  // the totalrows attribute, and a query cut to the current page.
  void CountListTotal(const std::string& countSql);
  void SetListTotal(pugi::xml_document& doc);
  std::string GetPagedSQL(const std::string& S);
  // Menu editing (uQvProvider_MenuEdit.cpp): a move of an entry with its
  // subtree to an ordno, a removal with its subtree, an insertion under a
  // parent (before the entry named before, else at the parent's subtree's
  // end), the next entry number, and the new entry's access rows.
  void movemenu(const std::string& name, int position);
  void DeleteMenuPage(const std::string& name);
  void AddMenuPage(const std::string& parent, const std::string& before, const std::string& caption,
                   const std::string& url);
  int NextPageNo();
  void AddPageAccess(const std::string& pagename);
  // Role access (uQvProvider_RoleAccess.cpp).
  void LoadPages(pugi::xml_node holder, const std::string& sRole);
  bool AccessItemListed(pugi::xml_node enode, const std::string& sname, const std::string& stype);
  void WriteRoleAccess(pugi::xml_node enode, const std::string& role, const std::string& act);
  void LoadButtons(pugi::xml_node comps, pugi::xml_node target);
  void LoadListViewButtons(pugi::xml_node enode, const std::string& transid);
  // Access details (uQvProvider_AccessDetails.cpp): the operator code of a
  // caption and the caption of a code ("" for neither).
  static std::string ConvertOperator(const std::string& text);
  std::string ReadAccessProps(const std::string& role, const std::string& sname, const std::string& stype);
  void LoadViewControl(pugi::xml_node vc, pugi::xml_node enode, const std::string& mode);
  void LoadTransControl(pugi::xml_node tc, pugi::xml_node enode);
  // Adds the level groups of ug (children with USERGROUP, STARTDATE and
  // ENDDATE in the short date format; empty dates stored as null).
  void SaveUserLevelGroups(pugi::xml_node ug, const std::string& uName);
  TGeneralFunctions& gf() const;
  const std::string& DbType() const;
  // text in single quotes for pasting into SQL (only texts that come from the
  // database itself or from the system are pasted; outside input is bound).
  std::string Quoted(std::string_view text) const;

  // Menus (uQvProvider_Menus.cpp): the user's roles as an SQL list of
  // literals ("NULL" for none), and a query opened on x, retried once after
  // adding the menu columns qvpages may lack.
  std::string QuotedRoles() const;
  void OpenMenuQuery(const std::string& sql, bool withOldAppUrl);

  // Reading (uQvProvider_Definitions.cpp).
  // On PostgreSQL, the definition of form `name` read with the facts of
  // the tables it used when last built (into dbm->SchemaFacts): true with
  // its stored text in `stored`; false, nothing read, where there is
  // nothing to bring along (FormWithFactsRead). The database's digests of its parts come from
  // the same statement.
  // Form name (lower case) -> its stored bytes as last read, and their
  // parts' digests where the engine reads them.
  struct TStoredForm {
    std::string bytes;
    std::optional<std::string> digests;
  };
  std::map<std::string, TStoredForm> storedForms_;
  bool ReadFormWithFacts(const std::string& name, std::string& stored, std::optional<std::string>& digests);
  TXmlDoc PerUserStructure(const std::string& sname, const std::string& name,
                           const std::string& caption, const std::string& uname,
                           const std::string* transid);
  // Fetches a print template file into the Docs folder (PrintTemplateFile).
  void GetPrintTemplateFile(const std::string& sname, const std::string& name,
                            const std::string& filename);
  // Name (lower case) and file name -> the template file written for them.
  std::map<std::pair<std::string, std::string>, std::string> printTemplates_;

  // Writing (uQvProvider_Store.cpp): Save and its steps in their order (the
  // local folder made ready, the row's key, the stamps, a stored page's look,
  // the row, its props, the local copy).
  struct SaveKey;
  void Save(const std::string& sname, const SaveKey& key, pugi::xml_document& xml,
            bool UpdSrcDate);
  void PrepareLocalFolder(const std::string& sname, const SaveKey& key);
  void SetSaveCondition(SaveKey& key) const;
  void StampSaveAttributes(pugi::xml_node root, const SaveKey& key, bool UpdSrcDate);
  bool KeepStoredPageLook(const std::string& sname, const SaveKey& key, pugi::xml_node root);
  void WriteStructureRow(const std::string& sname, const SaveKey& key, pugi::xml_node root,
                         bool UpdSrcDate);
  void WriteStructureProps(const std::string& sname, const SaveKey& key, const std::string& text);
  void KeepLocalCopy(const std::string& sname, const SaveKey& key, const std::string& text);
  bool ReadCreationInfo(const std::string& table, const std::string& where,
                        const qv::sql::Params& whereParams = {});
  std::string RemoteSetStructure(const std::string& sname, const std::string& name,
                                 const std::string& caption, const std::string& purpose,
                                 pugi::xml_document& xml);
  std::string LocalFolder() const;

  // SQL results (uQvProvider_SqlXml.cpp).
  TXmlDoc RunSql(const std::string& SQLText, const std::vector<std::string>& values,
                 const std::string& ParamTypes, bool WithData, bool oneRecord);
  void AddRows(pugi::xml_node parent);
  // Puts the rows fetched by `from` into `to`, replacing what it held.
  static void HandOverRows(TXDS& from, TXDS& to);

  // Access (uQvProvider_Access.cpp).
  TXmlDoc MergeViewAccess(const pugi::xml_document* doc);

  // Locks (uQvProvider_Locks.cpp).
  bool LocksOff() const;
  std::string LockTable() const;
  std::string SessionKey() const;

  // Empty in this system.
  void RemoteAddConstraint(const std::string& TableName, const std::string& Constraints);
  void RemoteDropConstraint(const std::string& TableName, const std::string& Constraints);
  std::string RemoteEditField(const std::string& TableName, const std::string& FName,
                              const std::string& DType);

  // Schema primitives (uQvProvider_Schema.cpp): runs a statement that may
  // fail on q, under a savepoint inside an open PostgreSQL transaction; false
  // and the error text on failure.
  bool RunTolerated(const std::string& sql, std::string& error);
  // The table name as the DDL writes it: upper-cased, except on MySQL and
  // MariaDB, whose names are case-sensitive on Linux and are kept as given
  // so that the tables stay reachable by the other statements.
  std::string DdlTableName(const std::string& name) const;

  // Copies (uQvProvider_Copy.cpp): the frame of the copy operations opens
  // the other connection and runs copy on it; a failure rolls back the other
  // connection's open transaction and raises "Error in " + op + "." + text.
  void RunCopy(const char* op, const std::string& connectionName, const std::string& table,
               bool logError, const std::function<void(TDBManager& other)>& copy);
  // Runs a statement with bound values on manager; a failure is traced and
  // logged as ExecuteSQL does and answered false.
  bool RunBound(TDBManager& manager, const std::string& sql, const qv::sql::Params& params);
  std::string GetHTMLOrdNo(TDBManager& manager);

  // Attachments (uQvProvider_Attachments.cpp): the path of a file name in
  // gf.StartPath (created when missing); raises for a name with a folder.
  std::string FileInStartPath(const std::string& fileName);

  // Print formats (uQvProvider_PrintFormats.cpp).
  TXmlDoc PrintList(const std::string& transid, const std::string& sql,
                    const std::string& sqlKey, const char* source, const char* fastOutputs);
  void AddFastReportForms(const std::string& transid, const std::string& outputs,
                          pugi::xml_document& doc);
  static std::string StripExtension(const std::string& name);
  std::string GetQuotedFormNames(const std::string& list) const;
  void StorePrintTemplateFile(const std::string& name, const std::string& sname,
                              const std::string& printdoctype, const std::string& file);
  void RemoteSetPrintTemplate(const std::string& name, const std::string& sname,
                              const std::string& printdoctype, const std::string& file,
                              const std::string& caption);
};

}  // namespace qv
