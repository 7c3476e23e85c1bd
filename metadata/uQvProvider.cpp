// TQvProvider: construction, the shared private helpers and the operations
// that are empty in this system.
#include "metadata/uQvProvider.h"

#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"

namespace qv {

// Named in the order of the members, as they were always named.
TQvProvider::TQvProvider(TDBManager* pdbm)
    : x(pdbm->GetLaterXDS()),
      q(pdbm->GetLaterXDS()),
      forcds(pdbm->GetLaterXDS()),
      xTransCheck(pdbm->GetLaterXDS()),
      dbm(pdbm) {}

// Defined in this unit, where uXDS.h is included, because the header only forward-declares TXDS.
// dbm is a plain pointer, so the manager outlives this call.
TQvProvider::~TQvProvider() = default;

// Hands out the manager's own object, not a copy: a change made through it, even from a const
// method, is seen by every user of that manager.
TGeneralFunctions& TQvProvider::gf() const { return dbm->gf; }

const std::string& TQvProvider::DbType() const {
  // Static because the method returns a reference; a local string would be gone before the caller
  // read it.
  static const std::string none;
  return dbm->Connection ? dbm->Connection->DbType : none;
}

// The dialect is looked up on each call; without a connection the quoting gets an empty type.
std::string TQvProvider::Quoted(std::string_view text) const {
  return QuotedSqlText(DbType(), text);
}

// Null here, not the "<root/>" GetStructure answers, so callers test the pointer before using it.
TXmlDoc TQvProvider::GetPage(const std::string&, const std::string&, const std::string&) {
  return nullptr;
}

TXmlDoc TQvProvider::GetBOMXML() { return nullptr; }

std::string TQvProvider::RemoteReadMemo(const std::string&, const std::string&,
                                        const std::string&) {
  return {};
}
void TQvProvider::DownLoadFile(const std::string&, const std::string&) {}
void TQvProvider::RemoteSaveWorkflow(const std::string&, const std::string&, const std::string&) {}
std::string TQvProvider::RemoteServerDateTime() { return {}; }
void TQvProvider::RemoteSetPrefix(const std::string&, const std::string&, const std::string&) {}
void TQvProvider::RemoteAddConstraint(const std::string&, const std::string&) {}
void TQvProvider::RemoteDropConstraint(const std::string&, const std::string&) {}
std::string TQvProvider::RemoteEditField(const std::string&, const std::string&,
                                         const std::string&) {
  return {};
}
// The document passed in is neither read nor stamped.
std::string TQvProvider::RemoteSetStructure(const std::string&, const std::string&,
                                            const std::string&, const std::string&,
                                            pugi::xml_document&) {
  return {};
}

}  // namespace qv
