// The transaction engine's loads, lookups, deletes and cancels of saved
// records, with the record lock of other sessions, on every engine.
#include <gtest/gtest.h>

#include "base/uQvException.h"
#include "transactionengine/uDbCallTestFixture.h"

namespace qv::testing {
namespace {

class DbCallRecordsTest : public DbCallTest {
 protected:
  // A saved order of customer C1 with `items` rows; its record id.
  double SavedOrder(const std::string& remark = "", int items = 2) {
    TDbCall& e = Engine("ord");
    std::vector<OrdItem> rows;
    for (int i = 1; i <= items; ++i) rows.push_back({"item" + std::to_string(i), "1", "10", "t"});
    PutOrder(e, "C1", std::to_string(10 * items), rows, remark);
    EXPECT_EQ(Save(e), "");
    return e.LastSavedId;
  }
  static std::string Failure(const std::function<void()>& work) {
    try {
      work();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
};

TEST_P(DbCallRecordsTest, ALoadLocksTheRecordForOtherSessionsAndPreparesTheRowCounts) {
  const double id = SavedOrder("", 3);
  TDbCall& mine = Engine("ord");
  mine.LoadData(id);
  EXPECT_FALSE(mine.RecordLocked);
  EXPECT_EQ(mine.StoreData->GetFieldValue("custcode", 1), "C1");
  EXPECT_EQ(mine.Parser->GetVarValue("recordid"), IdText(id));
  EXPECT_EQ(Joined(TDbCallTestAccess::maxrows(mine)), "*,3");
  EXPECT_EQ(Joined(mine.NewMaxRows), "*,0");
  EXPECT_EQ(Count("qvtranscontrol", "recordid = " + IdText(id)), 1);
  EXPECT_FALSE(mine.EnableApprovalBar(id));  // no workflow: no approval bar
  TDbCall& web = Engine("ord");
  web.LoadDataForWeb(id);
  EXPECT_EQ(web.StoreData->GetFieldValue("item", 3), "item3");
  EXPECT_EQ(Joined(web.NewMaxRows), "*,0");

  auto [other, p2] = OtherSession("s2", "maria");
  TDbCall& theirs = Engine("ord", other, p2);
  theirs.LoadData(id);  // loads, flagged
  EXPECT_TRUE(theirs.RecordLocked);
  EXPECT_EQ(other->gf.RecordLockedBy, "admin");
  EXPECT_EQ(Count("qvtranscontrol", "recordid = " + IdText(id)), 1);
  // A portal user is never locked out and leaves no lock.
  auto [portal, p3] = OtherSession("s3", "PortalUser");
  TDbCall& visitor = Engine("ord", portal, p3);
  visitor.LoadData(id);
  EXPECT_FALSE(visitor.RecordLocked);
  EXPECT_EQ(Count("qvtranscontrol", "recordid = " + IdText(id)), 1);

  // Another session cannot delete it; the holder can.
  EXPECT_EQ(Attempt(*other, [&] { theirs.DeleteData(id); }),
            "This transaction cannot be deleted,it is already opened by user - admin");
  EXPECT_EQ(Count("ORDHDR"), 1);
  EXPECT_EQ(Attempt(*dbm, [&] { mine.DeleteData(id); }), "");
  EXPECT_EQ(Count("ORDHDR"), 0);
  EXPECT_EQ(Count("ORDITEMS"), 0);
  EXPECT_EQ(Count("DLVHDR"), 0);  // what it posted goes with it
  EXPECT_EQ(Number("select BALANCE from CUSTMAST where CUSTCODE = 'C1'"), 0);
  EXPECT_EQ(Count("qvtranscontrol", "recordid = " + IdText(id) + " and sessionid = 's1'"), 0);
}

// Posting the maps of a loaded, unchanged record again replaces what it
// posted and changes no master.
// The lines a load and the engine's end write go where traces go, in
// their order, though none is built while nothing is traced.
TEST_P(DbCallRecordsTest, ATracedLoadAndTheEnginesEndWriteTheirLinesInOrder) {
  const double id = SavedOrder("", 2);
  const std::function<void(const std::string&)> own = dbm->gf.DoDebug.Msg;
  std::vector<std::string> lines;
  dbm->gf.DoDebug.Msg = [&lines](const std::string& line) { lines.push_back(line); };
  std::string primary;
  {
    TDbCall e;
    e.Dbm = dbm.get();
    e.qvprovider = provider.get();
    e.SetTransid("ord");
    primary = e.Struct->PrimaryTable;
    e.LoadData(id);
  }
  dbm->gf.DoDebug.Msg = own;
  const std::vector<std::string> expected = {
      "Transid:ord", "recordid:" + IdText(id), "primarytable:" + primary,
      ">>Loading transaction ord record " + IdText(id), "newmaxrow count=2", "Freeing Store data",
      "Freeing DD Map", "Freeing Provide Link", "Freeing Validate", "Freeing Parser", "Freeing Maxrows",
      "Freeing Fnames", "Freeing NewMaxRows", "Freeing workquery", "Freeing Struct", "Freeing EventList",
      "Freeing Tree Obj", "Freeing Workflow Obj", "Done - Workflow Obj", "Freeing DbCall Completed"};
  ASSERT_FALSE(lines.empty());
  size_t at = 0;
  for (const std::string& line : expected) {
    while (at < lines.size() && lines[at] != line) ++at;
    EXPECT_LT(at, lines.size()) << "missing or out of order: " << line;
  }
  EXPECT_EQ(lines.back(), "Freeing DbCall Completed");
}

TEST_P(DbCallRecordsTest, MapDataPostsALoadedRecordsMapsAgain) {
  const double id = SavedOrder("", 2);
  TDbCall& e = Engine("ord");
  e.LoadData(id);
  ASSERT_EQ(Attempt(*dbm, [&] { e.MapData(); }), "");
  EXPECT_EQ(Count("DLVHDR", "INVID = " + IdText(id)), 2);
  EXPECT_EQ(Number("select BALANCE from CUSTMAST where CUSTCODE = 'C1'"), 20);
  EXPECT_TRUE(e.StoreData->FieldList.empty());  // ClearFields empties the buffers
}

TEST_P(DbCallRecordsTest, FillOnLoadFillsRowsFromItsQuery) {
  TDbCall& e = Engine("ord");
  e.FillOnLoad("select item, qty from ORDITEMS where 1 = 2");
  EXPECT_TRUE(e.StoreData->FieldList.empty());
  SavedOrder("", 3);
  e.FillOnLoad("select item, qty from ORDITEMS order by ORDITEMSROW");
  EXPECT_EQ(e.StoreData->GetFieldValue("item", 3), "item3");
  EXPECT_EQ(e.StoreData->GetRowCount(2), 3);
  EXPECT_THROW(e.FillOnLoad("select nosuch from ORDITEMS"), QvException);
}

// Values go to the next row of a grid field, to row 1 otherwise.
TEST_P(DbCallRecordsTest, SubmittedValuesFindTheirRows) {
  TDbCall& e = Engine("ord");
  for (const char* v : {"a", "b", "c"}) e.SubmitValue("item", v, "", 0, 0, 0);
  e.SubmitValue("remark", "first", "", 0, 0, 0);
  e.SubmitValue("remark", "second", "", 0, 0, 0);
  EXPECT_EQ(e.StoreData->GetFieldValue("item", 3), "c");
  EXPECT_EQ(e.LastRowNo, 1);
  EXPECT_EQ(e.StoreData->GetFieldValue("remark", 1), "second");
  EXPECT_EQ(e.StoreData->GetFieldValue("remark", 2), "");
}

// Lookups bind their values and take only the form's own columns.
TEST_P(DbCallRecordsTest, LookupsFindRecordsByTheFormsOwnFields) {
  const double id = SavedOrder("it's here");
  TDbCall& e = Engine("ord");
  const struct {
    const char* fields;
    const char* values;
    const char* types;
    bool found;
  } cases[] = {
      {"custcode,orddate", "C1~01/02/2024", "cd", true},
      {"custcode,orddate", "C1~02/02/2024", "cd", false},
      {"remark", "it's here", "c", true},
      {"total", "20", "n", true},
      {"remark", "x' or '1'='1", "c", false},
      {"", "C1", "c", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(e.GetRecordId(c.fields, c.values, c.types), c.found ? id : 0) << c.fields << c.values;
  EXPECT_EQ(e.GetRecordId("docno", "ORD-0001"), id);
  EXPECT_EQ(e.GetRecordId("", "x"), 0);
  EXPECT_TRUE(e.IsRecFound(id));
  EXPECT_FALSE(e.IsRecFound(id + 1));
  EXPECT_FALSE(e.IsRecFound(0));
  e.SubmitValue("custcode", "C1", "", 0, 0, 0);
  EXPECT_TRUE(e.IsFound("custcode"));
  // A name that is no column of the form's primary table never reaches SQL.
  for (const char* name : {"1=1 or custcode", "item", "nosuch", "custcode;drop table ORDHDR"}) {
    EXPECT_EQ(Failure([&] { e.GetRecordId(name, "C1"); }),
              std::string("'") + name + "' is not a field of the table ordhdr of the form ord")
        << name;
    EXPECT_THROW(e.GetRecordId(std::string("custcode,") + name, "C1~x", "cc"), QvException);
  }
  EXPECT_EQ(Count("ORDHDR"), 1);
  e.SetCaption("Customer Order");  // the form of that caption
  EXPECT_EQ(e.transid(), "ord");
}

TEST_P(DbCallRecordsTest, PostXmlSavesEachRecordInItsOwnTransaction) {
  TDbCall& e = Engine("ord");
  dbm->gf.connectionname = "proj";
  const std::string item = "<item>x</item><qty>1</qty><amount>5</amount><sendflag>f</sendflag>";
  const std::string two =
      "<orders><r><custcode>C1</custcode><orddate>01/02/2024</orddate><total>5</total>" + item +
      "</r><r><custcode>C2</custcode><orddate>01/02/2024</orddate><total>7</total>" + item +
      "</r></orders>";
  EXPECT_EQ(e.PostXML(two, "ord"), "Transactions commited");
  EXPECT_EQ(Count("ORDHDR"), 2);
  // A primary value of a saved record updates it.
  EXPECT_EQ(e.PostXML("<o><r><docno>ORD-0001</docno><remark>updated</remark>" + item + "</r></o>", "ord"),
            "Transactions commited");
  EXPECT_EQ(Count("ORDHDR"), 2);
  EXPECT_EQ(Scalar("select REMARK from ORDHDR where DOCNO = 'ORD-0001'"), "updated");
  // A file is read only inside the services' folder; a missing one answers "".
  WriteFile("one.xml", "<o><r><custcode>C3</custcode><orddate>01/02/2024</orddate>" + item + "</r></o>");
  EXPECT_EQ(e.PostXML("one.xml", "ord"), "Transactions commited");
  EXPECT_EQ(Count("ORDHDR"), 3);
  EXPECT_EQ(e.PostXML("missing.xml", "ord"), "");
  EXPECT_THROW(e.PostXML("../outside.xml", "ord"), QvException);
  EXPECT_THROW(e.PostXML("/etc/passwd", "ord"), QvException);
}

// A cancel marks the record and what it posted, all with its remarks;
// a cancelled record is not cancelled again.
TEST_P(DbCallRecordsTest, ACancelledRecordCancelsItsPostedTargetsWithItsRemarks) {
  const double id = SavedOrder();
  TDbCall& e = Engine("ord");
  ASSERT_EQ(Attempt(*dbm, [&] { e.CancelTransaction(id, "wrong customer"); }), "");
  EXPECT_EQ(Scalar("select CANCEL from ORDHDR"), "T");
  EXPECT_EQ(Scalar("select CANCELREMARKS from ORDHDR"), "wrong customer");
  EXPECT_EQ(Count("DLVHDR", "CANCEL = 'T' and CANCELREMARKS = 'wrong customer'"), 2);
  EXPECT_EQ(Number("select BALANCE from CUSTMAST where CUSTCODE = 'C1'"), 0);
  TDbCall& again = Engine("ord");
  ASSERT_EQ(Attempt(*dbm, [&] { again.CancelTransaction(id, "other"); }), "");
  EXPECT_EQ(Scalar("select CANCELREMARKS from ORDHDR"), "wrong customer");

  // The held record, cancelled without a reload.
  const double second = SavedOrder();
  TDbCall& held = Engine("ord");
  held.LoadData(second);
  ASSERT_EQ(Attempt(*dbm, [&] { held.CancelData(second, "held"); }), "");
  EXPECT_EQ(Count("DLVHDR", "CANCEL = 'T' and CANCELREMARKS = 'held'"), 2);
}

TEST_P(DbCallRecordsTest, AfterDeleteAndCancelScriptsCanRefuse) {
  const struct {
    bool cancel;
    const char* status;
    const char* failure;
  } cases[] = {
      {false, "_fine", ""}, {false, "T", ""}, {false, "No", "No"},
      {true, "_fine", ""},  {true, "t", ""},  {true, "No", "No"},
  };
  for (const auto& c : cases) {
    const double id = SavedOrder();
    TDbCall& e = Engine("ord");
    const std::string event = c.cancel ? "aftercancel" : "afterdelete";
    e.Struct->ExprSetList.Add("{" + event + "}");
    e.Struct->ExprSetList.Add(event + "status := {" + c.status + "}");
    const std::string failure = Attempt(*dbm, [&] {
      if (c.cancel) e.CancelTransaction(id, "r");
      else e.DeleteData(id);
    });
    EXPECT_EQ(failure, c.failure) << event << c.status;
    const bool done = !*c.failure;
    EXPECT_EQ(Count("ORDHDR", "ORDHDRID = " + IdText(id) + (c.cancel ? " and CANCEL = 'T'" : "")),
              c.cancel == done ? 1 : 0)
        << event << c.status;
    Exec("delete from ORDITEMS");
    Exec("delete from ORDHDR");
    Exec("delete from DLVHDR");
    Exec("delete from qvtranscontrol");
  }
}

TEST_P(DbCallRecordsTest, ATreeNodeIsAddedWithANewRecordAndKeptWhileItHasChildren) {
  TDbCall& root = Engine("acc");
  root.SubmitValue("accname", "Assets", "", 0, 0, 0);
  ASSERT_EQ(Save(root), "");
  const std::string rootNode = Scalar("select TREEID from ACCTREE where NAME = 'Assets'");
  ASSERT_NE(rootNode, "<none>");
  TDbCall& child = Engine("acc");
  child.SubmitValue("accname", "Cash", "", 0, 0, 0);
  child.SubmitValue("treeparentid", rootNode, "", 0, 0, 0);
  ASSERT_EQ(Save(child), "");
  TDbCall& twin = Engine("acc");
  twin.SubmitValue("accname", "Cash", "", 0, 0, 0);
  twin.SubmitValue("treeparentid", rootNode, "", 0, 0, 0);
  EXPECT_EQ(Save(twin), "Unable to Create Node");
  EXPECT_EQ(Count("ACCOUNTS"), 2);
  TDbCall& remover = Engine("acc");
  EXPECT_EQ(Attempt(*dbm, [&] { remover.DeleteData(root.LastSavedId); }),
            "Unable to delete Node. Children Exists");
  EXPECT_EQ(Count("ACCOUNTS"), 2);
}

// The lookup of a record by its key values reads the record's own row once,
// for its load to take: what the load then holds is what a load by the id
// alone holds, for a key only one record has, for one two records share (the
// one found) and for a key that names none.
TEST_P(DbCallRecordsTest, ARecordFoundByItsKeyLoadsWhatALoadByItsIdLoads) {
  const double only = SavedOrder("only", 3);
  SavedOrder("shared", 1);
  SavedOrder("shared", 2);
  const auto held = [](TDbCall& e) {
    std::string text;
    for (const auto& r : e.StoreData->FieldList)
      text += r->FieldName + "/" + std::to_string(r->RowNo) + "=" + r->Value + "#" + IdText(r->IdValue) + "@" +
              IdText(r->RecordId) + ";";
    return text + " rows " + Joined(e.StoreData->RowCountList) + " ids " + Joined(e.StoreData->RecordIdList);
  };
  const struct {
    const char* remark;
    bool found;
  } keys[] = {{"only", true}, {"shared", true}, {"none", false}};
  for (const auto& k : keys) {
    SCOPED_TRACE(k.remark);
    TDbCall& byKey = Engine("ord");
    const double id = byKey.GetRecordIdForLoad({"remark"}, {k.remark}, "c");
    ASSERT_EQ(id > 0, k.found);
    if (!k.found) continue;
    if (std::string(k.remark) == "only") {
      EXPECT_EQ(id, only);
    }
    byKey.LoadData(id);
    TDbCall& byId = Engine("ord");
    byId.LoadData(id);
    EXPECT_EQ(held(byKey), held(byId));
    EXPECT_EQ(byKey.StoreData->GetFieldValue("remark", 1), k.remark);
  }
}

QV_ON_EVERY_ENGINE(DbCallRecordsTest);

}  // namespace
}  // namespace qv::testing
