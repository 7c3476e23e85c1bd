// TValueStock: weighted-average and first-in-first-out replays of the stock
// ledger, closing stock, stock age and the negative-stock check.
#include "expression/uValueStock.h"

#include <cmath>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"

namespace qv {

namespace {

// Column positions of a ledger result, looked up once per query so that a
// replay over many rows does not search columns by name on every read.
struct TLedgerCols {
  // The replays take a row's direction from plusorminus and add or subtract qty accordingly,
  // whereas the built-in aggregate query sums the signed stock_qty.
  size_t id = 0, item = 0, date = 0, pm = 0, qty = 0, value = 0, source = 0;
  explicit TLedgerCols(const TXDS& q)
      : id(q.fieldbyname("stockvalueid").Index()),
        item(q.fieldbyname("itemid").Index()),
        date(q.fieldbyname("docdate").Index()),
        pm(q.fieldbyname("plusorminus").Index()),
        qty(q.fieldbyname("qty").Index()),
        value(q.fieldbyname("stockvalue").Index()),
        source(q.fieldbyname("sourceid").Index()) {}
};

double Num(const TXDS& q, size_t col) { return q.Fields(col).AsFloat(); }
TDateTime DateOf(const TXDS& q, size_t col) { return q.Fields(col).AsDateTime(); }
// A row marked "p" or "P" is a receipt; any other mark, an empty one included, counts as an issue.
bool IsReceipt(const TXDS& q, size_t col) { return LowerCase(q.Fields(col).AsString()) == "p"; }

// Answers a rate without sign: a value of -30 over a quantity of 10 gives 3. With a quantity of 0
// the rate in force stays, so nothing is divided by zero.
double AbsRate(double value, double qty, double current) {
  return qty != 0 ? std::fabs(value) / std::fabs(qty) : current;
}

}  // namespace

TValueStock::TValueStock() = default;
TValueStock::~TValueStock() = default;

// GetStockValue compares its item with OldItemId, so 0 forces a replay for any item id other than
// 0.
void TValueStock::InitStock() { OldItemId = 0; }

// The cached valuation rests on a cursor opened with or without the date bound, so setting the
// mode drops it.
void TValueStock::SetQueryMode(bool Value) {
  fQueryMode = Value;
  OldItemId = 0;
  ParentDocId = 0;
}

// The table's columns do not change during a call, so the cancel column is
// looked up once per valuator rather than before every row of a report.
void TValueStock::TestCancelColumn() {
  if (cancelTested_) return;
  if (!work) {
    work = dbm->GetXDS();
    work->SetBuffered(true);
  }
  work->SetSqlText("Select * from stockvalue where stockvalueid = 0");
  work->open();
  CancelStr = work->findfield("cancel") ? " and CANCEL <> 'T' " : "";
  work->close();
  // Set last: if the query raises, the next call tests again instead of going on with an unset
  // CancelStr.
  cancelTested_ = true;
}

void TValueStock::EnsureCursors(bool fifo) {
  if (!StockValue)
    StockValue = std::make_unique<TXDS>("StockValue" + FloatToText(dbm->gf.Gen_id("stockvalue")),
                                        dbm->Connection, &dbm->gf);
  if (fifo && !stockplus) {
    stockplus = std::make_unique<TXDS>("Stockplus", dbm->Connection, &dbm->gf);
    stockplus->SetBuffered(true);
  }
}

void TValueStock::Prepare(bool checkOnly, const std::string& pLocid, double& loc) {
  // Comes before the ledger queries because their filters append CancelStr. A checkOnly call stops
  // after it and leaves loc as it was.
  TestCancelColumn();
  if (checkOnly) return;
  loc = dbm->gf.strtofloatz(pLocid);
  EnsureCursors(false);
}

// Goes by the parameter names found in the statement, so a condition left out of the SQL needs no
// value here. A new parameter in a query needs its own branch, or it stays unbound.
void TValueStock::BindFilter(TXDS& q, const TLedgerFilter& f, TDateTime d) const {
  for (const std::string& name : q.GetParamNames()) {
    TXParam& p = q.parambyname(name);
    if (name == "i") p.SetAsNumber(FloatToText(f.item));
    else if (name == "d") p.SetAsDateTime(d);
    else if (name == "l") p.SetAsNumber(FloatToText(f.loc));
    else if (name == "c") p.SetAsNumber(FloatToText(f.comp));
    else if (name == "br") p.SetAsNumber(FloatToText(f.branch));
    else if (name == "bt") p.SetAsNumber(FloatToText(f.batch));
  }
}

void TValueStock::OpenLedger(TXDS& q, const std::string& sql, const TLedgerFilter& f, TDateTime d) const {
  q.close();
  q.SetSqlText(sql);
  BindFilter(q, f, d);
  q.open();
  q.first();
}

// A filter value of 0 or less means no restriction. Each piece starts with " and", so the caller's
// SQL must already have a where clause.
std::string TValueStock::WeightedFilters(const TLedgerFilter& f) const {
  std::string sql;
  if (f.loc > 0) sql += " and Locid=:l ";
  if (f.comp > 0) sql += " and Compid=:c ";
  if (f.branch > 0) sql += " and Branchid=:br";
  if (f.batch > 0) sql += " and batchid=:bt";
  return sql + CancelStr;
}

void TValueStock::OpenWeighted(const TLedgerFilter& f, TDateTime d) {
  // In report mode the SQL has no :d, and the date test in the replay loop is what stops at the
  // limit. The order by date and time matters, since each issue is priced at the rate the rows
  // before it left.
  std::string sql = fQueryMode ? "Select * from stockvalue where itemid = :i "
                               : "Select * from stockvalue where itemid = :i and DOCDATE <= :d ";
  OpenLedger(*StockValue, sql + WeightedFilters(f) + " order by DOCDATE, DOCTIME", f, d);
}

double TValueStock::Aggregate(const TLedgerFilter& f, TDateTime d, const char* column) {
  // The receipts' own average stands in where the balance gives no positive
  // rate; an item with issues only has no receipt to divide by, and its rate
  // is empty rather than a division by zero that some engines refuse.
  static const char* const kAggregate =
      "select case when sum(stock_qty)>0 and sum(stock_value)/sum(stock_qty)>0  then "
      "sum(stock_value)/sum(stock_qty) else sum(case when lower(plusorminus)='p'  then stock_value else 0 end)"
      "/nullif(sum(case when lower(plusorminus)='p'  then stock_qty else 0 end),0) end as rate, "
      "sum(stock_value) as stockvalue , sum(stock_qty) as stockqty from stockvalue ";
  // The where clause is appended to either text, so w_costquery must end with its table list and
  // bring no where, group or order clause.
  std::string sql = Trim(w_costquery).empty() ? std::string(kAggregate) : w_costquery;
  sql += fQueryMode ? " where itemid = :i " : " where itemid = :i and DOCDATE <= :d ";
  OpenLedger(*StockValue, sql + WeightedFilters(f), f, d);
  return StockValue->eof() ? 0 : StockValue->fieldbyname(column).AsFloat();
}

// Opens two cursors: StockValue over all movements, and stockplus over the receipts alone, which
// serve as the cost layers. Both share filters and order, so the first receipt met in the ledger
// is the first row of stockplus.
void TValueStock::OpenFifo(const TLedgerFilter& f, TDateTime d) {
  EnsureCursors(true);
  const std::string lower = dbm->gf.SQLLower;
  std::string ledger, receipts;
  if (fQueryMode) {
    ledger = "Select * from STOCKVALUE where itemid= :i ";
    receipts = "Select * from STOCKVALUE where itemid= :i and " + lower + "(plusorminus) = 'p' ";
  } else {
    // Outside report mode the location is a fixed condition even when it is 0, unlike in the
    // weighted queries, where 0 leaves the location out.
    ledger = "Select * from STOCKVALUE where ITEMID = :i and DOCDATE <= :d and LOCID=:l";
    receipts = "Select * from STOCKVALUE where itemid= :i and docdate <= :d and " + lower +
               "(plusorminus) = 'p' and locid=:l";
  }
  std::string filters;
  if (f.loc > 0) filters += " and Locid=:l ";
  if (f.comp > 0) filters += " and Compid=:c ";
  if (f.branch > 0) filters += " and Branchid=:br ";
  if (f.batch > 0) filters += " and batchid=:bt ";
  filters += CancelStr + " order by DOCDATE, DOCTIME";
  OpenLedger(*StockValue, ledger + filters, f, d);
  OpenLedger(*stockplus, receipts + filters, f, d);
}

// Keeps a moving average. Receipts of 10 worth 20 and 10 worth 40 give 20 worth 60, a rate of 3;
// an issue of 5 then takes out 15 and leaves 15 worth 45, still at 3. Receipts change the rate,
// issues do not.
void TValueStock::ReplayWeighted(const TLedgerFilter& f, TDateTime limit, double q,
                                 bool absoluteRate, bool tracking) {
  TotalQty = TotalValue = IssueRate = 0;
  if (tracking) Op_StockQty = Op_StockValue = 0;
  OpenWeighted(f, limit);
  TXDS& L = *StockValue;
  if (L.eof()) return;
  const TLedgerCols c(L);
  const auto ownRow = [&] { return ParentDocId > 0 && Num(L, c.source) == ParentDocId; };
  // The loop ends on the first row past the limit and leaves the cursor there; GetStockValue goes
  // on from that row.
  while (!L.eof() && Num(L, c.item) == f.item && DateOf(L, c.date) <= limit) {
    if (IsReceipt(L, c.pm)) {
      TotalQty += Num(L, c.qty);
      TotalValue += Num(L, c.value);
      // At a total of 0 the last rate stays in force for following issues. With a quantity of -5
      // and a value of 10, absoluteRate gives 2 and the plain division -2.
      if (TotalQty != 0)
        IssueRate = absoluteRate ? std::fabs(TotalValue) / std::fabs(TotalQty) : TotalValue / TotalQty;
    } else {
      // Since the loop breaks before any later row of ParentDocId, q replaces the stored quantity
      // only when that document's row is the first one read.
      IQty = ownRow() ? q : Num(L, c.qty);
      TotalQty -= IQty;
      TotalValue -= IQty * IssueRate;
    }
    if (tracking) {
      Op_StockQty = TotalQty;
      Op_StockValue = TotalValue;
    }
    L.next();
    if (!L.eof() && ownRow()) break;  // the document's own rows are not counted
  }
}

// A FIFOStartId of 0 means that no layer has been opened yet. The Op_ totals are not touched;
// ReplayFifo clears them itself.
void TValueStock::ResetFifo() {
  TotalQty = TotalValue = IssueRate = 0;
  FIFOStartId = 0;
  ReadValues = false;
}

// Overwrites the running totals with the receipt under stockplus, so in the first-in-first-out
// paths TotalQty is what is left of one layer, not the item's balance.
void TValueStock::LoadLayer() {
  const TLedgerCols c(*stockplus);
  TotalQty = Num(*stockplus, c.qty);
  TotalValue = Num(*stockplus, c.value);
  IssueRate = AbsRate(TotalValue, TotalQty, IssueRate);
}

// Can be called at every receipt, because it acts only on the first: afterwards FIFOStartId is set
// and later layers are reached by moving stockplus. Issues before that receipt find no layer and a
// TotalQty of 0.
void TValueStock::OpenFirstLayer(const TLedgerFilter& f) {
  TXDS& L = *StockValue;
  if (L.eof() || stockplus->eof()) return;
  const TLedgerCols c(L);
  if (FIFOStartId != 0 || !IsReceipt(L, c.pm) || Num(L, c.item) != f.item) return;
  FIFOStartId = Num(L, c.id);
  LoadLayer();
}

// The date test matters in report mode, where stockplus also holds receipts later than the limit;
// an issue must not draw on those.
bool TValueStock::LayerUsable(const TLedgerFilter& f, TDateTime limit) const {
  if (stockplus->eof()) return false;
  const TLedgerCols c(*stockplus);
  return Num(*stockplus, c.item) == f.item && DateOf(*stockplus, c.date) <= limit;
}

// Takes s from the layers after the current one, which TakeIssue has just emptied. With 10 at rate
// 2 followed by 10 worth 30, an issue of 14 leaves a shortfall of 4; the second layer drops to 6
// worth 18, and the tracked stock value falls by 20 + 12 = 32 over both steps.
void TValueStock::ConsumeShortfall(const TLedgerFilter& f, double s, TDateTime limit,
                                   bool tracking) {
  if (FIFOStartId == 0) return;
  stockplus->next();
  while (LayerUsable(f, limit)) {
    const TLedgerCols c(*stockplus);
    TotalQty += Num(*stockplus, c.qty);
    TotalValue += Num(*stockplus, c.value);
    IssueRate = AbsRate(TotalValue, TotalQty, IssueRate);
    if (s <= TotalQty) {
      TotalQty -= s;
      TotalValue -= s * IssueRate;
      if (tracking) {
        Op_StockQty -= s;
        Op_StockValue -= s * IssueRate;
      }
      return;
    }
    // The layer is smaller than the shortfall, so all of it goes and the rest of s moves on to the
    // next receipt.
    TotalValue -= TotalQty * IssueRate;
    if (tracking) {
      Op_StockQty -= TotalQty;
      Op_StockValue -= TotalQty * IssueRate;
    }
    s -= TotalQty;
    TotalQty = 0;
    stockplus->next();
  }
}

// Prices n units over the layers and uses them up, so a repeated call gives the next units' value.
// With 10 at rate 2 and 10 at rate 3, n = 14 gives 20 + 12 = 32 and leaves 6 in the second layer.
double TValueStock::IssueValue(const TLedgerFilter& f, double n, TDateTime limit,
                               bool costVariant) {
  if (FIFOStartId == 0) return 0;
  double value = 0;
  while (LayerUsable(f, limit)) {
    // ReadValues tells that stockplus moved to a layer whose figures are not loaded yet. Loading a
    // partly used layer again would bring back quantity already issued.
    if (ReadValues) LoadLayer();
    if (n <= TotalQty) {
      value += n * IssueRate;
      TotalQty -= n;
      TotalValue -= n * IssueRate;
      n = 0;
      ReadValues = false;
      break;
    }
    value += TotalQty * IssueRate;
    n -= TotalQty;
    TotalValue -= TotalQty * IssueRate;
    TotalQty = 0;
    stockplus->next();
    // The flag outlives the call: when no further layer is usable now, a later call with a later
    // limit loads this one first.
    ReadValues = true;
    if (costVariant && LayerUsable(f, limit)) {
      LoadLayer();
      ReadValues = false;
    }
  }
  // Units beyond the last usable layer are priced at the last rate: with the layers above, n = 25
  // gives 20 + 30 + 15 = 65.
  if (n > 0) value += n * IssueRate;
  return value;
}

void TValueStock::TakeIssue(const TLedgerFilter& f, double qty, TDateTime limit, bool tracking) {
  // What the current layer cannot give comes from the following layers.
  const double taken = qty <= TotalQty ? qty : TotalQty;
  TotalQty -= taken;
  TotalValue -= taken * IssueRate;
  if (tracking) {
    Op_StockQty -= taken;
    Op_StockValue -= taken * IssueRate;
  }
  if (taken < qty) {
    IQty = qty - taken;
    ConsumeShortfall(f, IQty, limit, tracking);
  }
}

// Walks the ledger for the Op_ balance while issues push stockplus forward through the layers. It
// stops on the first row past the limit, where GetStockValue continues.
void TValueStock::ReplayFifo(const TLedgerFilter& f, TDateTime limit) {
  ResetFifo();
  Op_StockQty = Op_StockValue = 0;
  OpenFifo(f, limit);
  OpenFirstLayer(f);
  TXDS& L = *StockValue;
  if (L.eof()) return;
  const TLedgerCols c(L);
  while (!L.eof() && Num(L, c.item) == f.item && DateOf(L, c.date) <= limit) {
    const double qty = Num(L, c.qty);
    if (IsReceipt(L, c.pm)) {
      OpenFirstLayer(f);
      Op_StockQty += qty;
      Op_StockValue += Num(L, c.value);
    } else {
      TakeIssue(f, qty, limit, true);
    }
    L.next();
  }
}

double TValueStock::GetStockValue(double ItemId, TDateTime DocDate, double IssueQty,
                                  const std::string& VMethod, const std::string& pLocid,
                                  double pCompid, double pBranchid, double pBatchid) {
  double loc = 0;
  Prepare(false, pLocid, loc);
  const TLedgerFilter f{ItemId, loc, pCompid, pBranchid, pBatchid};
  const std::string method = LowerCase(VMethod);
  // The date, method, pCompid, pBranchid and pBatchid are not compared, so a caller that changes
  // one of these alone has to call InitStock first.
  const bool changed = ItemId != OldItemId || loc != OldLocid;
  double result = 0;
  if (method == "w" && !getcostrate_w_rebuild) {
    if (changed) {
      TotalQty = TotalValue = Op_StockQty = Op_StockValue = 0;
      IssueRate = Aggregate(f, DocDate - 1, "rate");
    }
    result = IssueQty * IssueRate;
  } else if (method == "w") {
    // The replay ends one day before DocDate; the rows after that are taken one per call below.
    if (changed) ReplayWeighted(f, DocDate - 1, IssueQty, false, true);
    TXDS& L = *StockValue;
    // Stands as the answer for an issue; a receipt row replaces it with its own stored value. The
    // totals move by the row's qty, not by IssueQty.
    result = IssueRate * IssueQty;
    if (L.Active() && !L.eof()) {
      const TLedgerCols c(L);
      if (Num(L, c.item) == ItemId) {
        const double qty = Num(L, c.qty);
        if (IsReceipt(L, c.pm)) {
          TotalQty += qty;
          TotalValue += Num(L, c.value);
          IssueRate = AbsRate(TotalValue, TotalQty, IssueRate);
          result = Num(L, c.value);
        } else {
          TotalQty -= qty;
          TotalValue -= qty * IssueRate;
        }
        // Each call uses up one row, so a skipped or repeated call would shift the values of all
        // following rows of the item.
        L.next();
      }
    }
  } else if (method == "f") {
    if (changed) ReplayFifo(f, DocDate - 1);
    TXDS& L = *StockValue;
    if (L.Active() && !L.eof()) {
      const TLedgerCols c(L);
      if (Num(L, c.item) == ItemId) {
        result = IsReceipt(L, c.pm) ? Num(L, c.value) : IssueValue(f, IssueQty, DocDate, false);
        L.next();
      }
    }
  } else {
    // An unknown method leaves OldItemId and OldLocid alone, so the cached valuation is kept.
    return 0;
  }
  OldItemId = ItemId;
  OldLocid = loc;
  return result;
}

double TValueStock::GetCostRate(double ItemId, TDateTime DocDate, double IssueQty,
                                const std::string& VMethod, const std::string& pLocid,
                                double pCompid, double pBranchid, double pBatchid) {
  double loc = 0;
  Prepare(false, pLocid, loc);
  const TLedgerFilter f{ItemId, loc, pCompid, pBranchid, pBatchid};
  const std::string method = LowerCase(VMethod);
  double result = 0;
  if (method == "w" && !getcostrate_w_rebuild) {
    TotalQty = TotalValue = 0;
    IssueRate = result = Aggregate(f, DocDate, "rate");
  } else if (method == "w") {
    ReplayWeighted(f, DocDate, IssueQty, true, false);
    result = IssueQty == 0 ? 0 : IssueQty * IssueRate / IssueQty;
  } else if (method == "f") {
    ResetFifo();
    OpenFifo(f, DocDate);
    OpenFirstLayer(f);
    TXDS& L = *StockValue;
    if (!L.eof()) {
      const TLedgerCols c(L);
      while (!L.eof() && Num(L, c.item) == ItemId && DateOf(L, c.date) <= DocDate) {
          const double qty = Num(L, c.qty);
        if (IsReceipt(L, c.pm)) {
          OpenFirstLayer(f);
        } else {
          TakeIssue(f, qty, DocDate, false);
        }
        L.next();
        // Stops before the document's own rows, so its issue is priced from the layers as the rows
        // before it left them.
        if (!L.eof() && ParentDocId > 0 && Num(L, c.source) == ParentDocId) break;
      }
    }
    // An issue that spans layers gets their blended rate: 14 units worth 32 give about 2.29.
    result = IssueQty == 0 ? 0 : IssueValue(f, IssueQty, DocDate, true) / IssueQty;
  } else {
    return 0;
  }
  OldItemId = ItemId;
  return result;
}

double TValueStock::GetClosingStock(double ItemId, TDateTime DocDate, const std::string& VMethod,
                                    const std::string& pLocid, double pCompid, double pBranchid,
                                    double pBatchid) {
  double loc = 0;
  Prepare(false, pLocid, loc);
  const TLedgerFilter f{ItemId, loc, pCompid, pBranchid, pBatchid};
  const std::string method = LowerCase(VMethod);
  if (method != "w" && method != "f") return 0;
  TotalQty = TotalValue = IssueRate = 0;
  Rec_StockQty = Rec_StockValue = Iss_StockQty = Iss_StockValue = 0;
  Op_StockQty = Op_StockValue = 0;
  const bool fifo = method == "f";
  // This path fills TotalQty alone; the received, issued and opening totals stay at 0.
  if (!fifo && !getcostrate_w_rebuild) {
    TotalQty = Aggregate(f, DocDate, "stockqty");
    OldItemId = ItemId;
    return TotalQty;
  }
  if (fifo) {
    ResetFifo();
    OpenFifo(f, DocDate);
  } else {
    OpenWeighted(f, DocDate);
  }
  TXDS& L = *StockValue;
  if (!L.eof()) {
    const TLedgerCols c(L);
    while (!L.eof() && Num(L, c.item) == ItemId && DateOf(L, c.date) <= DocDate) {
      const double qty = Num(L, c.qty);
      const bool receipt = IsReceipt(L, c.pm);
      if (receipt) {
        if (fifo) {
          // Later receipts do not raise TotalQty here, which is why the closing quantity has to
          // come from Rec_StockQty - Iss_StockQty.
          OpenFirstLayer(f);
        } else {
          TotalQty += qty;
          TotalValue += Num(L, c.value);
          IssueRate = AbsRate(TotalValue, TotalQty, IssueRate);
        }
        Rec_StockQty += qty;
        Rec_StockValue += Num(L, c.value);
      } else if (!fifo) {
        IQty = qty;
        TotalQty -= qty;
        TotalValue -= qty * IssueRate;
        Iss_StockQty += qty;
        Iss_StockValue += qty * IssueRate;
      } else {
        Iss_StockQty += qty;
        if (qty <= TotalQty) {
          TotalQty -= qty;
          TotalValue -= qty * IssueRate;
          Iss_StockValue += qty * IssueRate;
        } else {
          // The current layer may be partly used, so IssueValue must go on from the running totals
          // and not reload it.
          ReadValues = false;
          IQty = qty;
          Iss_StockValue += IssueValue(f, qty, DocDate, false);
        }
      }
      // Refreshed on each row dated before the day of DocDate, so the last such row fixes the
      // opening. Rec_ and Iss_ run on and include it: 10 received yesterday and 4 issued today
      // give an opening of 10, received 10 and issued 4.
      if (DateOf(L, c.date) < std::floor(DocDate)) {
        Op_StockQty = Rec_StockQty - Iss_StockQty;
        Op_StockValue = Rec_StockValue - Iss_StockValue;
      }
      L.next();
    }
  }
  OldItemId = ItemId;
  return TotalQty;
}

std::string TValueStock::GetStockAge(double ItemId, TDateTime DocDate, const std::string& PeriodStr,
                                     const std::string& pLocid) {
  SRange.clear();
  ERange.clear();
  RValue.clear();
  // The first empty entry ends the list, so ranges after a gap are not read.
  for (int n = 1;; ++n) {
    const std::string range = TGeneralFunctions::GetNthString(PeriodStr, n);
    if (range.empty()) break;
    const size_t dash = range.find('-');
    SRange.push_back(Trim(range.substr(0, dash)));
    ERange.push_back(dash == std::string::npos ? std::string() : Trim(range.substr(dash + 1)));
    RValue.push_back("0");
  }
  // Run for its side effects: it fills the received and issued totals and leaves stockplus open on
  // the layer where the issues stopped.
  GetClosingStock(ItemId, DocDate, "f", pLocid, 0, 0, 0);
  TXDS& R = *stockplus;
  if (R.isempty()) return {};
  const TLedgerCols c(R);
  // From here on FIFOStartId marks the layer the issues stopped in, no longer the first receipt.
  if (!R.eof()) FIFOStartId = Num(R, c.id);
  double spread = Rec_StockQty - Iss_StockQty;
  // Goes from the newest receipt back, since under first in, first out the stock in hand comes
  // from the latest receipts. It ends once the whole quantity is spread.
  for (R.last(); spread > 0; R.previous()) {
    if (Num(R, c.item) != ItemId) break;
    if (DateOf(R, c.date) <= DocDate) {
      // Both dates lose their time of day, so a receipt at 23:00 is one day old at 01:00 the next
      // morning.
      const int age = static_cast<int>(std::floor(DocDate) - std::floor(DateOf(R, c.date)));
      // Issues may have used part of the marked layer, so it gets what is still to be spread and
      // not its full receipt quantity.
      double q = Num(R, c.id) == FIFOStartId ? spread : Num(R, c.qty);
      spread -= q;
      if (spread < 0) spread = q = 0;
      for (size_t k = 0; k < SRange.size(); ++k) {
        int lo = 0, hi = 0;
        // Both bounds are inclusive and the first matching range wins. A quantity whose age fits
        // no range is shown nowhere, though it has already been taken off spread.
        if (TryTextToInt(SRange[k], lo) && TryTextToInt(ERange[k], hi) && lo <= age && age <= hi) {
          RValue[k] = FloatToText(TextToFloat(RValue[k]) + q);
          break;
        }
      }
    }
    if (R.bof()) break;
  }
  return {};
}

}  // namespace qv
