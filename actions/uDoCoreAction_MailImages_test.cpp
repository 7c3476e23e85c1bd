// Images of a saved record for mail attachments: the three stores (image
// folder tree, path fields, image tables), the patterns, the copy-out and
// the confinement of every file to the image store and the temp folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "actions/uActionTestFixture.h"
#include "foundation/uFileUtils.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

// A gallery form: a header image field and a grid with an image list, its
// referenced images and (optionally) the images' folder.
std::string GalleryXml(bool withPaths) {
  // The name serves as the tag, the a1 and the a2 of the element, and only the type in a3 differs
  // between fields.
  auto field = [](const std::string& name, const std::string& type) {
    return "<" + name + " cat=\"field\"><a1>" + name + "</a1><a2>" + name + "</a2><a3>" + type +
           "</a3><a4>200</a4><a5>0</a5><a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15></" +
           name + ">";
  };
  return "<root><gal cat=\"tstruct\"><a1>gal</a1><a2>Gallery</a2></gal>"
         "<dc1 cat=\"dc\"><a1>dc1</a1><a2>Head</a2><a3>1</a3><a5>galhdr</a5><a6>False</a6></dc1>" +
         field("title", "Character") + field("photo", "Image") +
         "<dc2 cat=\"dc\"><a1>dc2</a1><a2>Pics</a2><a3>2</a3><a5>galpics</a5><a6>True</a6></dc2>" +
         field("dc2_image", "Character") + field("dc2_referimages", "Character") +
         (withPaths ? field("dc2_imagepath", "Character") : "") + "</root>";
}

// Each test builds its form and record with Gallery(), fills rows with Grid(), lays out stored
// images with File(), then compares the readable text that Images() makes of the engine's answer.
class MailImagesTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    // A skip in the base SetUp does not end this one, so it has to return before the project is
    // used.
    if (IsSkipped()) return;
    project->Load("../actions/mail");
    images = startPath / "images";
    temp = startPath / "quvex" / "temp";
    dbm->gf.QuvexPath = (startPath / "quvex").string();
  }
  // Replaces the definition and the store held by the fixture and points the engine at them; the
  // engine gets plain pointers, so both must outlive its use. The default id 1001 is the one seen
  // in stored names such as 1001.png and in the work folder gal_1001. Passing 0 stands for a
  // record that was not saved.
  TStoreData& Gallery(bool withPaths = false, double saved = 1001) {
    auto doc = std::make_shared<pugi::xml_document>();
    doc->load_string(GalleryXml(withPaths).c_str());
    sdef = std::make_unique<TStructDef>(provider.get(), "", "", "", doc);
    store = std::make_unique<TStoreData>(sdef.get(), "gal");
    store->LastSavedRecordId = saved;
    store->SubmitValue("title", 1, "t", "", 0, 0, 0);
    engine->StoreData = store.get();
    engine->SDef = sdef.get();
    return *store;
  }
  void Grid(int row, const std::string& field, const std::string& value) {
    store->SubmitValue(field, row, value, "", 0, 0, 0);
  }
  // ASSERT_TRUE needs a void function and leaves only this helper: a failed write marks the test
  // as failed, but the test body runs on.
  static void File(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(WriteFileAtomically(path.string(), text));
  }
  // The image-folder store below <images>/store.
  void FolderStore() {
    Var("QvpImageServer", images.string());
    Var("QvpImagePath", "store");
  }
  // The names of the files in a folder answer, or the file's own name.
  static std::string Found(const std::string& answer) {
    // An empty answer, a single file and a folder get different texts, so a test also checks which
    // kind of answer came back.
    if (answer.empty()) return "<none>";
    if (fs::is_regular_file(answer)) return "file " + fs::path(answer).filename().string();
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(answer)) names.push_back(e.path().filename().string());
    // A directory is listed in no fixed order. Sorting compares bytes, so capitals come first:
    // 1001-Frame.jpg stands before 1001-back.png in the expected texts.
    std::sort(names.begin(), names.end());
    std::string out = "folder " + fs::path(answer).filename().string() + ":";
    for (const auto& n : names) out += " " + n;
    return out;
  }
  // An exception becomes text too, so refusals can be compared in the same way as found files.
  std::string Images(const std::string& attached, const std::string& referred = "") {
    try {
      return Found(engine->GetImagesForAttachment(attached, referred));
    } catch (const std::exception& e) {
      return std::string("raised: ") + e.what();
    }
  }
  fs::path images, temp;
};

TEST_P(MailImagesTest, TheImageFolderStoreMatchesItemsByPattern) {
  Gallery();
  FolderStore();
  const fs::path form = images / "store" / "gal";
  File(form / "photo" / "1001.png", "P");
  // The image field's one image named after the record takes the field's name.
  const std::string one = engine->GetImagesForAttachment("i__*.*", "");
  EXPECT_EQ(one, (temp / "photo.png").string());
  EXPECT_EQ(Found(one), "file photo.png");

  File(form / "dc2_image" / "1001-front.jpg", "F");
  File(form / "dc2_image" / "1001-Frame.jpg", "R");
  File(form / "dc2_image" / "1001-back.png", "B");
  Grid(1, "dc2_image", "front.jpg,Frame.jpg");
  // The second name in this row climbs out of the image tree; no expected answer below holds a
  // file for it.
  Grid(2, "dc2_image", "back.png,../../../../secret");
  // The pattern after i__ is matched against the item names of the grid without regard to case,
  // not against the stored names with their record id. FR*.* therefore takes front.jpg and
  // Frame.jpg, stored as 1001-front.jpg and 1001-Frame.jpg, and leaves out back.png and photo.png.
  // One match for a plain name is answered as the file itself, no match as an empty folder.
  struct Case {
    const char* entry;
    const char* found;
  } cases[] = {
      {"i__*.*", "folder gal_1001: 1001-Frame.jpg 1001-back.png 1001-front.jpg photo.png"},
      {"i__FR*.*", "folder gal_1001: 1001-Frame.jpg 1001-front.jpg"},
      {"i__front.jpg", "file 1001-front.jpg"},
      {"i__none.jpg", "folder gal_1001:"},
  };
  for (const Case& c : cases) {
    // Copies left by the case before would otherwise show up in this one's folder.
    fs::remove_all(temp);
    EXPECT_EQ(Images(c.entry), c.found) << c.entry;
  }
  // A folder answer has no trailing separator.
  fs::remove_all(temp);
  EXPECT_EQ(engine->GetImagesForAttachment("i__*.*", ""), (temp / "gal_1001").string());
  // A work folder named with an extension goes again when nothing was copied into it.
  Var("Qvp_EmailFiles", "mail.d");
  EXPECT_EQ(Images("i__front.jpg"), "file 1001-front.jpg");
  EXPECT_FALSE(fs::exists(temp / "mail.d"));
  EXPECT_EQ(Images("i__*.*"), "folder mail.d: 1001-Frame.jpg 1001-back.png 1001-front.jpg photo.png");
  EXPECT_TRUE(engine->File_List.Empty());
}

TEST_P(MailImagesTest, ReferencesAreReadFromTheSecondPieceOnAndStayInsideTheStore) {
  Gallery();
  FolderStore();
  File(images / "store" / "a" / "5-p.jpg", "p");
  File(images / "store" / "a" / "5-q.jpg", "q");
  File(images / "store" / "b" / "6-r.jpg", "r");
  File(images / "store" / "x" / "9-z.jpg", "z");
  File(startPath / "secret" / "5-p.jpg", "secret");
  // The value is split at each @ and its first piece is skipped: x/9-z.jpg exists in the store,
  // yet it is not expected. The piece a,5(p.jpg,q.jpg) stands for folder a, record 5 and two
  // names, so it reads a/5-p.jpg and a/5-q.jpg.
  Grid(1, "dc2_image", "x,9(z.jpg)@a,5(p.jpg,q.jpg)@b,6(r.jpg)");
  EXPECT_EQ(Images("", "r__*.*"), "folder gal_1001: 5-p.jpg 5-q.jpg 6-r.jpg");

  fs::remove_all(temp);
  // Three ways out of the store: a climbing folder, a climbing file name and an absolute folder.
  // From images/store the first leads to the existing secret/5-p.jpg, so a copy of it would be
  // seen in the answer.
  Grid(1, "dc2_image", "x@../../secret,5(p.jpg)@a,5(../../../secret/p.jpg)@/etc,5(passwd)");
  EXPECT_EQ(Images("", "r__*.*"), "folder gal_1001:");
  // The work folder's name stays below temp.
  Var("Qvp_EmailFiles", "../outside");
  EXPECT_EQ(Images("i__*.*"), "raised: The mail image folder ../outside is no plain folder name");
  EXPECT_FALSE(fs::exists(startPath / "quvex" / "outside"));
}

TEST_P(MailImagesTest, PathFieldsReadBelowTheImageServerOnly) {
  Gallery(true);
  // Only the server variable is set, without the QvpImagePath that FolderStore() adds; the folder
  // comes from the dc2_imagepath value of the row.
  Var("QvpImageServer", images.string());
  File(images / "up" / "one.jpg", "1");
  File(images / "up" / "two.jpg", "2");
  File(images / "ref" / "three.jpg", "3");
  File(startPath / "secret.jpg", "s");
  Grid(1, "dc2_image", "one.jpg,two.jpg");
  Grid(1, "dc2_imagepath", "up");
  // After the skipped first piece, ref/THREE.jpg finds three.jpg despite its case, while
  // ../secret.jpg names an existing file above the image folder and must add nothing.
  Grid(1, "dc2_referimages", "x@ref/THREE.jpg@../secret.jpg");
  Var("Qvp_EmailFiles", "mail7");
  // Attached and referenced images end up together in one work folder.
  EXPECT_EQ(Images("i__*.*", "r__*.*"), "folder mail7: one.jpg three.jpg two.jpg");
  fs::remove_all(temp);
  EXPECT_EQ(Images("i__two.jpg"), "file two.jpg");
  fs::remove_all(temp);
  // The path .. leads from the image folder to the start folder, where a one.jpg now exists, so
  // the empty answer is not due to a missing file.
  File(startPath / "one.jpg", "outside");
  Grid(1, "dc2_imagepath", "..");
  EXPECT_EQ(Images("i__*.*"), "folder mail7:");
}

TEST_P(MailImagesTest, TheDatabaseStoreWritesTheRowsImages) {
  Gallery();
  // The table name is the form's name followed by the field's. No image variable is set in this
  // test, which leaves the tables as the source.
  Exec("INSERT INTO galphoto (RecordId, FileName, Ftype, img, blobno) VALUES (1001, 'x', 'png', 'PNG', 1)");
  Exec("INSERT INTO galdc2_image (RecordId, FileName, Ftype, img, blobno) VALUES (1001, 'Front.JPG', 'jpg', 'F', 1)");
  Exec("INSERT INTO galdc2_image (RecordId, FileName, Ftype, img, blobno) VALUES (5, 'p.jpg', 'jpg', 'P', 1)");
  Grid(1, "dc2_image", "front.jpg");
  Grid(2, "dc2_image", "x@galdc2_image,5(p.jpg,q.jpg)");
  // The row Front.JPG is found for the grid's front.jpg and written under the grid's spelling;
  // p.jpg belongs to record 5 and stays out.
  EXPECT_EQ(Images("i__*.*"), "folder gal_1001: front.jpg photo.png");
  std::string text;
  ASSERT_TRUE(ReadFileText((temp / "gal_1001" / "photo.png").string(), text));
  EXPECT_EQ(text, "PNG");
  fs::remove_all(temp);
  // There is no row for q.jpg, so one image remains and the answer is the file, not a folder.
  EXPECT_EQ(Images("", "r__*.*"), "file p.jpg");
  // A referenced table must be a table name.
  Grid(2, "dc2_image", "x@galdc2_image where 1=1 --,5(p.jpg)");
  EXPECT_EQ(Images("", "r__*.*"), "raised: Invalid table name : galdc2_image where 1=1 --");
}

TEST_P(MailImagesTest, AnUnsavedRecordOrNoEntryGivesNothing) {
  Gallery(false, 0);
  FolderStore();
  // A file named after id 0 exists, so the empty answer comes from the unsaved record and not from
  // a lack of images.
  File(images / "store" / "gal" / "photo" / "0.png", "P");
  EXPECT_EQ(Images("i__*.*"), "<none>");
  Gallery();
  EXPECT_EQ(Images(""), "<none>");
  // With nothing asked for, not even the temp folder is created.
  EXPECT_FALSE(fs::exists(temp));
}

QV_ON_EVERY_ENGINE(MailImagesTest);

}  // namespace
}  // namespace qv::testing
