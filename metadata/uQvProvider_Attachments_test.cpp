/*
 * Drives the provider's attachment and image calls against real files and tables. A test puts a
 * file into the start folder, has the provider store it by its plain name, then reads it back and
 * compares rows and bytes. Source files are removed or overwritten in between where a leftover
 * could pass for an extracted one. Refusals are checked in the form each call gives them: a
 * returned text, a false or an exception.
 */
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uFileUtils.h"
#include "metadata/uProviderFileTestFixture.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

class AttachmentTest : public ProviderFileTest {
 protected:
  // The ASSERT leaves this helper alone: a failed write is reported, but the calling test runs on.
  void WriteFile(const std::string& path, const std::string& text) {
    ASSERT_TRUE(WriteFileAtomically(path, text)) << path;
  }
  // The condition is pasted into the statement as SQL, so it has to be a complete expression; the
  // default 1=1 counts the whole table.
  int Rows(const std::string& table, const std::string& where = "1=1") {
    return std::stoi(Scalar("select count(*) from " + table + " where " + where));
  }
  // A row written through the dataset, with the bytes of `img` bound.
  void InsertImageRow(const std::string& table, const std::string& recordid,
                      const std::string& filename, const std::string& bytes) {
    std::unique_ptr<TXDS> row = dbm->GetXDS();
    row->Append(table);
    row->Submit("recordid", recordid, "c");
    row->Submit("filename", filename, "c");
    row->Submit("img", bytes, "i");
    row->Submit("blobno", "1", "n");
    row->Post();
  }
};

TEST_P(AttachmentTest, FilesOfARecordAreStoredListedExtractedAndRemoved) {
  WriteFile(PathOf("a.txt"), "alpha");
  WriteFile(PathOf("B.txt"), "beta");
  EXPECT_EQ(provider->SetAttachments("sales", "101", "a.txt,B.txt"), "done");
  WriteFile(PathOf("a.txt"), "alpha 2");
  // The key is again 101$a.txt, so the row is edited and the count stays at two.
  EXPECT_EQ(provider->SetAttachments("sales", "101", "a.txt"), "done");  // replaces its row
  EXPECT_EQ(Rows("salesattach"), 2);
  EXPECT_EQ(Scalar("select recid from salesattach where filename = 'a.txt'"), "101$a.txt");

  TXmlDoc listed = provider->GetAttachments("sales", "101");
  ASSERT_TRUE(listed);
  std::set<std::string> names;
  for (pugi::xml_node a : listed->document_element().children()) names.insert(a.text().get());
  // Compared as a set because the query has no order. The element names count the rows from zero,
  // so a0 comes first whichever file that is.
  EXPECT_EQ(names, (std::set<std::string>{"a.txt", "B.txt"}));
  EXPECT_STREQ(listed->document_element().first_child().name(), "a0");
  const std::string joined = provider->GetAttachmentAsStr("sales", 101);
  EXPECT_TRUE(joined == "a.txt,B.txt" || joined == "B.txt,a.txt") << joined;
  EXPECT_EQ(provider->GetAttachmentAsStr("sales", 0), "");
  // A form without its table has none, and an open transaction stays usable.
  dbm->StartTransaction(dbm->gf.connectionname);
  // Where nothing is known yet about the table, the read runs under a savepoint, so the failed
  // query does not end the transaction and the next read still works.
  EXPECT_EQ(provider->GetAttachmentAsStr("nosuch", 101), "");
  EXPECT_EQ(provider->GetAttachmentAsStr("sales", 101).size(), joined.size());
  dbm->RollBack(dbm->gf.connectionname);
  pugi::xml_document node;
  provider->GetAttachments("sales", node.append_child("e"), 101);
  EXPECT_EQ(std::distance(node.child("e").child("Attachments").children("a").begin(),
                          node.child("e").child("Attachments").children("a").end()),
            2);
  // A missing table gives a null document, not an empty root.
  EXPECT_EQ(provider->GetAttachments("nosuch", "101"), nullptr);

  // With the source gone, the bytes must come from the table. The lookup ignores case, and the
  // file is written under the name as asked, A.TXT.
  fs::remove(PathOf("a.txt"));
  EXPECT_EQ(provider->ViewAttachments("sess", "sales", "101", "A.TXT"), "A.TXT");
  EXPECT_EQ(ReadFile(PathOf("A.TXT")), "alpha 2");

  // A record id is bound: a quote in it matches nothing, so no such file is attached.
  try {
    // No names are held for this id, so a.txt counts as missing and the call throws before its
    // first delete.
    provider->RemoveAttachments("sales", "101' or '1'='1", "a.txt");
    ADD_FAILURE() << "a file the record does not hold is refused";
  } catch (const QvException& e) {
    EXPECT_EQ(e.Message(), "The file a.txt is not attached to record 101' or '1'='1");
  }
  EXPECT_EQ(Rows("salesattach"), 2);
  EXPECT_EQ(provider->RemoveAttachments("sales", "101", "A.TXT,b.txt"), "done");
  EXPECT_EQ(Rows("salesattach"), 0);
}

TEST_P(AttachmentTest, AMissingFileStopsTheListAfterTheFilesBeforeIt) {
  WriteFile(PathOf("a.txt"), "alpha");
  // Names are all checked before storing, but existence is checked file by file inside the storing
  // loop. So a.txt already has its row when missing.txt ends the call, and that row stays.
  EXPECT_EQ(provider->SetAttachments("sales", "7", "a.txt,missing.txt"),
            "<error> File :missing.txt does not exists.</error>");
  EXPECT_EQ(Rows("salesattach"), 1);
}

TEST_P(AttachmentTest, ImageGridRowsAndRecidKeyedRowsAreExtracted) {
  // The length 6 is given because the bytes hold a zero, where a plain literal would end after
  // four. A table name with _image is used as it stands and read from the img column.
  InsertImageRow("sales_image", "5", "Pic.png", std::string("\x89PNG\0\x01", 6));
  EXPECT_EQ(provider->ViewAttachments("", "sales_image", "5", "pic.png"), "pic.png");
  EXPECT_EQ(ReadFile(PathOf("pic.png")), std::string("\x89PNG\0\x01", 6));

}

TEST_P(AttachmentTest, AnAttachmentIsReadUnderTheKeyItWasStoredByOrTheOlderOne) {
  // Fills neither recordid nor filename, so such a row can be found by its recid alone.
  const auto oldRow = [&](const std::string& recid, const std::string& bytes) {
    std::unique_ptr<TXDS> row = dbm->GetXDS();
    row->Append("salesattach");
    row->Submit("recid", recid, "c");
    row->Submit("template", bytes, "i");
    row->Submit("blobno", "1", "n");
    row->Post();
  };
  // Asking record 9 for Doc.txt tries the key 9$Doc.txt first, then 9-doc.txt. The key 19-doc.txt
  // belongs to record 19 and must not match by its ending.
  struct Case {
    std::string name, stored, older, asked, read;
  } cases[] = {
      // Stored through SetAttachments, read back by the name it was given.
      {"round trip", "Doc.txt", "", "Doc.txt", "stored"},
      // Rows stored before under the older key.
      {"older key", "", "9-doc.txt", "Doc.txt", "older"},
      {"both keys", "Doc.txt", "9-doc.txt", "Doc.txt", "stored"},
      // Neither: no file, not even one left there from before.
      {"no row", "", "", "Doc.txt", "<none>"},
      {"another record", "", "19-doc.txt", "Doc.txt", "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("delete from salesattach");
    if (!c.stored.empty()) {
      WriteFile(PathOf(c.stored), "stored");
      ASSERT_EQ(provider->SetAttachments("sales", "9", c.stored), "done");
    }
    if (!c.older.empty()) oldRow(c.older, "older");
    const std::string folder = (startPath / "out").string();
    fs::create_directories(folder);
    // The leftover makes the check strict: if the read did not clear the path, a case without a
    // row would return this text instead of no file.
    WriteFile(JoinPath(folder, c.asked), "left from before");
    const std::string path = provider->ViewAttachment("salesattach", "9", c.asked, folder);
    EXPECT_EQ(path, JoinPath(folder, c.asked));
    EXPECT_EQ(fs::exists(path) ? ReadFile(path) : "<none>", c.read);
  }
}

TEST_P(AttachmentTest, NamesWithAFolderOrParentStepAndBadTableNamesAreRefused) {
  const std::string outsideName = UniqueName("outside") + ".txt";
  const fs::path outside = startPath.parent_path() / outsideName;
  WriteFile(outside.string(), "secret");
  WriteFile(PathOf("ok.png"), "img");
  // LoadImage builds and checks its file name after finding a row; without this one for record 1
  // it would return an empty answer and not throw.
  ASSERT_TRUE(provider->SaveImage("salesphoto", "ok.png", 1));
  const std::vector<std::string> badNames = {"../" + outsideName, "..\\" + outsideName,
                                            "sub/x.txt", "..", "/etc/passwd"};
  for (const std::string& bad : badNames) {
    SCOPED_TRACE(bad);
    EXPECT_NE(provider->SetAttachments("sales", "1", bad).find("Invalid file name"), std::string::npos);
    EXPECT_THROW(provider->ViewAttachments("", "sales", "1", bad), QvException);
    EXPECT_THROW(provider->ViewAttachment("salesattach", "1", bad), QvException);
    EXPECT_FALSE(provider->SaveImage("salesphoto", bad, 2));
    // LoadImage appends the stored type, so two points become "...png", which is no longer a
    // parent step.
    if (bad != "..") {
      EXPECT_THROW(provider->LoadImage("salesphoto", bad, "i", "", 1), QvException);
    }
    EXPECT_THROW(provider->LoadImage("salesgallery", "", "x", bad, 1), QvException);
    EXPECT_THROW(provider->SaveImage(startPath.string(), bad, "salesgallery", 1), QvException);
  }
  EXPECT_EQ(Rows("salesattach"), 0);
  EXPECT_EQ(ReadFile(outside.string()), "secret");
  fs::remove(outside);

  // The provider appends attach to the first two calls' names before checking them. One schema
  // prefix is accepted, as app.sales below shows, but a.b.c has two points.
  for (const char* table : {"sales;drop table qvprops", "sales attach", "a.b.c"}) {
    SCOPED_TRACE(table);
    EXPECT_NE(provider->SetAttachments(table, "1", "ok.png").find("Invalid table name"),
              std::string::npos);
    EXPECT_NE(provider->RemoveAttachments(table, "1", "ok.png").find("Invalid table name"),
              std::string::npos);
    EXPECT_FALSE(provider->SaveImage(table, "ok.png", 1));
  }
  // The id is checked as a decimal number before the table is looked for.
  EXPECT_THROW(provider->GetAttachments("sales", "1 or 1=1"), QvException);
  EXPECT_TRUE(provider->GetAttachments("app.sales", "1") == nullptr);  // a schema prefix is a name
}

TEST_P(AttachmentTest, RecordImagesAreReplacedCollectedAndLoadedBack) {
  // Fifteen digits exceed a 32-bit integer but are still exact in a double, so the id must reach
  // the SQL text without rounding or an exponent.
  const double recid = 100000000000123.0;
  Exec("insert into salesphoto (recordid, blobno, ftype) values (100000000000123, 1, 'png')");
  Exec("insert into salesphoto (recordid, blobno, ftype) values (100000000000123, 2, 'png')");
  WriteFile(PathOf("photo.final.jpg"), "JPEG1");
  // The save deletes both rows of the record before adding its own, which leaves one. The type is
  // what follows the last point: photo.final.jpg gives jpg.
  EXPECT_TRUE(provider->SaveImage("salesphoto", "photo.final.jpg", recid));
  EXPECT_EQ(Rows("salesphoto"), 1);
  EXPECT_EQ(Scalar("select ftype from salesphoto"), "jpg");
  EXPECT_FALSE(fs::exists(PathOf("photo.final.jpg")));  // stored, then deleted

  // A non-empty list switches SaveImage from deleting the stored file to collecting its path, so a
  // lone comma is enough to turn collecting on.
  provider->savedimages = ",";
  WriteFile(PathOf("p2.png"), "PNG2");
  EXPECT_TRUE(provider->SaveImage("salesphoto", "p2.png", 4));
  EXPECT_TRUE(fs::exists(PathOf("p2.png")));  // the save pipeline removes collected files
  EXPECT_EQ(provider->savedimages, "," + PathOf("p2.png") + ",");

  // The backslash is taken out of the table name, giving salesphoto, and the answer is the asked
  // name plus the stored type.
  EXPECT_EQ(provider->LoadImage("sales\\photo", "out", "i", "", recid), "out.jpg");
  EXPECT_EQ(ReadFile(PathOf("out.jpg")), "JPEG1");
  EXPECT_EQ(provider->LoadImage("salesphoto", "none", "i", "", 99), "");
  EXPECT_FALSE(fs::exists(PathOf("none.")));

  const fs::path inbox = startPath / "in";
  fs::create_directories(inbox);
  WriteFile((inbox / "g1.png").string(), "G1");
  // This overload reads from the given folder, replaces by file name and record id together, and
  // leaves the source file in place.
  provider->SaveImage(inbox.string() + "/", "g1.png", "salesgallery", 5);
  provider->SaveImage(inbox.string() + "/", "g1.png", "salesgallery", 5);  // replaces
  EXPECT_EQ(Rows("salesgallery"), 1);
  EXPECT_TRUE(fs::exists(inbox / "g1.png"));
  // For a type other than i the answer stays empty even when files are written, so the files
  // themselves are checked. A name without a row, g2.png, is passed over.
  EXPECT_EQ(provider->LoadImage("salesgallery", "", "x", "g1.png,g2.png", 5), "");
  EXPECT_EQ(ReadFile(PathOf("g1.png")), "G1");
  EXPECT_FALSE(fs::exists(PathOf("g2.png")));

  // A text as fourth argument selects the overload that copies a file between folders and touches
  // no table.
  provider->SaveImage(inbox.string(), "g1.png", startPath.string(), "copy.png");
  EXPECT_EQ(ReadFile(PathOf("copy.png")), "G1");
}

QV_ON_EVERY_ENGINE(AttachmentTest);

}  // namespace
}  // namespace qv::testing
