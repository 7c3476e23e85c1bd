// The pictures of designed report templates on both engines: picture views
// filled from a blob of the master query, from a file it names, from the
// form's image folder or image table and from a variable; files outside the
// image and services' folders refused; HTML image placeholders turned into
// inline img elements. The PDF's images are listed with pdfimages.
#include <gtest/gtest.h>

#include "reportrunner/uDireroRunTestFixture.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

// A BMP picture of w × h grey pixels.
std::string Bmp(int w, int h) {
  const int row = (w * 3 + 3) / 4 * 4;
  const int size = 54 + row * h;
  std::string b(size, '\0');
  auto put = [&](int at, int v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  b[0] = 'B';
  b[1] = 'M';
  put(2, size, 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, w, 4);
  put(22, h, 4);
  put(26, 1, 2);
  put(28, 24, 2);
  put(34, row * h, 4);
  for (int i = 54; i < size; ++i) b[i] = '\x80';
  return b;
}

class DireroImagesTest : public DireroRunTest {
 protected:
  void SetUp() override {
    DireroRunTest::SetUp();
    if (IsSkipped()) return;
    const bool pg = GetParam() == std::string("postgre");
    Exec(std::string("CREATE TABLE orderpics (sorderhdrid NUMERIC(16), photo ") + (pg ? "BYTEA" : "LONGBLOB") +
         ", picpath VARCHAR(200), outside VARCHAR(200))");
    Exec(std::string("CREATE TABLE sorderremark (recordid NUMERIC(16), img ") + (pg ? "BYTEA" : "LONGBLOB") + ")");
    Exec("INSERT INTO qv_configure_fast_prints (form_name, template_name) VALUES ('sorder', 'pictures')");
    const fs::path services = dbm->gf.StartPath;
    // A picture beside the services' folder, not in it.
    std::string folder = services.string();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    outside = folder + "-outside.bmp";
    std::ofstream(outside, std::ios::binary) << Bmp(8, 8);
    project->Raw().Execute(
        "INSERT INTO orderpics (sorderhdrid, photo, picpath, outside) VALUES (5, :p, 'pics/p4.bmp', :o)",
        {{"p", qv::sql::ParamType::Blob, Bmp(3, 2)}, {"o", qv::sql::ParamType::Text, outside}});
    fs::create_directories(services / "pics");
    std::ofstream(services / "pics" / "p4.bmp", std::ios::binary) << Bmp(4, 4);
    fs::create_directories(services / "images" / "sorder" / "remark");
    std::ofstream(services / "images" / "sorder" / "remark" / "5.bmp", std::ios::binary) << Bmp(5, 5);
    std::ofstream(services / "pics" / "v6.bmp", std::ios::binary) << Bmp(6, 6);
    engine->CoreParser->RegisterVar("QvpImagePath", 'c', (services / "images").string());
    engine->CoreParser->RegisterVar("logovar", 'c', "pics/v6.bmp");
    StoreTemplate("pictures", "pictures", "sorder", "pdf");
  }
  void TearDown() override {
    if (!outside.empty()) fs::remove(outside);
    DireroRunTest::TearDown();
  }
  std::string outside;
  // The sizes of the PDF's images, "w x h" each, in order.
  static std::vector<std::string> Images(const std::string& file) {
    std::vector<std::string> out;
    std::unique_ptr<FILE, int (*)(FILE*)> f(popen(("pdfimages -list '" + file + "' 2>/dev/null").c_str(), "r"), pclose);
    char line[512];
    int n = 0;
    while (f && fgets(line, sizeof line, f.get())) {
      if (n++ < 2) continue;  // the heading lines
      int page = 0, num = 0, w = 0, h = 0;
      char type[32];
      if (std::sscanf(line, "%d %d %31s %d %d", &page, &num, type, &w, &h) == 5)
        out.push_back(std::to_string(w) + "x" + std::to_string(h));
    }
    return out;
  }
  static std::string Attr(TDireroRun& d, const std::string& name, const char* attr) {
    return d.frxReport.Root().select_node(("//*[@Name='" + name + "']").c_str()).node().attribute(attr).value();
  }
};

TEST_P(DireroImagesTest, ResolvesEachPictureSource) {
  TDireroRun& d = ForRecord(5, "pictures", "pics.pdf");
  d.PrintQvreport();
  // Blob 3x2, file 4x4, form folder 5x5, variable 6x6, then the HTML view's 4x4.
  EXPECT_EQ(Images(d.fastpath + d.outfile), (std::vector<std::string>{"3x2", "4x4", "5x5", "6x6", "4x4"}));
  EXPECT_EQ(Attr(d, "NoField", "Visible"), "False");
  EXPECT_EQ(Attr(d, "Outside", "Picture"), "");  // outside the folders: refused
  EXPECT_EQ(Attr(d, "FromBlob", "DataField"), "");
  const std::string html = Attr(d, "Html", "HTML");
  EXPECT_EQ(html.rfind("<p>Picture <img src=\"data:image/jpeg;base64,Qk", 0), 0u) << html;
  EXPECT_NE(html.find("\" alt=\"Base64 Image\" style=\"height: 100px; width: 100px;\">  {keep}</p>"),
            std::string::npos)
      << html;
  EXPECT_NE(PdfText(d.fastpath + d.outfile).find("Picture"), std::string::npos);
  // The HTML export carries the pictures inline.
  TDireroRun& h = ForRecord(5, "pictures", "pics");
  h.SaveFastRepAsHtml = true;
  h.PrintQvreport();
  const std::string page = FileText(h.fastpath + "pics.html");
  size_t pictures = 0;
  for (size_t at = page.find("src=\"data:image/bmp;base64,Qk"); at != std::string::npos;
       at = page.find("src=\"data:image/bmp;base64,Qk", at + 1))
    ++pictures;
  EXPECT_EQ(pictures, 5u) << page.substr(0, 2000);

  // Images from the form's image table: no row for the record hides the picture.
  dbm->gf.bImageFromDB = true;
  TDireroRun& t = ForRecord(5, "pictures", "table.pdf");
  t.PrintQvreport();
  EXPECT_EQ(Attr(t, "FromForm", "Visible"), "False");
  project->Raw().Execute("INSERT INTO sorderremark (recordid, img) VALUES (5, :i)",
                         {{"i", qv::sql::ParamType::Blob, Bmp(7, 7)}});
  TDireroRun& u = ForRecord(5, "pictures", "table2.pdf");
  u.PrintQvreport();
  EXPECT_EQ(Images(u.fastpath + u.outfile), (std::vector<std::string>{"3x2", "4x4", "7x7", "6x6", "4x4"}));
}

TEST_P(DireroImagesTest, EachRecordOfARunResolvesItsOwnPictures) {
  project->Raw().Execute("INSERT INTO orderpics (sorderhdrid, photo, picpath) VALUES (7, :p, 'pics/v6.bmp')",
                         {{"p", qv::sql::ParamType::Blob, Bmp(9, 9)}});
  // Record 7 has no picture in the form's folder (hidden), record 5 has one:
  // neither the hiding nor a picture passes on to the next record.
  struct Case {
    std::vector<const char*> ids;
    std::vector<std::string> images;
  } cases[] = {
      {{"7", "5"}, {"9x9", "6x6", "6x6", "6x6", "3x2", "4x4", "5x5", "6x6", "4x4"}},
      {{"5", "7"}, {"3x2", "4x4", "5x5", "6x6", "4x4", "9x9", "6x6", "6x6", "6x6"}},
  };
  for (const Case& c : cases) {
    TStringList ids;
    for (const char* id : c.ids) ids.Add(id);
    TDireroRun& d = Direro("pictures", "run.pdf");
    d.Reclist = &ids;
    d.PrintQvreport();
    EXPECT_EQ(Images(d.fastpath + d.outfile), c.images) << c.ids[0];
  }
}

TEST_P(DireroImagesTest, BuildsImgElementsAndLeavesABadViewAlone) {
  EXPECT_EQ(TDireroRun::BuildBase64ImgTag("QUJD", ".PNG", 0, 40),
            "<img src=\"data:image/png;base64,QUJD\" alt=\"Base64 Image\" style=\"height: 100px; width: 40px;\">");
  for (const auto& [ext, mime] : std::vector<std::pair<std::string, std::string>>{
           {".jpg", "image/jpeg"}, {".JPEG", "image/jpeg"}, {".gif", "image/gif"}, {".bmp", "application/octet-stream"}})
    EXPECT_EQ(TDireroRun::GetImageMimeType(ext), mime) << ext;

  TDireroRun& d = ForRecord(5, "pictures", "");
  pugi::xml_document doc;
  pugi::xml_node view = doc.append_child("TfrxHtmlView");
  const auto html = [&](const std::string& text) {
    view.remove_attribute("HTML");
    view.append_attribute("HTML") = text.c_str();
    d.SetHTMLImgSrcForDynamicFields(view);
    return std::string(view.attribute("HTML").value());
  };
  engine->CoreParser->RegisterVar("frximage_v", 'c', "pics/v6.bmp");
  engine->CoreParser->RegisterVar("frximage_v_extension", 'c', ".png");
  engine->CoreParser->RegisterVar("frximage_v_height", 'c', "20");
  const std::string tag = html("{[frximage_v]}");
  EXPECT_EQ(tag.rfind("<img src=\"data:image/png;base64,", 0), 0u) << tag;
  EXPECT_NE(tag.find("height: 20px; width: 100px;"), std::string::npos) << tag;
  EXPECT_EQ(html("{a [nothing]}{b [none]}"), "{a [nothing]}{b [none]}");  // all empty: kept
  engine->CoreParser->RegisterVar("frximage_v_height", 'c', "abc");
  EXPECT_EQ(html("x {[frximage_v]} {y [z]}"), "x {[frximage_v]} {y [z]}");  // a bad height: unchanged
  engine->CoreParser->RegisterVar("frximage_w", 'c', outside);
  EXPECT_EQ(html("{[frximage_w]}"), "{[frximage_w]}");  // outside the folders: unchanged
}

QV_ON_EVERY_ENGINE(DireroImagesTest);

}  // namespace
}  // namespace qv::testing
