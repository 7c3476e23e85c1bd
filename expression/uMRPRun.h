// TMRPRun: the material requirements planning run. Takes the open demands of
// a date range, explodes each through the demanded item's bill of materials
// with every level offset by its lead time, nets every item's requirements
// against stock, scheduled receipts and safety stock, rounds them up to the
// batch size and writes one row per item and demand into MRPTABLE. Runs of
// different sessions on one database run one after another (TBizCalcLock),
// so the table always holds one whole run. One object per run, on the call's
// thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "expression/uParseTypes.h"
#include "foundation/uDateTime.h"

namespace qv {

class TDBManager;
class TQvProvider;
class TXDS;

// One requirement: one MRPTABLE row.
struct TMRec {
  int32_t Recid = 0;
  double ItemId = 0;
  double FinalQty = 0;
  double Safe = 0;
  double LSize = 0;
  double AvlQty = 0;
  double DemandQty = 0;
};

class TMRPRun {
 public:
  TMRPRun();
  ~TMRPRun();
  TMRPRun(const TMRPRun&) = delete;
  TMRPRun& operator=(const TMRPRun&) = delete;

  // The whole run over StartDate..EndDate. Raises "<mrp> tag is not found"
  // without configuration (nothing changed), "Improper bom tree" for a tree
  // row below level 2 after the first, and database errors.
  void RunMRP();

  // The default query texts of an engine (Oracle's nvl/decode elsewhere in
  // the engine's own dialect).
  static std::string DefaultSchRecSql(const std::string& dbType);
  static std::string DefaultStockSql(const std::string& dbType);
  // q rounded up to a multiple of the batch size Z (0: q itself).
  static double RoundToBatch(double q, double Z);

  TDateTime StartDate = 0, EndDate = 0;
  TOnSetProgress SetProgress;
  TDBManager* dbm = nullptr;   // borrowed
  TQvProvider* qvp = nullptr;  // borrowed
  // The configuration document; when unset the provider's GetBOMXML.
  std::function<std::unique_ptr<pugi::xml_document>()> GetBOMXML;

 private:
  void ReadConfiguration();
  void Explode(TXDS& demand, TXDS& tree);
  void Post(TXDS& tree, TDateTime reqdate, TDateTime plandate, double demandqty);
  void Net();
  void Propagate();
  void Renet(int32_t recid, double Q);
  void WriteResults();
  double FirstNumber(TXDS& q, double itemId, TDateTime s = 0, TDateTime e = 0);
  void Trace(const std::string& line) const;

  std::string LoadBOMSQL, SchRecSQL, StockSQL, StockParamSQL;
  int32_t MRPTableId = 1;
  std::vector<TDateTime> ReqDateList;
  std::vector<double> QtyList;
  std::vector<std::unique_ptr<TMRec>> records_;  // owns the records of IList and BList
  std::vector<TMRec*> IList, BList;
  std::unique_ptr<TXDS> Work, SchRec, MRP;
};

}  // namespace qv
