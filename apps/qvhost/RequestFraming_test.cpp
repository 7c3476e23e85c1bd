#include "apps/qvhost/RequestFraming.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::host {
namespace {

using State = RequestFrame::State;

TEST(RequestFraming, FindsTheEndOfHeadAndBody) {
  const std::string post = "POST /s HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\n";
  const std::string chunked = "POST /s HTTP/1.1\r\ntransfer-encoding: Chunked\r\n\r\n";
  struct Case {
    std::string bytes;
    State state;
    size_t length;  // of a complete request
    bool expectsContinue = false;
  };
  const Case cases[] = {
      {"", State::NeedMore, 0},
      {"GET / HTTP/1.1\r\nHost: x\r\n", State::NeedMore, 0},
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", State::Complete, 27},
      {"\r\nGET / HTTP/1.1\nHost: x\n\nGET", State::Complete, 26},  // a blank line before, bare line ends, the next request after
      {post, State::NeedMore, 0},
      {post + "abcd", State::NeedMore, 0},
      {post + "abcde", State::Complete, post.size() + 5},
      {post + "abcdeGET / HTTP/1.1", State::Complete, post.size() + 5},
      {"POST /s HTTP/1.1\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n", State::NeedMore, 0, true},
      {"POST /s HTTP/1.1\r\nContent-Length: 11\r\n\r\n", State::HandOver, 0},   // over the limit of 10
      {"POST /s HTTP/1.1\r\nContent-Length: 5\r\ncontent-length: 5\r\n\r\nabcde", State::Complete, 63},  // one value twice
      {chunked + "3\r\nabc", State::NeedMore, 0},
      {chunked + "3\r\nabc\r\n0\r\n", State::NeedMore, 0},
      {chunked + "3;x=y\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", State::Complete, chunked.size() + 24},
      {chunked + "3\r\nabc\r\n0\r\nTrailer: t\r\n\r\nNEXT", State::Complete, chunked.size() + 25},
      {chunked + "b\r\n", State::HandOver, 0},          // 11 over the limit, known before its data
      {chunked + "6\r\nabcdef\r\n5\r\n", State::HandOver, 0},  // 6 + 5 over the limit
  };
  for (const Case& c : cases) {
    const RequestFrame frame = FrameRequest(c.bytes, 10);
    EXPECT_EQ(frame.state, c.state) << c.bytes;
    if (c.state == State::Complete) {
      EXPECT_EQ(frame.length, c.length) << c.bytes;
    }
    EXPECT_EQ(frame.expectsContinue, c.expectsContinue) << c.bytes;
  }
}

// A head whose body another reader could find elsewhere than the host does
// is refused, however much of the body has come.
TEST(RequestFraming, RefusesEveryFramingThatReadsMoreThanOneWay) {
  const std::string head = "POST /s HTTP/1.1\r\nHost: x\r\n";
  const std::string chunked = head + "Transfer-Encoding: chunked\r\n\r\n";
  const std::pair<std::string, std::string> cases[] = {
      {"two lengths", head + "Content-Length: 4\r\nContent-Length: 90\r\n\r\nabcd"},
      {"a list of lengths", head + "Content-Length: 4, 4\r\n\r\nabcd"},
      {"negative", head + "Content-Length: -1\r\n\r\n"},
      {"signed", head + "Content-Length: +4\r\n\r\nabcd"},
      {"thousands", head + "Content-Length: 1,000\r\n\r\nab"},
      {"letters after", head + "Content-Length: 5x\r\n\r\n"},
      {"empty", head + "Content-Length:\r\n\r\n"},
      {"over any number", head + "Content-Length: 99999999999999999999999\r\n\r\n"},
      {"length beside chunks", head + "Transfer-Encoding: chunked\r\nContent-Length: 99\r\n\r\n0\r\n\r\n"},
      {"chunks beside a length", head + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"},
      {"two encodings", head + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"},
      {"a list of encodings", head + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n"},
      {"another encoding", head + "Transfer-Encoding: gzip\r\n\r\nGET / HTTP/1.1\r\n\r\n"},
      {"a blank before the colon", head + "Transfer-Encoding : chunked\r\n\r\n0\r\n\r\n"},
      {"a name with a blank", head + "Content Length: 4\r\n\r\nabcd"},
      {"a separator in a name", head + "X/A: 4\r\n\r\n"},
      {"a byte beyond ASCII in a name", head + "X-\xc3\xa9: 4\r\n\r\n"},
      {"a DEL in a name", head + "X-\x7f: 4\r\n\r\n"},
      {"no name", head + ": 4\r\n\r\n"},
      {"no colon", head + "Content-Length 4\r\n\r\nabcd"},
      {"a folded line", head + "Content-Length: 4\r\n 0\r\n\r\nabcd"},
      {"a size that is no number", chunked + "zz\r\n"},
      {"a signed size", chunked + "+3\r\nabc\r\n0\r\n\r\n"},
      {"no size", chunked + "\r\nabc\r\n0\r\n\r\n"},
      {"more size digits than a reader takes", chunked + "000000003\r\nabc\r\n0\r\n\r\n"},
      {"a size that lies", chunked + "3\r\nabcX\r\n0\r\n\r\n"},
      {"a size that lies by a line", chunked + "3\r\nabcdef\r\n0\r\n\r\n"},
      {"a size line without end", chunked + std::string(1100, '0')},
  };
  for (const auto& [name, bytes] : cases) EXPECT_EQ(FrameRequest(bytes, 1000).state, State::Refuse) << name;
}

// The target tells the host which service a request waits for.
TEST(RequestFraming, ReadsTheTargetOfTheRequestLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"GET /NexoTStruct.dll/soap?x=1 HTTP/1.1\r\nHost: x\r\n\r\n", "/NexoTStruct.dll/soap?x=1"},
      {"\r\nPOST  /a   HTTP/1.1\n\n", "/a"},
      {"GET /a\r\n\r\n", "/a"},
      {"GET\r\n\r\n", ""},
      {"GET /a HTTP/1.1\r\nHost: x\r\n", ""},  // not yet known: the head has not all come
  };
  for (const auto& [bytes, target] : cases) EXPECT_EQ(FrameRequest(bytes, 10).target, target) << bytes;
}

// A head that reads as the web library reads it comes with its request line
// and fields; one the library would read otherwise, or handles itself, is
// left to it.
TEST(RequestFraming, ReadsAPlainHeadInTheSamePass) {
  RequestHead head;
  const std::string bytes = "\r\nPOST /a/b?c=d HTTP/1.0\r\nHost:x\r\nX-Empty:   \r\nconnection: Keep-Alive\r\n"
                            "Connection: close\r\nContent-Length: 2\r\n\r\nokGET";
  ASSERT_EQ(FrameRequest(bytes, 10, &head).state, State::Complete);
  ASSERT_TRUE(head.plain);
  EXPECT_EQ(head.method, "POST");
  EXPECT_EQ(head.target, "/a/b?c=d");
  EXPECT_EQ(head.version, "HTTP/1.0");
  std::string fields;
  for (const RequestField& f : head.fields) fields += std::string(f.name) + "=" + std::string(f.value) + ";";
  EXPECT_EQ(fields, "Host=x;X-Empty=;connection=Keep-Alive;Connection=close;Content-Length=2;");
  EXPECT_TRUE(head.keepAlive);  // the first Connection field counts

  const std::string line = "GET / HTTP/1.1\r\n";
  const std::pair<std::string, bool> keepAlive[] = {
      {line + "\r\n", true},
      {"GET / HTTP/1.0\r\n\r\n", false},
      {line + "Connection: CLOSE\r\n\r\n", false},
      {line + "Connection: upgrade\r\n\r\n", true},
      {line + "X-A: a=b?c= ?=\r\n\r\n", true},  // no encoded word: "=" and "?" apart
      {line + "X-!#$%&'*+-.^_`|~09az: v\r\n\r\n", true},  // every kind of byte a name may hold
  };
  for (const auto& [request, kept] : keepAlive) {
    ASSERT_EQ(FrameRequest(request, 10, &head).state, State::Complete) << request;
    EXPECT_TRUE(head.plain) << request;
    EXPECT_EQ(head.keepAlive, kept) << request;
  }

  std::string manyFields;
  for (int i = 0; i < 100; ++i) manyFields += "X-" + std::to_string(i) + ": v\r\n";
  const std::pair<std::string, std::string> notPlain[] = {
      {"chunks", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"},
      {"Expect", "POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 1\r\n\r\nx"},
      {"an encoded word", line + "X-A: =?utf-8?Q?a?=\r\n\r\n"},
      {"a control byte in a value", line + "X-A: a\x01" "b\r\n\r\n"},
      {"a bare CR in a value", line + "X-A: a\rb\r\n\r\n"},
      {"another version", "GET / HTTP/2.0\r\n\r\n"},
      {"no version", "GET /\r\n\r\n"},
      {"two blanks", "GET  / HTTP/1.1\r\n\r\n"},
      {"words after the version", "GET / HTTP/1.1 x\r\n\r\n"},
      {"a method that is no token", "G(T / HTTP/1.1\r\n\r\n"},
      {"a long method", std::string(32, 'M') + " / HTTP/1.1\r\n\r\n"},
      {"a long target", "GET /" + std::string(16383, 'a') + " HTTP/1.1\r\n\r\n"},
      {"a byte beyond ASCII in the target", "GET /caf\xc3\xa9 HTTP/1.1\r\n\r\n"},
      {"a NUL in the target", std::string("GET /a\0b HTTP/1.1\r\n\r\n", 22)},
      {"a long name", line + std::string(256, 'N') + ": v\r\n\r\n"},
      {"a long value", line + "X-A: " + std::string(8001, 'v') + "\r\n\r\n"},
      {"many fields", line + manyFields + "\r\n"},
  };
  for (const auto& [name, request] : notPlain) {
    const State state = FrameRequest(request, 100000, &head).state;
    EXPECT_TRUE(state == State::Complete || state == State::NeedMore) << name;
    EXPECT_FALSE(head.plain) << name;
  }
}

// Values are read sixteen bytes at a time and names told apart by their
// length: a mark at each place of a long value, across a block's end, and
// names as long as the framing ones but others, or those in another case.
TEST(RequestFraming, ReadsLongValuesAndLookAlikeNamesAsTheyStand) {
  const std::string line = "POST / HTTP/1.1\r\n";
  for (size_t at = 0; at < 40; ++at) {
    // The raw value starts with the blank after the colon.
    for (const std::string& mark : {std::string("\x01"), std::string("\x7f"), std::string("\x1f"), std::string("\0", 1)}) {
      std::string value(40, 'v');
      value.replace(at, 1, mark);
      RequestHead head;
      FrameRequest(line + "X-A: " + value + "\r\n\r\n", 10, &head);
      EXPECT_FALSE(head.plain) << at << " " << int(mark[0]);
    }
    std::string tabbed(40, 'v');
    tabbed[at] = '\t';
    RequestHead head;
    FrameRequest(line + "X-A: w" + tabbed + "w\r\n\r\n", 10, &head);
    EXPECT_TRUE(head.plain) << "a tab at " << at;
    // "=?" apart or together, across each place a block may end.
    std::string word(40, 'v');
    word[at] = '=';
    if (at + 1 < word.size()) word[at + 1] = '?';
    FrameRequest(line + "X-A: " + word + "\r\n\r\n", 10, &head);
    EXPECT_EQ(head.plain, at + 1 >= word.size()) << "=? at " << at;
    std::string apart(40, 'v');
    apart[at] = '?';
    if (at + 1 < apart.size()) apart[at + 1] = '=';
    FrameRequest(line + "X-A: " + apart + "\r\n\r\n", 10, &head);
    EXPECT_TRUE(head.plain) << "?= at " << at;
  }
  struct Case {
    std::string fields;
    State state;
    bool plain, keepAlive, expectsContinue;
  };
  const Case cases[] = {
      {"Accept: x\r\n", State::Complete, true, true, false},                 // as long as Expect
      {"User-Agent: close\r\n", State::Complete, true, true, false},         // as long as Connection
      {"Accept-Charset: 99\r\n", State::Complete, true, true, false},        // as long as Content-Length
      {"If-Modified-Since: chunked\r\n", State::Complete, true, true, false},  // as long as Transfer-Encoding
      {"CONNECTION: close\r\n", State::Complete, true, false, false},
      {"cOnTeNt-LeNgTh: 3\r\n", State::NeedMore, true, true, false},
      {"EXPECT: 100-Continue\r\n", State::Complete, false, true, true},
      {"transfer-ENCODING: chunked\r\n", State::NeedMore, false, true, false},
      {"Content-Lengthx: 3\r\n", State::Complete, true, true, false},
      {"Content-Length : 3\r\n", State::Refuse, false, true, false},  // a blank in the name
      {":x\r\n", State::Refuse, false, true, false},                   // no name
  };
  for (const Case& c : cases) {
    RequestHead head;
    const std::string bytes = line + c.fields + "\r\n";
    const RequestFrame frame = FrameRequest(bytes, 10, &head);
    EXPECT_EQ(frame.state, c.state) << c.fields;
    EXPECT_EQ(frame.expectsContinue, c.expectsContinue) << c.fields;
    if (frame.state == State::Refuse) continue;
    EXPECT_EQ(head.plain, c.plain) << c.fields;
    if (c.plain) {
      EXPECT_EQ(head.keepAlive, c.keepAlive) << c.fields;
    }
    EXPECT_EQ(frame.target, "/") << c.fields;
  }
}

}  // namespace
}  // namespace qv::host
