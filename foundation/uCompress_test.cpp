/*
 * Checks the compressed form in memory, where zlib itself serves as a second reader and damaged
 * streams must raise, and then on disk. The file test is one sequence in a folder of its own:
 * later steps reuse and damage the files of earlier ones, so their order matters.
 */
#include "foundation/uCompress.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>

#include "base/uQvException.h"
#include "foundation/uFileUtils.h"
#include "testsupport/TestEnv.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(Compress, FramingRoundTrip) {
  // The last text holds a character that takes two bytes in UTF-8, so the length must count bytes,
  // not characters.
  for (const std::string& text : {std::string(), std::string("a"), std::string(100000, 'z'),
                                 std::string("<tstruct>naïve</tstruct>")}) {
    const std::string packed = TCompress::CompressStream(text);
    ASSERT_GE(packed.size(), 4u);
    const auto* b = reinterpret_cast<const unsigned char*>(packed.data());
    EXPECT_EQ(b[0] | (b[1] << 8) | (b[2] << 16) | (b[3] << 24), static_cast<int>(text.size()));
    // After the length comes a plain zlib stream.
    std::string plain(text.size() + 1, '\0');
    // `len` goes in as the capacity and comes back as the length written. The spare byte in
    // `plain` leaves zlib a buffer even for the empty text.
    uLongf len = plain.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(plain.data()), &len,
                         reinterpret_cast<const Bytef*>(packed.data() + 4), packed.size() - 4),
              Z_OK);
    EXPECT_EQ(plain.substr(0, len), text);
    EXPECT_EQ(TCompress::DecompressStream(packed), text);
  }
}

TEST(Compress, BrokenStreamsRaise) {
  // The run of one letter packs into far fewer bytes than it holds, and "tail" shows that the very
  // end of the text survives.
  const std::string packed = TCompress::CompressStream(std::string(5000, 'q') + "tail");
  EXPECT_THROW(TCompress::DecompressStream(packed.substr(0, packed.size() / 2)), QvException);
  EXPECT_THROW(TCompress::DecompressStream("abc"), QvException);
  // The size 11 is passed because the literal holds zero bytes: four for a length of 5, then seven
  // that are no zlib stream.
  EXPECT_THROW(TCompress::DecompressStream(std::string("\x05\0\0\0notzlib", 11)), QvException);
  // A length field that lies does not overrun or cut the text.
  std::string lying = packed;
  lying[0] = lying[1] = lying[2] = '\0';
  // The prefix now states 0x7F000000 bytes, about two billion, for a text of 5004.
  lying[3] = '\x7f';
  EXPECT_EQ(TCompress::DecompressStream(lying), std::string(5000, 'q') + "tail");
}

TEST(Compress, FilesRoundTripAndNoShortOutput) {
  const fs::path dir = fs::path(::testing::TempDir()) / qv::testing::UniqueName("compress");
  fs::create_directories(dir);
  const std::string in = (dir / "in.xml").string(), packed = (dir / "in.z").string(),
                    out = (dir / "out.xml").string();
  const std::string text(20000, 'r');
  ASSERT_TRUE(WriteFileAtomically(in, text));
  std::vector<std::string> traces;
  auto trace = [&](const std::string& line) { traces.push_back(line); };

  TCompress::CompressFile(in, packed, trace);
  TCompress::DecompressFile(packed, out, trace);
  std::string back;
  ASSERT_TRUE(ReadFileText(out, back));
  EXPECT_EQ(back, text);
  EXPECT_TRUE(traces.empty());

  // A truncated compressed file leaves no output and is traced.
  std::string data;
  ASSERT_TRUE(ReadFileText(packed, data));
  // Overwrites the good packed file, so nothing after this step can unpack it.
  ASSERT_TRUE(WriteFileAtomically(packed, data.substr(0, data.size() / 2)));
  const std::string out2 = (dir / "out2.xml").string();
  TCompress::DecompressFile(packed, out2, trace);
  EXPECT_FALSE(fs::exists(out2));
  // One line in total, since the successful conversions above traced nothing.
  EXPECT_EQ(traces.size(), 1u);

  // A missing input writes nothing and raises nothing.
  TCompress::CompressFile((dir / "missing").string(), (dir / "m.z").string());
  EXPECT_FALSE(fs::exists(dir / "m.z"));
  // The three are in.xml, in.z and out.xml; a file left over from an atomic write would make the
  // count higher.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);  // no temporary file left
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qv
