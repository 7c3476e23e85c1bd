// TValueStock: values an item's stock from the stock ledger table stockvalue
// by weighted average ("w") or first in, first out ("f"): the cost rate of an
// issue, the value of each ledger row in ledger order (for reports, with a
// cursor cache so a report pays one pass per item), the closing stock with
// its opening, received and issued totals, the age analysis, and the check
// that a changed stock row keeps the balance at or above 0 on every date.
// Results and running state are public fields. One valuator belongs to one
// evaluator and one thread; its datasets run on the call's connection.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/uDateTime.h"

namespace qv {

class TDBManager;
class TXDS;

class TValueStock {
 public:
  TValueStock();
  ~TValueStock();
  TValueStock(const TValueStock&) = delete;
  TValueStock& operator=(const TValueStock&) = delete;

  // Forgets the cached valuation, so the next GetStockValue replays the ledger.
  void InitStock();
  // Report mode (no date bound on the ledger); forgets the cache and ParentDocId.
  void SetQueryMode(bool Value);
  bool QueryMode() const { return fQueryMode; }

  // The rate at which an issue of IssueQty leaves stock on DocDate; 0 for an
  // issue of 0 or a method other than "w"/"f". The location is a number text
  // (blank is 0). Database failures raise.
  double GetCostRate(double ItemId, TDateTime DocDate, double IssueQty, const std::string& VMethod,
                     const std::string& pLocid, double pCompid, double pBranchid, double pBatchid);
  // The value of the ledger row at the cursor, for callers that ask once per
  // ledger row in ledger order; replays only when the item or location changes.
  double GetStockValue(double ItemId, TDateTime DocDate, double IssueQty, const std::string& VMethod,
                       const std::string& pLocid, double pCompid, double pBranchid, double pBatchid);
  // "w": the closing quantity on DocDate; "f": what is left of the oldest open
  // layer (the closing quantity is Rec_StockQty - Iss_StockQty). Fills the
  // opening, received and issued fields.
  double GetClosingStock(double ItemId, TDateTime DocDate, const std::string& VMethod,
                         const std::string& pLocid, double pCompid, double pBranchid,
                         double pBatchid);
  // Spreads the stock in hand over the day ranges of PeriodStr ("0-30,31-60");
  // the quantities stand in RValue. Answers "".
  std::string GetStockAge(double ItemId, TDateTime DocDate, const std::string& PeriodStr,
                          const std::string& pLocid);
  // "T" when replacing the old stock row by the new one keeps the balance at
  // or above 0 on every date, else "Not enough stock on " and the date.
  // Arguments that do not convert raise.
  std::string CheckStock(const std::string& pitemid, const std::string& poldid,
                         const std::string& docdate, const std::string& olddate,
                         const std::string& porm, const std::string& pqty,
                         const std::string& poldqty, const std::string& dec,
                         const std::string& plocid, const std::string& poldlocid);

  // The SQL of the stock check's balance on a date, in the engine's dialect
  // (":i", ":d" and, with a location, ":l").
  static std::string BalanceSql(const std::string& dbType, bool withLocation,
                                const std::string& cancelStr);

  TDBManager* dbm = nullptr;  // borrowed; set by the evaluator before each use
  double ParentDocId = 0;
  bool ReadValues = false;
  double OldItemId = 0;
  double OldLocid = 0;
  double FIFOStartId = 0;
  std::string CancelStr;
  int csdec = 2;
  double TotalValue = 0, TotalQty = 0, IQty = 0, IssueRate = 0;
  double Rec_StockQty = 0, Rec_StockValue = 0;
  double Iss_StockQty = 0, Iss_StockValue = 0;
  double Op_StockQty = 0, Op_StockValue = 0;
  std::vector<std::string> SRange, ERange, RValue;
  // True (the default): weighted-average results replay the ledger. False:
  // they come from one aggregate query over the ledger (its columns
  // stock_qty and stock_value, signed), whose select list and table
  // w_costquery replaces when it is not blank; the item, date and filter
  // conditions follow either. That query answers the columns rate,
  // stockvalue and stockqty.
  bool getcostrate_w_rebuild = true;
  std::string w_costquery;

 private:
  struct TLedgerFilter {
    double item = 0, loc = 0, comp = 0, branch = 0, batch = 0;
  };
  void Prepare(bool checkOnly, const std::string& pLocid, double& loc);
  void TestCancelColumn();
  void EnsureCursors(bool fifo);
  std::string WeightedFilters(const TLedgerFilter& f) const;
  void OpenWeighted(const TLedgerFilter& f, TDateTime d);
  // Opens the aggregate query on StockValue; answers its first row's
  // `column` (0 without a row or for an empty value).
  double Aggregate(const TLedgerFilter& f, TDateTime d, const char* column);
  void OpenFifo(const TLedgerFilter& f, TDateTime d);
  void BindFilter(TXDS& q, const TLedgerFilter& f, TDateTime d) const;
  // Opens `sql` on `q` with the filter's parameters, at its first row.
  void OpenLedger(TXDS& q, const std::string& sql, const TLedgerFilter& f, TDateTime d) const;
  void ReplayWeighted(const TLedgerFilter& f, TDateTime limit, double q, bool absoluteRate,
                      bool tracking);
  void ResetFifo();
  void OpenFirstLayer(const TLedgerFilter& f);
  void LoadLayer();
  bool LayerUsable(const TLedgerFilter& f, TDateTime limit) const;
  void ConsumeShortfall(const TLedgerFilter& f, double s, TDateTime limit, bool tracking);
  void TakeIssue(const TLedgerFilter& f, double qty, TDateTime limit, bool tracking);
  double IssueValue(const TLedgerFilter& f, double n, TDateTime limit, bool costVariant);
  void ReplayFifo(const TLedgerFilter& f, TDateTime limit);
  std::string ChangeCheck(double item, double loc, TDateTime date, const std::string& porm,
                          double q);
  std::string DateChangeCheck(double item, double loc, TDateTime newDate, TDateTime oldDate,
                              const std::string& porm, double q, double oldq);
  double BalanceOn(double item, double loc, TDateTime date);
  void OpenLaterRows(double item, double loc, TDateTime date);
  double Round(double x) const;
  std::string DateTimeText(TDateTime t) const;

  bool fQueryMode = false;
  bool cancelTested_ = false;
  std::unique_ptr<TXDS> StockValue;
  std::unique_ptr<TXDS> stockplus;
  std::unique_ptr<TXDS> work;
};

}  // namespace qv
