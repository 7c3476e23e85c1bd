/*
 * Feeds a text file to the record splitter on demand: when the splitter runs out of text it calls
 * More, which reads one raw piece and hands it over decoded.
 */
#include "import/uCsvFile.h"

#include <filesystem>

#include "base/uQvException.h"
#include "foundation/uFileUtils.h"

namespace qv {

namespace {

constexpr size_t kPieceBytes = size_t{1} << 18;

}  // namespace

TCsvFile::TCsvFile(const std::string& path, const std::string& encoding, const TCsvRules& rules)
    : name_(FileNameOfPath(path)),
      in_(path, std::ios::binary),
      decoder_(encoding),
      reader_(rules, [this](std::string& out) { return More(out); }, kPieceBytes) {
  std::error_code ec;
  if (!in_ || std::filesystem::is_directory(path, ec)) throw QvException("Cannot open file " + name_);
}

bool TCsvFile::More(std::string& out) {
  if (done_) return false;
  piece_.resize(kPieceBytes);
  in_.read(piece_.data(), static_cast<std::streamsize>(piece_.size()));
  if (in_.bad()) throw QvException("Cannot read file " + name_);
  const auto read = static_cast<size_t>(in_.gcount());
  // The read that reaches the end still delivers its bytes, with the decoder told that no more
  // follow; only the call after it returns false.
  done_ = in_.eof();
  decoder_.Decode(std::string_view(piece_.data(), read), done_, out);
  return true;
}

}  // namespace qv
