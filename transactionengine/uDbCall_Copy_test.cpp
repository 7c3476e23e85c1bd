// The record copy and data packets on every engine: a saved order's values
// become a fresh engine's current record without their record ids, so that
// its save makes a new order; a copy that fails leaves the flag unset; a
// queued packet row becomes the compressed XML of its record.
#include <gtest/gtest.h>

#include "foundation/uCompress.h"
#include "foundation/uDateTime.h"
#include "transactionengine/uDbCallTestFixture.h"

namespace qv::testing {
namespace {

// Drives the copy and the packet writer from the outside: an order is saved through one engine,
// then a second engine copies it or packs it, and the outcome is read from its store, from row
// counts or from the packet file. The engines work on the fixture's one database, so a record
// saved by the first can be found by the next through its id alone. Each test builds its own order
// and runs once per database engine through the macro at the end.
class DbCallCopyTest : public DbCallTest {};

TEST_P(DbCallCopyTest, ASavedRecordIsCopiedWithoutItsRecordIdsAndSavesAsANewOne) {
  TDbCall& source = Engine("ord");
  PutOrder(source, "C1", "150", {{"bolt", "2", "50", "t"}, {"nut", "1", "25", "f"}},
           "copy me");
  ASSERT_EQ(Save(source), "");
  const double id = source.LastSavedId;

  // A second engine makes the copy, so what its store holds afterwards can only have come from the
  // database.
  TDbCall& e = Engine("ord");
  e.CopyTrans(id);
  EXPECT_TRUE(e.Dbm->gf.CopyTrans);
  TStoreData& s = *e.StoreData;
  EXPECT_EQ(s.GetFieldValue("custcode", 1), "C1");
  EXPECT_EQ(s.GetFieldValue("remark", 1), "copy me");
  EXPECT_EQ(s.GetFieldValue("item", 1), "bolt");
  EXPECT_EQ(s.GetFieldValue("item", 2), "nut");
  // One id left on a value would tie it to the source order, so each value record is checked and a
  // failure names its field.
  for (const auto& rec : s.FieldList) EXPECT_EQ(rec->RecordId, 0) << rec->FieldName;
  // The form's value index serves the current record again.
  const int item = e.Struct->GetFieldIndex("item");
  ASSERT_GE(item, 0);
  EXPECT_FALSE(e.Struct->flds[item]->DataRows.Count() == 0);

  ASSERT_EQ(Save(e), "");
  // A new id together with doubled counts shows an insert, not an update: one header row became 2,
  // and two item rows became 4.
  EXPECT_NE(e.LastSavedId, id);
  EXPECT_EQ(Count("ORDHDR"), 2);
  EXPECT_EQ(Count("ORDITEMS"), 4);
}

TEST_P(DbCallCopyTest, AFailedCopyIsLoggedAndLeavesTheFlagUnset) {
  TDbCall& e = Engine("ord");
  // Typed in before the failing copy, this value must still be there afterwards. CopyTrans is
  // called without a try, so an exception leaving it would fail the test as well.
  e.SubmitValue("remark", "kept", "", 0, 0, 0);
  e.CopyTrans(987654321);  // no such record
  EXPECT_FALSE(e.Dbm->gf.CopyTrans);
  EXPECT_EQ(e.StoreData->GetFieldValue("remark", 1), "kept");
}

TEST_P(DbCallCopyTest, PacketsHoldTheRecordOrOnlyTheFlagOfADeleteOrCancel) {
  TDbCall& source = Engine("ord");
  PutOrder(source, "C1", "150", {{"bolt", "2", "50", "t"}}, "packed");
  ASSERT_EQ(Save(source), "");
  const std::string id = IdText(source.LastSavedId);
  Exec("drop table if exists sendpkts");
  Exec("create table sendpkts (pktid varchar(20), totransid varchar(20), username varchar(30), "
       "recordid numeric(16), action varchar(1), pktdate varchar(30))");
  // One row per action, told apart by its letter: for "d" the pktid is "pd" and the pktdate
  // "pktd", the name the work file is looked for under.
  for (const char* action : {"i", "d", "c"})
    Exec(std::string("insert into sendpkts values ('p") + action + "', 'ordx', 'ann', " + id + ", '" + action +
         "', 'pkt" + action + "')");
  dbm->gf.SiteNo = 4;
  // The packet, decompressed and read back.
  auto packet = [&](const char* action) {
    auto q = dbm->GetXDS();
    q->SetSqlText(std::string("select * from sendpkts where action = '") + action + "'");
    q->open();
    TDbCall& e = Engine("ord");
    const std::string file = (startPath / (std::string(action) + ".pkt")).string();
    e.Createpkt(*q, file);
    EXPECT_FALSE(FileThere(std::string("pkt") + action + ".xml"));  // the work file goes
    TCompress::DecompressFile(file, file + ".xml");
    // Nodes handed out by pugixml are only handles into their document, so the document itself is
    // returned and must outlive them.
    auto doc = std::make_unique<pugi::xml_document>();
    EXPECT_TRUE(doc->load_file((file + ".xml").c_str()));
    return doc;
  };
  auto attrs = [](pugi::xml_node n) {
    std::string out;
    for (pugi::xml_attribute a : n.attributes()) out += std::string(a.name()) + "=" + a.value() + ";";
    return out;
  };
  // The attributes are compared as one joined string, so their order counts as well as their
  // values. The % stands for the action letter: headOf("d") turns "pktid=p%" into "pktid=pd".
  const std::string head = "transid=ordx;user=ann;sessionid=4;recordid=" + id +
                           ";siteno=4;pktid=p%;detstruct=f;dettname=;mastrec=0;secrec=0;";
  auto headOf = [&](const char* action) {
    std::string h = head;
    h.replace(h.find('%'), 1, action);
    return h;
  };
  auto d = packet("d");
  EXPECT_EQ(attrs(d->document_element()), headOf("d") + "deltrans=true;");
  // A delete packet is the root's attributes alone, with no child elements.
  EXPECT_FALSE(d->document_element().first_child());
  auto c = packet("c");
  EXPECT_EQ(attrs(c->document_element()), headOf("c") + "cancel=true;");

  auto data = packet("i");
  const pugi::xml_node root = data->document_element();
  // With a record inside, both flags are still written but stay empty, where a delete or cancel
  // carries just its own flag, set to true.
  EXPECT_EQ(attrs(root), headOf("i") + "deltrans=;cancel=;");
  EXPECT_STREQ(root.child("remark").child_value(), "packed");
  EXPECT_STREQ(root.child("item").attribute("fno").value(), "2");
  EXPECT_STREQ(root.child("item").attribute("tname").value(), "ORDITEMS");
  // A date goes in the engine's own literal form.
  EXPECT_EQ(std::string(root.child("orddate").child_value()),
            TGeneralFunctions::ConvertToDBDateValue(dbm->Connection->DbType, EncodeDateTime(2024, 2, 1)));
  EXPECT_TRUE(root.child("rec___ids").child("l"));
  EXPECT_STREQ(root.child("rec___ids").child("l").attribute("recid").value(), id.c_str());
  EXPECT_STREQ(root.child("def___flds").child("l").attribute("createdby").value(), "admin");
}

QV_ON_EVERY_ENGINE(DbCallCopyTest);

}  // namespace
}  // namespace qv::testing
