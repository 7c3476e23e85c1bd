#include "apps/qvhost/AccessLog.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace qv::host {
namespace {

TEST(AccessLog, WritesOneSafeLine) {
  const auto when = std::chrono::system_clock::from_time_t(86400 * 365);  // 1 Jan 1971
  AccessEntry entry{"10.0.0.1", "POST", "/a?x=\"\n\\", "HTTP/1.1", 200, 512, std::chrono::microseconds(3400)};
  EXPECT_EQ(FormatAccessLine(entry, when),
            "10.0.0.1 - - [01/Jan/1971:00:00:00 +0000] \"POST /a?x=\\x22\\x0A\\x5C HTTP/1.1\" 200 512 3ms\n");

  // Lines of one second, of the next, and of one before again: each with its own time.
  struct Case {
    std::chrono::seconds after;
    AccessEntry entry;
    const char* line;
  };
  const Case cases[] = {
      {std::chrono::seconds(0), {"::1", "GET", "/", "HTTP/1.0", 404, 0, std::chrono::microseconds(999)},
       "::1 - - [01/Jan/1971:00:00:00 +0000] \"GET / HTTP/1.0\" 404 0 0ms\n"},
      {std::chrono::seconds(1), {"h", "", "\x7f", "", 500, 18446744073709551615ull, std::chrono::microseconds(-5000)},
       "h - - [01/Jan/1971:00:00:01 +0000] \" \\x7F \" 500 18446744073709551615 -5ms\n"},
      {std::chrono::seconds(86400 * 59 + 3661), {"b", "P", "t", "v", 200, 7, std::chrono::microseconds(1000)},
       "b - - [01/Mar/1971:01:01:01 +0000] \"P t v\" 200 7 1ms\n"},
      {std::chrono::seconds(0), {"c", "P", "t", "v", 200, 7, std::chrono::microseconds(0)},
       "c - - [01/Jan/1971:00:00:00 +0000] \"P t v\" 200 7 0ms\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatAccessLine(c.entry, when + c.after), c.line) << c.line;

  // Each byte to escape found wherever it stands, across a block's edge and
  // in the short tail, next to bytes beyond ASCII and to the plain bytes
  // nearest those escaped (0x20, 0x7E, 0x80).
  for (const char bad : {'\x00', '\x1f', '\x7f', '"', '\\'}) {
    for (size_t at = 0; at <= 40; ++at) {
      std::string target = std::string(at, 'a') + bad + " ~\x80\xC3\xA9" + std::string(at % 19, 'b');
      std::string want = std::string(at, 'a') + "\\x" + "0123456789ABCDEF"[static_cast<unsigned char>(bad) >> 4] +
                         "0123456789ABCDEF"[bad & 0xF] + " ~\x80\xC3\xA9" + std::string(at % 19, 'b');
      const AccessEntry e{"r", "GET", target, "v", 200, 1, std::chrono::microseconds(0)};
      EXPECT_EQ(FormatAccessLine(e, when), "r - - [01/Jan/1971:00:00:00 +0000] \"GET " + want + " v\" 200 1 0ms\n")
          << at << " " << static_cast<int>(bad);
    }
  }
}

// Each write(2) of the lines, as a socket that keeps writes apart shows them.
std::vector<std::string> Pieces(const std::string& lines, size_t pieceBytes) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends) != 0) return {"no socket pair"};
  WriteLinePieces(ends[0], lines, pieceBytes);
  ::close(ends[0]);
  std::vector<std::string> pieces;
  std::string buffer(1 << 16, '\0');
  for (ssize_t n; (n = ::recv(ends[1], buffer.data(), buffer.size(), 0)) > 0;) pieces.emplace_back(buffer.data(), n);
  ::close(ends[1]);
  return pieces;
}

// A pipe takes a write of at most 4,096 bytes whole, whoever else writes to
// it: the lines go in such pieces, each ending at a line's end.
TEST(AccessLog, WritesLinesInPiecesThatEndAtALinesEnd) {
  using Lines = std::vector<std::string>;
  const std::string line(99, 'a');
  const std::string nine = "123456789\n";
  struct Case {
    std::string lines;
    size_t pieceBytes;
    Lines pieces;
  };
  const Case cases[] = {
      {"", 4096, {}},
      {"a\nb\n", 4096, {"a\nb\n"}},
      {"aa\naa\naa\n", 7, {"aa\naa\n", "aa\n"}},
      {"abc\nabc\n", 4, {"abc\n", "abc\n"}},
      {nine + "ab\n", 4, {nine, "ab\n"}},             // a line longer than a piece is one of its own
      {"ab\n" + nine + "c\n", 4, {"ab\n", nine, "c\n"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Pieces(c.lines, c.pieceBytes), c.pieces) << c.lines;
  // Forty whole lines of 100 bytes to the piece of 4,096.
  std::string many;
  for (int i = 0; i < 100; ++i) many += line + "\n";
  const Lines pieces = Pieces(many, 4096);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].size(), 4000u);
  EXPECT_EQ(pieces[2].size(), 2000u);
}

}  // namespace
}  // namespace qv::host
