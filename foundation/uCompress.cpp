/*
 * Packs text behind a four-byte length, low byte first, and unpacks it again with zlib. The two
 * stream methods work in memory and raise on failure. The two file methods share Convert, which
 * reads the whole input, calls the matching stream method and turns an exception into a trace
 * line.
 */
#include "foundation/uCompress.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>

#include "base/uQvException.h"
#include "foundation/uFileUtils.h"

namespace qv {

std::string TCompress::CompressStream(std::string_view input) {
  // compressBound gives the worst case, so one compress2 call is enough. `size` goes in as the
  // room available and comes back as the bytes used, which the later resize relies on.
  uLongf size = compressBound(static_cast<uLong>(input.size()));
  std::string out(4 + size, '\0');
  const uint32_t n = static_cast<uint32_t>(input.size());
  // A text of 5000 bytes (0x1388) gets the prefix 88 13 00 00.
  for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xFF);
  if (compress2(reinterpret_cast<Bytef*>(out.data() + 4), &size,
                reinterpret_cast<const Bytef*>(input.data()), static_cast<uLong>(input.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK)
    throw QvException("Compression failed");
  out.resize(4 + size);
  return out;
}

std::string TCompress::DecompressStream(std::string_view stream, bool /*utf8*/) {
  // Shorter input has no complete length, and the subtraction for avail_in below would wrap
  // around.
  if (stream.size() < 4) throw QvException("Invalid compressed data");
  const auto* b = reinterpret_cast<const unsigned char*>(stream.data());
  // The top byte is widened to unsigned first, because from 0x80 up the shift would reach the sign
  // bit of an int.
  const uint32_t n = b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t(b[3]) << 24);
  std::string out;
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) throw QvException("Invalid compressed data");
  zs.next_in = const_cast<Bytef*>(b + 4);
  zs.avail_in = static_cast<uInt>(stream.size() - 4);
  // The stated length is only a hint: grow as the stream demands so that a
  // false length can neither overrun nor cut the text.
  out.resize(std::min<size_t>(n, size_t{1} << 24) + 64);
  int rc = Z_OK;
  while (rc == Z_OK) {
    // Doubling works because the buffer starts with at least 64 bytes, even for a stated length of
    // 0. The output pointer is set anew on each pass, as a resize can move the buffer.
    if (zs.total_out == out.size()) out.resize(out.size() * 2);
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + zs.total_out);
    zs.avail_out = static_cast<uInt>(out.size() - zs.total_out);
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc == Z_BUF_ERROR && zs.avail_in > 0) rc = Z_OK;  // only the output was full
  }
  const uLong produced = zs.total_out;
  // Released before the result is checked, so that the throw below does not leave zlib's state
  // allocated.
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) throw QvException("Invalid compressed data");
  out.resize(std::min<size_t>(produced, n));
  return out;
}

namespace {

void Convert(const std::string& inFile, const std::string& outFile, bool compress,
             const TCompress::TraceEvent& trace) {
  const char* what = compress ? "CompressFile" : "DecompressFile";
  try {
    std::string data;
    if (!ReadFileText(inFile, data)) {
      if (trace) trace(std::string(what) + " - cannot read " + inFile);
      return;
    }
    const std::string result = compress ? TCompress::CompressStream(data)
                                        : TCompress::DecompressStream(data);
    // Writing comes last, on a finished result: a stream that fails to unpack has thrown by now
    // and outFile is untouched.
    if (!WriteFileAtomically(outFile, result) && trace)
      trace(std::string(what) + " - cannot write " + outFile);
  } catch (const std::exception& e) {
    if (trace) trace(std::string(what) + " - " + e.what());
  }
}

}  // namespace

void TCompress::CompressFile(const std::string& inFile, const std::string& OutFile,
                             const TraceEvent& trace) {
  Convert(inFile, OutFile, true, trace);
}

void TCompress::DecompressFile(const std::string& inFile, const std::string& OutFile,
                               const TraceEvent& trace) {
  Convert(inFile, OutFile, false, trace);
}

}  // namespace qv
