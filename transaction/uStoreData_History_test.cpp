// The change history of the trip form on every engine, in both forms: the
// text form's change text and numbering across saves and a delete, and the
// field form's rows for new records, changed and deleted values.
#include <gtest/gtest.h>

#include "transaction/uTripTestFixture.h"

namespace qv::testing {
namespace {

class StoreHistoryTest : public TripTest {
 protected:
  std::vector<std::string> Memo(double id) {
    TStringList lines;
    lines.SetText(Scalar("select ChangedValue from triphistory where recordid=" + IdText(id)));
    return lines.Items();
  }
  // Loads the trip, lets `edit` change it, saves it and writes its history.
  void Edit(double id, const std::function<void(TStoreData&)>& edit, TStructDef* sd = nullptr) {
    TStoreData& s = TripStore(sd);
    s.LoadTrans(id);
    edit(s);
    InTransaction([&] {
      s.StoreTrans();
      WriteHistory(s, false);
      s.EndSave();
    });
  }
  std::unique_ptr<TStructDef> FieldForm() {
    auto sd = TripForm("trip.xml");
    sd->track_chng = true;
    return sd;
  }
};

TEST_P(StoreHistoryTest, TextFormKeepsNewestEntryFirstAndCountsChanges) {
  const double id = SaveTrip();
  std::vector<std::string> memo = Memo(id);
  ASSERT_EQ(memo.size(), 3u);
  EXPECT_EQ(memo[0], "<d>");
  EXPECT_NE(memo[1].find(",admin"), std::string::npos);
  EXPECT_EQ(memo[2], "<nt>");
  EXPECT_EQ(Scalar("select modno from triphistory"), "1");

  Edit(id, [](TStoreData& s) {
    s.SubmitValue("amount", 1, "10.50", "", 0, 0, 0);  // the same number: nothing recorded
    s.SubmitValue("notes", 1, "line one\nline 2", "", 0, 0, 0);
    s.SubmitValue("km", 2, "25", "", 0, 0, 0);
  });
  memo = Memo(id);
  ASSERT_EQ(memo.size(), 19u) << Scalar("select ChangedValue from triphistory");
  const std::vector<std::string> expected{
      "<d>", memo[1], "<f>", "Notes,0,f", "<o>", "line one", "line two", "<n>", "line one",
      "line 2", "<f>", "Km,2,f", "<o>", "20", "<n>", "25", "<d>", memo[17], "<nt>"};
  EXPECT_EQ(memo, expected);
  EXPECT_EQ(Count("triphistory"), 1);  // one text row per record
  EXPECT_EQ(Scalar("select modno from triphistory"), "2");
  EXPECT_EQ(Scalar("select transdeleted from triphistory"), "f");

  // A delete records no values but marks the row and counts it.
  TStoreData& s = TripStore();
  s.LoadTrans(id);
  InTransaction([&] {
    s.DeleteTrans(id);
    WriteHistory(s, true);
  });
  EXPECT_EQ(Scalar("select modno from triphistory"), "3");
  EXPECT_EQ(Scalar("select transdeleted from triphistory"), "t");
  EXPECT_EQ(Memo(id).size(), expected.size());
}

TEST_P(StoreHistoryTest, FieldFormWritesOneRowPerChangedValue) {
  auto sd = FieldForm();
  const double id = SaveTrip(3, sd.get());
  EXPECT_EQ(Count("triphistory"), 1);
  EXPECT_EQ(Scalar("select newtrans from triphistory"), "t");
  EXPECT_EQ(Scalar("select tablerecid from triphistory"), IdText(id));
  EXPECT_EQ(Scalar("select canceltrans from triphistory"), "f");

  Edit(id, [](TStoreData& s) {
    s.SubmitValue("amount", 1, "10.5000", "", 0, 0, 0);  // equal as numbers
    s.SubmitValue("tripno", 1, "T-2", "", 0, 0, 0);
    s.DeleteRow(2, 3);
  }, sd.get());
  const std::string edits = "recordid=" + IdText(id) + " and newtrans='f'";
  EXPECT_EQ(Count("triphistory", edits), 3);  // tripno, and place and km of the deleted row
  EXPECT_EQ(Scalar("select oldvalue from triphistory where fieldname='tripno'"), "T-1");
  EXPECT_EQ(Scalar("select newvalue from triphistory where fieldname='tripno'"), "T-2");
  EXPECT_EQ(Scalar("select rowno from triphistory where fieldname='tripno'"), "0");
  EXPECT_EQ(Scalar("select delflag from triphistory where fieldname='place'"), "t");
  EXPECT_EQ(Scalar("select rowno from triphistory where fieldname='place'"), "3");
  EXPECT_EQ(Scalar("select oldvalue from triphistory where fieldname='km'"), "30");
  EXPECT_EQ(Count("triphistory", edits + " and modno=1 and transdeleted='f' and frameno>0"), 3);

  // A delete writes every tracked value, with the next number.
  TStoreData& s = TripStore(sd.get());
  s.LoadTrans(id);
  InTransaction([&] {
    s.DeleteTrans(id);
    WriteHistory(s, true);
  });
  const int tracked = 4 + 2 * 2 + 2 * 2;  // header values, two stops, two costs
  EXPECT_EQ(Count("triphistory", "transdeleted='t' and modno=2"), tracked);
}

TEST_P(StoreHistoryTest, AmendedFlagOtherThanYesRecordsNoEdits) {
  struct Case {
    const char* flag;
    bool recorded;
  };
  for (const Case c : {Case{"f", false}, Case{"no", false}, Case{"T", true}, Case{"Yes", true}}) {
    SCOPED_TRACE(c.flag);
    Exec("delete from triphistory");
    const double id = SaveTrip(1);
    EXPECT_EQ(Memo(id).back(), "<nt>");  // a new record is always recorded
    Edit(id, [&](TStoreData& s) {
      s.SetFieldValue("TransAmended", "c", "", c.flag, "", 1, 0, 0, 1, 0, false);
      s.SubmitValue("tripno", 1, "T-9", "", 0, 0, 0);
    });
    EXPECT_EQ(Memo(id).size(), c.recorded ? 11u : 3u);
  }
}

TEST_P(StoreHistoryTest, CancellationEntryInBothForms) {
  for (const bool fieldForm : {true, false}) {
    SCOPED_TRACE(fieldForm);
    Exec("delete from triphistory");
    // A history table without "fieldname" takes the cancellation as text.
    if (!fieldForm) Exec("alter table triphistory drop column fieldname");
    auto sd = fieldForm ? FieldForm() : TripForm("trip.xml");
    const double id = SaveTrip(1, sd.get());
    TStoreData& s = TripStore(sd.get());
    s.LoadTrans(id);
    InTransaction([&] { s.CancelTrans("wrong customer"); });
    if (fieldForm) {
      EXPECT_EQ(Scalar("select cancelremarks from triphistory where canceltrans='t'"),
                "wrong customer");
    } else {
      const std::vector<std::string> memo = Memo(id);
      ASSERT_EQ(memo.size(), 7u);
      EXPECT_EQ(memo[2], "<cr>");
      EXPECT_EQ(memo[3], "wrong customer");
      EXPECT_EQ(memo[6], "<nt>");
      EXPECT_EQ(Scalar("select modno from triphistory"), "2");
    }
  }
}

QV_ON_EVERY_ENGINE(StoreHistoryTest);

}  // namespace
}  // namespace qv::testing
