#include "apps/qvhost/SocketAnswer.h"

#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace qv::host {
namespace {

// One step of building an answer, made alike on the web library's response.
struct Step {
  enum Kind { Status, Set, Add, Erase, Close } kind;
  std::string name, value;  // Status: the code and the reason
};

// What the web library's response writes after `steps`, as the host sent it.
std::string LibraryBytes(const std::vector<Step>& steps, bool keepAlive, bool headOnly, const std::string& body) {
  Poco::Net::HTTPResponse response;
  response.set("Date", "Tue, 01 Jan 2030 00:00:00 GMT");
  response.setVersion(Poco::Net::HTTPMessage::HTTP_1_1);
  response.setKeepAlive(keepAlive);
  for (const Step& s : steps) {
    switch (s.kind) {
      case Step::Status:
        if (s.value.empty()) {
          response.setStatusAndReason(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(std::stoi(s.name)));
        } else {
          response.setStatusAndReason(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(std::stoi(s.name)), s.value);
        }
        break;
      case Step::Set: response.set(s.name, s.value); break;
      case Step::Add: response.add(s.name, s.value); break;
      case Step::Erase: response.erase(s.name); break;
      case Step::Close: response.setKeepAlive(false); break;
    }
  }
  // As sendBuffer does.
  response.setContentLength(static_cast<int>(body.size()));
  response.setChunkedTransferEncoding(false);
  std::ostringstream out;
  response.write(out);
  if (!headOnly) out << body;
  return out.str();
}

// What a SocketAnswer sends after `steps`, read from the other end.
std::string SentBytes(const std::vector<Step>& steps, bool keepAlive, bool headOnly, const std::string& body) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return "no socket pair";
  std::string read;
  std::thread reader([&] {
    char piece[65536];
    for (ssize_t n; (n = ::recv(ends[1], piece, sizeof piece, 0)) > 0;) read.append(piece, static_cast<size_t>(n));
  });
  {
    SocketAnswer answer(ends[0], "Tue, 01 Jan 2030 00:00:00 GMT", keepAlive, headOnly);
    for (const Step& s : steps) {
      switch (s.kind) {
        case Step::Status: answer.SetStatus(std::stoi(s.name), s.value); break;
        case Step::Set: answer.Set(s.name, s.value); break;
        case Step::Add: answer.Add(s.name, s.value); break;
        case Step::Erase: answer.Erase(s.name); break;
        case Step::Close: answer.CloseAfter(); break;
      }
    }
    answer.Send(body);
    answer.Finish();
  }
  ::shutdown(ends[0], SHUT_WR);
  reader.join();
  ::close(ends[0]);
  ::close(ends[1]);
  return read;
}

TEST(SocketAnswer, WritesTheBytesTheWebLibrarysResponseWrites) {
  const std::string large(300 * 1024, 'x');  // beyond what goes into the head's buffer
  struct Case {
    std::string name;
    std::vector<Step> steps;
    bool keepAlive = true, headOnly = false;
    std::string body;
  } const cases[] = {
      {"a plain answer", {{Step::Status, "404", ""}, {Step::Set, "Content-Type", "text/plain; charset=utf-8"}}, true, false,
       "Not Found"},
      {"the service's fields: repeats kept together, Date replaced in place under its own name",
       {{Step::Status, "200", ""},
        {Step::Set, "Content-Type", "text/xml"},
        {Step::Add, "X-A", "1"},
        {Step::Add, "X-B", "2"},
        {Step::Add, "x-a", "3"},
        {Step::Set, "date", "the service's"},
        {Step::Set, "content-type", "application/json"}},
       true, false, "{}"},
      {"its own reason, closed after", {{Step::Status, "201", "Made"}, {Step::Close, "", ""}}, true, false, "made"},
      {"a status without a standard reason", {{Step::Status, "299", ""}}, true, false, ""},
      {"a type dropped", {{Step::Status, "200", ""}, {Step::Set, "Content-Type", "a/b"}, {Step::Erase, "CONTENT-TYPE", ""}},
       true, false, "b"},
      {"not kept alive", {{Step::Status, "500", ""}}, false, false, "failed"},
      {"HEAD: no body", {{Step::Status, "200", ""}, {Step::Add, "X-A", "1"}}, true, true, "not sent"},
      {"a large body", {{Step::Status, "200", ""}}, true, false, large},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sent = SentBytes(c.steps, c.keepAlive, c.headOnly, c.body);
    const std::string library = LibraryBytes(c.steps, c.keepAlive, c.headOnly, c.body);
    EXPECT_EQ(sent.size(), library.size());
    EXPECT_TRUE(sent == library) << sent.substr(0, 400) << "\n---\n" << library.substr(0, 400);
  }
}

// An answer is whole only after Finish: a small one waits whole, a long one
// lacks its last byte.
TEST(SocketAnswer, AnAnswerEndsOnlyWithFinish) {
  for (const size_t size : {size_t{10}, size_t{300 * 1024}}) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    const std::string body(size, 'b');
    std::string read;
    auto readAll = [&] {
      char piece[65536];
      for (ssize_t n; (n = ::recv(ends[1], piece, sizeof piece, MSG_DONTWAIT)) > 0;)
        read.append(piece, static_cast<size_t>(n));
    };
    SocketAnswer answer(ends[0], "d", true, false);
    answer.SetStatus(200, "");
    std::atomic<bool> sent = false;
    std::thread sender([&] {
      answer.Send(body);
      sent = true;
    });
    // The long body fills the socket's buffer: read while it is sent.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!sent && std::chrono::steady_clock::now() < deadline) readAll();
    sender.join();
    readAll();
    const size_t before = read.size();
    EXPECT_EQ(before, size == 10 ? 0 : read.find("\r\n\r\n") + 4 + size - 1) << size;
    answer.Finish();
    readAll();
    EXPECT_TRUE(read.ends_with("\r\n\r\n" + body)) << size;
    EXPECT_TRUE(answer.KeepAlive());
    ::close(ends[0]);
    ::close(ends[1]);
  }
}

TEST(SocketAnswer, KeepsAliveAsItsConnectionFieldSays) {
  EXPECT_TRUE(SocketAnswer(-1, "d", true, false).KeepAlive());
  EXPECT_FALSE(SocketAnswer(-1, "d", false, false).KeepAlive());
  SocketAnswer closed(-1, "d", true, false);
  closed.CloseAfter();
  EXPECT_FALSE(closed.KeepAlive());
}

// A client gone: a long answer's send throws, a small one's end fails
// quietly; either way the connection is not kept.
TEST(SocketAnswer, ASendThatFailsLeavesTheConnectionToClose) {
  SocketAnswer large(-1, "d", true, false);
  large.SetStatus(200, "");
  EXPECT_ANY_THROW(large.Send(std::string(20000, 'x')));
  EXPECT_FALSE(large.KeepAlive());
  SocketAnswer small(-1, "d", true, false);
  small.SetStatus(200, "");
  small.Send("x");
  small.Finish();
  EXPECT_FALSE(small.KeepAlive());
}

// A client that takes nothing of its answer holds the sender only until the
// answer's deadline; the answer then fails and the connection is not kept.
// An answer another writer has taken is not written at all.
TEST(SocketAnswer, AnAnswerTheClientDoesNotTakeFailsAtItsDeadline) {
  for (const size_t size : {size_t{10}, size_t{4 << 20}}) {
    SCOPED_TRACE(size);
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    // The deadline: 300 ms, longer by the bytes at a rate that makes that 4 ms.
    SocketAnswer answer(ends[0], "d", true, false, {std::chrono::milliseconds(300), size_t{1} << 30});
    answer.SetStatus(200, "");
    bool threw = false;
    try {
      answer.Send(std::string(size, 'x'));
    } catch (const Poco::Net::NetException&) {
      threw = true;
    }
    answer.Finish();
    // A small answer goes whole into the socket's buffer; a large one cannot.
    EXPECT_EQ(threw, size > 10);
    EXPECT_EQ(answer.KeepAlive(), size == 10);
    ::close(ends[0]);
    ::close(ends[1]);
  }
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  AnswerClaim claim;
  ASSERT_TRUE(claim.TakeForStop());
  SocketAnswer taken(ends[0], "d", true, false, {}, &claim);
  taken.SetStatus(200, "");
  taken.Send("mine");
  taken.Finish();
  EXPECT_FALSE(taken.KeepAlive());
  char byte;
  EXPECT_EQ(::recv(ends[1], &byte, 1, MSG_DONTWAIT), -1);
  ::close(ends[0]);
  ::close(ends[1]);
}

}  // namespace
}  // namespace qv::host
