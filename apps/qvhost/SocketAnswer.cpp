#include "apps/qvhost/SocketAnswer.h"

#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>
#include <sys/uio.h>

#include <algorithm>
#include <charconv>

#include "base/uStrUtils.h"

namespace qv::host {

namespace {

// Up to this size the body goes into the head's buffer; a longer one goes
// beside it, uncopied.
constexpr size_t kBodyInHead = 16 * 1024;

}  // namespace

// One answer at a time on a thread: its buffers are kept for the next.
std::vector<SocketAnswer::Field>& SocketAnswer::ThreadFields() {
  thread_local std::vector<Field> fields;
  return fields;
}

std::vector<std::string_view>& SocketAnswer::ThreadPreset() {
  thread_local std::vector<std::string_view> preset;
  return preset;
}

std::string& SocketAnswer::ThreadHead() {
  thread_local std::string head;
  return head;
}

SocketAnswer::SocketAnswer(int fd, std::string_view date, bool keepAlive, bool headOnly, const AnswerBound& bound,
                           AnswerClaim* claim)
    : fd_(fd),
      headOnly_(headOnly),
      bound_(bound),
      claim_(claim),
      fields_(ThreadFields()),
      preset_(ThreadPreset()),
      head_(ThreadHead()) {
  fields_.clear();
  preset_.clear();
  Set("Date", date);
  Set("Connection", keepAlive ? Poco::Net::HTTPMessage::CONNECTION_KEEP_ALIVE : Poco::Net::HTTPMessage::CONNECTION_CLOSE);
}

void SocketAnswer::CloseAfter() { Set("Connection", Poco::Net::HTTPMessage::CONNECTION_CLOSE); }

void SocketAnswer::SetStatus(int status, std::string_view reason) {
  status_ = status;
  reason_ = reason;
}

std::vector<SocketAnswer::Field>::iterator SocketAnswer::Find(std::string_view name) {
  return std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) { return SameText(f.name, name); });
}

void SocketAnswer::Set(std::string_view name, std::string_view value) {
  if (auto it = Find(name); it != fields_.end()) {
    it->value = value;
  } else {
    fields_.push_back({name, value});
  }
}

void SocketAnswer::Add(std::string_view name, std::string_view value) {
  // Fields of one name stay together, the new one after the others.
  auto it = Find(name);
  while (it != fields_.end() && SameText(it->name, name)) ++it;
  fields_.insert(it, {name, value});
}

void SocketAnswer::Erase(std::string_view name) {
  std::erase_if(fields_, [&](const Field& f) { return SameText(f.name, name); });
}

void SocketAnswer::MarkPreset() {
  preset_.clear();
  for (const Field& f : fields_) preset_.push_back(f.name);
}

bool SocketAnswer::IsPreset(std::string_view name) const {
  return std::any_of(preset_.begin(), preset_.end(), [&](std::string_view n) { return SameText(n, name); });
}

bool SocketAnswer::KeepAlive() const {
  if (failed_) return false;
  for (const Field& f : fields_)
    if (SameText(f.name, "Connection")) return !SameText(f.value, "close");
  return true;
}

const std::string& SocketAnswer::Compose(std::string_view body) {
  const auto [end, error] = std::to_chars(length_, length_ + sizeof length_ - 1, body.size());
  Set("Content-Length", std::string_view(length_, static_cast<size_t>(end - length_)));
  Erase("Transfer-Encoding");
  const std::string_view reason =
      reason_.empty() ? std::string_view(Poco::Net::HTTPResponse::getReasonForStatus(
                            static_cast<Poco::Net::HTTPResponse::HTTPStatus>(status_)))
                      : reason_;
  char status[16];
  const auto [statusEnd, statusError] = std::to_chars(status, status + sizeof status, status_);
  head_.clear();
  head_.append("HTTP/1.1 ").append(status, statusEnd).append(" ").append(reason).append("\r\n");
  for (const Field& f : fields_) head_.append(f.name).append(": ").append(f.value).append("\r\n");
  head_.append("\r\n");
  if (!headOnly_ && body.size() <= kBodyInHead) head_.append(body);
  return head_;
}

void SocketAnswer::SendAll(iovec* parts, size_t count) {
  if (claim_ && !claim_->TakeForCall()) {
    failed_ = true;
    throw Poco::Net::NetException("The host has answered for the call");
  }
  if (!deadline_) {
    // The whole answer's bytes: what is sent now and its held last byte.
    size_t bytes = 1;
    for (size_t i = 0; i < count; ++i) bytes += parts[i].iov_len;
    deadline_ = bound_.Deadline(AnswerBound::Clock::now(), bytes);
  }
  switch (SendAllBefore(fd_, parts, count, *deadline_)) {
    case SendOutcome::Sent:
      return;
    case SendOutcome::TimedOut:
      failed_ = true;
      // What the client did not take goes with the connection.
      ResetOnClose(fd_);
      throw Poco::Net::NetException("The client did not take the answer in time");
    case SendOutcome::Failed:
      break;
  }
  failed_ = true;
  throw Poco::Net::NetException("The answer could not be sent");
}

void SocketAnswer::Send(std::string_view body) {
  const std::string& head = Compose(body);
  if (headOnly_ || body.size() <= kBodyInHead) {
    // Whole in the head's buffer: it goes in one send when the call is over.
    pending_ = head;
    return;
  }
  // A long body goes now, uncopied, but for its last byte.
  iovec parts[2] = {{const_cast<char*>(head.data()), head.size()},
                    {const_cast<char*>(body.data()), body.size() - 1}};
  SendAll(parts, 2);
  held_ = body.back();
  pending_ = std::string_view(&held_, 1);
}

void SocketAnswer::Finish() {
  if (pending_.empty()) return;
  iovec rest{const_cast<char*>(pending_.data()), pending_.size()};
  pending_ = {};
  try {
    SendAll(&rest, 1);
  } catch (const Poco::Net::NetException&) {
    // The client has gone; the connection closes.
  }
}

}  // namespace qv::host
