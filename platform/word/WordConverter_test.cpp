// The office converter against the real one (Debian's libreoffice-writer-nogui):
// a laid-out PDF and its page count from one kept converter, a Word 97-2003
// file read into .docx and kept beside it while it is unchanged, and the
// failures: a file it cannot read, a converter that is missing, that fails
// to start or that never answers.
#include "platform/word/WordConverter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include <unistd.h>

#include "platform/word/WordDocument.h"
#include "testsupport/TestData.h"

namespace qv::word {
namespace {

namespace fs = std::filesystem;

const char kNs[] = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

class ConverterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/soffice", X_OK) != 0) {
      if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") FAIL() << "soffice is not installed";
      GTEST_SKIP() << "soffice is not installed (scripts/install installs libreoffice-writer-nogui)";
    }
    dir = fs::temp_directory_path() / ("wordconv" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    SetConverterProgram("soffice");
    SetConverterSeconds(120);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string Docx(int paragraphs) {
    std::string body;
    for (int i = 0; i < paragraphs; ++i)
      body += "<w:p><w:r><w:t>Paragraph " + std::to_string(i) + " of the document, with words to fill a line.</w:t></w:r></w:p>";
    Package p = Package::BlankDocument();
    p.SetPart("word/document.xml", std::string("<w:document ") + kNs + "><w:body>" + body + "</w:body></w:document>");
    const std::string file = (dir / ("p" + std::to_string(paragraphs) + ".docx")).string();
    p.Save(file);
    return file;
  }
  std::string Copy(const std::string& fixture, const std::string& name) {
    const fs::path to = dir / name;
    fs::copy_file(qv::testing::TestDataDir() + fixture, to, fs::copy_options::overwrite_existing);
    return to.string();
  }
  std::string Script(const std::string& name, const std::string& text) {
    const fs::path file = dir / name;
    std::ofstream(file) << "#!/bin/sh\n" << text << "\n";
    fs::permissions(file, fs::perms::owner_all);
    return file.string();
  }
  static std::string Failure(const std::function<void()>& f) {
    try {
      f();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no failure";
  }
  static size_t Count(const fs::path& folder, const std::string& suffix) {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(folder))
      n += e.path().string().size() >= suffix.size() &&
           e.path().string().compare(e.path().string().size() - suffix.size(), suffix.size(), suffix) == 0;
    return n;
  }
  fs::path dir;
};

TEST_F(ConverterTest, OneKeptConverterLaysDocumentsOutAndCountsTheirPages) {
  Converter converter;
  const std::string pdf = (dir / "out.pdf").string();
  EXPECT_EQ(converter.ToPdf(Docx(120), pdf, "long.docx"), 3);
  std::ifstream in(pdf, std::ios::binary);
  std::string head(4, '\0');
  in.read(head.data(), 4);
  EXPECT_EQ(head, "%PDF");
  EXPECT_EQ(converter.ToPdf(Docx(1), pdf, "short.docx"), 1);
  // A file it cannot read fails alone: the converter goes on.
  EXPECT_NE(Failure([&] { converter.ToPdf((dir / "none.docx").string(), pdf, "none.docx"); })
                .find("The Word converter soffice could not convert none.docx: "),
            std::string::npos);
  EXPECT_FALSE(fs::exists(pdf));
  EXPECT_EQ(converter.ToPdf(Docx(1), pdf, "short.docx"), 1);
  EXPECT_EQ(converter.Starts(), 1);
  EXPECT_EQ(converter.Conversions(), 4);
  converter.Stop();
  EXPECT_EQ(converter.ToPdf(Docx(1), pdf, "short.docx"), 1);
  EXPECT_EQ(converter.Starts(), 2);
}

TEST_F(ConverterTest, AWord97FileIsConvertedOnceWhileItIsUnchanged) {
  const std::string doc = Copy("/word/invoice.doc", "invoice.doc");
  const int before = Converter::Host().Conversions();
  const std::string docx = ConvertedDocx(doc, "invoice.doc");
  EXPECT_EQ(fs::path(docx).parent_path(), dir);
  auto d = Document::Open(docx, "invoice.doc");
  EXPECT_EQ(ParagraphText(d->Start().paragraph), "Invoice ~docno for ~customer");
  EXPECT_EQ(ConvertedDocx(doc, "invoice.doc"), docx);
  EXPECT_EQ(Converter::Host().Conversions(), before + 1);
  // Another content is another conversion; the old one goes.
  std::ofstream(doc, std::ios::app | std::ios::binary) << std::string(512, '\0');
  const std::string again = ConvertedDocx(doc, "invoice.doc");
  EXPECT_NE(again, docx);
  EXPECT_EQ(Converter::Host().Conversions(), before + 2);
  EXPECT_FALSE(fs::exists(docx));
  EXPECT_EQ(Count(dir, ".docx"), 1u);

  // A file with the compound-file mark that holds no Word document, and one
  // that is not there.
  const std::string junk = (dir / "junk.doc").string();
  std::ofstream(junk, std::ios::binary) << std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) << "no document here";
  EXPECT_EQ(Failure([&] { ConvertedDocx(junk, "junk.doc"); }),
            "The Word converter soffice could not convert junk.doc: it is not a Word 97-2003 document (read as Text)");
  EXPECT_EQ(Failure([&] { ConvertedDocx((dir / "none.doc").string(), "none.doc"); }), "The file none.doc does not exist");
  EXPECT_EQ(Count(dir, ".docx"), 1u);  // nothing half-made is left
}

TEST_F(ConverterTest, AConverterThatIsMissingFailsOrNeverAnswersFailsTheConversionNamingIt) {
  const std::string pdf = (dir / "out.pdf").string();
  const std::string docx = Docx(1);
  struct Case {
    std::string program;
    std::string error;
  } cases[] = {
      {"qv-no-such-office", "The Word converter qv-no-such-office is not installed (Debian's libreoffice-writer-nogui)"},
      {Script("broken", "echo 'cannot open display' >&2\nexit 3"), "did not start: it ended with status 3: cannot open display"},
      {Script("silent", "exec sleep 30"), "did not start: it did not start within 2 seconds"},
  };
  SetConverterSeconds(2);
  for (const Case& c : cases) {
    Converter converter;
    SetConverterProgram(c.program);
    const std::string error = Failure([&] { converter.ToPdf(docx, pdf, "t.docx"); });
    EXPECT_NE(error.find(c.error), std::string::npos) << c.program << ": " << error;
    EXPECT_NE(error.find("The Word converter " + c.program), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(pdf));
  }
}

}  // namespace
}  // namespace qv::word
