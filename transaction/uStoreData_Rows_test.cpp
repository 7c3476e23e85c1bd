// Grid rows, the deleted sub-grid record notes, sub-form rows by parent row
// and the row map of the store (in memory; the store stands on each engine).
#include <gtest/gtest.h>

#include "base/uQvException.h"
#include "transaction/uTripTestFixture.h"

namespace qv::testing {
namespace {

class StoreRowsTest : public TripTest {
 protected:
  static std::string Places(const TStoreData& s) {
    std::string out;
    for (const auto& r : s.FieldList)
      if (r->FieldName == "place") out += r->Value + ":" + std::to_string(r->RowNo) + ",";
    return out;
  }
  static std::string Map(const TStoreData& s) {
    std::string out;
    for (const auto& e : s.RowList)
      out += std::to_string(e->FrmNo) + "/" + std::to_string(e->SgRow) + "/" +
             std::to_string(e->PgRow) + "/" + std::to_string(e->SdRow) + "/" +
             std::to_string(e->PPgRow) + " ";
    return out;
  }
};

TEST_P(StoreRowsTest, InsertAndAppendGridRows) {
  TStoreData& s = TripStore();
  for (int r = 1; r <= 3; ++r) s.SubmitValue("place", r, "P" + std::to_string(r), "", 0, 0, 0);
  s.SetFieldValue("place", "c", "tripstops", "gone", "", -1, 0, 0, 2, 0, false);
  s.ins_del_rows.Clear();
  s.InsertRow(2, 2);
  EXPECT_EQ(Places(s), "P1:1,P2:3,P3:4,gone:-1,");  // deleted rows stay put
  EXPECT_EQ(s.ins_del_rows.Text(), "DC2=i2,\n");
  s.InsertRow(2, 2);
  EXPECT_EQ(Places(s), "P1:1,P2:4,P3:5,gone:-1,");
  EXPECT_EQ(s.ins_del_rows.Text(), "DC2=i2,\n");  // noted once
  s.InsertRow(2, 9);                               // nothing moves: nothing noted
  EXPECT_EQ(s.ins_del_rows.Text(), "DC2=i2,\n");

  s.AddGridRow(3);  // a frame without rows gets row 1, one value per field
  EXPECT_EQ(s.GetFieldValue("what", 1), "");
  EXPECT_EQ(s.GetFieldValue("cost", 1), "0");
  EXPECT_EQ(s.GetRowCount(3), 1);
  s.AddGridRow(2);
  ASSERT_NE(s.GetFieldRec("km", 6), nullptr);
  EXPECT_EQ(s.GetFieldRec("km", 6)->TableName, "TRIPSTOPS");

  // Values moved to rows no value was submitted for are found there; a row
  // past all of them is new.
  s.SubmitValue("place", 5, "P3b", "", 0, 0, 0);
  s.SubmitValue("place", 7, "P7", "", 0, 0, 0);
  EXPECT_EQ(Places(s), "P1:1,P2:4,P3b:5,gone:-1,:6,P7:7,");
  EXPECT_EQ(s.GetFieldRec(s.structdef->GetField("place"), 5)->Value, "P3b");
  EXPECT_EQ(s.GetFieldRec(s.structdef->GetField("place"), 8), nullptr);
}

// A field's records in its value index's order; a position naming no record
// (not a number, negative, past the list) is passed over, and a list that
// held another field's records holds only this one's.
TEST_P(StoreRowsTest, FieldRecordsFollowTheValueIndex) {
  TStoreData& s = TripStore();
  for (int r = 1; r <= 3; ++r) s.SubmitValue("place", r, "P" + std::to_string(r), "", 0, 0, 0);
  s.SubmitValue("km", 1, "12", "", 0, 0, 0);
  TFld& place = *s.structdef->GetField("place");
  TFld& km = *s.structdef->GetField("km");
  std::vector<TFieldRec*> recs;
  const auto values = [&] {
    std::string out;
    for (const TFieldRec* r : recs) out += r->Value + ":" + std::to_string(r->RowNo) + ",";
    return out;
  };
  s.FieldRecords(km, recs);
  EXPECT_EQ(values(), "12:1,");
  s.FieldRecords(place, recs);
  EXPECT_EQ(values(), "P1:1,P2:2,P3:3,");

  const std::vector<std::string> kept = place.DataRows.Items();
  struct Case {
    std::vector<std::string> index;
    std::string expected;
  } cases[] = {
      {{kept[2], kept[0]}, "P3:3,P1:1,"},
      {{"x", kept[1], "-1", std::to_string(s.FieldList.size()), "", kept[1]}, "P2:2,P2:2,"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    place.DataRows.Clear();
    for (const std::string& at : c.index) place.DataRows.Add(at);
    s.FieldRecords(km, recs);
    s.FieldRecords(place, recs);
    EXPECT_EQ(values(), c.expected) << c.index.size();
  }
  place.DataRows.Clear();
  for (const std::string& at : kept) place.DataRows.Add(at);
}

TEST_P(StoreRowsTest, DeletedSubGridRecordsAreNotedOncePerFrame) {
  TStoreData& s = TripStore();
  s.NoteDeletedSubGridRecId("112", "4");
  s.NoteDeletedSubGridRecId("12", "4");  // only inside another id: still added
  s.NoteDeletedSubGridRecId("112", "4");
  s.NoteDeletedSubGridRecId("7", "5");
  EXPECT_EQ(s.subgrid_del_recid_list.Text(), "DC4=112,12,\nDC5=7,\n");
}

TEST_P(StoreRowsTest, SubFormRowsByParentRow) {
  TStoreData& s = TripStore();
  struct Row {
    int row, parent;
    const char* amount;
  };
  const Row rows[] = {{1, 1, "1.5"}, {2, 1, ""}, {3, 2, "x"}, {4, 2, "2.25"}, {5, 1, "0.0001"}};
  for (const Row& r : rows) {
    s.SetFieldValue("share", "c", "tripparts", r.amount, "", r.row, 0, 0, 9, 0, false);
    s.SetParentRowNo("share", r.row, r.parent);
    s.SetFieldValue("partid", "c", "tripparts", "k" + std::to_string(r.row), "", r.row, 7, 0, 9, 0,
                    false);
    s.SetParentRowNo("partid", r.row, r.parent);
  }
  s.SetFieldValue("share", "c", "tripparts", "100", "", -1, 0, 0, 9, 0, false);
  s.SetParentRowNo("share", -1, 1);  // a deleted row never counts
  EXPECT_EQ(s.GetSubFormLastRow(9, 1), 5);
  EXPECT_EQ(s.GetSubFormLastRow(9, 3), 0);
  EXPECT_EQ(s.GetSubFormRowCount(9, 1), 3);
  EXPECT_DOUBLE_EQ(s.GetBreakupCumilation(9, 1, "SHARE"), 1.5001);
  EXPECT_EQ(s.GetFieldValue("share", 2), "0");  // an empty value became "0"
  EXPECT_DOUBLE_EQ(s.GetBreakupCumilation(9, 2, "share"), 2.25);  // "x" is skipped

  EXPECT_TRUE(s.CheckIdFieldChanged("partid", " K1 ", 9, 1, 0, false));  // k2 and k5 differ
  EXPECT_FALSE(s.CheckIdFieldChanged("partid", "k1", 9, 3, 0, false));   // no rows
  EXPECT_FALSE(s.CheckIdFieldChanged("partid", "", 9, 2, 7, true));
  EXPECT_TRUE(s.CheckIdFieldChanged("partid", "", 9, 2, 8, true));

  s.AddSubFormIdElement("tripid", "n", "55", 55, 9, 2, false);
  EXPECT_EQ(s.GetFieldValue("tripid", 3), "55");
  EXPECT_EQ(s.GetFieldRec("tripid", 4)->ParentRowNo, 2);
  EXPECT_EQ(s.GetFieldRec("tripid", 4)->TableName, "");  // no save writes it
  EXPECT_EQ(s.GetFieldIndex("tripid", 1), -1);

  s.DeleteSubFormBreakup(9, 2);
  EXPECT_EQ(s.GetSubFormRowCount(9, 2), 0);
  EXPECT_EQ(s.GetSubFormRowCount(9, 1), 3);
}

TEST_P(StoreRowsTest, RowMapRelatesGridPageAndStoreRows) {
  TStoreData& s = TripStore();
  EXPECT_EQ(s.Sg2Pg(2, 1), -1);
  EXPECT_EQ(s.GetSubRowCount(2, 0), 0);
  s.AddRowRec(2, 1, 1, 1, 0);
  s.AddRowRec(2, 2, 2, 2, 0);
  s.AddRowRec(2, 3, 3, 3, 0);
  s.AddRowRec(5, 1, 1, 4, 2);
  s.AddStaticRowRec(5, 2);
  EXPECT_EQ(s.Sg2Sd(2, 3), 3);
  EXPECT_EQ(s.Pg2Sg(2, 2), 2);
  EXPECT_EQ(s.Sd2Pg(5, 4), 1);
  EXPECT_EQ(s.PrPg2Sd(5, 2, 1), 4);
  EXPECT_EQ(s.GetSubRowCount(5, 2), 1);

  s.DeleteRowRec(2, 2);
  EXPECT_EQ(Map(s), "2/1/1/1/0 2/2/2/2/0 5/1/1/4/2 5/2/0/0/0 ");
  s.InsertRowRec(2, 2, 2, 2, 0);  // among the frame's entries, the later ones moved down
  EXPECT_EQ(Map(s), "2/1/1/1/0 2/2/2/2/0 2/3/3/3/0 5/1/1/4/2 5/2/0/0/0 ");
  s.InsertStaticRowRec(5, 1);
  EXPECT_EQ(Map(s), "2/1/1/1/0 2/2/2/2/0 2/3/3/3/0 5/1/0/0/0 5/2/1/4/2 5/3/0/0/0 ");
  EXPECT_THROW(s.InsertRowRec(2, 9, 9, 9, 0), QvException);

  s.SetRowRec(7, 4, 1, 2, 0);  // an unknown grid row is appended
  EXPECT_EQ(s.Sg2Pg(7, 4), 1);
  EXPECT_EQ(s.FindRowRec(7, 4), 6);

  s.DelRowRecWithSdRow(2, 2);
  EXPECT_EQ(s.Sd2Sg(2, 1), 1);
  EXPECT_EQ(s.Sd2Sg(2, 2), 2);  // row 3 moved up
  s.DeleteRowList(5);
  EXPECT_EQ(s.GetSubRowCount(5, 2), 0);
  EXPECT_EQ(s.FindRowRec(7, 4), 2);
  s.ClearRowList();
  EXPECT_TRUE(s.RowList.empty());
}

QV_ON_EVERY_ENGINE(StoreRowsTest);

}  // namespace
}  // namespace qv::testing
