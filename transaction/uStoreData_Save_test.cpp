// Storing and loading the sales-order form on every engine: round trips of
// every type, edits with deleted rows, the save refusals, the amendment
// branch and the outbound entry.
#include <gtest/gtest.h>

#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreTestFixture.h"
#include "transaction/uStoreText.h"

namespace qv::testing {
namespace {

class StoreSaveTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (IsSkipped()) return;
    Exec("INSERT INTO CUSTOMERS VALUES (7, 'Ünal & Söhne')");
    Exec("INSERT INTO Sequence VALUES (1, 'sorder', 'docno', 'SO/', 'T', '', 41, 5, '')");
  }
  // Header values and three item rows, as a client would send them.
  void Fill(TStoreData& s) {
    for (const auto& [field, value] : header) s.SubmitValue(field, 1, value, "", 0, 0, 0);
    s.SubmitValue("customer", 1, "", "", 7, 0, 0);
    for (size_t row = 0; row < items.size(); ++row)
      for (const auto& [field, value] : items[row])
        s.SubmitValue(field, static_cast<int>(row + 1), value, "", 0, 0, 0);
  }
  double SaveNew() { return Save(NewStore()); }
  // Fills `s` and saves it as a new record; answers its id.
  double Save(TStoreData& s) {
    Fill(s);
    return Store(s);
  }
  // Saves the values `s` holds; answers the record's id.
  double Store(TStoreData& s) {
    double id = 0;
    InTransaction([&] {
      s.StoreTrans();
      id = s.LastSavedRecordId;
      s.EndSave();
    });
    return id;
  }
  // The header table's columns noted as the call's definition read brings them.
  void NoteHeaderFacts() {
    const std::string table = "SORDERHDR";
    TXDS probe("probe", dbm->Connection, &dbm->gf);
    probe.SetSqlText("select * from " + table + " where SORDERHDRID=0");
    probe.open();
    std::vector<qv::sql::Column> columns;
    for (size_t c = 0; c < probe.Result()->ColumnCount(); ++c) columns.push_back(probe.Result()->ColumnAt(c));
    probe.close();
    dbm->SchemaFacts.Note(table, std::move(columns), dbm->SchemaChanges());
  }
  int Count(const std::string& table, const std::string& where = "1=1") {
    return std::stoi(Scalar("select count(*) from " + table + " where " + where));
  }

  std::string bigText = [] {
    std::string t;
    for (int i = 0; i < 4000; ++i) t += "line " + std::to_string(i) + ": 'quoted' \\ \"dq\"\t€\n";
    return t;
  }();
  std::vector<std::pair<std::string, std::string>> header{
      {"docno", ""},
      {"docdate", "29/02/2024"},
      {"total", "-1234.56"},
      {"bigamount", "123456789012.345678"},
      {"notes", bigText},
      {"secret", "pin 4711"},
      {"remark", ""},
  };
  std::vector<std::vector<std::pair<std::string, std::string>>> items{
      {{"item", "A-1"}, {"qty", "0.125"}, {"rate", "10.5"}, {"itemdate", "01/03/2024 13:45:07"},
       {"descr", "Grüße, 日本語, emoji 🎉"}},
      {{"item", "B-2"}, {"qty", "3"}, {"rate", "0"}, {"itemdate", ""}, {"descr", ""}},
      {{"item", "C-3"}, {"qty", "-7.5"}, {"rate", "99999999.99"}, {"itemdate", "31/12/2099"},
       {"descr", "x"}},
  };
};

TEST_P(StoreSaveTest, SaveThenLoadRoundTripsEveryValue) {
  const double id = SaveNew();
  ASSERT_GT(id, 0);
  const std::string key = IdText(id);
  EXPECT_EQ(Count("SORDERHDR"), 1);
  EXPECT_EQ(Count("SORDERITEMS", "SORDERHDRID = " + key), 3);
  EXPECT_EQ(Scalar("select SORDERITEMSROW from SORDERITEMS where ITEM = 'C-3'"), "3");
  EXPECT_EQ(Scalar("select REMARK from SORDERHDR"), "<null>");  // an empty text is NULL
  EXPECT_EQ(Scalar("select ITEMDATE from SORDERITEMS where ITEM = 'B-2'"), "<null>");
  EXPECT_EQ(Scalar("select DOCNO from SORDERHDR"), "SO/00041");
  EXPECT_EQ(Scalar("select LASTNO from Sequence"), "42");
  EXPECT_EQ(Scalar("select CREATEDBY from SORDERHDR"), "admin");
  EXPECT_EQ(Scalar("select CANCEL from SORDERHDR"), "F");
  // The header's standard columns are written; the item rows, whose table
  // has none of them, come after it and take none.
  EXPECT_EQ(Scalar("select USERNAME from SORDERHDR"), "admin");
  EXPECT_NE(Scalar("select MODIFIEDON from SORDERHDR"), "<null>");
  EXPECT_NE(Scalar("select CREATEDON from SORDERHDR"), "<null>");
  EXPECT_EQ(Scalar("select SITENO from SORDERHDR"), "1");
  EXPECT_EQ(Scalar("select SOURCEID from SORDERHDR"), "0");
  const std::string secret = Scalar("select SECRET from SORDERHDR");
  EXPECT_EQ(secret.find("4711"), std::string::npos);  // stored encrypted

  TStoreData& s = NewStore();
  s.LoadTrans(id);
  EXPECT_EQ(s.LastSavedRecordId, id);
  for (const auto& [field, value] : header)
    if (field != "docno") {
      EXPECT_EQ(s.GetFieldValue(field, 1), value) << field;
    }
  EXPECT_EQ(s.GetFieldValue("docno", 1), "SO/00041");
  EXPECT_EQ(s.GetFieldValue("customer", 1), "Ünal & Söhne");  // the source key's display value
  EXPECT_EQ(s.GetFieldRec("customer", 1)->IdValue, 7);
  for (size_t row = 0; row < items.size(); ++row)
    for (const auto& [field, value] : items[row])
      EXPECT_EQ(s.GetFieldValue(field, static_cast<int>(row + 1)), value) << field << row;
  EXPECT_EQ(s.GetOldValue("descr", 1), items[0][4].second);  // loaded values are old values
  EXPECT_EQ(s.GetFieldValue("oldremark", 1), "");           // shadows remark, which is empty
  EXPECT_EQ(s.CreatedBy, "admin");
  EXPECT_FALSE(s.Cancelled);
  EXPECT_EQ(s.RecordIdList.Count(), 4u);
  EXPECT_EQ(s.GetParentDocId(1, 1), id);
  EXPECT_GT(s.GetParentDocId(2, 3), 0);
}

// A warm call's store takes the primary table's standard columns from the
// schema facts instead of probing the table: the header row it saves holds
// them, and a load reads them back, as a probing store's do.
TEST_P(StoreSaveTest, AStoreOfKnownTableFactsWritesTheStandardColumnsAsAProbingOne) {
  const auto standardColumns = [&](double id) {
    const std::string where = " from SORDERHDR where SORDERHDRID = " + IdText(id);
    return Scalar("select USERNAME" + where) + "|" + Scalar("select SITENO" + where) + "|" +
           (Scalar("select CREATEDON" + where) == "<null>" ? "-" : "on") + "|" +
           (Scalar("select MODIFIEDON" + where) == "<null>" ? "-" : "on");
  };
  const double probed = SaveNew();
  EXPECT_EQ(standardColumns(probed), "admin|1|on|on");

  NoteHeaderFacts();
  ASSERT_NE(dbm->SchemaFacts.EmptyRows("SORDERHDR", dbm->SchemaChanges()), nullptr);

  Exec("UPDATE Sequence SET LASTNO = 50");
  const double known = SaveNew();
  ASSERT_GT(known, probed);
  EXPECT_EQ(standardColumns(known), "admin|1|on|on");
  const auto loaded = [&](double id) {
    TStoreData& s = NewStore();
    s.LoadTrans(id);
    return s.CreatedBy + "|" + s.SUserName + "|" + s.SSiteNo + "|" + (s.CreatedOn.empty() ? "-" : "on") + "|" +
           (s.SModifiedOn.empty() ? "-" : "on");
  };
  EXPECT_EQ(loaded(known), "admin|admin|1|on|on");
  EXPECT_EQ(loaded(probed), "admin|admin|1|on|on");
}

// The empty answer a store keeps per table serves every new row of every
// save the store makes: a second new record of the same store stores its
// header and item rows as the first did.
TEST_P(StoreSaveTest, ASecondNewRecordOfOneStoreStoresItsRowsAsTheFirstDid) {
  NoteHeaderFacts();
  TStoreData& s = NewStore();
  const auto stored = [&](double id) {
    const std::string key = IdText(id);
    const std::string header = " from SORDERHDR where SORDERHDRID = " + key;
    std::string text = Scalar("select USERNAME" + header) + "|" + Scalar("select CREATEDBY" + header) + "|" +
                       Scalar("select SITENO" + header) + "|" + Scalar("select CANCEL" + header) + "|" +
                       Scalar("select TOTAL" + header) + "|" + std::to_string(Count("SORDERITEMS", "SORDERHDRID = " + key));
    for (const char* item : {"A-1", "B-2", "C-3"})
      text += "|" + Scalar("select SORDERITEMSROW from SORDERITEMS where SORDERHDRID = " + key + " and ITEM = '" +
                           item + "'");
    return text;
  };
  const double first = Save(s);
  ASSERT_GT(first, 0);
  s.ClearFieldList();
  const double second = Save(s);
  ASSERT_GT(second, first);
  EXPECT_EQ(stored(first), "admin|admin|1|F|-1234.56|3|1|2|3");
  EXPECT_EQ(stored(second), stored(first));
}

// A new row's number columns given no value store 0, whether the row's
// shape was probed or known from the schema facts, and each insert names the
// number columns first, in the table's order, whatever order the values came in.
TEST_P(StoreSaveTest, NumberColumnsGivenNoValueStoreZeroInTheirPlaces) {
  const auto save = [&](TStoreData& s, const std::string& docdate) {
    for (const auto& [field, value] : std::vector<std::pair<std::string, std::string>>{
             {"docno", ""}, {"docdate", docdate}, {"total", "5.25"}, {"remark", "r"}})
      s.SubmitValue(field, 1, value, "", 0, 0, 0);  // no customer, no bigamount
    s.SubmitValue("rate", 1, "4.5", "", 0, 0, 0);   // no qty
    s.SubmitValue("item", 1, "A", "", 0, 0, 0);
    s.SubmitValue("qty", 2, "2", "", 0, 0, 0);      // no rate
    s.SubmitValue("item", 2, "B", "", 0, 0, 0);
    s.SubmitValue("qty", 3, "", "", 0, 0, 0);       // empty
    s.SubmitValue("item", 3, "C", "", 0, 0, 0);
    return Store(s);
  };
  // A column left NULL fails here by its statement rather than in stod.
  const auto number = [&](const std::string& sql) {
    const std::string v = Scalar(sql);
    if (v == "<null>" || v == "<none>") ADD_FAILURE() << sql << ": " << v;
    return v[0] == '<' ? -1.0 : std::stod(v);
  };
  const auto check = [&](double id) {
    const std::string header = " from SORDERHDR where SORDERHDRID = " + IdText(id);
    EXPECT_EQ(number("select TOTAL" + header), 5.25);
    EXPECT_EQ(number("select CUSTOMER" + header), 0);
    EXPECT_EQ(number("select BIGAMOUNT" + header), 0);
    EXPECT_EQ(number("select SOURCEID" + header), 0);
    EXPECT_EQ(Scalar("select REMARK" + header), "r");
    EXPECT_EQ(Scalar("select CANCELREMARKS" + header), "<null>");  // not a number: no zero
    const auto item = [&](const char* column, const char* code) {
      return number("select " + std::string(column) + " from SORDERITEMS where SORDERHDRID = " + IdText(id) +
                    " and ITEM = '" + code + "'");
    };
    EXPECT_EQ(item("QTY", "A"), 0);
    EXPECT_EQ(item("RATE", "A"), 4.5);
    EXPECT_EQ(item("QTY", "B"), 2);
    EXPECT_EQ(item("RATE", "B"), 0);
    EXPECT_EQ(item("QTY", "C"), 0);
    EXPECT_EQ(item("RATE", "C"), 0);
    EXPECT_EQ(item("SORDERITEMSROW", "C"), 3);
    EXPECT_EQ(item("SORDERHDRID", "C"), id);
  };
  std::vector<std::string> inserts;
  dbm->gf.DoDebug.Msg = [&](const std::string& line) {
    if (line.rfind("insert into SORDER", 0) == 0) inserts.push_back(line.substr(0, line.find(" values ")));
  };
  const std::vector<std::string> expected = {
      "insert into SORDERHDR (sorderhdrid, customer, total, bigamount, siteno, sourceid, mapname, cancel, "
      "createdby, createdon, username, modifiedon, docno, docdate, remark)",
      "insert into SORDERITEMS (sorderitemsid, sorderhdrid, sorderitemsrow, qty, rate, item)",
  };
  TStoreData& probed = NewStore();
  const double first = save(probed, "01/03/2024");
  check(first);
  EXPECT_EQ(inserts, expected);

  NoteHeaderFacts();
  inserts.clear();
  TStoreData& known = NewStore();
  const double second = save(known, "02/03/2024");
  check(second);
  EXPECT_EQ(inserts, expected);
  // The same store's next new record takes the shapes it kept.
  inserts.clear();
  known.ClearFieldList();
  check(save(known, "03/03/2024"));
  EXPECT_EQ(inserts, expected);
}

// A store notes its table's standard columns once for all its new rows; a
// schema statement on its connection before the save has them read again,
// so that a column dropped meanwhile is neither written nor stamped.
TEST_P(StoreSaveTest, AStandardColumnDroppedBeforeTheSaveOfAStoreBuiltWithItIsNotWritten) {
  if (!dbm->Connection->IsPostgres()) GTEST_SKIP() << "only this engine counts its schema statements";
  NoteHeaderFacts();
  TStoreData& s = NewStore();
  TXDS alter("alter", dbm->Connection, &dbm->gf);
  alter.ExecText("ALTER TABLE SORDERHDR DROP COLUMN CREATEDON");
  NoteHeaderFacts();  // the table's columns as they now are
  const double id = Save(s);
  ASSERT_GT(id, 0);
  EXPECT_EQ(s.CreatedOn, "");  // no column to stamp
  EXPECT_EQ(s.CreatedBy, "admin");
  EXPECT_EQ(Scalar("select USERNAME from SORDERHDR where SORDERHDRID = " + IdText(id)), "admin");
  EXPECT_EQ(Count("SORDERITEMS", "SORDERHDRID = " + IdText(id)), 3);
}

// Each date a save stamps is the text of its own time in the format of its
// own save: the modified date of a later save of the same store, at the
// same time in another format, in another zone or given by the request,
// is written as it alone would be, and stored so.
TEST_P(StoreSaveTest, EachStampedDateIsTheTextOfItsOwnTimeAndFormat) {
  dbm->gf.IsService = true;
  dbm->ServerDateTime = EncodeDateTime(2024, 3, 5, 10, 11, 12);
  TStoreData& s = NewStore();
  const double id = Save(s);
  ASSERT_GT(id, 0);
  EXPECT_EQ(s.CreatedOn, "05/03/2024 10:11:12");
  EXPECT_EQ(s.SModifiedOn, "05/03/2024 10:11:12");
  const struct {
    const char* modifiedOn;
    double zone;  // days
    char separator;
    const char* stamped;
  } cases[] = {
      {"", 0, '/', "05/03/2024 10:11:12"},
      {"", 0, '-', "05-03-2024 10:11:12"},
      {"", 0, '/', "05/03/2024 10:11:12"},
      {"", 0.5, '/', "05/03/2024 22:11:12"},
      {"02/07/2024 10:30:00", 0, '/', "02/07/2024 10:30:00"},
      {"05/03/2024 10:11:12", 0, '/', "05/03/2024 10:11:12"},
  };
  for (const auto& c : cases) {
    dbm->gf.ShortDateFormat.DateSeparator = c.separator;
    s.LoadTrans(id);
    s.ModifiedOn = c.modifiedOn;
    s.timezone_diff = c.zone;
    InTransaction([&] {
      s.StoreTrans();
      s.EndSave();
    });
    EXPECT_EQ(s.SModifiedOn, c.stamped) << c.modifiedOn << " " << c.zone << " " << c.separator;
    TStoreData& read = NewStore();
    read.LoadTrans(id);
    EXPECT_EQ(read.SModifiedOn, c.stamped) << c.modifiedOn << " " << c.zone << " " << c.separator;
    EXPECT_EQ(read.CreatedOn, std::string("05") + c.separator + "03" + c.separator + "2024 10:11:12");
  }
  dbm->gf.ShortDateFormat.DateSeparator = '/';
}

TEST_P(StoreSaveTest, EditUpdatesRowsAndDeletesRemovedOnesOnce) {
  const double id = SaveNew();
  TStoreData& s = NewStore();
  s.LoadTrans(id);
  const double secondRow = s.GetParentDocId(2, 2);
  s.SubmitValue("remark", 1, "changed", "", 0, 0, 0);
  s.SubmitValue("qty", 1, "4", "", 0, 0, 0);
  for (auto& r : s.FieldList)
    if (r->FrameNo == 2 && r->RowNo == 2) {
      r->OldRow = 2;
      r->RowNo = -1;
    }
  s.AfterSort();
  InTransaction([&] { s.StoreTrans(); });
  EXPECT_EQ(s.LastSavedRecordId, id);
  EXPECT_FALSE(s.NewTrans);
  EXPECT_EQ(Count("SORDERHDR"), 1);
  EXPECT_EQ(Count("SORDERITEMS"), 2);
  EXPECT_EQ(Count("SORDERITEMS", "SORDERITEMSID = " + IdText(secondRow)), 0);
  EXPECT_EQ(Scalar("select REMARK from SORDERHDR"), "changed");
  EXPECT_EQ(Scalar("select DOCNO from SORDERHDR"), "SO/00041");  // an existing row keeps its number
  EXPECT_EQ(Scalar("select LASTNO from Sequence"), "42");
  s.EndSave();
  EXPECT_EQ(s.GetFieldIndex("item", -1), -1);  // deleted rows leave the store
  EXPECT_EQ(s.LastSavedRecordId, id);          // an edit keeps its id
  EXPECT_EQ(s.GetOldValue("remark", 1), "changed");
}

// After an edit that deletes a grid row and adds one, each row as stored
// has its own id entry, its header's id and its row number; the header's
// entry is its record's id.
TEST_P(StoreSaveTest, EachStoredRowHasItsIdEntryAfterRowsAreAddedAndDeleted) {
  const double id = SaveNew();
  TStoreData& s = NewStore();
  s.LoadTrans(id);
  for (auto& r : s.FieldList)
    if (r->FrameNo == 2 && r->RowNo == 2) {
      r->OldRow = 2;
      r->RowNo = -1;
    }
  s.AfterSort();
  for (const auto& [field, value] : std::vector<std::pair<std::string, std::string>>{
           {"item", "D-4"}, {"qty", "2.5"}, {"rate", ""}, {"itemdate", "02/03/2024"}, {"descr", ""}})
    s.SubmitValue(field, 4, value, "", 0, 0, 0);
  InTransaction([&] { s.StoreTrans(); });
  auto rows = project->Raw().Query(
      "select SORDERITEMSID, SORDERITEMSROW, SORDERHDRID, ITEM, QTY from SORDERITEMS order by ITEM");
  ASSERT_EQ(rows->RecordCount(), 3u);
  std::string items;
  for (size_t r = 0; r < rows->RecordCount(); ++r) {
    rows->MoveTo(r);
    const int row = std::stoi(rows->Text(1));
    EXPECT_EQ(s.GetParentDocId(2, row), IdNumber(rows->Text(0))) << rows->Text(3);
    EXPECT_EQ(IdNumber(rows->Text(2)), id) << rows->Text(3);
    items += rows->Text(3) + "/" + rows->Text(4) + "|";
  }
  EXPECT_EQ(items, "A-1/0.125|C-3/-7.500|D-4/2.500|");
  EXPECT_EQ(s.GetParentDocId(1, 1), id);
  EXPECT_EQ(s.RecordIdList.Count(), 4u);
}

// A record loaded outside its save's lock is saved only while it is stored
// as it was loaded: any change another write made to one of its values, in
// any row and anywhere in a long text, refuses the save.
TEST_P(StoreSaveTest, ASaveRefusesARecordAnotherWriteChangedSinceItsLoad) {
  const struct {
    const char* name;
    const char* change;  // empty: the record stays as loaded
  } cases[] = {
      {"unchanged", ""},
      {"a header text", "UPDATE SORDERHDR SET REMARK = 'other'"},
      {"a header number", "UPDATE SORDERHDR SET TOTAL = -1234.57"},
      {"a date", "UPDATE SORDERHDR SET DOCDATE = '2024-03-01'"},
      {"a long text near its end", "UPDATE SORDERHDR SET NOTES = REPLACE(NOTES, 'line 3999:', 'line 3998:')"},
      {"a grid row's letter case", "UPDATE SORDERITEMS SET ITEM = 'c-3' WHERE ITEM = 'C-3'"},
      {"a grid row's number", "UPDATE SORDERITEMS SET QTY = 3.5 WHERE ITEM = 'B-2'"},
      {"an empty value filled", "UPDATE SORDERITEMS SET DESCR = 'filled' WHERE ITEM = 'B-2'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double id = SaveNew();
    TStoreData& s = NewStore();
    s.LoadTrans(id);
    if (*c.change) Exec(c.change);
    s.SubmitValue("remark", 1, "edited", "", 0, 0, 0);
    dbm->StartTransaction("proj");
    std::string refusal;
    try {
      s.StoreTrans();
    } catch (const QvException& e) {
      refusal = e.Message();
    }
    dbm->RollBack("proj");
    EXPECT_EQ(refusal, *c.change ? "Record " + IdText(id) +
                                      " of form sorder was changed by another write after it was read; nothing is saved"
                                 : "");
    Exec("DELETE FROM SORDERITEMS");
    Exec("DELETE FROM SORDERHDR");
  }
}

TEST_P(StoreSaveTest, RefusalsFailTheSaveWithTheirMessages) {
  struct Case {
    const char* name;
    std::function<void(TStoreData&)> arrange;
    std::string message;
  };
  const Case cases[] = {
      {"control field missing", [](TStoreData& s) { s.ControlField = "approvedflag"; },
       "Invalid control field"},
      {"control field refuses",
       [](TStoreData& s) {
         s.ControlField = "oldremark";
         s.SubmitValue("oldremark", 1, "Period is closed", "", 0, 0, 0);
       },
       "Period is closed"},
      {"approved higher up",
       [](TStoreData& s) {
         s.Approval = 2;
         s.ApprovalNo = 1;
       },
       "Transaction has been approved by higher authority. Cannot change"},
      {"exported",
       [this](TStoreData& s) {
         const double stored = SaveNew();
         s.SetFieldValue("qvp_parentcontrol", "n", "", "1", "", 1, 0, 0, 1, 0, false);
         s.SetRecid(stored);
       },
       "Transaction has been exported. Cannot change"},
      {"no sequence row for the user's prefix",
       [this](TStoreData& s) {
         Exec("INSERT INTO USERSEQUENCE VALUES ('sorder', 'docno', 'admin', 'XX/')");
       },
       "No sequence row for auto-number field docno of sorder with prefix XX/"},
      {"no sequence row at all", [this](TStoreData&) { Exec("DELETE FROM Sequence"); },
       "No sequence row for auto-number field docno of sorder"},
      {"sequence table not a name",
       [](TStoreData& s) { s.SubmitValue("qvp_seqtable", 1, "Sequence; drop table x", "", 0, 0, 0); },
       "Invalid Sequence table name \"Sequence; drop table x\""},
      {"sequence table missing",
       [](TStoreData& s) { s.SubmitValue("qvp_seqtable", 1, "NOSUCHSEQ", "", 0, 0, 0); },
       "Sequence table \"NOSUCHSEQ\" does not exist"},
  };
  for (const Case& c : cases) {
    TStoreData& s = NewStore();
    Fill(s);
    c.arrange(s);
    const int stored = Count("SORDERHDR");
    dbm->StartTransaction("proj");
    try {
      s.StoreTrans();
      ADD_FAILURE() << c.name << ": saved";
    } catch (const QvException& e) {
      EXPECT_EQ(e.Message(), c.message) << c.name;
    }
    dbm->RollBack("proj");
    Exec("DELETE FROM USERSEQUENCE");
    Exec("DELETE FROM Sequence");
    Exec("INSERT INTO Sequence VALUES (1, 'sorder', 'docno', 'SO/', 'T', '', 41, 5, '')");
    EXPECT_EQ(Count("SORDERHDR"), stored) << c.name;
    Exec("DELETE FROM SORDERITEMS");
    Exec("DELETE FROM SORDERHDR");
  }
}

TEST_P(StoreSaveTest, SequenceTableComesFromTheTransaction) {
  Exec("INSERT INTO BRANCHSEQ VALUES (1, 'sorder', 'docno', 'BR-', 'T', '', 7, 3, '')");
  TStoreData& s = NewStore();
  Fill(s);
  s.SubmitValue("qvp_seqtable", 1, "BRANCHSEQ", "", 0, 0, 0);
  EXPECT_EQ(s.GetLastNo("docno", true), "BR-007");
  EXPECT_EQ(s.GetLastNo("docno", true), "BR-007");  // a preview changes nothing
  InTransaction([&] { s.StoreTrans(); });
  EXPECT_EQ(Scalar("select DOCNO from SORDERHDR"), "BR-007");
  EXPECT_EQ(Scalar("select LASTNO from BRANCHSEQ"), "8");
  EXPECT_EQ(Scalar("select LASTNO from Sequence"), "41");
}

TEST_P(StoreSaveTest, AnAmendmentWritesNoTable) {
  const double id = SaveNew();
  sdef->IsAmendmentEnabled = true;
  TStoreData& s = NewStore();
  s.LoadTrans(id);
  s.SubmitValue("remark", 1, "pending", "", 0, 0, 0);
  TMDMap map;
  s.MDMap = &map;
  InTransaction([&] { s.StoreTrans(); });
  EXPECT_TRUE(s.QvDataAmended);
  EXPECT_FALSE(map.GetFieldData);  // no map was posted
  EXPECT_EQ(Scalar("select REMARK from SORDERHDR"), "<null>");
}

TEST_P(StoreSaveTest, OutboundFailureLeavesTheTransactionUsable) {
  dbm->gf.qvpdataexchange = true;
  Exec("INSERT INTO qvpexchange (TRANSID, TARNINOUT) VALUES ('sorder', 'o')");
  Exec("ALTER TABLE outbound ADD CHECK (recordid < 0)");  // every insert fails
  TStoreData& s = NewStore();
  Fill(s);
  InTransaction([&] {
    s.StoreTrans();
    s.SubmitValue("remark", 1, "second save", "", 0, 0, 0);
    s.UpdateNonGridRecordId();
    s.StoreTrans();  // more statements in the same transaction still run
  });
  EXPECT_EQ(Count("SORDERHDR"), 1);
  EXPECT_EQ(Scalar("select REMARK from SORDERHDR"), "second save");
  EXPECT_EQ(Count("outbound"), 0);
}

TEST_P(StoreSaveTest, OutboundRowPerUnsentRecord) {
  dbm->gf.qvpdataexchange = true;
  Exec("INSERT INTO qvpexchange (TRANSID, TARNINOUT) VALUES ('sorder', 'o')");
  TStoreData& s = NewStore();
  Fill(s);
  InTransaction([&] { s.StoreTrans(); });
  s.UpdateNonGridRecordId();
  InTransaction([&] { s.StoreTrans(); });
  // MariaDB is not among the engines whose outbound table the store writes.
  EXPECT_EQ(Count("outbound"), project->dbType == "postgre" ? 1 : 0);
}

TEST_P(StoreSaveTest, ImageRowsFollowTheViewImageValue) {
  auto form = Form("sorder.xml", [](std::string& xml) {
    xml.replace(xml.find("  <dc2 "), 0,
                "<dc1_image cat=\"field\"><a1>dc1_image</a1><a3>Character</a3><a7/><a9>True</a9>"
                "<a12>True</a12><a15>True</a15></dc1_image>");
  });
  Exec("ALTER TABLE SORDERHDR ADD DC1_IMAGE VARCHAR(200)");
  Exec("CREATE TABLE sorderdc1_image (recordid NUMERIC(15), blobno NUMERIC(3), filename VARCHAR(60), img VARCHAR(10))");
  TStoreData& s = NewStore(form.get());
  s.SubmitValue("docno", 1, "", "", 0, 0, 0);
  s.SubmitValue("dc1_image", 1, "a.jpg,b.jpg", "", 0, 0, 0);
  InTransaction([&] { s.StoreTrans(); });
  const std::string id = IdText(s.LastSavedRecordId);
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
    Exec("INSERT INTO sorderdc1_image VALUES (" + id + ", 1, '" + name + "', 'x')");
  s.EndSave();
  s.SetRecid(std::stod(id));
  s.SubmitValue("dc1_image", 1, "b.jpg", "", 0, 0, 0);
  InTransaction([&] { s.StoreTrans(); });
  EXPECT_EQ(Count("sorderdc1_image"), 2);  // only a.jpg left the value
  EXPECT_EQ(Count("sorderdc1_image", "filename = 'a.jpg'"), 0);
  EXPECT_EQ(Scalar("select DC1_IMAGE from SORDERHDR"), "b.jpg");

  s.QvpImagePath = "/images/";  // images kept in a folder: no image row is touched
  s.EndSave();
  s.SetRecid(std::stod(id));
  s.SubmitValue("dc1_image", 1, "", "", 0, 0, 0);
  InTransaction([&] { s.StoreTrans(); });
  EXPECT_EQ(Count("sorderdc1_image"), 2);
}

QV_ON_EVERY_ENGINE(StoreSaveTest);

}  // namespace
}  // namespace qv::testing
