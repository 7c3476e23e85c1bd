// Image nodes of the pictures form (fdimg: a photo kept in its image table,
// a picture taken from another form's record, grid rows whose pictures a
// fill grid copied from another form) with images in tables and in a
// folder beside the services' folder, on every engine.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "formdata/uFormDataTestFixture.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

class FormDataImagesTest : public FormDataTest {
 protected:
  void SetUp() override {
    FormDataTest::SetUp();
    if (IsSkipped()) return;
    PublishForm("fdimg", "fdimg.xml");
    imageFolder = startPath.parent_path() / (startPath.filename().string() + "_images");
    fs::create_directories(imageFolder);
  }
  void TearDown() override {
    FormDataTest::TearDown();
    if (!imageFolder.empty()) fs::remove_all(imageFolder);
  }

  std::unique_ptr<TNexoDataObj> Pictures() {
    Parse(request, "<root/>");
    auto d = DataObj(request);
    d->CreateAndSetDbCall("fdimg", "", nullptr);
    return d;
  }
  static void Put(TNexoDataObj& d, const std::string& field, int row, const std::string& value) {
    d.DbCall->StoreData->SubmitValue(field, row, value, "", 0, 0, 0);
  }
  static void Var(TNexoDataObj& d, const std::string& name, const std::string& value) {
    d.DbCall->Parser->RegisterVar(name, 'c', value);
  }
  // The image node the writer appends for `field` (row text `row`).
  static std::string Node(TNexoDataObj& d, const std::string& field, const std::string& row) {
    TDbCall& e = *d.DbCall;
    const pFld f = e.Struct->GetField(field);
    e.Struct->frames[static_cast<size_t>(f->FrameNo - 1)]->jsonstr = "{DC},";
    int r = 1;
    if (row != "0") r = std::stoi(row);
    d.ImageFieldToJSON(f, "", e.StoreData->GetFieldRec(field, r), row);
    const std::string& out = e.Struct->frames[static_cast<size_t>(f->FrameNo - 1)]->jsonstr;
    return out.substr(std::string("{DC},").size());
  }
  void WriteImage(const fs::path& path, const std::string& data) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << data;
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  pugi::xml_document request;
  fs::path imageFolder;
};

TEST_P(FormDataImagesTest, ImagesComeFromTheImageTableOrTheStoredValue) {
  // The photo of record 7 in its image table.
  WriteImage(startPath / "up.png", "PNG-7");
  InTransaction([&] { ASSERT_TRUE(provider->SaveImage("fdimgphoto", "up.png", 7)); });
  auto d = Pictures();
  Var(*d, "recordid", "7");
  Put(*d, "photo", 1, "up.png");
  Put(*d, "dc1_imagepath", 1, "");
  Put(*d, "dc2_image", 2, "a\\b.png");
  fs::remove(startPath / "photo.png");
  EXPECT_EQ(Node(*d, "photo", "0"), R"({"n":"photo","v":"photo.png","r":"0","t":"i"},)");
  EXPECT_EQ(Read(startPath / "photo.png"), "PNG-7");

  // A folder is set but dc1's image-path field is empty: still the table.
  Var(*d, "QvpImagePath", imageFolder.string());
  fs::remove(startPath / "photo.png");
  EXPECT_EQ(Node(*d, "photo", "0"), R"({"n":"photo","v":"photo.png","r":"0","t":"i"},)");
  EXPECT_TRUE(fs::exists(startPath / "photo.png"));

  // No image row: an image field answers an empty name, the DC's image
  // field its stored value (backslashes doubled).
  Var(*d, "QvpImagePath", "");
  Var(*d, "recordid", "8");
  EXPECT_EQ(Node(*d, "photo", "0"), R"({"n":"photo","v":"","r":"0","t":"i"},)");
  EXPECT_EQ(Node(*d, "dc2_image", "2"), R"({"n":"dc2_image","v":"a\\b.png","r":"2","t":"s"},)");
}

TEST_P(FormDataImagesTest, FolderImagesAreCopiedIntoTheServicesFolder) {
  auto d = Pictures();
  TDbCall& e = *d->DbCall;
  // A folder with a trailing backslash and rows a fill grid filled from form fdsrc.
  Var(*d, "QvpImagePath", imageFolder.string() + "\\");
  e.dc_image_fillgrid = true;
  WriteImage(imageFolder / "fdsrc" / "pic" / "12-a.png", "A12");
  const char* rows[][4] = {{"a.png", "fdsrc", "pic", "12"},        // copied
                           {"b.png", "fdsrc", "pic", "13"},        // no such file
                           {"../a.png", "fdsrc", "pic", "12"},     // refused: folder part
                           {"a.png", "..", "pic", "12"},           // refused: parent step
                           {"a.png", "fdsrc", "p/../pic", "12"}};  // refused: folder part
  for (int r = 0; r < 5; ++r) {
    Put(*d, "dc2_image", r + 1, rows[r][0]);
    Put(*d, "dc2_image_source_transid", r + 1, rows[r][1]);
    Put(*d, "dc2_image_source_fldname", r + 1, rows[r][2]);
    Put(*d, "dc2_image_source_recordid", r + 1, rows[r][3]);
  }
  EXPECT_EQ(Node(*d, "dc2_image", "1"), R"({"n":"dc2_image","v":"a.png","r":"1","t":"s"},)");
  EXPECT_EQ(Read(startPath / "a.png"), "A12");
  fs::remove(startPath / "a.png");
  EXPECT_EQ(Node(*d, "dc2_image", "2"), R"({"n":"dc2_image","v":"b.png","r":"2","t":"s"},)");
  for (const char* row : {"3", "4", "5"}) {
    EXPECT_EQ(Node(*d, "dc2_image", row),
              std::string(R"({"n":"dc2_image","v":"","r":")") + row + R"(","t":"s"},)");
  }
  EXPECT_FALSE(fs::exists(startPath / "a.png"));
  EXPECT_FALSE(fs::exists(startPath.parent_path() / "a.png"));
}

TEST_P(FormDataImagesTest, ANewRecordTakesTheSourceFormsImage) {
  auto d = Pictures();
  Put(*d, "dc1_imagepath", 1, "x");
  Var(*d, "recordid", "0");
  Var(*d, "fdsrc", "fdsrc");
  Var(*d, "srcid", "12");
  // From the folder: "<record id>.*" of the source form's field.
  Var(*d, "QvpImagePath", imageFolder.string());
  WriteImage(imageFolder / "fdsrc" / "pic" / "12.png", "SRC12");
  EXPECT_EQ(Node(*d, "srcpic", "0"), R"({"n":"srcpic","v":"pic\\12.png","r":"0","t":"i"},)");
  EXPECT_EQ(Read(startPath / "pic" / "12.png"), "SRC12");

  // A source form whose name holds a folder part copies nothing.
  Var(*d, "fdsrc", "../fdsrc");
  fs::remove_all(startPath / "pic");
  EXPECT_EQ(Node(*d, "srcpic", "0"), R"({"n":"srcpic","v":"","r":"0","t":"i"},)");
  EXPECT_FALSE(fs::exists(startPath / "pic" / "12.png"));

  // Without a folder: the source form's image table, named "fdsrcpic".
  Var(*d, "QvpImagePath", "");
  WriteImage(startPath / "s.jpg", "DB12");
  InTransaction([&] { ASSERT_TRUE(provider->SaveImage("fdsrcpic", "s.jpg", 12)); });
  EXPECT_EQ(Node(*d, "srcpic", "0"), R"({"n":"srcpic","v":"pic.jpg","r":"0","t":"i"},)");
  EXPECT_EQ(Read(startPath / "pic.jpg"), "DB12");
}

TEST_P(FormDataImagesTest, ImageTablesNamedByRowValuesMustExist) {
  auto d = Pictures();
  TDbCall& e = *d->DbCall;
  e.dc_image_fillgrid = true;
  Var(*d, "recordid", "0");
  WriteImage(startPath / "s.jpg", "DB12");
  InTransaction([&] { ASSERT_TRUE(provider->SaveImage("fdsrcpic", "s.jpg", 12)); });
  const char* rows[][3] = {{"fdsrc", "pic", "12"},
                           {"fdsrc", "pic where 1=1 --", "12"},
                           {"fdsrc", "nosuch", "12"}};
  for (int r = 0; r < 3; ++r) {
    Put(*d, "dc2_image", r + 1, "");
    Put(*d, "dc2_image_source_transid", r + 1, rows[r][0]);
    Put(*d, "dc2_image_source_fldname", r + 1, rows[r][1]);
    Put(*d, "dc2_image_source_recordid", r + 1, rows[r][2]);
  }
  TDoDebug& trace = dbm->gf.DoDebug;
  trace.SetActive(true);
  trace.bWriteFlag = false;
  trace.writelog = true;
  for (const char* row : {"1", "2", "3"})
    EXPECT_EQ(Node(*d, "dc2_image", row),
              std::string(R"({"n":"dc2_image","v":"","r":")") + row + R"(","t":"s"},)");
  EXPECT_EQ(trace.tracefile.IndexOf("Image table refused : fdsrcpic"), -1);
  EXPECT_GE(trace.tracefile.IndexOf("Image table refused : fdsrcpic where 1=1 --"), 0);
  EXPECT_GE(trace.tracefile.IndexOf("Image table refused : fdsrcnosuch"), 0);
  EXPECT_EQ(Count("fdsrcpic"), 1);
}

// A loaded record answered as the form service answers it: its photo from
// the image table, its grid's pictures by their stored names.
TEST_P(FormDataImagesTest, ALoadedRecordAnswersItsImageNodes) {
  Exec("insert into fdimg (fdimgid, title) values (501, 'Pictures')");
  Exec("insert into fdimgrows (fdimgrowsid, fdimgid, fdimgrowsrow, item, dc2_image) values "
       "(601, 501, 1, 'a', 'one.png'), (602, 501, 2, 'b', '')");
  WriteImage(startPath / "up.png", "PNG-501");
  InTransaction([&] { ASSERT_TRUE(provider->SaveImage("fdimgphoto", "up.png", 501)); });
  Parse(request, "<root transid=\"fdimg\"/>");
  auto d = DataObj(request);
  d->CreateAndSetDbCall("fdimg", "", nullptr);
  d->CreateActionObj("fdimg", "tstructs");
  TDbCall& e = *d->DbCall;
  e.LoadDataForWeb(501);
  TStructDef& sd = *e.Struct;
  for (const auto& f : sd.flds) {
    if (f->FrameNo != 1) continue;
    if (f->DataType == "i")
      d->ImageFieldToJSON(f.get(), "", e.StoreData->GetFieldRec(f.get(), 1), "0");
    else
      d->FieldToJSON(f.get(), e.StoreData->GetFieldRec(f.get(), 1), -1);
  }
  d->GridToJSONNew(2, false, false);
  d->EndDataJSON();
  EXPECT_EQ(WithoutIds(d->GetJSON()), Expected("load_pictures.txt"));
  EXPECT_EQ(Read(startPath / "photo.png"), "PNG-501");
}

QV_ON_EVERY_ENGINE(FormDataImagesTest);

}  // namespace
}  // namespace qv::testing
