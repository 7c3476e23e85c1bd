// TAutoPageCreate: the menu page of a newly published form ("tstruct") or
// report ("iview"): the page row in qvpages with its page layout XML, the
// qvpagedetail row tying it to the definition and one qvuseraccess row per
// role of the publishing user; and the removal of a page with its access
// rows. One object serves one page of one call; not copyable.
#pragma once

#include <string>

#include <pugixml.hpp>

namespace qv {

class TQvProvider;
class TGeneralFunctions;
class TXDS;

class TAutoPageCreate {
 public:
  TAutoPageCreate();
  TAutoPageCreate(const TAutoPageCreate&) = delete;
  TAutoPageCreate& operator=(const TAutoPageCreate&) = delete;

  // Creates or re-creates the page of `name`; failures propagate, with the
  // steps done before left in place (the caller's transaction, if any, holds).
  void SavePageXML();
  // The page XML as stored (with the provider's stamps).
  pugi::xml_document& GetPageXML() { return pxml; }
  // Deletes the access rows (unless bSkipUserAccessDelOnWriteDef) and the
  // qvpages row of `pname`. Answers "" or the error line of the failure.
  std::string RemoveUserAccess();
  // The page of `name` without access rows and without parent.
  void CreateDefaultPageForFormStore();

  TQvProvider* Qvp = nullptr;  // borrowed
  std::string name, caption, stype, pname;
  int dtopint = 0;
  bool InteractiveFlag = false;
  std::string ParentName;
  bool bSkipUserAccessDelOnWriteDef = false;
  // The roles whose access rows could not be written by the last
  // SavePageXML, with the error lines ("" when every row was written).
  std::string AccessErrors;

 private:
  TGeneralFunctions& gf() const;
  // Runs save holding the container counter's lock until the stored counter
  // is committed: in a transaction of its own unless the caller holds one.
  void UnderCounterLock(void (TAutoPageCreate::*save)());
  void SavePage();
  void SaveDefaultPage();
  // Takes the container counter's lock until the transaction ends.
  void LockCounter();
  void UnlockCounter() noexcept;
  int NextLocalNum();
  void AddContainer();
  void SavetoUserAccess();
  void SetPageType();
  // Order number, page name, letter and stored caption of steps common to
  // both page builders.
  void Begin(std::string& ordno, std::string& letter, std::string& storedCaption);
  void ResetPageOrder();
  void InsertDetail(TXDS& ds, const std::string& letter);
  void Run(TXDS& ds);

  pugi::xml_document pxml, tmpxml;
  pugi::xml_node inode, xnode, enode;
  bool namedLock_ = false;
};

}  // namespace qv
