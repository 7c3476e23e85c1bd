// TStoreData: side effects of a save next to the form's tables: tree links,
// send-to-site packets and the outbound data-exchange table.
#include <exception>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDateText.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"

namespace qv {

using qv::sql::Param;
using qv::sql::ParamType;

// Reads treetables and treeparents side by side: the nth table goes with the nth parent field, and
// the first position where either name is empty ends the walk. An op other than "add" only removes
// the record's links, so moving a record under another parent takes a second call with "add".
void TStoreData::UpdateTreeLinks(const std::string& op) {
  for (int i = 1;; ++i) {
    const std::string table = Trim(TGeneralFunctions::GetNthString(structdef->treetables, i));
    const std::string parentField =
        Trim(TGeneralFunctions::GetNthString(structdef->treeparents, i));
    if (table.empty() || parentField.empty()) break;
    const int index = GetFieldIndex(parentField, 1);
    // A parent field without a value in row 1 skips this pair alone; the pairs after it are still
    // handled.
    if (index < 0) continue;
    if (op != "add") {
      DeleteTreeLinks(table, PrimaryTableId);
      continue;
    }
    // The parent node is the record the tree-parent field points at: its
    // source key, or its value when that is a record id.
    const TFieldRec& r = *FieldList[index];
    double parent = r.IdValue;
    if (!r.SourceKey) {
      try {
        // Text that is no record id counts as parent 0, which adds no link and does not stop the
        // save.
        parent = IdNumber(r.Value);
      } catch (const QvException&) {
        parent = 0;
      }
    }
    if (parent > 0) AddTreeLinks(table, LastSavedRecordId, parent);
  }
}

// Copies the parent's links to the child. If parent 7 has the rows (1, 7) and (7, 7), child 9 gets
// (1, 9) and (7, 9). Only rows found under the parent are copied, so a parent without rows gives
// the child none.
void TStoreData::AddTreeLinks(const std::string& Table, double ChildId, double ParentId) {
  // Two datasets, made on first use and kept for later calls: tparents is still being walked while
  // tlink posts the copies.
  if (!tlink) tlink = dbm().GetXDS();
  if (!tparents) tparents = dbm().GetXDS();
  tparents->close();
  tparents->SetSqlText("select * from " + Table + " where child=:id");
  tparents->parambyname("id").SetAsNumber(IdText(ParentId));
  tparents->open();
  for (; !tparents->eof(); tparents->next()) {
    tlink->Append(Table);
    tlink->Submit("parent", tparents->fieldbyname("parent").AsString(), "n");
    tlink->Submit("child", IdText(ChildId), "n");
    tlink->Post();
  }
  tparents->close();
  tlink->close();
}

// Removes the rows where the record is the child. Rows that name it as parent stay, so the links
// of the records below it are untouched.
void TStoreData::DeleteTreeLinks(const std::string& Table, double ChildId) {
  if (!tlink) tlink = dbm().GetXDS();
  tlink->DeleteRecord(Table, "child=" + IdText(ChildId));
  tlink->close();
}

// Sets up what WriteSendPacket writes: the sites, the target transid (the form's own unless a
// sendtransid field names another) and the action. A delete gives "d", a cancel "c", and other
// saves "a" for a new record or "m" for a changed one.
void TStoreData::SendToSites(TSend op) {
  if (!HasSendToSite) return;
  SendTransid = fTransType;
  for (const auto& r : FieldList) {
    if (r->FieldName == "sendtosite") tosites = r->Value;
    if (r->FieldName == "sendtransid") SendTransid = r->Value;
  }
  if (op == TSend::DelTran) SyncAction = "d";
  else if (op == TSend::CancelTran) SyncAction = "c";
  else SyncAction = NewTrans ? "a" : "m";
  SendToSiteList();
}

void TStoreData::SendToSiteList() {
  if (tosites.empty()) return;
  // A star with a count means the sites from 1 to that count, this one left out: "*5" on site 3
  // writes packets for 1, 2, 4 and 5.
  if (tosites[0] == '*') {
    const int count = gf().strtointz(tosites.substr(1, 100));
    for (int site = 1; site <= count; ++site)
      if (site != fsiteno) WriteSendPacket(site);
    return;
  }
  for (int i = 1;; ++i) {
    const std::string item = TGeneralFunctions::GetNthString(tosites, i);
    // The first empty item ends the list, so a site listed after a gap gets no packet.
    if (item.empty()) break;
    const int site = gf().strtointz(item);
    if (site != fsiteno) WriteSendPacket(site);
  }
}

// For an edit, packets of this record to this site with status 'resend' or null are first marked
// 'abdn', so that the new packet replaces them. Packets in another status keep it. The letters
// "nnc" type the three values in order: number, number, text.
void TStoreData::WriteSendPacket(int SiteNo) {
  // One spelling of the table for both statements: names are case-sensitive on some engines.
  if (!NewTrans)
    provider().ExecSQL(
        "update SendPkts set status = 'abdn' where  ((status ='resend')  or (status is null)) "
        "and recordid = :recid  and tosite = :siteno and transid = :tid",
        std::vector<std::string>{IdText(LastSavedRecordId), std::to_string(SiteNo), fTransType},
        "nnc", false);
  std::string priority = Trim(GetFieldValue("qv_pktpriority", 1));
  if (priority.empty() || priority == "0") priority = "99";
  qpkt->Append("SendPkts");
  // The padded site number keeps packets written for several sites at one moment apart: with a
  // length of 3, site 7 ends the text with "007".
  qpkt->Submit("pktdate",
               gf().NowStringWithPriority(priority) +
                   TGeneralFunctions::LeftPad(std::to_string(SiteNo), gf().LenMaxSiteNo, '0'),
               "c");
  qpkt->Submit("tosite", std::to_string(SiteNo), "n");
  qpkt->Submit("transid", fTransType, "c");
  qpkt->Submit("username", UserName, "c");
  qpkt->Submit("action", SyncAction, "c");
  qpkt->Submit("totransid", SendTransid, "c");
  qpkt->Submit("recordid", IdText(LastSavedRecordId), "n");
  qpkt->Submit("pktid", GetFieldValue("qv_pktid", 1), "s");
  qpkt->Submit("pktpriority", priority, "n");
  qpkt->Post();
  qpkt->close();
}

// Keeps one waiting entry per record. An entry of the same transid and record whose SentOn is null
// is stamped with the new user and time; only when there is none is a row inserted.
void TStoreData::InsertinOutboundTable(const std::string& transid, double recordid) {
  std::unique_ptr<TXDS> ds = dbm().GetXDS();
  const std::string table = fCompanyName + "outbound";
  ds->SetSqlText("select outboundid from " + table +
                 " where (transid = :tid) and (recordid = :rid) and (SentOn is NULL)");
  ds->AssignParams({Param{"tid", ParamType::Text, transid},
                    Param{"rid", ParamType::Number, IdText(recordid)}});
  ds->open();
  std::string statement;
  qv::sql::Params params{Param{"tid", ParamType::Text, transid},
                         Param{"rid", ParamType::Number, IdText(recordid)},
                         Param{"uname", ParamType::Text, UserName}};
  // The engine matters for the insert alone, as oracle takes the id from a sequence. On an engine
  // not named here the statement stays empty and no entry is written.
  const std::string& engine = connection->DbType;
  if (ds->isempty()) {
    if (engine == "ms sql" || engine == "mysql" || engine == "postgre")
      statement = "insert into " + table +
                  " (transid, recordid, oaction, username, modifiedon, senton) values "
                  "(:tid,:rid,NULL,:uname,NULL,NULL)";
    else if (engine == "oracle")
      statement = "insert into " + table +
                  " (outboundid, transid, recordid, oaction, username, modifiedon, senton) values "
                  "(" + fCompanyName + "outbound_seq.nextval,:tid,:rid,NULL,:uname,NULL,NULL)";
  } else {
    statement = "update " + table +
                " set username = :uname, modifiedon = :modifiedon where outboundid = :outboundid";
    // The update names other parameters than the insert, so the whole list is replaced. The id has
    // to be taken here, before the dataset that holds it is closed and used again for the write.
    params = {Param{"uname", ParamType::Text, UserName},
              Param{"modifiedon", ParamType::DateTime, DriverDateTimeText(Now())},
              Param{"outboundid", ParamType::Number, ds->fieldbyname("outboundid").AsString()}};
  }
  ds->close();
  if (statement.empty()) return;
  ds->SetSqlText(statement);
  ds->AssignParams(params);
  std::string error;
  // The outbound entry never stops the save, nor may its failure spoil the transaction.
  if (!dbm().TryUnderSavepoint([&] { ds->execsql(); }, &error)) {
    LogError("InsertinOutboundTable", error);
    Trace("   " + error);
  }
}

// With the data exchange setting off the answer is false without a query; otherwise one "o" row
// for the transid is enough.
bool TStoreData::IsOutboundForm(const std::string& transid) {
  if (!gf().qvpdataexchange) return false;
  std::unique_ptr<TXDS> ds = dbm().GetXDS();
  ds->SetSqlText("select transid from " + fCompanyName +
                 "qvpexchange where (transid = :tid) and (tarninout = :tarninout)");
  ds->AssignParams({Param{"tid", ParamType::Text, transid},
                    Param{"tarninout", ParamType::Text, std::string("o")}});
  ds->open();
  return !ds->isempty();
}

}  // namespace qv
