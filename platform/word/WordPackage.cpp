/*
 * Keeps a zip package in memory as a list of part names and texts. Read opens an archive, has
 * CheckZipBounds approve the stated sizes and then copies the parts in; BlankDocument fills the
 * list from fixed texts instead. Part, Has and SetPart search that list from the front, and Save
 * writes it to a temporary archive which is then renamed over the target. IsCompoundFile stands
 * apart and looks at a file's leading bytes without opening an archive.
 */
#include "platform/word/WordPackage.h"

#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "base/uQvException.h"
#include "base/uWriteFailure.h"
#include "platform/word/ZipParts.h"

namespace qv::word {

namespace fs = std::filesystem;

namespace {

// The Override here, the Target in kRels and the name BlankDocument gives the document must agree
// on word/document.xml; the Override spells it with a leading slash.
const char kContentTypes[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "</Types>";
const char kRels[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/></Relationships>";
const char kBlankDocument[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:body><w:p/></w:body></w:document>";

using Archive = std::unique_ptr<zip_t, void (*)(zip_t*)>;

}  // namespace

bool IsCompoundFile(const std::string& file) {
  static const unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::ifstream in(file, std::ios::binary);
  unsigned char head[8] = {};
  // A file that cannot be opened or is shorter than eight bytes fails this read and counts as no
  // compound file.
  if (!in.read(reinterpret_cast<char*>(head), 8)) return false;
  return std::equal(head, head + 8, kSignature);
}

Package Package::Read(const std::string& file, const std::string& shownName) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) throw QvException("The file " + shownName + " does not exist");
  int code = 0;
  Archive archive(zip_open(file.c_str(), ZIP_RDONLY, &code), zip_discard);
  if (!archive) throw QvException("The file " + shownName + " is not an open XML package");
  // Must come before the loop, because ReadZipPart allocates a buffer as large as the size the
  // package states.
  CheckZipBounds(archive.get(), shownName);
  Package package;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
    // A trailing slash marks a directory entry, which has no text. The test for an empty name
    // comes first so that length - 1 cannot wrap.
    if (!name || !*name || name[std::char_traits<char>::length(name) - 1] == '/') continue;
    package.parts_.emplace_back(name, ReadZipPart(archive.get(), static_cast<zip_uint64_t>(i), shownName));
  }
  return package;
}

Package Package::BlankDocument() {
  Package package;
  package.SetPart("[Content_Types].xml", kContentTypes);
  package.SetPart("_rels/.rels", kRels);
  package.SetPart("word/document.xml", kBlankDocument);
  return package;
}

bool Package::Has(const std::string& part) const {
  for (const auto& p : parts_)
    if (p.first == part) return true;
  return false;
}

// The reference points into parts_, so a later SetPart may invalidate it; copy the text if it must
// last longer.
const std::string& Package::Part(const std::string& part) const {
  for (const auto& p : parts_)
    if (p.first == part) return p.second;
  throw QvException("The package has no part " + part);
}

void Package::SetPart(const std::string& part, std::string text) {
  for (auto& p : parts_)
    if (p.first == part) {
      p.second = std::move(text);
      return;
    }
  parts_.emplace_back(part, std::move(text));
}

void Package::Save(const std::string& file) const {
  static std::atomic<unsigned> counter{0};
  // The process id separates processes and the counter separates calls within one: d.docx gives
  // d.docx.tmp812_0, then d.docx.tmp812_1.
  const std::string temp =
      file + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(counter.fetch_add(1));
  const std::string shown = fs::path(file).filename().string();
  // The system's error code of a failed write, when the archive has one.
  auto systemCode = [](const zip_error_t* error) {
    return zip_error_system_type(error) == ZIP_ET_SYS ? zip_error_code_system(error) : 0;
  };
  // Ends in a throw, so callers do not continue after it. The reason is read before zip_discard,
  // which frees the error with the archive.
  auto fail = [&](zip_t* archive, int reason = 0) {
    if (archive) {
      if (reason == 0) reason = systemCode(zip_get_error(archive));
      zip_discard(archive);
    }
    std::remove(temp.c_str());
    throw QvException(WriteFailureText("the document " + shown, reason, "Cannot write the document " + shown));
  };
  int code = 0;
  zip_t* archive = zip_open(temp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const int reason = systemCode(&error);
    zip_error_fini(&error);
    fail(nullptr, reason);
  }
  for (const auto& p : parts_) {
    // The archive reads the buffers when it is closed; they outlive that.
    zip_source_t* src = zip_source_buffer(archive, p.second.data(), p.second.size(), 0);
    if (!src) fail(archive);
    if (zip_file_add(archive, p.first.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
      // The archive takes over the source only when the add succeeds, so here it is still ours to
      // free.
      zip_source_free(src);
      fail(archive);
    }
  }
  // A failed close leaves the archive open, so fail still has to discard it.
  if (zip_close(archive) != 0) fail(archive);
  std::error_code ec;
  fs::rename(temp, file, ec);
  if (ec) {
    std::remove(temp.c_str());
    throw QvException("Cannot write the document " + shown);
  }
}

}  // namespace qv::word
