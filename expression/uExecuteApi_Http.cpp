// SendHttp: one exchange over POCO's HTTP client with TLS, redirects followed,
// within one deadline and a bound on the answer's size.
#include <Poco/Exception.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NetSSL.h>
#include <Poco/URI.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "expression/uHttpSend.h"
#include "expression/uProjectSettings.h"

namespace qv {

namespace {

using TClock = std::chrono::steady_clock;

// Ends the exchange at its deadline however slowly the peer sends: a read
// that waits on a trickle or an endless answer is woken by shutting the
// connection down. One per call, over all its hops.
class TDeadline {
 public:
  explicit TDeadline(TClock::time_point at) : at_(at), watcher_([this] { Watch(); }) {}
  ~TDeadline() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_one();
    watcher_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  // The connection to end at the deadline; -1 for none. It is held by a
  // copy of its descriptor, so that one the session closes first is never
  // taken for another connection that reuses its number.
  void Watch(int fd) {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd >= 0 ? ::dup(fd) : -1;
    if (expired_ && fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  }
  bool Expired() const { return TClock::now() >= at_; }
  // `ms` or the time left, whichever is shorter, at least 1 ms.
  Poco::Timespan Within(int ms) const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(at_ - TClock::now()).count();
    return Poco::Timespan(std::max<Poco::Timespan::TimeDiff>(1, std::min<Poco::Timespan::TimeDiff>(ms, left)) * 1000);
  }

 private:
  void Watch() {
    std::unique_lock lock(mutex_);
    if (wake_.wait_until(lock, at_, [this] { return done_; })) return;
    expired_ = true;
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  }
  const TClock::time_point at_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false, expired_ = false;
  int fd_ = -1;
  std::thread watcher_;  // last: starts once the rest is made
};

// A session whose connection the deadline watches from connect to close.
template <class Base>
class TWatchedSession : public Base {
 public:
  template <class... Args>
  explicit TWatchedSession(TDeadline& deadline, Args&&... args)
      : Base(std::forward<Args>(args)...), deadline_(deadline) {}
  ~TWatchedSession() override { deadline_.Watch(-1); }

 protected:
  void connect(const Poco::Net::SocketAddress& address) override {
    Base::connect(address);
    deadline_.Watch(static_cast<int>(this->socket().impl()->sockfd()));
  }

 private:
  TDeadline& deadline_;
};

std::unique_ptr<Poco::Net::HTTPClientSession> OpenSession(const Poco::URI& uri,
                                                          const THttpCallSettings& settings,
                                                          TDeadline& deadline) {
  const std::string scheme = LowerCase(uri.getScheme());
  if (scheme == "http")
    return std::make_unique<TWatchedSession<Poco::Net::HTTPClientSession>>(deadline, uri.getHost(), uri.getPort());
  if (scheme != "https") throw QvException("Unsupported URL scheme: " + uri.getScheme());
  static std::once_flag initialised;
  std::call_once(initialised, [] { Poco::Net::initializeSSL(); });
  using Poco::Net::Context;
  Context::Ptr context = new Context(
      Context::TLS_CLIENT_USE, "", "", "",
      settings.AllowSelfSigned ? Context::VERIFY_NONE : Context::VERIFY_RELAXED, 9,
      !settings.AllowSelfSigned, "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH");
  context->requireMinimumProtocol(Context::PROTO_TLSV1_2);
  return std::make_unique<TWatchedSession<Poco::Net::HTTPSClientSession>>(deadline, uri.getHost(), uri.getPort(),
                                                                          context);
}

std::string BoundText() { return std::to_string(kMaxHttpAnswerBytes / (1024 * 1024)) + " MiB"; }

// The answer's body, refused once it passes the bound.
std::string ReadBody(std::istream& in, const Poco::Net::HTTPResponse& resp) {
  if (resp.hasContentLength() && static_cast<size_t>(resp.getContentLength64()) > kMaxHttpAnswerBytes)
    throw QvException("The answer is larger than " + BoundText());
  std::string body;
  char buffer[64 * 1024];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    if (body.size() + static_cast<size_t>(in.gcount()) > kMaxHttpAnswerBytes)
      throw QvException("The answer is larger than " + BoundText());
    body.append(buffer, static_cast<size_t>(in.gcount()));
  }
  return body;
}

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void RemoveHeader(THttpHeaders& headers, std::string_view name) {
  std::erase_if(headers, [&](const auto& h) { return SameText(h.first, name); });
}

// A header that tells another host nothing of the caller's: the rest of a
// call's headers may carry its credentials under any name.
bool PlainHeader(std::string_view name) {
  for (std::string_view plain : {"Cache-Control", "Accept", "User-Agent", "Content-Type"})
    if (SameText(name, plain)) return true;
  return false;
}

}  // namespace

THttpResponse SendHttp(const THttpRequest& request, const THttpCallSettings& settings,
                       const std::function<void(const THttpRequest&)>& onSend) {
  THttpRequest current = request;
  const int timeoutMs = BoundedOutsideCallTimeoutMs(settings.ReadTimeoutMs);
  TDeadline deadline(TClock::now() + std::chrono::milliseconds(timeoutMs));
  const auto late = [&] {
    return QvException("Timeout: no complete answer within " + std::to_string(timeoutMs) + " ms");
  };
  try {
    for (int hop = 0;; ++hop) {
      const Poco::URI uri(current.url);
      auto session = OpenSession(uri, settings, deadline);
      const Poco::Timespan read = deadline.Within(timeoutMs);
      session->setTimeout(deadline.Within(BoundedOutsideCallTimeoutMs(settings.ConnectTimeoutMs)), read, read);
      std::string path = uri.getPathAndQuery();
      if (path.empty()) path = "/";
      Poco::Net::HTTPRequest req(current.method, path, Poco::Net::HTTPMessage::HTTP_1_1);
      for (const auto& [name, value] : current.headers) req.set(name, value);
      if (!current.body.empty() || current.method != "GET")
        req.setContentLength(static_cast<std::streamsize>(current.body.size()));
      if (onSend) onSend(current);
      session->sendRequest(req) << current.body;
      Poco::Net::HTTPResponse resp;
      std::istream& in = session->receiveResponse(resp);
      THttpResponse answer;
      answer.body = ReadBody(in, resp);
      // A connection the deadline ended reads as a short answer.
      if (deadline.Expired()) throw late();
      answer.status = static_cast<int>(resp.getStatus());
      answer.reason = resp.getReason();
      answer.contentType = resp.getContentType();
      for (const auto& [name, value] : resp) answer.headers.emplace_back(name, value);
      answer.finalUrl = current.url;
      if (!IsRedirect(answer.status) || !resp.has("Location")) return answer;
      if (hop >= settings.MaxRedirects)
        throw QvException("Too many redirects (more than " + std::to_string(settings.MaxRedirects) + ")");
      Poco::URI next(uri);
      next.resolve(resp.get("Location"));
      // Credentials stay with the origin they were given for: another one
      // gets none of the headers the call set.
      if (next.getHost() != uri.getHost() || next.getPort() != uri.getPort() ||
          next.getScheme() != uri.getScheme())
        std::erase_if(current.headers, [](const auto& h) { return !PlainHeader(h.first); });
      if (answer.status == 303 || ((answer.status == 301 || answer.status == 302) && current.method == "POST")) {
        current.method = "GET";
        current.body.clear();
        RemoveHeader(current.headers, "Content-Type");
      }
      current.url = next.toString();
    }
  } catch (const Poco::Exception& e) {
    if (deadline.Expired()) throw late();
    throw QvException(e.displayText());
  }
}

}  // namespace qv
