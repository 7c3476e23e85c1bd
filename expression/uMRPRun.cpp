// TMRPRun: explosion of the demands, netting and level propagation.
#include "expression/uMRPRun.h"

#include <algorithm>
#include <cmath>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uBatchUpdate.h"
#include "expression/uBizCalcLock.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"

namespace qv {

namespace {

// The SQL can come from configuration and may leave out parameters, so callers ask here before
// binding one. The name must match exactly, case included.
bool HasParam(TXDS& q, const std::string& name) {
  const auto& names = q.GetParamNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Slot `slot` of a per-level list: overwritten when it exists, else appended.
template <class T>
void SetSlot(std::vector<T>& list, size_t slot, T value) {
  if (slot < list.size()) list[slot] = value;
  else list.push_back(value);
}

}  // namespace

TMRPRun::TMRPRun() = default;
TMRPRun::~TMRPRun() = default;

void TMRPRun::Trace(const std::string& line) const { dbm->gf.DoDebug.Msg(line); }

// The window excludes :s and includes :e, so the consecutive windows Net asks for neither overlap
// nor leave a gap. A sum over no rows is null in SQL and is turned into 0.
std::string TMRPRun::DefaultSchRecSql(const std::string& dbType) {
  if (dbType == "oracle")
    return "Select Nvl(Sum(RecQty-IssQty),0) FROM SCHREC WHERE Itemid = :i and RecDate > :s and "
           "RecDate <= :e";
  const std::string sum = "Sum(RecQty-IssQty)";
  const std::string value = dbType == "access" ? "iif(isnull(" + sum + "),0," + sum + ")"
                                               : "coalesce(" + sum + ",0)";
  return "Select " + value + " FROM SCHREC WHERE Itemid = :i and RecDate > :s and RecDate <= :e";
}

// Stock is a signed sum: rows marked 'p' add their quantity and the others subtract it. The
// variants differ only in how the engines spell the condition and the null replacement.
std::string TMRPRun::DefaultStockSql(const std::string& dbType) {
  if (dbType == "oracle")
    return "Select nvl(sum(decode(plusorminus, 'p', qty, 0-qty)), 0) sumqty from stockvalue where "
           "sitemid = :i";
  if (dbType == "access") {
    const std::string sum = "sum(iif(plusorminus='p',qty,0-qty))";
    return "Select iif(isnull(" + sum + "),0," + sum + ") as sumqty from stockvalue where sitemid = :i";
  }
  return "Select coalesce(sum(case when plusorminus = 'p' then qty else 0-qty end), 0) sumqty from "
         "stockvalue where sitemid = :i";
}

// Rounds up to whole batches: 25 with Z = 10 gives a ratio of 2.5, so 20 plus one more batch, 30,
// while 20 stays 20. A batch size of 0 means no rounding and also avoids the division.
double TMRPRun::RoundToBatch(double q, double Z) {
  if (Z == 0) return q;
  const double ratio = q / Z;
  const double whole = std::trunc(ratio);
  return whole * Z + (ratio - whole > 0 ? Z : 0);
}

// The GetBOMXML hook, when set, takes the place of the provider. Only a missing <mrp> node is an
// error; a missing child falls back to its default SQL, but a child that is present and empty
// yields an empty statement, not the default.
void TMRPRun::ReadConfiguration() {
  auto doc = GetBOMXML ? GetBOMXML() : qvp->GetBOMXML();
  const pugi::xml_node mrp = doc ? doc->document_element().child("mrp") : pugi::xml_node();
  if (!mrp) throw QvException("<mrp> tag is not found");
  const auto text = [&](const char* name, std::string fallback) {
    const pugi::xml_node node = mrp.child(name);
    return node ? std::string(node.text().get()) : fallback;
  };
  const std::string& db = dbm->gf.dbase;
  LoadBOMSQL = text("getbom", "Select * from BOMTree where BOMId = :BOMID order by mtreeid");
  SchRecSQL = text("getschrec", DefaultSchRecSql(db));
  StockSQL = text("getstock", DefaultStockSql(db));
  StockParamSQL = text("getstockparams", "Select SafetyStock, LotSize from itemmaster where itemmasterid = :i");
}

// Dates are bound as dates, so every engine compares them as dates.
double TMRPRun::FirstNumber(TXDS& q, double itemId, TDateTime s, TDateTime e) {
  // The same query object is reused for many items, so it is closed before new values are bound.
  // It stays open on return, and Net relies on that to read a second column.
  q.close();
  q.parambyname(HasParam(q, "itemid") ? "itemid" : "i").SetAsNumber(FloatToText(itemId));
  if (HasParam(q, "s")) q.parambyname("s").SetAsDateTime(s);
  if (HasParam(q, "e")) q.parambyname("e").SetAsDateTime(e);
  q.open();
  return q.isempty() ? 0 : q.Fields(0).AsFloat();
}

// The phases depend on each other through MRPTABLE: Explode fills it with gross needs, Net reads
// it back into records, Propagate corrects those from parent to child, and WriteResults stores
// them. The configuration is read before the table is emptied, so a missing <mrp> node leaves the
// former results in place.
void TMRPRun::RunMRP() {
  Work = dbm->GetXDS();
  Work->SetBuffered(true);
  SchRec = dbm->GetXDS();
  SchRec->SetBuffered(true);
  MRP = dbm->GetXDS();
  ReadConfiguration();
  // Taken before the delete and held in scope until the results are written, because the run
  // empties and refills one shared table.
  TBizCalcLock lock(*dbm, "qv_mrptable");

  auto demand = dbm->GetXDS();
  demand->SetSqlText("Select * from Demand where DemandDate between :st and :ed and demandqty > 0");
  demand->parambyname("st").SetAsDateTime(StartDate);
  demand->parambyname("ed").SetAsDateTime(EndDate);
  Trace("st - " + TGeneralFunctions::ConvertToDBDateValue(dbm->gf.dbase, StartDate));
  Trace("ed - " + TGeneralFunctions::ConvertToDBDateValue(dbm->gf.dbase, EndDate));
  demand->open();

  Trace(">>Firing Sql - Delete from MRPTABLE");
  Work->SetSqlText("Delete from MRPTABLE");
  Work->execsql();
  // Ids restart at 1 and grow in posting order, which Propagate later uses to meet parents before
  // their children.
  MRPTableId = 1;
  // A demand may name its BOM itself; without that column the first BOMMaster row of the item
  // decides.
  const bool demandHasBom = demand->findfield("bomid").has_value();
  auto bomMast = dbm->GetXDS();
  bomMast->SetSqlText("Select Bomid from BOMMaster where itemid = :i");
  auto tree = dbm->GetXDS();
  tree->SetSqlText(LoadBOMSQL);
  for (demand->first(); !demand->eof(); demand->next()) {
    if (demand->fieldbyname("demandqty").AsFloat() == 0) continue;
    std::string bomId;
    if (demandHasBom) {
      bomId = demand->fieldbyname("bomid").AsString();
    } else {
      const std::string item = demand->fieldbyname("itemid").AsString();
      Trace("i - " + item);
      bomMast->close();
      bomMast->AssignParam(0, item, "n");
      bomMast->open();
      bomId = bomMast->isempty() ? std::string() : bomMast->Fields(0).AsString();
    }
    const std::string connectNo = std::to_string(dbm->gf.SesCount);
    Trace("bomid - " + bomId);
    Trace("connectno - " + connectNo);
    tree->close();
    tree->parambyname("bomid").SetAsString(bomId);
    // The default tree query has no such parameter; only a configured one may ask for the
    // session's number.
    if (tree->ParamCount() > 1 && HasParam(*tree, "connectno"))
      tree->parambyname("connectno").SetAsNumber(connectNo);
    tree->open();
    // A demand whose BOM has no rows posts nothing and so takes no part in the netting.
    if (!tree->isempty()) Explode(*demand, *tree);
    tree->close();
  }
  Net();
  Propagate();
  WriteResults();
}

// Writes one gross requirement. The finalqty of 0 is a placeholder until WriteResults, and
// demandqty is read again by Propagate for top-level rows.
void TMRPRun::Post(TXDS& tree, TDateTime reqdate, TDateTime plandate, double demandqty) {
  const TFormatSettings& fs = dbm->gf.ShortDateFormat;
  Trace(">>Posting To MRP Table");
  Trace(tree.fieldbyname("itemid").AsString());
  Trace("BOM Qty" + tree.fieldbyname("bomqty").AsString());
  MRP->Append("mrptable");
  MRP->Submit("mrptableid", std::to_string(MRPTableId++), "c");
  MRP->Submit("itemid", tree.fieldbyname("itemid").AsString(), "c");
  MRP->Submit("bomqty", tree.fieldbyname("bomqty").AsString(), "c");
  MRP->Submit("finalqty", "0", "c");
  MRP->Submit("bomtreeid", tree.fieldbyname("bomtreeid").AsString(), "c");
  MRP->Submit("reqdate", DateTimeToText(reqdate, fs), "d");
  MRP->Submit("plandate", DateTimeToText(plandate, fs), "d");
  MRP->Submit("demandqty", FloatToText(demandqty), "c");
  MRP->Submit("mlevel", tree.fieldbyname("mlevel").AsString(), "c");
  MRP->Post();
}

// Needs the tree with parents ahead of their children. For a demand of 10 due on day 20, a root
// with lead time 2 is planned for day 18; its child with bomqty 3 and lead time 5 is then required
// on day 18, planned for day 13, with quantity 30.
void TMRPRun::Explode(TXDS& demand, TXDS& tree) {
  const TFormatSettings& fs = dbm->gf.ShortDateFormat;
  tree.first();
  const TDateTime demandDate = demand.fieldbyname("demanddate").AsDateTime();
  const double demandQty = demand.fieldbyname("demandqty").AsFloat();
  const TDateTime firstPlan = demandDate - tree.fieldbyname("leadtime").AsFloat();
  Post(tree, demandDate, firstPlan, demandQty);
  // Slot 0 holds the root's plan date and quantity, and assigning whole lists drops the levels of
  // the previous demand.
  ReqDateList = {firstPlan};
  QtyList = {demandQty};
  for (tree.next(); !tree.eof(); tree.next()) {
    const int L = static_cast<int>(tree.fieldbyname("mlevel").AsInteger());
    // A row needs its parent level: a level below 2, or one more than a step
    // below the previous row, is no tree.
    if (L < 2 || static_cast<size_t>(L - 2) >= ReqDateList.size())
      throw QvException("Improper bom tree");
    // Level L keeps its values in slot L - 1, so the parent's are in L - 2: a row at level 3 reads
    // slot 1 and writes slot 2.
    const size_t k = static_cast<size_t>(L - 2);
    const TDateTime reqdate = ReqDateList[k];
    const TDateTime plandate = reqdate - tree.fieldbyname("leadtime").AsFloat();
    const double qty = QtyList[k] * tree.fieldbyname("bomqty").AsFloat();
    Post(tree, reqdate, plandate, qty);
    SetSlot(ReqDateList, k + 1, plandate);
    SetSlot(QtyList, k + 1, qty);
    Trace("Reqdate - " + DateTimeToText(reqdate, fs));
    Trace("Plandate - " + DateTimeToText(plandate, fs));
    Trace("DemanQty - " + FloatToText(qty));
    Trace("Mlevel - " + std::to_string(L));
  }
}

void TMRPRun::Net() {
  records_.clear();
  IList.clear();
  BList.clear();
  MRP->close();
  // The order carries the algorithm: a change of item is found by comparing neighbours, and the
  // receipt windows must move forward in time.
  MRP->SetSqlText("Select * from MRPTABLE order by ITEMID, REQDATE");
  MRP->open();
  auto stock = dbm->GetXDS();
  stock->SetSqlText(StockSQL);
  auto params = dbm->GetXDS();
  params->SetSqlText(StockParamSQL);
  SchRec->SetSqlText(SchRecSQL);
  double A = 0, S = 0, Z = 0;
  TDateTime P = 0;
  bool first = true;
  double previousItem = 0;
  for (MRP->first(); !MRP->eof(); MRP->next()) {
    const double item = MRP->fieldbyname("itemid").AsFloat();
    const TDateTime reqdate = MRP->fieldbyname("reqdate").AsDateTime();
    if (first || item != previousItem) {
      // The early start date makes the item's first window take in the receipts dated after it up
      // to the first requirement.
      P = EncodeDateTime(1900, 1, 1);
      Trace("itemid - " + FloatToText(item));
      A = FirstNumber(*stock, item);
      Trace("itemid - " + FloatToText(item));
      // Called for its side effect of opening the query; both columns are read from it below. The
      // lot size may be missing and then counts as 0.
      FirstNumber(*params, item);
      S = params->isempty() ? 0 : params->Fields(0).AsFloat();
      Z = params->isempty() || params->FieldCount() < 2 ? 0 : params->Fields(1).AsFloat();
      first = false;
      previousItem = item;
    }
    // Rows of one item on the same date share a single window, so its receipts are added once.
    if (reqdate != P) {
      Trace("itemid - " + FloatToText(item));
      Trace("s - " + DateTimeToText(P, dbm->gf.ShortDateFormat));
      Trace("e - " + DateTimeToText(reqdate, dbm->gf.ShortDateFormat));
      A += FirstNumber(*SchRec, item, P, reqdate);
      P = reqdate;
    }
    auto rec = std::make_unique<TMRec>();
    rec->Recid = static_cast<int32_t>(MRP->fieldbyname("mrptableid").AsInteger());
    rec->ItemId = item;
    rec->AvlQty = A;
    rec->Safe = S;
    rec->LSize = Z;
    rec->DemandQty = MRP->fieldbyname("demandqty").AsFloat();
    // With A = 30, a demand of 50 and Z = 25, N is 20 and A drops to 0; the batch of 25 then
    // leaves 5 for the next row. Safety stock is not considered here but in Renet.
    double N = rec->DemandQty - A;
    if (N > 0) {
      A = 0;
    } else {
      A -= rec->DemandQty;
      N = 0;
    }
    A += RoundToBatch(N, Z) - N;
    rec->FinalQty = N;
    // records_ owns the records and both lists only point at them, which stays valid as records_
    // grows because each record is allocated separately.
    IList.push_back(rec.get());
    BList.push_back(rec.get());
    records_.push_back(std::move(rec));
  }
  std::stable_sort(BList.begin(), BList.end(),
                   [](const TMRec* a, const TMRec* b) { return a->Recid < b->Recid; });
}

// Recomputes a record with the new demand Q and carries the balance through the item's later
// records, which keep their own demands. With A = 30, Q = 50, Safe = 10 and LSize = 25, the
// shortfall of 30 becomes 50 and 30 remains; a next demand of 40 then lacks 20, gets 25 and leaves
// 15.
void TMRPRun::Renet(int32_t recid, double Q) {
  auto it = std::find_if(IList.begin(), IList.end(), [&](const TMRec* r) { return r->Recid == recid; });
  if (it == IList.end()) return;
  const double item = (*it)->ItemId;
  double A = (*it)->AvlQty;
  for (bool own = true; it != IList.end() && (*it)->ItemId == item; ++it, own = false) {
    TMRec& r = **it;
    if (!own) Q = r.DemandQty;
    r.AvlQty = A;
    // Surplus stock would make the shortfall negative, so it is held at 0 before rounding.
    r.FinalQty = RoundToBatch(std::max(Q + r.Safe - A, 0.0), r.LSize);
    A += r.FinalQty - Q;
    r.DemandQty = Q;
  }
}

// Replaces gross needs by those following from the parents' netted quantities: if a parent's need
// of 10 is rounded up to 25, a child with bomqty 2 needs 50, not 20. Rows and BList are paired by
// position, which works because both run in id order.
void TMRPRun::Propagate() {
  QtyList.clear();
  MRP->close();
  MRP->SetSqlText("Select * from MRPTABLE order by mrptableid");
  MRP->open();
  size_t position = 0;
  for (MRP->first(); !MRP->eof() && position < BList.size(); MRP->next(), ++position) {
    TMRec& rec = *BList[position];
    const int L = static_cast<int>(MRP->fieldbyname("mlevel").AsInteger());
    if (L <= 1) {
      Renet(rec.Recid, MRP->fieldbyname("demandqty").AsFloat());
      // A top-level row begins a new tree, so quantities of the previous one must not serve as
      // parents.
      QtyList.clear();
    } else {
      const size_t k = static_cast<size_t>(L - 2);
      if (k >= QtyList.size()) throw QvException("Improper bom tree");
      Renet(rec.Recid, QtyList[k] * MRP->fieldbyname("bomqty").AsFloat());
    }
    // Stored after Renet, so children multiply the rounded quantity. Levels 0 and 1 both use slot
    // 0.
    SetSlot(QtyList, static_cast<size_t>(std::max(L, 1) - 1), rec.FinalQty);
  }
}

// The three value columns run parallel to ids and must be filled in step. The propagated demand
// goes to actualqty, so demandqty keeps the gross figure from the explosion.
void TMRPRun::WriteResults() {
  std::vector<std::string> ids;
  std::vector<std::vector<std::string>> values(3);
  for (const TMRec* rec : BList) {
    ids.push_back(std::to_string(rec->Recid));
    values[0].push_back(FloatToText(rec->FinalQty));
    values[1].push_back(FloatToText(rec->AvlQty));
    values[2].push_back(FloatToText(rec->DemandQty));
  }
  MRP->close();
  BatchedUpdate(*MRP, "mrptable", "mrptableid", ids, {"finalqty", "avlqty", "actualqty"}, values);
}

}  // namespace qv
