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

}  // namespace
}  // namespace qv::host
