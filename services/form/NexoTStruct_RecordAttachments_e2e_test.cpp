// The form operations that recompute an open record from the client's
// values (a DC, its drop-downs, a sub-grid, a fill grid, dependent fields,
// grid rows) end to end through qvhost on every test engine: the answer
// names the stored record's attachments only when the user's letter lets
// him view that record as it is stored, whatever values the client sent.
// The same holds for the picture of an image field. The order form fsord
// keeps its attachments in fsordattach: A-1 (1500.50, hidden by the clerk's
// letter) has secret.txt, B'2 (20) open.txt.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "services/form/FormOpsFixture.h"

namespace qv::testing {
namespace {

class RecordAttachmentsE2E : public FormOpsTest {
 protected:
  void SetUp() override {
    FormOpsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Exec(std::string("create table fsordattach (recordid varchar(30), recid varchar(217), filename varchar(200), "
                     "template ") +
         (GetParam() == "postgre" ? "bytea" : "longblob") + ", blobno numeric(3))");
    Exec("insert into fsordattach (recordid, recid, filename, blobno) values "
         "('101', '101$secret.txt', 'secret.txt', 1), ('102', '102$open.txt', 'open.txt', 1)");
    Exec("update qvuseraccess set props = '<root><tc><c1 f=\"amount\" d=\"n\" op=\"gt\" a=\"n\">100</c1></tc></root>' "
         "where rname = 'clerk' and sname = 'fsord'");
  }
  // Operation `op` (with its own attributes) of session on record id, the
  // client's values letting the letter through.
  std::string Run(const std::string& op, const std::string& attributes, const std::string& session,
                  const std::string& id) {
    return Call(op, {{"xml", Request("transid=\"fsord\" recordid=\"" + id + "\" " + attributes,
                                     "<qvp_recid1>" + id + "</qvp_recid1><amount>5</amount>", session)},
                     {"sxml", ""}});
  }
};

TEST_P(RecordAttachmentsE2E, AnAnswerNamesTheAttachmentsOfAStoredRecordTheUserMayView) {
  struct Op {
    std::string name, attributes;
  } ops[] = {
      {"RefreshDC", "dcname=\"dc1\""},
      {"LoadDCCombos", "dcname=\"dc1\""},
      {"FastLoadDCCombos", "dcname=\"dc1\""},
      {"GetSubGridDropDown", "dcname=\"dc1\""},
      {"DoFillGridValues", "frameno=\"1\""},
      {"FastDoFillGridValues", "frameno=\"1\""},
      {"GetDepentendFieldValues", "field=\"customer\" activerow=\"1\" frameno=\"1\""},
      {"AddGridRowValues", "dcname=\"1\" rowno=\"1\""},
  };
  struct Case {
    std::string session, id, named;
  } cases[] = {
      {"fs2", "101", ""},
      {"fs2", "102", "open.txt"},
      {"fs1", "101", "secret.txt"},
  };
  for (const Op& op : ops)
    for (const Case& c : cases) {
      SCOPED_TRACE(op.name + " by " + c.session + " of " + c.id);
      const std::string answer = Run(op.name, op.attributes, c.session, c.id);
      EXPECT_EQ(answer.find("\"error\""), std::string::npos) << answer;
      EXPECT_EQ(answer.find("secret.txt") != std::string::npos, c.named == "secret.txt") << answer;
      EXPECT_EQ(answer.find("open.txt") != std::string::npos, c.named == "open.txt") << answer;
    }
}

// The picture form fdimg keeps each record's photo in fdimgphoto; a change
// of the note refreshes the photo. The clerk's letter hides the record
// titled "hidden" (7), not the one titled "shown" (8).
TEST_P(RecordAttachmentsE2E, AnAnswerHoldsTheImageOfAStoredRecordTheUserMayView) {
  StoreForm("fdimg", "formdata/fdimg.xml", [](std::string& xml) {
    const std::string at = "<a1>note</a1><a2>Note</a2><a3>Character</a3><a4>200</a4><a5>0</a5>";
    xml.insert(xml.find(at) + at.size(), "<a58>ephoto</a58>");
  });
  Exec("insert into transdefmaster (transid, transdesc) values ('fdimg', 'Pictures')");
  Exec("insert into qvuseraccess (rname, sname, stype, props, blobno) values ('clerk', 'fdimg', 't', "
       "'<root><tc><c1 f=\"title\" d=\"c\" op=\"eq\" a=\"n\">hidden</c1></tc></root>', 1)");
  Exec("insert into fdimg (fdimgid, title) values (7, 'hidden'), (8, 'shown')");
  const std::string bytes = GetParam() == "postgre" ? "convert_to('PNG-%', 'UTF8')" : "'PNG-%'";
  for (const char* id : {"7", "8"}) {
    std::string picture = bytes;
    picture.replace(picture.find('%'), 1, id);
    Exec(std::string("insert into fdimgphoto (recordid, blobno, ftype, img) values (") + id + ", 1, 'png', " +
         picture + ")");
  }
  struct Case {
    std::string session, id, picture;
  } cases[] = {
      {"fs2", "7", ""},
      {"fs2", "8", "PNG-8"},
      {"fs1", "7", "PNG-7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.session + " of " + c.id);
    // The picture is read into the session's folder.
    const std::string photo = folder + "/Quvex/" + c.session + "/photo.png";
    std::filesystem::remove(photo);
    const std::string answer =
        Call("GetDepentendFieldValues",
             {{"xml", Request("transid=\"fdimg\" recordid=\"" + c.id + "\" field=\"note\" activerow=\"1\"",
                              "<qvp_recid1>" + c.id + "</qvp_recid1><note>changed</note>", c.session)},
              {"sxml", ""}});
    EXPECT_EQ(answer.find("\"error\""), std::string::npos) << answer;
    EXPECT_EQ(answer.find("photo.png") != std::string::npos, !c.picture.empty()) << answer;
    std::ifstream in(photo, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.picture) << answer;
  }
}

QV_ON_EVERY_ENGINE(RecordAttachmentsE2E);

}  // namespace
}  // namespace qv::testing
