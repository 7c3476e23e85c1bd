// Amendments of the order form ord (header and item grid) kept as snapshots:
// a re-save stores the record's state and starts the amendment process, the
// tables stay; a load shows the changes; the final approval, by a save that
// names its task, writes exactly what was saved.
#include "workflow/uQvAmend.h"

#include "processactions/uQvPEGActions.h"

#include "base/uJson.h"
#include "foundation/uGeneralFunctions.h"
#include "transaction/uStoreData.h"
#include "workflow/uQvPEGTestFixture.h"

namespace qv::testing {
namespace {

class QvAmendTest : public QvPEGTest {
 protected:
  void SetUp() override {
    QvPEGTest::SetUp();
    if (IsSkipped()) return;
    Publish("ord", "../dbcall/ord.xml", [](std::string& xml) {
      xml.replace(xml.find("primaryfield=\"docno\""), 20, "primaryfield=\"docno\" amendment=\"true\"");
    });
    Exec("insert into qvpdef_peg_processmaster (caption, ProcessTable, powner, pownerflg, amendment) values "
         "('Amend', '', 'owner', '0', 'T')");
    Exec("insert into qvprocessdefv2 (qvprocessdefv2id, processname, TaskName, TaskType, IndexNo, groupwithprior, "
         "transid, KeyField, active, assigntoflg, assignto) values (901, 'Amend', 'Raise', 'make', 1, 'f', 'ord', "
         "'docno', 't', '7', ''), (902, 'Amend', 'Final', 'approve', 2, 'f', 'ord', 'docno', 't', '5', 'lead')");
  }
  TDbCall& Loaded(const std::string& user, double id) {
    dbm->gf.username = user;
    dbm->gf.sQvPegStatus.clear();
    TDbCall& e = Engine("ord");
    e.LoadData(id);
    return e;
  }
  // The save's failure, "" when it succeeded; `step` names it.
  static std::string Saved(TDbCall& e, const std::string& step) {
    try {
      return DbCallTest::Save(e);
    } catch (const std::exception& x) {
      return step + ": " + x.what();
    }
  }
  std::string Items(double id) {
    return Rows("select item, qty from orditems where ordhdrid = " + IdText(id) + " order by orditemsrow");
  }
  std::string ItemIds(double id) {
    return Rows("select orditemsid from orditems where ordhdrid = " + IdText(id) + " order by orditemsrow");
  }
};

TEST_P(QvAmendTest, AReSaveIsKeptAsASnapshotAndTheFinalApprovalWritesItExactly) {
  dbm->gf.username = "clerk";
  TDbCall& made = Engine("ord");
  PutOrder(made, "C1", "60", {{"bolt", "1", "10", "F"}, {"nut", "2", "20", "F"}, {"pin", "3", "30", "F"}}, "first");
  ASSERT_EQ(Saved(made, "new"), "");
  const double id = made.LastSavedId;
  const std::string pinId = Rows("select orditemsid from orditems where item = 'pin'");
  const std::string before = Items(id);

  // The maker changes the header (a value with every separator and a line
  // break), changes row 1, deletes row 2 and adds a row.
  const std::string remark = "a~b$$c,d%25\r\nnext$$";
  TDbCall& e = Loaded("clerk", id);
  e.SubmitValue("remark", remark, "first", 0, 0, 0);
  // The engine keeps submitted rows in the loaded rows' places: bolt and pin
  // take the first two rows, and the third stored row (pin's) is deleted.
  const std::string boltId = Rows("select orditemsid from orditems where item = 'bolt'");
  const std::string nutId = Rows("select orditemsid from orditems where item = 'nut'");
  const auto rows = [](TDbCall& x, const std::vector<OrdItem>& items) {
    for (const OrdItem& r : items) {
      x.SubmitValue("item", r.item, "", 0, 0, 0);
      x.SubmitValue("qty", r.qty, "", 0, 0, 0);
      x.SubmitValue("amount", r.amount, "", 0, 0, 0);
      x.SubmitValue("sendflag", r.send, "", 0, 0, 0);
    }
  };
  rows(e, {{"bolt", "7", "10", "F"}, {"pin", "3", "30", "F"}});
  ASSERT_EQ(Saved(e, "amend"), "");
  EXPECT_EQ(Items(id), before);
  EXPECT_EQ(Scalar("select remark from ordhdr"), "first");
  EXPECT_EQ(Count("QvAmend"), 1);
  // The snapshot marks the stored pin row deleted.
  const std::string fields = Scalar("select fieldlist from QvAmend");
  EXPECT_NE(fields.find("\r\nitem~-1~~" + pinId + "~pin~pin~f~f~"), std::string::npos) << fields;
  EXPECT_EQ(Rows("select taskname, touser from QvActiveTasks order by indexno"), "Raise/clerk|Final/lead");

  // The approver's load: read-only, the changes, his to act on.
  TDbCall& l = Loaded("lead", id);
  (void)l;
  EXPECT_TRUE(dbm->gf.bQvPegReadOnlyTrans);
  const std::string piece = TGeneralFunctions::GetNthString(dbm->gf.sQvPegStatus, 1, "$#*#$");
  const auto field = [&](int n) { return TGeneralFunctions::GetNthString(piece, n, "$##$"); };
  EXPECT_EQ(field(1), "true");
  EXPECT_TRUE(field(2).starts_with("Amendments done by clerk on ")) << field(2);
  EXPECT_TRUE(field(2).ends_with(" are awaiting approval with you.")) << field(2);
  EXPECT_EQ(field(3), "true");
  const Json data = Json::parse(field(4));
  EXPECT_EQ(data.at("taskname"), "Final");
  const Json& changes = data.at("amenddata");
  EXPECT_EQ(changes.at("remark_1").at("newvalue"), remark);
  EXPECT_EQ(changes.at("remark_1").at("oldvalue"), "first");
  EXPECT_EQ(changes.at("qty_1").at("datamode"), "e");
  EXPECT_EQ(changes.at("item_2").at("newvalue"), "pin");
  EXPECT_TRUE(changes.contains("qvdeleterows"));
  // The maker's load: read-only, pending with the approver.
  Loaded("clerk", id);
  EXPECT_TRUE(TGeneralFunctions::GetNthString(dbm->gf.sQvPegStatus, 1, "$#*#$").find("with lead.") !=
              std::string::npos)
      << dbm->gf.sQvPegStatus;

  // The approver's save naming Final accepts the amendment.
  TDbCall& a = Loaded("lead", id);
  rows(a, {{"bolt", "1", "10", "F"}, {"nut", "2", "20", "F"}, {"pin", "3", "30", "F"}});
  a.StoreData->DoPEGApprovalOnSave = true;
  a.StoreData->sPEGTaskID = Scalar("select taskid from QvActiveTasks where taskname = 'Final'");
  ASSERT_EQ(Saved(a, "accept"), "");
  EXPECT_EQ(Scalar("select remark from ordhdr"), remark);
  // Exactly the rows that save would have written: the stored row the
  // snapshot deleted (pin's) goes, the others keep their ids.
  EXPECT_EQ(Rows("select orditemsid, item, qty from orditems where ordhdrid = " + IdText(id) +
                 " order by orditemsrow"),
            boltId + "/bolt/7.000|" + nutId + "/pin/3.000");
  EXPECT_EQ(Count("orditems", "orditemsid = " + pinId), 0);
  // Written as the author's; the approver acts again afterwards.
  EXPECT_EQ(Scalar("select username from ordhdr"), "clerk");
  EXPECT_EQ(dbm->gf.username, "lead");
  EXPECT_EQ(Rows("select taskname, taskstatus, username from QvActiveTaskStatus order by indexno"),
            "Raise/made/clerk|Final/approved/lead");
  // Acted on: read-only only for the approver who is not the author.
  Loaded("lead", id);
  EXPECT_TRUE(dbm->gf.bQvPegReadOnlyTrans);
  const std::string acted = TGeneralFunctions::GetNthString(dbm->gf.sQvPegStatus, 1, "$#*#$");
  EXPECT_TRUE(TGeneralFunctions::GetNthString(acted, 2, "$##$").ends_with(" is approved by you")) << acted;
  Loaded("clerk", id);
  EXPECT_FALSE(dbm->gf.bQvPegReadOnlyTrans);
}

TEST_P(QvAmendTest, ASecondAmendmentWhileOneWaitsIsRefusedAndAForeignRecordIsRefused) {
  dbm->gf.username = "clerk";
  TDbCall& made = Engine("ord");
  PutOrder(made, "C1", "10", {{"bolt", "1", "10", "F"}}, "first");
  ASSERT_EQ(Saved(made, "new"), "");
  const double id = made.LastSavedId;
  std::string pending;
  for (const char* remark : {"second", "third"}) {
    TDbCall& e = Loaded("clerk", id);
    e.SubmitValue("remark", remark, "first", 0, 0, 0);
    e.SubmitValue("item", "bolt", "", 0, 0, 0);
    const std::string saved = Saved(e, "amend");
    if (pending.empty()) {
      ASSERT_EQ(saved, "");
      pending = Scalar("select amendno from QvAmend");
    } else {
      EXPECT_NE(saved.find("The amendment " + pending + " of this record is awaiting approval"), std::string::npos)
          << saved;
    }
  }
  EXPECT_EQ(Count("QvAmend"), 1);
  EXPECT_EQ(Scalar("select remark from ordhdr"), "first");

  // An approval that names another record for the amendment is refused.
  dbm->gf.username = "lead";
  TQvPEGActions a;
  a.dbm = dbm.get();
  a.QvProvider = provider.get();
  a.Init();
  Json r = Json::object();
  for (const auto& [k, v] : Cols{{"username", "lead"}, {"transid", "ord"}, {"taskname", "Final"},
                                 {"processname", "Amend"}, {"keyfield", "docno"}, {"status", "approved"},
                                 {"isamendment", "true"}, {"recordid", IdText(id + 1000)}})
    r[k] = v;
  r["taskid"] = Scalar("select min(taskid) from QvActiveTasks where taskname = 'Final'");
  r["keyvalue"] = Scalar("select docno from ordhdr");
  const int statuses = Count("QvActiveTaskStatus");
  std::string failure;
  try {
    a.QvApprove(Json{{"qvapprove", r}});
  } catch (const std::exception& x) {
    failure = x.what();
  }
  EXPECT_NE(failure.find("is not the record of the task"), std::string::npos) << failure;
  EXPECT_EQ(Count("QvActiveTaskStatus"), statuses);
  EXPECT_EQ(Scalar("select remark from ordhdr"), "first");
}

QV_ON_EVERY_ENGINE(QvAmendTest);

TEST(QvAmendTextTest, ListsRoundTripEveryValueAndPlainRowsStillRead) {
  const std::vector<std::vector<std::string>> entries{{"remark", "1", "a~b", "x$$y", "c,d", "l1\r\nl2 ", "%7E", ""}};
  for (char sep : {'~', ','}) EXPECT_EQ(TQvAmend::ReadEntries(TQvAmend::WriteEntries(entries, sep), sep), entries);
  TStringList ids;
  ids.Add("ordhdr=5");
  ids.Add("a\r\nb%");
  EXPECT_EQ(TQvAmend::ReadLines(TQvAmend::WriteLines(ids)), (std::vector<std::string>{"ordhdr=5", "a\r\nb%"}));
  // The plain form: entries joined across lines, values as written.
  EXPECT_EQ(TQvAmend::ReadEntries("qty~1~1~5~2~3$$\r\nremark~1~1~5~lo\r\n  ng~x%41$$\r\n", '~'),
            (std::vector<std::vector<std::string>>{{"qty", "1", "1", "5", "2", "3"},
                                                   {"remark", "1", "1", "5", "long", "x%41"}}));
  EXPECT_EQ(TQvAmend::ReadEntries("amt,n,a,b$$\r\n", ','), (std::vector<std::vector<std::string>>{{"amt", "n", "a", "b"}}));
  EXPECT_EQ(TQvAmend::ReadLines("ordhdr=5\r\nx\r\n"), (std::vector<std::string>{"ordhdr=5", "x"}));
}

}  // namespace
}  // namespace qv::testing
