// TCompress: the system's compressed form of texts and files, a 4-byte
// little-endian uncompressed length followed by a zlib stream. Static
// members; safe across threads.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qv {

class TCompress {
 public:
  using TraceEvent = std::function<void(const std::string&)>;

  // The compressed form of `input`.
  static std::string CompressStream(std::string_view input);
  // The text held by a compressed form that starts at the front of `stream`.
  // Raises QvException when it is not in that form or is cut short. The bytes
  // come back as stored; `utf8` only says how the caller reads them.
  static std::string DecompressStream(std::string_view stream, bool utf8 = true);

  // Writes OutFile as the compressed form of inFile when inFile exists. Never
  // raises: a failure is traced through `trace` and leaves no output file
  // behind (the file is written aside and renamed when complete).
  static void CompressFile(const std::string& inFile, const std::string& OutFile,
                           const TraceEvent& trace = {});
  // Writes OutFile as the text of the compressed file inFile; as CompressFile
  // on failure.
  static void DecompressFile(const std::string& inFile, const std::string& OutFile,
                             const TraceEvent& trace = {});
};

}  // namespace qv
