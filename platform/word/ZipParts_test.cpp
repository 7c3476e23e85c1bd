// Packages from outside are read only while each part and all parts
// together stay within their inflated sizes: a small file that inflates
// past them is refused by name before its parts are read.
#include "platform/word/ZipParts.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/uQvException.h"
#include "platform/word/WordPackage.h"

namespace qv::word {
namespace {

namespace fs = std::filesystem;

// Writes a package of `parts` parts, each `size` bytes of zeros (one buffer
// shared by all, so the test holds it once).
std::string WritePackage(const fs::path& dir, const std::string& name, int parts, uint64_t size) {
  static const std::string zeros(80u << 20, '\0');
  const std::string file = (dir / name).string();
  int code = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  EXPECT_NE(archive, nullptr);
  zip_file_add(archive, "word/document.xml", zip_source_buffer(archive, "<w:document/>", 13, 0), 0);
  for (int i = 0; i < parts; ++i) {
    const std::string part = "word/media/p" + std::to_string(i) + ".bin";
    zip_file_add(archive, part.c_str(), zip_source_buffer(archive, zeros.data(), size, 0), 0);
  }
  EXPECT_EQ(zip_close(archive), 0);
  return file;
}

TEST(ZipPartsTest, APackageInflatingPastItsBoundsIsRefusedByName) {
  const fs::path dir = fs::temp_directory_path() / ("zipparts" + std::to_string(::getpid()));
  fs::create_directories(dir);
  struct Case {
    const char* name;
    int parts;
    uint64_t size;
    std::string refusal;  // empty: read
  };
  const Case cases[] = {
      {"one.docx", 1, kMaxZipPartBytes + 1,
       "The file one.docx is refused: its part word/media/p0.bin inflates past 64 MB"},
      {"many.docx", 5, kMaxZipPartBytes - (8u << 20), "The file many.docx is refused: its parts inflate past 256 MB"},
      {"fits.docx", 1, kMaxZipPartBytes, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = WritePackage(dir, c.name, c.parts, c.size);
    ASSERT_LT(fs::file_size(file), uint64_t{2} << 20) << "the package is small on disk";
    std::string refusal;
    try {
      const word::Package package = Package::Read(file, c.name);
      EXPECT_EQ(package.Part("word/media/p0.bin").size(), c.size);
    } catch (const QvException& e) {
      refusal = e.what();
    }
    EXPECT_EQ(refusal, c.refusal);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qv::word
