// An answer written to a client's socket, a small one in one send, a long
// one in two (all but its last byte uncopied, then that byte): status
// line, fields and body as the web library's response writes them (fields
// in the order and spelling it keeps, Content-Length last added), without
// its objects. The answer ends only with Finish, once the call is over. A
// client that has not taken it by the deadline of its bound loses the
// connection.
// Its texts are views that must stay valid until Send; its buffers are the
// thread's own, so one thread writes one answer at a time. Not shared.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/qvhost/AnswerSend.h"
#include "apps/qvhost/ExtensionCall.h"

namespace qv::host {

class SocketAnswer : public AnswerWriter {
 public:
  // Begins an answer of HTTP/1.1 with the fields "Date: `date`" and
  // "Connection: Keep-Alive" or "Close"; `headOnly` (HEAD) writes no body;
  // the client takes it within `bound`, from its first send; with a
  // `claim` (borrowed), nothing is written once another writer has taken it.
  SocketAnswer(int fd, std::string_view date, bool keepAlive, bool headOnly, const AnswerBound& bound = {},
               AnswerClaim* claim = nullptr);
  SocketAnswer(const SocketAnswer&) = delete;
  SocketAnswer& operator=(const SocketAnswer&) = delete;

  void SetStatus(int status, std::string_view reason) override;
  void Set(std::string_view name, std::string_view value) override;
  void Add(std::string_view name, std::string_view value) override;
  void Erase(std::string_view name) override;
  void MarkPreset() override;
  bool IsPreset(std::string_view name) const override;
  void CloseAfter() override;
  // A small answer waits whole in the thread's buffer; a long one goes now
  // but for its last byte. Throws Poco::Net::NetException when the socket
  // fails or the client has not taken it by its deadline.
  void Send(std::string_view body) override;
  // Sends what Send left in one send; a failure leaves the connection to close.
  void Finish() override;

  // Whether the connection stays open after the answer, as its fields say
  // and as far as its sends went.
  bool KeepAlive() const;

 private:
  struct Field {
    std::string_view name, value;
  };
  // The head for `body` in the thread's buffer, followed by the body when
  // it is small and written.
  const std::string& Compose(std::string_view body);
  static std::vector<Field>& ThreadFields();
  static std::vector<std::string_view>& ThreadPreset();
  static std::string& ThreadHead();
  // Sends `parts` whole by the answer's deadline (set by the first send);
  // throws when the socket fails or the deadline passes, the connection then
  // to be reset.
  void SendAll(iovec* parts, size_t count);
  // The first field of `name`, or the end.
  std::vector<Field>::iterator Find(std::string_view name);

  int fd_;
  bool headOnly_;
  AnswerBound bound_;
  AnswerClaim* claim_;
  std::optional<AnswerBound::Clock::time_point> deadline_;
  int status_ = 200;
  std::string_view reason_;
  std::vector<Field>& fields_;             // the thread's, cleared for each answer
  std::vector<std::string_view>& preset_;  // the thread's
  std::string& head_;           // the thread's
  char length_[24] = {};        // the Content-Length text
  std::string_view pending_;    // what Finish sends: the buffer, or held_
  char held_ = 0;               // a long body's last byte
  bool failed_ = false;
};

}  // namespace qv::host
