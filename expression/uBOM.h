// TBOM: the bill-of-materials tree kept flattened in bomtree (one row per
// component line in depth-first order). ExplodeBOM works through the requests
// of CreateBOM, building a new item's tree or revising an item and carrying
// the revision into every tree that uses it, with the component queries of the
// BOM definition document; explosions of different sessions on one database
// run one after another (TBizCalcLock). PrepareBOM copies an item's tree, as
// of a date and tagged with the session's connect number, into a caller's
// table for planning. Runs inside the caller's transaction and neither starts
// nor ends one. One object per built-in call, on the call's thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "foundation/uDateTime.h"

namespace qv {

class TDBManager;
class TQvProvider;
class TXDS;

using TOnReplaceTempTable = std::function<std::string(const std::string& s)>;

class TBOM {
 public:
  TBOM();
  ~TBOM();
  TBOM(const TBOM&) = delete;
  TBOM& operator=(const TBOM&) = delete;

  // Processes and deletes every row of CreateBOM. A missing definition is
  // traced and the request dropped; database errors raise.
  void ExplodeBOM();
  // Prepares one item, or each item (first column) of a query text whose
  // first word is "select", into TableName as of EffectiveDate.
  void PrepareBOM(const std::string& TableName, const std::string& Itemid, TDateTime EffectiveDate);

  TDBManager* dbm = nullptr;   // borrowed
  TQvProvider* qvp = nullptr;  // borrowed
  TOnReplaceTempTable OnReplaceTempTable;
  // The BOM definition document; when unset the provider's GetBOMXML.
  std::function<std::unique_ptr<pugi::xml_document>()> GetBOMXML;

 private:
  std::unique_ptr<TXDS> NewQuery(const std::string& sql);
  void Exec(TXDS& q, const std::string& sql, std::initializer_list<std::pair<const char*, std::string>> params);
  void Trace(const std::string& line) const;
  void BuildBOM(const std::string& ItemId, pugi::xml_node xml);
  void ReviseBOM(const std::string& ItemId, pugi::xml_node xml);
  int RenumberTemp(const std::string& bomid, int start);
  void ApplyRevision(const std::string& ChangeBOM, const std::string& ItemId, int RCount);
  void PrepareItemBOM(const std::string& TableName, const std::string& ItemId, TDateTime EffectiveDate);

  std::unique_ptr<TXDS> work;
  std::vector<std::string> ords;
  std::vector<std::string> parents;
  std::vector<std::unique_ptr<TXDS>> QList;
};

}  // namespace qv
