// The data-exchange out-queue on every engine: the out-queue rules of the
// order form turn a saved order into "Outbound" messages that leave only with
// the save's commit; a queue API on loopback records them and the test
// decodes every JSON layer back to the record's values, files and prints.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/uBase64.h"
#include "transactionengine/uDataExchQueue.h"
#include "transactionengine/uDbCallTestFixture.h"
#include "testsupport/QueueRecorder.h"
#include "workflow/uQueueOutbox.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using SqlType = qv::sql::ParamType;

struct OutRule {
  std::string queue, active = "t", source = "form", all = "t", fields = "", prints = "f", docs = "", files = "f";
};

class DataExchTest : public DbCallTest {
 protected:
  void Rule(const OutRule& r, const std::string& form = "ord") {
    project->Raw().Execute(
        "insert into qvoutqueues (active, stransid, qvqueuesource, createdon, qvqueuename, allfields, fieldnames, "
        "printforms, fastprints, fileattachments) values (:a, :f, :s, :c, :q, :all, :n, :p, :d, :x)",
        {{"a", SqlType::Text, r.active}, {"f", SqlType::Text, form}, {"s", SqlType::Text, r.source},
         {"c", SqlType::Text, std::to_string(++created)}, {"q", SqlType::Text, r.queue},
         {"all", SqlType::Text, r.all}, {"n", SqlType::Text, r.fields}, {"p", SqlType::Text, r.prints},
         {"d", SqlType::Text, r.docs}, {"x", SqlType::Text, r.files}});
  }
  TDbCall& Pointed(TDbCall& e) const {
    e.Parser->RegisterVar("QvRMQAPIURL", 'c', rec.Url());
    e.Parser->RegisterVar("QvRapidSaveURL", 'c', "http://rapid.test/save");
    return e;
  }
  TDbCall& Order(const std::string& remark = "") {
    TDbCall& e = Pointed(Engine("ord"));
    PutOrder(e, "C1", "150", {{"bolt", "2", "50", "t"}, {"nut", "1", "50", "t"}}, remark);
    return e;
  }
  // Every message so far, each JSON layer decoded: the "submitdata" object
  // with the queue message under "_queue".
  std::vector<nlohmann::ordered_json> Received() {
    std::vector<nlohmann::ordered_json> out;
    for (const auto& [path, body] : rec.Posts()) {
      const nlohmann::ordered_json msg = nlohmann::ordered_json::parse(body);
      const nlohmann::ordered_json wrapper = nlohmann::ordered_json::parse(msg.at("queuedata").get<std::string>());
      EXPECT_EQ(wrapper.at("url"), "http://rapid.test/save");
      nlohmann::ordered_json submit = wrapper.at("payload").at("submitdata");
      submit["_queue"] = msg;
      out.push_back(submit);
    }
    return out;
  }
  // The names of an object's members, in their order.
  static std::string Keys(const nlohmann::ordered_json& j) {
    std::string out;
    for (const auto& [k, v] : j.items()) out += (out.empty() ? "" : ",") + k;
    return out;
  }
  // Runs the out-queue of engine `e` as the hook does.
  static void RunQueue(TDbCall& e) {
    TDataExchQueue q(e.Struct.get());
    q.StoreData = e.StoreData.get();
    q.ParserObject = e.Parser.get();
    q.ProcessDataOut();
  }

  QueueRecorder rec{FlushQueueMessages};
  int created = 0;
};

TEST_P(DataExchTest, ASavedRecordLeavesWithTheCommitAndARolledBackOneNever) {
  Rule({.queue = "erp"});
  // Backslashes, letters outside ASCII and quotes come back as written
  // (the quote in the platform's marker form, a single quote at the end).
  TDbCall& e = Order("C:\\tmp \"x\" Grüße\r\nab");
  ASSERT_EQ(e.ValidateData(), "");
  dbm->StartTransaction("proj");
  e.SaveData();
  EXPECT_TRUE(rec.Posts().empty());  // nothing leaves inside the transaction
  dbm->Commit("proj");
  auto got = Received();
  ASSERT_EQ(got.size(), 1u);
  const nlohmann::ordered_json& m = got[0];
  EXPECT_EQ(m["_queue"]["queuename"], "erp");
  EXPECT_EQ(m["_queue"]["apiname"], "Outbound Queue");
  EXPECT_EQ(m["_queue"]["timespandelay"], "0");
  EXPECT_EQ(Keys(m), "project,username,apiname,trace,name,keyfield,primaryfield,dataarray,_queue");
  EXPECT_EQ(m["apiname"], "Outbound");
  EXPECT_EQ(m["name"], "ord");
  const nlohmann::ordered_json& data = m["dataarray"]["data"];
  EXPECT_EQ(Keys(data), "dc1,mode,keyvalue,recordid,dc2");
  EXPECT_EQ(data["mode"], "new");
  EXPECT_EQ(data["recordid"], "0");
  EXPECT_EQ(Keys(data["dc2"]), "row1,row2");
  EXPECT_EQ(data["dc1"]["row1"]["custcode"], "C1");
  EXPECT_EQ(data["dc1"]["row1"]["remark"], "C:\\tmp 'x' Grüßeab");
  EXPECT_EQ(data["dc2"]["row2"]["item"], "nut");

  // A save rolled back after the hooks ran sends nothing, its posted
  // targets' messages neither.
  Rule({.queue = "dlvq"}, "dlv");
  TDbCall& undone = Order();
  EXPECT_EQ(Attempt(*dbm, [&] {
              ASSERT_EQ(undone.ValidateData(), "");
              undone.SaveData();
              // Its own message and those of its two posted deliveries wait.
              EXPECT_EQ(dbm->Connection->AtTransactionEnd.size(), 3u);
              throw QvException("refused later");
            }),
            "refused later");
  EXPECT_EQ(Received().size(), 1u);

  // An edit of the saved record carries its id.
  const double id = e.LastSavedId;
  TDbCall& edit = Pointed(Engine("ord"));
  edit.LoadData(id);
  edit.SubmitValue("remark", "edited", "", 0, 0, 0);
  edit.SubmitValue("item", "bolt", "", 0, 0, 0);
  edit.SubmitValue("qty", "2", "", 0, 0, 0);
  edit.SubmitValue("amount", "50", "", 0, 0, 0);
  edit.SubmitValue("sendflag", "t", "", 0, 0, 0);
  ASSERT_EQ(Save(edit), "");
  got = Received();
  ASSERT_EQ(got.size(), 2u);
  const nlohmann::ordered_json& own = got.back();
  EXPECT_EQ(own["_queue"]["queuename"], "erp");
  EXPECT_EQ(own["dataarray"]["data"]["mode"], "edit");
  EXPECT_EQ(own["dataarray"]["data"]["recordid"], IdText(id));
  EXPECT_EQ(own["dataarray"]["data"]["dc1"]["row1"]["remark"], "edited");
}

TEST_P(DataExchTest, RulesChooseFieldsByNameAndOnlyActiveFormRulesSend) {
  Rule({.queue = "two", .all = "f", .fields = "CUSTCODE,total"});
  Rule({.queue = "blank", .all = "f", .fields = "custcode, total"});  // " total" is no field
  Rule({.queue = "none", .all = "f", .fields = "nothing"});
  Rule({.queue = "off", .active = "f"});
  Rule({.queue = "report", .source = "report"});
  TDbCall& e = Order();
  ASSERT_EQ(Save(e), "");
  const auto got = Received();
  ASSERT_EQ(got.size(), 3u);
  const nlohmann::ordered_json& two = got[0]["dataarray"]["data"];
  EXPECT_EQ(got[0]["_queue"]["queuename"], "two");
  EXPECT_EQ(Keys(two), "dc1,mode,keyvalue,recordid");
  EXPECT_EQ(Keys(two["dc1"]["row1"]), "custcode,total");
  EXPECT_EQ(Keys(got[1]["dataarray"]["data"]["dc1"]["row1"]), "custcode");
  EXPECT_EQ(got[2]["_queue"]["queuename"], "none");
  EXPECT_EQ(Keys(got[2]["dataarray"]["data"]), "");

  // Without the form's expression engine nothing is sent.
  TDataExchQueue q(e.Struct.get());
  q.StoreData = e.StoreData.get();
  q.ProcessDataOut();
  EXPECT_EQ(Received().size(), 3u);

  const struct { const char* names; bool in; } lists[] = {
      {"a,Total", true}, {"a, total", false}, {"total", true}, {"", false}, {",total,", true}};
  for (const auto& c : lists) EXPECT_EQ(TDataExchQueue::IsFieldInList("total", c.names), c.in) << c.names;
}

TEST_P(DataExchTest, ImagesFilesAndPrintsTravelAsBase64FromConfinedFolders) {
  fs::create_directories(startPath / "files");
  WriteFile("files/a.txt", "first");
  WriteFile("files/b,c.txt", "second");
  const std::string outside = (fs::temp_directory_path() / UniqueName("qvoutside")).string();
  std::ofstream(outside) << "secret";
  fs::create_directories(startPath / "PDF");
  WriteFile("PDF/Invoice.pdf", "%PDF-invoice");

  Rule({.queue = "files", .prints = "t", .docs = "Invoice,Missing,,Later", .files = "t"});
  TDbCall& e = Order();
  ASSERT_EQ(Save(e), "");  // the form's fields alone: the message is sent
  ASSERT_EQ(Received().size(), 1u);
  const double id = e.LastSavedId;
  // The record's image, kept in the database under the saved id.
  project->Raw().Execute("insert into ordphoto (recordid, blobno, ftype, img) values (:r, 1, 'jpg', :i)",
                         {{"r", SqlType::Number, IdText(id)}, {"i", SqlType::Blob, std::string("JPEG\0bytes", 10)}});
  TStoreData& s = *e.StoreData;
  // The store keeps no image values; an entry as a store that did would hold.
  auto photoRec = std::make_unique<TFieldRec>();
  photoRec->FieldName = "photo";
  photoRec->DataType = "i";
  photoRec->TableName = "ORDHDR";
  photoRec->RowNo = 1;
  photoRec->FrameNo = 1;
  photoRec->RecordId = id;
  photoRec->PrimaryTable = 'a';
  photoRec->Value = "ord.jpg";
  s.FieldList.push_back(std::move(photoRec));
  // Grid images of row 2, kept in the database by name and row record id;
  // the empty item ends the list.
  Exec(std::string("create table orddc_2_image (recordid numeric(16), filename varchar(100), blobno numeric(3), img ") +
       (GetParam() == "postgre" ? "bytea" : "longblob") + ")");
  for (const auto& [rid, bytes] : {std::pair<std::string, std::string>{"77", "row2 photo"}, {"78", "other record"}})
    project->Raw().Execute("insert into orddc_2_image values (:r, 'photo.jpg', 1, :i)",
                           {{"r", SqlType::Number, rid}, {"i", SqlType::Blob, bytes}});
  s.SetFieldValue("dc_2_image", "c", "ORDITEMS", "photo.jpg,,b.jpg", "", 2, 0, 0, 2, 77, false);
  s.SetFieldValue("dc_2_image", "c", "ORDITEMS", "photo.jpg", "", 3, 0, 0, 2, 78, false);
  s.AfterSort();
  s.SetFieldValue("qvpfile_docs", "c", "ORDHDR", "files/a.txt,\"files/b,c.txt\"", "", 1, 0, 0, 1, id, false);
  s.AutoFastPrints.Clear();
  s.AutoFastPrints.Add("invoice=Invoice.pdf");  // rendered by this save's automatic prints
  s.AutoFastPrints.Add("Missing=" + (startPath / "PDF" / "Missing.pdf").string());
  RunQueue(e);
  auto got = Received();
  ASSERT_EQ(got.size(), 2u);
  const nlohmann::ordered_json& data = got[1]["dataarray"]["data"];
  const nlohmann::ordered_json& photo = data["dc1"]["row1"]["photo"];
  ASSERT_TRUE(photo.contains("file1")) << photo.dump();
  EXPECT_EQ(photo["file1"]["filename"], IdText(id) + ".jpg");
  EXPECT_EQ(photo["file1"]["extension"], ".jpg");
  EXPECT_EQ(photo["file1"]["fileasbase64"], Base64Text(std::string("JPEG\0bytes", 10)));
  EXPECT_EQ(Keys(data["dc2"]["row2"]["dc_2_image"]), "file1");
  EXPECT_EQ(data["dc2"]["row2"]["dc_2_image"]["file1"]["filename"], "photo.jpg");
  EXPECT_EQ(data["dc2"]["row2"]["dc_2_image"]["file1"]["fileasbase64"], Base64Text("row2 photo"));
  // The same name of another record is that record's image, not a shared copy.
  EXPECT_EQ(data["dc2"]["row3"]["dc_2_image"]["file1"]["fileasbase64"], Base64Text("other record"));
  const nlohmann::ordered_json& docs = data["dc1"]["row1"]["qvpfile_docs"];
  EXPECT_EQ(Keys(docs), "file1,file2");
  EXPECT_EQ(docs["file2"]["filename"], "b,c.txt");
  EXPECT_EQ(docs["file2"]["fileasbase64"], Base64Text("second"));
  // The list ends at its empty item; a missing file gives empty data.
  ASSERT_EQ(data["fastprints"].size(), 2u);
  EXPECT_EQ(data["fastprints"][0]["filename"], "Invoice");
  EXPECT_EQ(data["fastprints"][0]["base64filedata"], Base64Text("%PDF-invoice"));
  EXPECT_EQ(data["fastprints"][1]["filename"], "Missing");
  EXPECT_EQ(data["fastprints"][1]["base64filedata"], "");
  // The local copies went with the message.
  EXPECT_TRUE(!fs::exists(startPath / "viewimg") || fs::is_empty(startPath / "viewimg"));

  // A file named outside the services' folder, or a path up out of it, fails
  // the whole message: nothing is sent.
  for (const std::string& bad : {outside, std::string("../") + fs::path(outside).filename().string()}) {
    s.SetFieldValue("qvpfile_docs", "c", "ORDHDR", bad, "", 1, 0, 0, 1, id, false);
    RunQueue(e);
    EXPECT_EQ(Received().size(), 2u) << bad;
  }
  fs::remove(outside);
}

QV_ON_EVERY_ENGINE(DataExchTest);

}  // namespace
}  // namespace qv::testing
