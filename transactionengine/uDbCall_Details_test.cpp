// What a save writes besides the record's rows: history, attachments and
// image tables; the empty-image check; detail structures. On every engine.
#include <gtest/gtest.h>

#include "base/uQvException.h"
#include "transactionengine/uDbCallTestFixture.h"

namespace qv::testing {
namespace {

class DbCallDetailsTest : public DbCallTest {
 protected:
  // An order engine whose request carries `data` (the children of <data>).
  TDbCall& OrderWithRequest(const std::string& data) {
    requests.push_back(std::make_unique<pugi::xml_document>());
    requests.back()->load_string(("<root><data>" + data + "</data></root>").c_str());
    TDbCall& e = Engine("ord");
    e.XMLData = requests.back().get();
    return e;
  }
  std::vector<std::unique_ptr<pugi::xml_document>> requests;
};

TEST_P(DbCallDetailsTest, AttachmentsAreStoredFromTheServicesFolderOnly) {
  WriteFile("a.txt", "first");
  WriteFile("b.txt", "second");
  const struct {
    const char* afiles;
    std::string failure;
    int rows;
  } cases[] = {
      {"", "", 0},
      {"a.txt,b.txt", "", 2},
      {"a.txt,../secret.txt", "Could not save attachment ../secret.txt", 0},
      {"/etc/passwd", "Could not save attachment /etc/passwd", 0},
      {"missing.txt", "Could not save attachment missing.txt", 0},
  };
  for (const auto& c : cases) {
    TDbCall& e = Engine("ord");
    e.attachments = c.afiles;
    PutOrder(e, "C1", "10", {{"bolt", "1", "10", "f"}});
    EXPECT_EQ(Save(e), c.failure) << c.afiles;
    EXPECT_EQ(Count("ordattach"), c.rows) << c.afiles;
    if (c.rows) {
      EXPECT_EQ(Count("ordattach", "recordid = '" + IdText(e.LastSavedId) + "'"), c.rows);
    }
    EXPECT_EQ(Count("ORDHDR"), c.failure.empty() ? 1 : 0) << c.afiles;
    Exec("delete from ordattach");
    Exec("delete from ORDITEMS");
    Exec("delete from ORDHDR");
  }
}

// An image value stores its file (then removes it); an empty value removes
// the record's images; a request without the field keeps them; a name
// outside the services' folder fails the save.
TEST_P(DbCallDetailsTest, ImageFieldsFollowTheRequestsValues) {
  WriteFile("pic.png", "\x89PNG one");
  TDbCall& e = OrderWithRequest("<photo>pic.png</photo>");
  PutOrder(e, "C1", "10", {{"bolt", "1", "10", "f"}});
  ASSERT_EQ(Save(e), "");
  const double id = e.LastSavedId;
  EXPECT_EQ(Count("ordphoto", "recordid = " + IdText(id)), 1);
  EXPECT_FALSE(FileThere("pic.png"));

  auto resave = [&](const std::string& data) {
    TDbCall& again = OrderWithRequest(data);
    again.LoadData(id);
    again.SubmitValue("item", "bolt", "", 0, 0, 0);
    return Save(again);
  };
  EXPECT_EQ(resave("<remark>no photo node</remark>"), "");
  EXPECT_EQ(Count("ordphoto", "recordid = " + IdText(id)), 1);
  EXPECT_EQ(resave("<photo>../outside.png</photo>"), "Could not save image...");
  EXPECT_EQ(Count("ordphoto", "recordid = " + IdText(id)), 1);
  EXPECT_EQ(resave("<photo></photo>"), "");
  EXPECT_EQ(Count("ordphoto"), 0);

  // With an image folder the images stay on disk: no image table is touched.
  WriteFile("pic.png", "\x89PNG two");
  TDbCall& foldered = OrderWithRequest("<photo>pic.png</photo>");
  foldered.StoreData->QvpImagePath = "images";
  PutOrder(foldered, "C1", "10", {{"bolt", "1", "10", "f"}});
  ASSERT_EQ(Save(foldered), "");
  EXPECT_EQ(Count("ordphoto"), 0);
  EXPECT_TRUE(FileThere("pic.png"));
}

TEST_P(DbCallDetailsTest, ImageFieldsThatMayNotBeEmptyAreCheckedBeforeTheSave) {
  const struct {
    const char* data;
    const char* failure;
  } cases[] = {
      {"<photo>p.png</photo>", ""},
      {"<photo> </photo>", "Image field photo can not be left empty."},
      {"<remark>x</remark>", "Image field photo can not be left empty."},
  };
  for (const auto& c : cases) {
    TDbCall& e = OrderWithRequest(c.data);
    e.Struct->NoEmptyImgFlds = "photo,";
    PutOrder(e, "C1", "10", {{"bolt", "1", "10", "f"}});
    std::string failure;
    try {
      EXPECT_EQ(e.ValidateData(), "");
    } catch (const QvException& x) {
      failure = x.what();
    }
    EXPECT_EQ(failure, c.failure) << c.data;
  }
}

// The history table holds one row per record: each save or delete numbers
// it on and adds its changes.
TEST_P(DbCallDetailsTest, HistoryRecordsTheNewRecordItsChangesAndItsDeletion) {
  TDbCall& e = Engine("ord");
  PutOrder(e, "C1", "10", {{"bolt", "1", "10", "f"}}, "first");
  ASSERT_EQ(Save(e), "");
  const std::string id = IdText(e.LastSavedId);
  const std::string row = "from ordhistory where recordid = " + id;
  EXPECT_EQ(Number("select modno " + row), 1);
  TDbCall& edit = Engine("ord");
  edit.LoadData(e.LastSavedId);
  edit.SubmitValue("remark", "second", "first", 0, 0, 0);
  edit.SubmitValue("item", "bolt", "", 0, 0, 0);
  ASSERT_EQ(Save(edit), "");
  EXPECT_EQ(Count("ordhistory", "recordid = " + id), 1);
  EXPECT_EQ(Number("select modno " + row), 2);
  const std::string change = Scalar("select ChangedValue " + row);
  EXPECT_NE(change.find("second"), std::string::npos) << change;
  EXPECT_NE(change.find("<nt>"), std::string::npos) << change;
  TDbCall& remover = Engine("ord");
  ASSERT_EQ(Attempt(*dbm, [&] { remover.DeleteData(e.LastSavedId); }), "");
  EXPECT_EQ(Number("select modno " + row), 3);
  EXPECT_EQ(Scalar("select transdeleted " + row), "t");
}

// Detail structures: entries with values are validated and saved, a row of
// -1 with a record id deletes that record.
TEST_P(DbCallDetailsTest, DetailStructuresSaveTheirEntriesAndDeleteTheDroppedOnes) {
  TDbCall& e = Engine("ord");
  e.ClearFields = false;  // each entry reads its saved record back
  PutOrder(e, "C1", "10", {{"bolt", "1", "10", "f"}});
  e.DetailAddRow();
  e.StoreDataToFList(0);
  e.Clear();
  PutOrder(e, "C1", "20", {{"nut", "2", "20", "f"}});
  e.DetailAddRow();
  e.StoreDataToFList(1);
  pugi::xml_document out;
  pugi::xml_node rows = out.append_child("rows");
  ASSERT_EQ(Attempt(*dbm, [&] { e.SaveDetailStructs(rows); }), "");
  EXPECT_EQ(Count("ORDHDR"), 2);
  ASSERT_EQ(std::distance(rows.children("row").begin(), rows.children("row").end()), 2);
  EXPECT_STREQ(rows.first_child().attribute("num").value(), "1");
  EXPECT_NE(std::string(rows.first_child().attribute("recordid").value()), "0");

  TDbCall& d = Engine("ord");
  d.DetailAddRow();
  d.DetailData[0]->RowNo = -1;
  d.SetRecordid(0, std::stod(rows.first_child().attribute("recordid").value()));
  pugi::xml_node none = out.append_child("none");
  ASSERT_EQ(Attempt(*dbm, [&] { d.SaveDetailStructs(none); }), "");
  EXPECT_EQ(Count("ORDHDR"), 1);
  EXPECT_FALSE(none.first_child());
}

QV_ON_EVERY_ENGINE(DbCallDetailsTest);

}  // namespace
}  // namespace qv::testing
