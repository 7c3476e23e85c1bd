// The value model of the store: setting, finding and counting values, the
// map source, currency decimals and the process-hold test.
#include "transaction/uStoreData.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/uQvException.h"
#include "transaction/uStoreTestFixture.h"

namespace qv::testing {
namespace {

class StoreValueTest : public StoreTest {};

struct SetCase {
  const char* field;
  const char* type;
  const char* value;
  const char* stored;
  bool zeroValue;
};

TEST_P(StoreValueTest, SetFieldValueNormalisesByType) {
  TStoreData& s = NewStore();
  const SetCase cases[] = {
      {"docdate", "D", "01/01/1900", "", true},      // up to 1900 counts as empty
      {"docdate", "d", "31/12/1900 10:00", "", true},
      {"docdate", "d", "  /  /    ", "", true},      // an empty masked date
      {"docdate", "d", "29/02/2024", "29/02/2024", true},
      {"total", "n", "1,234.50", "1234.50", true},   // thousands separators go
      {"total", "N", "", "0", false},                // an empty number is "0"
      {"remark", "c", " keep  spaces ", " keep  spaces ", true},
  };
  for (const SetCase& c : cases) {
    s.SetFieldValue(c.field, c.type, "sorderhdr", c.value, "", 1, 0, 0, 1, 0, false);
    const PFieldRec r = s.GetFieldRec(c.field, 1);
    ASSERT_NE(r, nullptr) << c.value;
    EXPECT_EQ(r->Value, c.stored) << c.value;
    EXPECT_EQ(r->ZeroValue, c.zeroValue) << c.value;
    EXPECT_EQ(r->DataType, std::string(1, static_cast<char>(c.type[0] | 0x20))) << c.value;  // kept in lower case
    EXPECT_EQ(r->TableName, "SORDERHDR");
    EXPECT_EQ(r->PrimaryTable, 'a');
  }
  EXPECT_EQ(s.FieldList.size(), 3u);  // one record per field, table and row
  EXPECT_EQ(s.GetOldValue("total", 1), "0");

  s.SetFieldValue("photo", "i", "sorderhdr", "a.jpg", "", 1, 0, 0, 1, 0, false);
  EXPECT_EQ(s.GetFieldIndex("photo", 1), -1);  // image values are never stored
  EXPECT_THROW(s.SetFieldValue("docdate", "d", "sorderhdr", "31/02/2024", "", 1, 0, 0, 1, 0, false),
               QvException);
  EXPECT_EQ(s.GetFieldValue("docdate", 1), "29/02/2024");  // unchanged by the failure

  s.SetFieldValue("item", "c", "sorderitems", "x", "", -1, 0, 0, 2, 0, false);
  s.SetFieldValue("item", "c", "sorderitems", "y", "", -1, 0, 0, 2, 0, false);
  EXPECT_EQ(s.FieldList.size(), 5u);  // row -1 always appends
}

// Each setter keeps a value as given, normalised by its type alone, and the
// request's text as it came: also when the text given is the very record's
// own value, long enough to need room of its own.
TEST_P(StoreValueTest, AValueIsStoredAsGivenWhereverItsTextLies) {
  TStoreData& s = NewStore();
  s.webdata = true;
  struct Case {
    const char* field;
    int row;
    const char* given;
    const char* stored;
    const char* web;  // the request's text as kept
  };
  const Case cases[] = {
      {"total", 1, "1,234,567,890.25", "1234567890.25", "1,234,567,890.25"},
      {"total", 1, "", "0", ""},
      {"docdate", 1, "29/02/2024", "29/02/2024", "29/02/2024"},
      {"docdate", 1, "01/01/1900", "", ""},  // a date is checked before it is kept
      {"docdate", 1, "  /  /    ", "", ""},
      {"remark", 1, " a remark longer than a short text ", " a remark longer than a short text ",
       " a remark longer than a short text "},
      {"remark", 1, "", "", ""},
      {"qty", 2, "12,500", "12500", "12,500"},
      {"itemdate", 3, "05/03/2024", "05/03/2024", "05/03/2024"},
      {"descr", 2, "a grid row's description, long", "a grid row's description, long",
       "a grid row's description, long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " <- '" + c.given + "'");
    s.SubmitValue(c.field, c.row, "", "", 0, 0, 0);
    const PFieldRec r = s.GetFieldRec(c.field, c.row);
    ASSERT_NE(r, nullptr);
    r->Value = c.given;
    const TFld* f = s.structdef->GetField(c.field);
    ASSERT_NE(f, nullptr);
    s.SetFieldValue(f->FieldName, f->DataType, f->Tablename, r->Value, "", c.row, 0, 0, f->FrameNo, 0, false);
    EXPECT_EQ(r->Value, c.stored);
    EXPECT_EQ(r->webvalue, c.web);
    const std::string given = c.given;
    s.SetFieldValue(f->FieldName, f->DataType, f->Tablename, given, "", c.row, 0, 0, f->FrameNo, 0, false);
    EXPECT_EQ(r->Value, c.stored);
    EXPECT_EQ(r->webvalue, c.web);
    EXPECT_EQ(s.GetFieldRec(c.field, c.row), r);  // updated in place
  }
  // A value new to the store, from the request.
  TStoreData& fresh = NewStore();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " submitted '" + c.given + "'");
    const pFld f = fresh.structdef->GetField(c.field);
    fresh.DirectSubmitValue(f, c.given, "", c.row, 0, 0, 0);
    EXPECT_EQ(fresh.FieldList.back()->Value, c.stored);
  }
  EXPECT_THROW(fresh.DirectSubmitValue(fresh.structdef->GetField("docdate"), "31/02/2024", "", 1, 0, 0, 0),
               QvException);
}

// A value the engine set stays its own only while a setter gives the same
// value back, once normalised.
TEST_P(StoreValueTest, AnEngineValueStaysItsOwnWhileGivenBackUnchanged) {
  TStoreData& s = NewStore();
  const struct {
    const char* field;
    const char* first;
    const char* again;
    bool stillAuto;
  } cases[] = {
      {"total", "1234.50", "1,234.50", true},
      {"total", "1234.50", "1234.5", false},
      {"total", "", "0", true},
      {"remark", "same", "same", true},
      {"remark", "same", "Same", false},
      {"docdate", "01/01/1900", "", true},
      {"docdate", "", "05/03/2024", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " '" + c.first + "' then '" + c.again + "'");
    s.SubmitValue(c.field, 1, c.first, "", 0, 0, 0);
    const PFieldRec r = s.GetFieldRec(c.field, 1);
    ASSERT_NE(r, nullptr);
    r->AutoValue = true;
    s.SubmitValue(c.field, 1, c.again, "", 0, 0, 0);
    EXPECT_EQ(r->AutoValue, c.stillAuto);
  }
}

TEST_P(StoreValueTest, SubmitValueUsesTheDefinition) {
  TStoreData& s = NewStore();
  s.SubmitValue("remark", 5, "header", "", 0, 0, 0);
  EXPECT_EQ(s.GetFieldValue("remark", 1), "header");  // a non-grid field lives in row 1
  s.SubmitValue("qty", 3, "2.5", "", 0, 0, 0);
  EXPECT_EQ(s.GetFieldValue("qty", 3), "2.5");
  EXPECT_EQ(s.GetFieldRec("qty", 3)->TableName, "SORDERITEMS");
  EXPECT_EQ(s.GetFieldRec("qty", 3)->PrimaryTable, 'b');

  s.SubmitValue("sorderitemsid", 1, "77", "", 0, 0, 0);
  const PFieldRec id = s.GetFieldRec("sorderitemsid", 1);
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id->TableName, "");  // kept, but no save writes it
  s.SubmitValue("nosuchfield", 1, "x", "", 0, 0, 0);
  EXPECT_EQ(s.GetFieldFirstIndex("nosuchfield"), -1);
}

TEST_P(StoreValueTest, LookupsAndRowCounts) {
  TStoreData& s = NewStore();
  for (int row = 1; row <= 3; ++row)
    s.SubmitValue("item", row, "i" + std::to_string(row), "", 0, 0, 0);
  s.SubmitValue("qty", 1, "1", "", 0, 0, 0);
  EXPECT_EQ(s.GetRowCount(2), 3);
  EXPECT_EQ(s.RowCount(2), 3);
  s.GetFieldRec("item", 3)->RowNo = -1;  // deleted by the user
  s.GetFieldRec("qty", 1)->RowNo = 4;     // moved without the store's knowing
  s.AfterSort();
  EXPECT_EQ(s.GetRowCount(2), 4);
  EXPECT_EQ(s.RowCount(2), 2);
  EXPECT_GE(s.GetFieldIndex("qty", 4), 0);  // the sort notes each value's row again
  EXPECT_EQ(s.GetFieldIndex("item", 3), -1);
  s.GetFieldRec("qty", 4)->RowNo = -1;
  s.AfterSort();
  EXPECT_EQ(s.GetRowCount(2), 2);
  EXPECT_EQ(s.RowCount(2), 2);
  EXPECT_EQ(s.GetFieldIndex("qty", 1), -1);
  s.SubmitValue("qty", 1, "5", "", 0, 0, 0);
  EXPECT_EQ(s.GetFieldValue("qty", 1), "5");

  EXPECT_EQ(s.GetRecIndex("item", "sorderitems", 0), -1);  // id 0 never matches
  s.GetFieldRec("item", 1)->RecordId = 42;
  EXPECT_EQ(s.GetRecIndex("ITEM", "SorderItems", 42), s.GetFieldIndex("item", 1));
  EXPECT_EQ(s.GetRecordId(2, 1), 42);

  s.SetFieldValue("customer", "c", "sorderhdr", "Ann", "", 1, 12, 0, 1, 0, true);
  EXPECT_EQ(s.GetFieldValue("customer", 1), "Ann");
  EXPECT_EQ(s.LastIdValue, 12);
  EXPECT_EQ(s.GetFieldValue("absent", 1), "");
  EXPECT_EQ(s.LastIdValue, 12);  // a miss leaves it

  s.SetFieldValue("note", "c", "", "free", "", 1, 0, 0, 1, 0, false);
  EXPECT_EQ(s.GetRecordId(1, 1), 0);  // values without a table have no row id
}

// A frame has rows while any value of its fields is live, wherever in the
// frame's fields that value lies; deleted values and other frames' values
// never count, and a frame the form has not has none.
TEST_P(StoreValueTest, AFrameHasRowsWhileAnyOfItsValuesIsLive) {
  struct Case {
    const char* what;
    void (*fill)(TStoreData&);
    int frame;
    bool rows;
  };
  const auto gridRows = [](TStoreData& s) {
    for (int row = 1; row <= 2; ++row) {
      s.SubmitValue("item", row, "i", "", 0, 0, 0);
      s.SubmitValue("descr", row, "d", "", 0, 0, 0);
    }
  };
  const Case cases[] = {
      {"nothing submitted", [](TStoreData&) {}, 2, false},
      {"a header value only", [](TStoreData& s) { s.SubmitValue("docno", 1, "A-1", "", 0, 0, 0); }, 2, false},
      {"a header value, its own frame", [](TStoreData& s) { s.SubmitValue("docno", 1, "A-1", "", 0, 0, 0); }, 1, true},
      {"grid rows", gridRows, 2, true},
      {"the first field's rows deleted, the last field's live",
       [](TStoreData& s) {
         for (int row = 1; row <= 2; ++row) s.SubmitValue("item", row, "i", "", 0, 0, 0);
         s.SubmitValue("descr", 2, "d", "", 0, 0, 0);
         s.GetFieldRec("item", 1)->RowNo = -1;
         s.GetFieldRec("item", 2)->RowNo = -1;
       },
       2, true},
      {"every value deleted",
       [](TStoreData& s) {
         s.SubmitValue("item", 1, "i", "", 0, 0, 0);
         s.SubmitValue("descr", 1, "d", "", 0, 0, 0);
         s.GetFieldRec("item", 1)->RowNo = -1;
         s.GetFieldRec("descr", 1)->RowNo = -1;
       },
       2, false},
      {"a frame the form has not", gridRows, 9, false},
  };
  std::vector<std::unique_ptr<TStructDef>> forms;  // a form each: the index lives on its definitions
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    forms.push_back(Form("sorder.xml"));
    TStoreData& s = NewStore(forms.back().get());
    c.fill(s);
    s.AfterSort();
    EXPECT_EQ(s.HasRows(c.frame), c.rows);
    EXPECT_EQ(s.RowCount(c.frame) > 0, c.rows);
  }
  stores.clear();  // before the forms they were built on
}

// A sort notes each name's highest row from the records as they stand,
// whatever name a record of a field bears: the field's own, the same in
// capitals, or another one a record was given with that field's definition.
TEST_P(StoreValueTest, ASortNotesTheRowsOfEachNameItsRecordsBear) {
  TStoreData& s = NewStore();
  for (int row = 1; row <= 2; ++row) s.SubmitValue("item", row, "i" + std::to_string(row), "", 0, 0, 0);
  s.SetFieldValue("ITEM", "c", "sorderitems", "caps", "", 3, 0, 0, 2, 0, false);
  s.SetFieldValue("alias", "c", "sorderitems", "other", "", 4, 0, 0, 2, 0, false);
  const pFld item = s.GetFieldRec("item", 1)->fld;
  ASSERT_NE(item, nullptr);
  s.GetFieldRec("alias", 4)->fld = item;
  s.GetFieldRec("item", 1)->RowNo = 5;  // moved without the store's knowing
  s.AfterSort();
  const std::pair<const char*, int> found[] = {{"item", 5}, {"item", 2}, {"ITEM", 3}, {"Item", 3}, {"alias", 4}};
  for (const auto& [name, row] : found) EXPECT_GE(s.GetFieldIndex(name, row), 0) << name << " " << row;
  EXPECT_EQ(s.GetFieldIndex("item", 1), -1);
  EXPECT_EQ(s.GetFieldIndex("alias", 5), -1);
  s.GetFieldRec("alias", 4)->RowNo = 6;
  s.AfterSort();
  EXPECT_GE(s.GetFieldIndex("alias", 6), 0);
  // An emptied store notes its new records' rows afresh.
  s.ClearFieldList();
  s.SubmitValue("item", 2, "again", "", 0, 0, 0);
  EXPECT_GE(s.GetFieldIndex("item", 2), 0);
  EXPECT_EQ(s.GetFieldIndex("item", 5), -1);
}

// A store emptied for its next record (the next load of a call, or the
// next call's) knows that record's rows only: neither the names nor the
// rows of the record before, however many there were, nor where a
// definition's name was found for it.
TEST_P(StoreValueTest, AnEmptiedStoreKnowsOnlyTheRowsOfItsNextRecord) {
  TStoreData& s = NewStore();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    s.ClearFieldList();
    // Fewer names and rows each round than the one before held.
    const int names = 90 - round * 40, rows = 3 - round;
    for (int i = 0; i < names; ++i)
      s.SetFieldValue("extra" + std::to_string(round) + "_" + std::to_string(i), "c", "", "v", "", 1, 0, 0, 0, 0,
                      false);
    // The grid field's one definition, its name in capitals in the last round.
    const std::string item = round == 2 ? "ITEM" : "item";
    for (int row = 1; row <= rows; ++row) s.SubmitValue(item, row, "i", "", 0, 0, 0);
    for (int row = 1; row <= 3; ++row)
      EXPECT_EQ(s.GetFieldIndex("Item", row) >= 0, row <= rows) << "row " << row;
    for (int before = 0; before < round; ++before)
      EXPECT_EQ(s.GetFieldIndex("extra" + std::to_string(before) + "_0", 1), -1) << "round " << before;
    EXPECT_GE(s.GetFieldIndex("EXTRA" + std::to_string(round) + "_" + std::to_string(names - 1), 1), 0);
    s.AfterSort();
    EXPECT_GE(s.GetFieldIndex("item", rows), 0);
    EXPECT_EQ(s.GetFieldIndex("item", rows + 1), -1);
  }
}

// After a sort each definition's value index holds the positions of its
// values in list order, as decimal text, whether the index before was
// already that (and kept) or off in any way.
TEST_P(StoreValueTest, ASortLeavesEachValueIndexAsTheListGivesIt) {
  using Spoil = void (*)(TStoreData&);
  const std::pair<const char*, Spoil> cases[] = {
      {"as the list gives it", [](TStoreData&) {}},
      {"two values swapped", [](TStoreData& s) { std::swap(s.FieldList[0], s.FieldList[3]); }},
      {"a value gone from the list", [](TStoreData& s) { s.FieldList.erase(s.FieldList.begin() + 1); }},
      {"a leading zero", [](TStoreData& s) { s.FieldList[2]->fld->DataRows[0] = "0" + s.FieldList[2]->fld->DataRows[0]; }},
      {"trailing text", [](TStoreData& s) { s.FieldList[2]->fld->DataRows[0] += "x"; }},
      {"an entry missing", [](TStoreData& s) { s.FieldList[0]->fld->DataRows.Delete(1); }},
      {"an entry twice", [](TStoreData& s) { s.FieldList[0]->fld->DataRows.Add(s.FieldList[0]->fld->DataRows[0]); }},
      {"out of order", [](TStoreData& s) {
         TStringList& rows = s.FieldList[0]->fld->DataRows;
         std::swap(rows[0], rows[1]);
       }},
      {"another field's value", [](TStoreData& s) { s.FieldList[0]->fld->DataRows[0] = "1"; }},
      {"past the list", [](TStoreData& s) { s.FieldList[0]->fld->DataRows.Add("99"); }},
      {"an index lost", [](TStoreData& s) { s.ClearFieldIndexes(); }},
  };
  std::vector<std::unique_ptr<TStructDef>> forms;  // a form each: the index lives on its definitions
  for (const auto& [what, spoil] : cases) {
    SCOPED_TRACE(what);
    forms.push_back(Form("sorder.xml"));
    TStoreData& s = NewStore(forms.back().get());
    ASSERT_EQ(s.FieldList.size(), 0u);
    for (int row = 1; row <= 3; ++row) {
      s.SubmitValue("item", row, "i" + std::to_string(row), "", 0, 0, 0);
      s.SubmitValue("qty", row, std::to_string(row), "", 0, 0, 0);
    }
    s.SetFieldValue("note", "c", "", "free", "", 1, 0, 0, 1, 0, false);
    ASSERT_EQ(s.FieldList.size(), 7u);
    spoil(s);
    s.AfterSort();
    for (const auto& f : s.structdef->flds) {
      std::vector<std::string> expected;
      for (size_t i = 0; i < s.FieldList.size(); ++i)
        if (s.FieldList[i]->fld == f.get()) expected.push_back(std::to_string(i));
      EXPECT_EQ(f->DataRows.Items(), expected) << f->FieldName;
    }
    for (int row = 1; row <= 3; ++row) {
      const TFieldRec* item = s.GetFieldRec(s.structdef->GetField("item"), row);
      if (item) EXPECT_EQ(item->Value, "i" + std::to_string(row));
    }
  }
  stores.clear();  // before the forms they were built on
}

// The field a caller hands over only says where to look first: a value is
// updated in place when that field's index misses it, or names another field.
TEST_P(StoreValueTest, AValueIsUpdatedInPlaceWhereverTheFieldsIndexLooks) {
  TStoreData& s = NewStore();
  s.SubmitValue("qty", 2, "1", "", 0, 0, 0);
  s.SubmitValue("item", 2, "bolt", "", 0, 0, 0);
  s.ClearFieldIndexes();  // the records kept, their index lost
  s.SubmitValue("qty", 2, "3", "", 0, 0, 0);
  const pFld item = s.GetFieldRec("item", 2)->fld;
  s.SetFieldValue("qty", "n", "sorderitems", "4", "", 2, 0, 0, 2, 0, false, item);
  EXPECT_EQ(s.FieldList.size(), 2u);
  EXPECT_EQ(s.GetFieldValue("qty", 2), "4");
  EXPECT_EQ(s.GetFieldValue("item", 2), "bolt");
}

// A saved-id entry: frame in 3 places, row in 5, the id in the configured
// width, each left as it is where longer, then the table.
TEST_P(StoreValueTest, ARecordIdEntryPadsEachPartToItsWidth) {
  TStoreData& s = NewStore();
  const std::string ids(13, ' ');
  struct {
    int frame, row;
    double id;
    const char* table;
    int width;
    std::string entry;
  } cases[] = {
      {1, 1, 42, "SORDERHDR", 15, "1  1    42" + ids + "SORDERHDR"},
      {2, 12, 1234567, "SORDERITEMS", 15, "2  12   1234567" + std::string(8, ' ') + "SORDERITEMS"},
      {1234, 123456, 0, "", 15, "1234123456" "0" + std::string(14, ' ')},
      {-1, -1, 1234567890123456, "T", 15, "-1 -1   1234567890123456T"},
      {3, 4, 5, "T", 0, "3  4    5T"},
  };
  for (const auto& c : cases) {
    dbm->gf.MaxRecid = c.width;
    EXPECT_EQ(s.RecordIdEntry(c.frame, c.row, c.id, c.table), c.entry) << c.entry;
  }
  dbm->gf.MaxRecid = 15;
}

TEST_P(StoreValueTest, GetFieldDataAnswersTheMapSource) {
  TStoreData& s = NewStore();
  s.SubmitValue("remark", 1, "hello", "old", 3, 2, 0);
  s.SetRecid(500);
  struct Case {
    const char* field;
    int row;
    bool newTrans;
    TFieldData want;
  };
  const Case cases[] = {
      {"__autoinc", 1, true, {"1", "0", "n", "", 0, 0}},
      {"__autoinc", 1, false, {"1", "1", "n", "", 0, 0}},
      {"__autodec", 1, false, {"-1", "-1", "n", "", 0, 0}},
      {"SORDERHDRID", 1, true, {"500", "0", "n", "sorderhdr", 0, 0}},
      {"sorderhdrid", 1, false, {"500", "500", "n", "sorderhdr", 0, 0}},
      {"remark", 3, false, {"hello", "old", "c", "SORDERHDR", 3, 2}},  // header read from row 1
      {"absent", 1, false, {"", "", "", "", 0, 0}},
  };
  for (const Case& c : cases) {
    s.NewTrans = c.newTrans;
    TFieldData d{"junk", "junk", "junk", "junk", 9, 9};
    s.GetFieldData(c.field, c.row, &d);
    EXPECT_EQ(d.Value, c.want.Value) << c.field;
    EXPECT_EQ(d.OldValue, c.want.OldValue) << c.field;
    EXPECT_EQ(d.datatype, c.want.datatype) << c.field;
    EXPECT_EQ(d.table, c.want.table) << c.field;
    EXPECT_EQ(d.id, c.want.id) << c.field;
    EXPECT_EQ(d.oldid, c.want.oldid) << c.field;
  }
  s.GetFieldData("remark", 1, nullptr);  // no record to fill is no failure
}

TEST_P(StoreValueTest, CurrencyDecimalsFollowTheValue) {
  TStoreData& s = NewStore();
  std::vector<std::string> refreshed;
  s.RefreshCurrencyFld = [&](pFld f) { refreshed.push_back(f->FieldName); };
  s.ApplyCurrencyDecimals("1,total,rate~3,qty,unknown", 1);
  EXPECT_EQ(sdef->GetField("total")->Dec, 1);
  EXPECT_EQ(sdef->GetField("rate")->Dec, 1);
  EXPECT_EQ(sdef->GetField("qty")->Dec, 3);
  EXPECT_EQ(refreshed, (std::vector<std::string>{"total", "rate"}));  // qty kept its 3

  try {
    s.ApplyCurrencyDecimals("3,total", 1);
    FAIL() << "more decimals than defined";
  } catch (const QvException& e) {
    EXPECT_EQ(e.Message(),
              "total field should not have decimal value  greater than defined decimal "
              "value(2) in tstruct field properties.");
  }
  EXPECT_THROW(s.ApplyCurrencyDecimals("x,total", 1), QvException);
}

TEST_P(StoreValueTest, ProcessHoldDecidesTheHooks) {
  TStoreData& s = NewStore();
  struct Case {
    const char* hold;  // the expression engine's answer
    bool doNotInit;
    bool onHold;
  };
  const Case cases[] = {
      {"1", false, true},
      {"2", true, false},
      {"Qvp_ProcessHold", true, true},  // the engine does not know the name
      {"Qvp_ProcessHold", false, false},
      {" 1 ", false, true},
  };
  for (const Case& c : cases) {
    s.SDEvaluateExpr = [&](const std::string&) { return std::string(c.hold); };
    s.bDoNotInitPEG = c.doNotInit;
    EXPECT_EQ(s.IsProcessOnHold(), c.onHold) << c.hold;
  }
  s.SDEvaluateExpr = nullptr;  // without an engine the store's own value counts
  s.SetFieldValue("Qvp_ProcessHold", "c", "", "1", "", 1, 0, 0, 1, 0, false);
  s.bDoNotInitPEG = false;
  EXPECT_TRUE(s.IsProcessOnHold());
  EXPECT_FALSE(s.IsPegTaskInitiated());

  s.SetFieldValue("Qvp_ProcessHold", "c", "", "", "", 1, 0, 0, 1, 0, false);
  s.CallPEGApproveUsingTaskId("task1");
  EXPECT_TRUE(s.bDoNotInitPEG);  // the save's later process start is off
  ASSERT_NE(s.QvPEG, nullptr);
  EXPECT_EQ(s.QvPEG->TransType, "sorder");
}

QV_ON_EVERY_ENGINE(StoreValueTest);

}  // namespace
}  // namespace qv::testing
