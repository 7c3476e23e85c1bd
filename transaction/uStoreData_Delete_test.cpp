// Deleting grid rows from the store, and deleting and cancelling a saved trip
// on every engine: the table order, the refusals, and that a failure part-way
// leaves every table as it was, inside an open transaction or without one.
#include <gtest/gtest.h>

#include "base/uQvException.h"
#include "transaction/uTripTestFixture.h"

namespace qv::testing {
namespace {

// Covers row deletion in the store and the deletion and cancellation of saved trips in the
// database. The row tests look at the field list and at the notes in ins_del_rows. The others save
// a trip, load it into a new store, act on it, and then count or read its rows in TRIPHDR,
// TRIPSTOPS and TRIPCOSTS. Some run inside an open transaction, because the work must then be
// undone without ending that transaction.
class StoreDeleteTest : public TripTest {
 protected:
  // Rows per table of the trip, in the order header, stops, costs.
  std::string Rows(double id) {
    // All three tables carry the header's id, so one condition counts the whole trip: 1,3,2 means
    // one header, three stops and two costs.
    const std::string key = "TRIPHDRID = " + IdText(id);
    return std::to_string(Count("TRIPHDR", key)) + "," + std::to_string(Count("TRIPSTOPS", key)) +
           "," + std::to_string(Count("TRIPCOSTS", key));
  }
  TStoreData& Loaded(double id) {
    TStoreData& s = TripStore();
    s.LoadTrans(id);
    return s;
  }
  // Values of the frame as "row:value" of field `field`, in list order.
  static std::string RowsOf(const TStoreData& s, const std::string& field) {
    std::string out;
    // Removed rows are still in the list and show up with row -1.
    for (const auto& r : s.FieldList)
      if (r->FieldName == field) out += std::to_string(r->RowNo) + ":" + r->Value + ",";
    return out;
  }
};

TEST_P(StoreDeleteTest, DeleteRowMarksTheRowAndNotesItForTheClient) {
  TStoreData& s = TripStore();
  for (int r = 1; r <= 3; ++r) s.SubmitValue("place", r, "P" + std::to_string(r), "", 0, 0, 0);
  for (int r = 1; r <= 2; ++r) s.SubmitValue("what", r, "W" + std::to_string(r), "", 0, 0, 0);
  s.ins_del_rows.Clear();
  // A note of an earlier insertion in frame 3, there to show that deletes in frame 2 leave it
  // alone.
  s.ins_del_rows.Add("DC3=i2,");
  s.DeleteRow(2, 2);
  EXPECT_EQ(RowsOf(s, "place"), "1:P1,-1:P2,2:P3,");
  EXPECT_EQ(s.GetFieldRec("place", -1)->OldRow, 2);
  // The first delete takes P1 and moves P3 up to row 1, so the second delete of row 1 takes P3.
  s.DeleteRow(2, 1);
  s.DeleteRow(2, 1);
  EXPECT_EQ(RowsOf(s, "place"), "-1:P2,-1:P1,-1:P3,");
  EXPECT_EQ(s.ins_del_rows.Text(), "DC3=i2,\nDC2=d2,d1,d1,\n");
  EXPECT_EQ(s.subgrid_del_recid_list.Text(), "DC2=0,\n");  // unsaved rows have id 0

  s.DeleteRow(3, 1, true);  // a cleared grid
  // The second call must not add another line. DC3=d* is added as a line of its own although
  // DC3=i2 is already there.
  s.DeleteRow(3, 1, true);
  EXPECT_EQ(s.ins_del_rows.Text(), "DC3=i2,\nDC2=d2,d1,d1,\nDC3=d*,\n");

  dbm->gf.IsService = false;  // notes are for the web client only
  s.ins_del_rows.Clear();
  s.SubmitValue("place", 1, "again", "", 0, 0, 0);
  s.DeleteRow(2, 1);
  EXPECT_TRUE(s.ins_del_rows.Empty());
}

TEST_P(StoreDeleteTest, DeleteRowTakesTheSubFormRowsOfTheParentRow) {
  TStoreData& s = TripStore();
  // Makes frame 9 a sub-form of frame 2. The two lists are matched by position, so both must be
  // added to together.
  s.SubFrames.Add("9");
  s.SubFramesParent.Add("2");
  for (int r = 1; r <= 3; ++r) s.SubmitValue("place", r, "P" + std::to_string(r), "", 0, 0, 0);
  // Parent row of each part: S1 and S2 belong to stop 1, S3 and S4 to stop 2, S5 to stop 3.
  const int parents[] = {1, 1, 2, 2, 3};
  for (int r = 1; r <= 5; ++r) {
    s.SetFieldValue("part", "c", "tripparts", "S" + std::to_string(r), "", r, 0, 0, 9, 0, false);
    s.SetParentRowNo("part", r, parents[r - 1]);
  }
  s.ins_del_rows.Clear();
  s.DeleteRow(2, 2);
  std::string parts;
  for (const auto& r : s.FieldList)
    if (r->FieldName == "part")
      parts += r->Value + ":" + std::to_string(r->RowNo) + "/" + std::to_string(r->ParentRowNo) +
               (r->RowNo == -1 ? "(was " + std::to_string(r->OldRow) + "/" +
                                     std::to_string(r->OldParentRow) + ")"
                               : "") +
               ",";
  // S5 changes twice: its parent goes from 3 to 2, and its own row from 5 to 3 because two rows
  // before it are gone.
  EXPECT_EQ(parts, "S1:1/1,S2:2/1,S3:-1/-1(was 3/2),S4:-1/-1(was 4/2),S5:3/2,");
  EXPECT_EQ(s.ins_del_rows.Text(), "DC2=d2,\nDC9=d3,d4,\n");
}

TEST_P(StoreDeleteTest, DeleteTransEmptiesTheLastFramesTablesFirst) {
  const double id = SaveTrip();
  // A second trip with one stop, to show that the delete touches only the record that was loaded.
  const double other = SaveTrip(1);
  TStoreData& s = Loaded(id);
  std::vector<std::string>& lines = CaptureTrace();
  InTransaction([&] { s.DeleteTrans(0); });
  EXPECT_TRUE(s.Deleted);
  EXPECT_EQ(Rows(id), "0,0,0");
  EXPECT_EQ(Rows(other), "1,1,2");
  // The order is taken from the traced statements, since the empty tables afterwards could not
  // show which was emptied first.
  std::string order;
  for (const std::string& line : lines)
    if (line.rfind("delete from ", 0) == 0) order += line + "\n";
  const std::string where = " where triphdrid=" + IdText(id) + "\n";
  EXPECT_EQ(LowerCase(order), "delete from tripcosts" + where + "delete from tripstops" + where +
                                  "delete from triphdr" + where);
}

TEST_P(StoreDeleteTest, AFailureOnTheLastTableLeavesEveryTableAsItWas) {
  // A row elsewhere still refers to the header, so its delete fails last.
  Exec("CREATE TABLE TRIPLINK (TRIPHDRID NUMERIC(15), FOREIGN KEY (TRIPHDRID) REFERENCES "
       "TRIPHDR (TRIPHDRID))");
  // Covers both ways the work can run: in a transaction it opens itself, and inside one the caller
  // has open.
  for (const bool ownTransaction : {true, false}) {
    SCOPED_TRACE(ownTransaction ? "no transaction open" : "inside the caller's transaction");
    const double id = SaveTrip();
    // The reference blocks the header's delete, which comes after costs and stops are already
    // gone, so a correct undo has to bring those back.
    Exec("INSERT INTO TRIPLINK VALUES (" + IdText(id) + ")");
    // Both attempts use the same trip, so the cancellation also depends on the failed delete
    // having restored it.
    for (const bool cancel : {false, true}) {
      TStoreData& s = Loaded(id);
      // The cancellation fails on its last write, the history entry.
      if (cancel) Exec("ALTER TABLE triphistory DROP COLUMN cancelremarks");
      const auto act = [&] { cancel ? s.CancelTrans("x") : s.DeleteTrans(0); };
      if (ownTransaction) {
        EXPECT_THROW(act(), QvException);
        // The work's own transaction must have been closed by the failure.
        EXPECT_FALSE(dbm->InTransaction());
      } else {
        InTransaction([&] {
          EXPECT_THROW(act(), QvException);
          // The transaction is still usable and the failed work is undone in it.
          EXPECT_EQ(Count("TRIPHDR", "TRIPHDRID = " + IdText(id) + " and CANCEL = 'T'"), 0);
          // A save in the same transaction shows that it still accepts statements after the
          // failure.
          s.SubmitValue("tripno", 1, "kept", "", 0, 0, 0);
          s.StoreTrans();
        });
      }
      EXPECT_EQ(Rows(id), "1,3,2");
      EXPECT_FALSE(s.Deleted);
      EXPECT_FALSE(s.CancelledTrans);
      EXPECT_EQ(Scalar("select CANCEL from TRIPHDR where TRIPHDRID = " + IdText(id)), "F");
      // Put back so that the next trip can be saved and cancelled with the full history table.
      if (cancel) Exec("ALTER TABLE triphistory ADD cancelremarks VARCHAR(250)");
    }
  }
}

TEST_P(StoreDeleteTest, ChecksRefuseWithTheirMessages) {
  const double id = SaveTrip(1);
  struct Case {
    const char* name;
    std::function<void(TStoreData&)> arrange;
    // Expected messages; empty means the call goes through. canDelete is the answer of
    // CanDeleteTrans, which can differ: it ignores approval and export, and it returns the bare F.
    std::string onDelete, onCancel, canDelete;
  };
  const Case cases[] = {
      {"approved higher up",
       [](TStoreData& s) {
         s.Approval = 2;
         s.ApprovalNo = 1;
       },
       "EntryDoc has been approved by higher authority. Cannot delete", "", ""},
      {"control field missing", [](TStoreData& s) { s.DeleteControl = "nosuch"; },
       "Invalid control field", "Invalid control field", "Invalid value in delete control field"},
      {"control field says f",
       [](TStoreData& s) {
         s.DeleteControl = "delok";
         s.SubmitValue("delok", 1, "F", "", 0, 0, 0);
       },
       "Deleting this document is not allowed.", "Cancelling this document is not allowed.", "F"},
      {"control field gives a sentence",
       [](TStoreData& s) {
         s.DeleteControl = "delok";
         s.SubmitValue("delok", 1, "Invoice is posted", "", 0, 0, 0);
       },
       "Invoice is posted", "Cancelling this document is not allowed.", "Invoice is posted"},
      {"control field says T",
       [](TStoreData& s) {
         s.DeleteControl = "delok";
         s.SubmitValue("delok", 1, "T", "", 0, 0, 0);
       },
       "", "", ""},
      {"exported",
       [](TStoreData& s) { s.SetFieldValue("qvp_parentcontrol", "n", "", "2", "", 1, 0, 0, 1, 0, false); },
       "Transaction has been exported. Cannot Delete/Cancel.",
       "Transaction has been exported. Cannot Delete/Cancel.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool cancel : {false, true}) {
      // Loaded again for each attempt, so fields and levels set by one case do not carry over.
      TStoreData& s = Loaded(id);
      c.arrange(s);
      if (!cancel) {
        EXPECT_EQ(s.CanDeleteTrans(), c.canDelete);
      }
      const std::string& expected = cancel ? c.onCancel : c.onDelete;
      // The cases that are let through really delete or cancel the trip. Rolling back each time
      // keeps it for the next case, and the final count depends on that.
      dbm->StartTransaction("proj");
      try {
        cancel ? s.CancelTrans("r") : s.DeleteTrans(0);
        // Reached only when nothing was raised, so the case must have expected no message.
        EXPECT_EQ(expected, "") << "no refusal";
      } catch (const QvException& e) {
        EXPECT_EQ(e.what(), expected);
      }
      dbm->RollBack("proj");
    }
  }
  EXPECT_EQ(Rows(id), "1,1,2");
}

TEST_P(StoreDeleteTest, CancelMarksThePrimaryRowOnly) {
  const double id = SaveTrip();
  TStoreData& s = Loaded(id);
  // Keeps the history entry out, so the test is about the trip's own tables.
  s.TrackChanges = false;
  // Read day first: the stored value is 2 July, 2024-07-02.
  s.ModifiedOn = "02/07/2024 10:30:00";
  // TRIPSTOPS has no cancel columns: its probe fails inside the open
  // transaction, which must stay usable for the rest of the cancellation.
  InTransaction([&] { s.CancelTrans("duplicate"); });
  EXPECT_TRUE(s.CancelledTrans);
  EXPECT_EQ(s.CancelRemarks, "duplicate");
  EXPECT_EQ(Scalar("select CANCEL from TRIPHDR"), "T");
  EXPECT_EQ(Scalar("select CANCELREMARKS from TRIPHDR"), "duplicate");
  EXPECT_EQ(Scalar("select USERNAME from TRIPHDR"), "admin");
  EXPECT_EQ(Scalar("select MODIFIEDON from TRIPHDR").substr(0, 16), "2024-07-02 10:30");
  EXPECT_EQ(Count("TRIPCOSTS", "CANCEL = 'T' or CANCELREMARKS is not null"), 0);  // probed, left alone
  EXPECT_EQ(Rows(id), "1,3,2");

  // Loading again reads the state from the table, while CancelledTrans only tells what this store
  // did.
  s.LoadTrans(id);
  EXPECT_TRUE(s.Cancelled);
}

TEST_P(StoreDeleteTest, CancelWithoutCancelColumnsOnThePrimaryTableFails) {
  const double id = SaveTrip();
  TStoreData& s = Loaded(id);
  // The header's probe now fails for want of a column, so the only row that holds the record
  // cannot be marked.
  Exec("ALTER TABLE TRIPHDR DROP COLUMN CANCELREMARKS");
  s.TrackChanges = false;
  // TRIPCOSTS has the columns but no row of the record: nothing is cancelled.
  dbm->StartTransaction("proj");
  try {
    s.CancelTrans("r");
    ADD_FAILURE() << "cancelled";
  } catch (const QvException& e) {
    // rfind with position 0 tests for a leading match: the message must start with this text,
    // followed by the engine's own error.
    EXPECT_EQ(std::string(e.what()).rfind("Error in cancellation. \r", 0), 0u) << e.what();
    // The header is the last table tried, so its error, which names the dropped column, is the one
    // passed on. Lower-cased because engines may spell the name differently.
    EXPECT_NE(LowerCase(e.what()).find("cancelremarks"), std::string::npos) << e.what();
  }
  dbm->RollBack("proj");
  EXPECT_FALSE(s.CancelledTrans);
}

QV_ON_EVERY_ENGINE(StoreDeleteTest);

}  // namespace
}  // namespace qv::testing
