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
      {"POST /s HTTP/1.1\r\nContent-Length: 5x\r\n\r\n", State::HandOver, 0},   // unreadable: its handler answers
      {"POST /s HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", State::HandOver, 0},
      {chunked + "3\r\nabc", State::NeedMore, 0},
      {chunked + "3\r\nabc\r\n0\r\n", State::NeedMore, 0},
      {chunked + "3;x=y\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", State::Complete, chunked.size() + 24},
      {chunked + "3\r\nabc\r\n0\r\nTrailer: t\r\n\r\nNEXT", State::Complete, chunked.size() + 25},
      {chunked + "b\r\n", State::HandOver, 0},          // 11 over the limit, known before its data
      {chunked + "6\r\nabcdef\r\n5\r\n", State::HandOver, 0},  // 6 + 5 over the limit
      {chunked + "zz\r\n", State::HandOver, 0},
      {chunked + "3\r\nabcX\r\n", State::HandOver, 0},
      {"POST /s HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 99\r\n\r\n0\r\n\r\n", State::Complete, 73},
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
