#include "apps/qvhost/HostServer.h"

#include "apps/qvhost/ClientAddress.h"
#include "apps/qvhost/GateSocket.h"
#include "apps/qvhost/RequestFraming.h"
#include "apps/qvhost/SocketAnswer.h"

#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerResponseImpl.h>
#include <Poco/Net/HTTPServerSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/StreamSocketImpl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "base/uStrUtils.h"

namespace qv::host {

namespace {

using Clock = std::chrono::steady_clock;
using Poco::Net::HTTPResponse;

// The Date header's text: it changes once a second, so each thread formats
// it once a second rather than for every answer.
const std::string& HttpDateNow() {
  thread_local std::time_t second = -1;
  thread_local std::string text;
  const Poco::Timestamp now;
  if (now.epochTime() != second) {
    second = now.epochTime();
    text = Poco::DateTimeFormatter::format(now, Poco::DateTimeFormat::HTTP_FORMAT);
  }
  return text;
}

// POCO's server session, with what is buffered beyond the request served.
class GateSession : public Poco::Net::HTTPServerSession {
 public:
  using HTTPServerSession::HTTPServerSession;
  std::string TakeBuffered() {
    std::string bytes;
    while (buffered() > 0) bytes.push_back(static_cast<char>(get()));
    return bytes;
  }
};

int FdOf(const Poco::Net::Socket& socket) { return static_cast<int>(socket.impl()->sockfd()); }

// A whole answer of `status` that closes the connection, its body `text`.
std::string PlainAnswer(int status, const char* reason, const std::string& text) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(text.size()) +
         "\r\nConnection: close\r\n\r\n" + text;
}

// Answers `status` (when not 0) and closes, reading what the client sent
// first so that the close is an orderly one the client can read the answer
// before.
void AnswerAndClose(Poco::Net::StreamSocket& socket, int status, const char* reason, const std::string& text) {
  const int fd = FdOf(socket);
  if (fd >= 0) {
    char sink[4096];
    while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
    if (status != 0) {
      const std::string answer = PlainAnswer(status, reason, text);
      ::send(fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    ::shutdown(fd, SHUT_WR);
  }
  try {
    socket.close();
  } catch (...) {
    // Closing a socket the client reset already has nothing left to do.
  }
}

// Whether the client has reset the connection: a request it sent is then no
// longer awaited. One that has only closed its side after a whole request
// (a half-close) still reads the answer; nothing tells it apart from one that
// closed the connection whole until the answer goes out.
bool PeerReset(const Poco::Net::StreamSocket& socket) {
  const int fd = FdOf(socket);
  if (fd < 0) return true;
  for (;;) {
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n >= 0) return false;
    if (errno == EINTR) continue;
    return errno != EAGAIN && errno != EWOULDBLOCK;
  }
}

// How many of `total` one address may hold while `reserve` stay for the others.
size_t ShareOf(size_t total, size_t reserve) { return total > reserve ? total - reserve : 1; }

size_t CountOf(const std::map<std::string, size_t>& counts, const std::string& address) {
  const auto it = counts.find(address);
  return it == counts.end() ? 0 : it->second;
}

// One down from the count of `address`; answers whether it was at `bound`.
// A count of 0 stays, until the address's last connection closes (DropIdle).
bool CountDown(std::map<std::string, size_t>& counts, const std::string& address, size_t bound) {
  const auto it = counts.find(address);
  if (it == counts.end() || it->second == 0) return false;
  return it->second-- >= bound;
}

// Removes the count of `address` when it is 0.
void DropIdle(std::map<std::string, size_t>& counts, const std::string& address) {
  const auto it = counts.find(address);
  if (it != counts.end() && it->second == 0) counts.erase(it);
}

void SendError(Poco::Net::HTTPServerSession& session, HTTPResponse::HTTPStatus status) {
  try {
    Poco::Net::HTTPServerResponseImpl response(session);
    response.setVersion(Poco::Net::HTTPMessage::HTTP_1_1);
    response.setStatusAndReason(status);
    response.setKeepAlive(false);
    response.send();
  } catch (...) {
    // The client has gone.
  }
}

}  // namespace

HostServer::HostServer(Poco::Net::ServerSocket& socket, const HostServerSettings& settings,
                       Poco::SharedPtr<ExtensionRequestHandlerFactory> factory, Poco::Net::HTTPServerParams::Ptr params,
                       ServiceLanes lanes)
    : socket_(socket),
      settings_(settings),
      factory_(std::move(factory)),
      params_(std::move(params)),
      threadsPerAddress_(ShareOf(settings.threads, settings.reserve)),
      serviceOf_(std::move(lanes.serviceOf)) {
  for (size_t places : lanes.places) lanes_.push_back({places, ShareOf(places, settings.reserve), 0, {}});
}

HostServer::~HostServer() {
  Stop();
  if (!Join(std::chrono::hours(1))) {
    for (std::thread& t : workers_)
      if (t.joinable()) t.detach();
  }
}

void HostServer::Start() {
  // Accepted until none is left (the gate's epoll is edge-triggered).
  const int listenFd = FdOf(socket_);
  ::fcntl(listenFd, F_SETFL, ::fcntl(listenFd, F_GETFL) | O_NONBLOCK);
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  for (int fd : {FdOf(socket_), wake_}) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLET;
    ev.data.fd = fd;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
  }
  workersRunning_ = settings_.threads;
  for (size_t i = 0; i < settings_.threads; ++i) {
    idleSlots_.push_back(std::make_unique<IdleWorker>());
    idleSlots_.back()->interrupt = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  }
  for (size_t i = 0; i < settings_.threads; ++i) {
    IdleWorker* self = idleSlots_[i].get();
    workers_.emplace_back([this, self] { WorkerLoop(*self); });
  }
  gate_ = std::thread([this] { GateLoop(); });
}

void HostServer::Stop() {
  std::vector<IdleWorker*> idle;
  std::vector<IdleWorker*> lingering;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    idle.swap(idle_);
    for (IdleWorker* w : idle) w->woken = true;
    lingering.swap(lingering_);
    for (IdleWorker* w : lingering) w->called = true;
  }
  for (IdleWorker* w : idle) w->wake.notify_one();
  for (IdleWorker* w : lingering) Interrupt(w);
  Wake();
  if (gate_.joinable()) gate_.join();
  // As the services answer the requests still waiting for a place when they stop.
  CloseTaken(ready_, 503);
}

template <class List>
void HostServer::CloseTaken(List& list, int status) {
  List taken;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    taken.swap(list);
  }
  for (Ready& r : taken) {
    if (status == 0) {
      AnswerAndClose(r.socket, 0, "", "");
    } else {
      AnswerAndClose(r.socket, status, "Service Unavailable", "Service Unavailable");
    }
    Closed(r.address);
  }
}

bool HostServer::MayStart(const Ready& ready) const {
  if (ready.service < lanes_.size()) {
    const Lane& lane = lanes_[ready.service];
    if (lane.places != 0 &&
        (lane.running >= lane.places || CountOf(lane.byAddress, ready.address) >= lane.perAddress))
      return false;
  }
  return CountOf(busy_, ready.address) < threadsPerAddress_;
}

void HostServer::Started(const Ready& ready) {
  ++busy_[ready.address];
  if (ready.service < lanes_.size() && lanes_[ready.service].places != 0) {
    Lane& lane = lanes_[ready.service];
    ++lane.running;
    ++lane.byAddress[ready.address];
  }
}

bool HostServer::Ended(const Ready& ready) {
  bool atBound = CountDown(busy_, ready.address, threadsPerAddress_);
  if (ready.service < lanes_.size() && lanes_[ready.service].places != 0) {
    Lane& lane = lanes_[ready.service];
    atBound = lane.running-- >= lane.places || atBound;
    atBound = CountDown(lane.byAddress, ready.address, lane.perAddress) || atBound;
  }
  return atBound;
}

bool HostServer::Join(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!workersEnded_.wait_for(lock, timeout, [this] { return workersRunning_ == 0; })) return false;
  lock.unlock();
  for (std::thread& t : workers_)
    if (t.joinable()) t.join();
  for (auto& w : idleSlots_) {
    if (w->interrupt >= 0) ::close(w->interrupt);
    w->interrupt = -1;
  }
  if (epoll_ >= 0) ::close(epoll_);
  if (wake_ >= 0) ::close(wake_);
  epoll_ = wake_ = -1;
  return true;
}

void HostServer::AnswerUnfinished() {
  std::vector<Poco::Net::StreamSocket> unfinished;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& w : idleSlots_)
      if (w->serving) unfinished.push_back(*w->serving);
  }
  const std::string answer = PlainAnswer(503, "Service Unavailable", "The call did not end before the host stopped");
  for (Poco::Net::StreamSocket& socket : unfinished) {
    const int fd = FdOf(socket);
    if (GateOf(socket).answerClaim.TakeForStop()) ::send(fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    // Not closed: its request thread still holds the descriptor until the process ends.
    ::shutdown(fd, SHUT_RDWR);
  }
}

void HostServer::Wake() {
  if (wake_ < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
}

void HostServer::Closed(const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = open_.find(address);
  if (it == open_.end() || --it->second != 0) return;
  open_.erase(it);
  // Its requests have ended: their counts go with its last connection.
  DropIdle(busy_, address);
  for (Lane& lane : lanes_) DropIdle(lane.byAddress, address);
}

HostServer::IdleWorker* HostServer::TakeLast(std::vector<IdleWorker*>& list, bool IdleWorker::*taken) {
  if (list.empty()) return nullptr;
  IdleWorker* w = list.back();
  list.pop_back();
  w->*taken = true;
  return w;
}

HostServer::IdleWorker* HostServer::TakeIdle() { return TakeLast(idle_, &IdleWorker::woken); }

HostServer::IdleWorker* HostServer::CallLingering() { return TakeLast(lingering_, &IdleWorker::called); }

void HostServer::Interrupt(IdleWorker* w) {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(w->interrupt, &one, sizeof one);
}

void HostServer::Hand(Ready ready) {
  IdleWorker* w = nullptr;
  IdleWorker* called = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ready_.push_back(std::move(ready));
    // One connection, one thread: waking them all would have every idle
    // thread take the lock only to find nothing for it. With none idle, a
    // thread waiting on a kept-alive connection gives that to the gate.
    w = TakeIdle();
    if (!w) called = CallLingering();
  }
  if (w) w->wake.notify_one();
  if (called) Interrupt(called);
}

void HostServer::Return(Ready ready) {
  bool kept = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stopping_) {
      returned_.push_back(ready);
      kept = true;
    }
  }
  if (kept) {
    Wake();
  } else {
    AnswerAndClose(ready.socket, 0, "", "");
    Closed(ready.address);
  }
}

void HostServer::GateLoop() {
  struct Waiting {
    Poco::Net::StreamSocket socket;
    std::string address;
    Clock::time_point deadline;
    Clock::time_point start{};  // of the request: its first byte (a new connection: its accept)
    bool started = false;       // bytes of a request have come
    bool returned = false;      // kept alive after a request
    size_t received = 0;        // bytes of the request read so far
  };
  std::map<int, Waiting> waiting;
  std::set<std::pair<Clock::time_point, int>> deadlines;
  std::set<int> unread;  // connections left unread while the gate holds its most
  size_t held = 0;       // bytes of the waiting connections' requests
  std::string piece(64 * 1024, '\0');
  const int listenFd = FdOf(socket_);
  Clock::time_point acceptPausedUntil{};
  bool acceptPaused = false;

  auto forget = [&](std::map<int, Waiting>::iterator it) {
    const int fd = it->first;
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    deadlines.erase({it->second.deadline, fd});
    unread.erase(fd);
    held -= GateOf(it->second.socket).Pending().size();
    waiting.erase(it);
  };
  auto drop = [&](int fd, int status, const char* reason, const std::string& text) {
    auto it = waiting.find(fd);
    if (it == waiting.end()) return;
    Poco::Net::StreamSocket socket = it->second.socket;
    const std::string address = it->second.address;
    forget(it);
    AnswerAndClose(socket, status, reason, text);
    Closed(address);
  };
  auto setDeadline = [&](Waiting& w, int fd, Clock::time_point deadline) {
    deadlines.erase({w.deadline, fd});
    w.deadline = deadline;
    deadlines.insert({deadline, fd});
  };
  // The request's deadline: its time, and as long again as its bytes take at the minimum rate.
  auto requestDeadline = [&](const Waiting& w) {
    const size_t rate = std::max<size_t>(settings_.minBytesPerSecond, 1);
    return w.start + settings_.requestTimeout + std::chrono::milliseconds(w.received * 1000 / rate);
  };
  auto look = [&](int fd) {
    auto it = waiting.find(fd);
    if (it == waiting.end()) return;
    Waiting& w = it->second;
    GateSocketImpl& gate = GateOf(w.socket);
    std::string& bytes = gate.Pending();
    bool ended = false;
    for (;;) {
      if (held >= settings_.maxHeldBytes) {
        unread.insert(fd);  // read again once others have gone on
        break;
      }
      // Read into the one piece, so that a connection's buffer is only as large as what it sent.
      const ssize_t n = ::recv(fd, piece.data(), piece.size(), MSG_DONTWAIT);
      if (n > 0) {
        bytes.append(piece.data(), static_cast<size_t>(n));
        held += static_cast<size_t>(n);
        w.received += static_cast<size_t>(n);
        if (static_cast<size_t>(n) < piece.size()) break;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
      break;
    }
    if (!bytes.empty() && !w.started) {
      w.started = true;
      // A kept-alive connection's request gets its deadline from its first byte.
      if (w.returned) w.start = Clock::now();
    }
    gate.frame = FrameRequest(bytes, settings_.maxBodyBytes, &gate.head);
    const RequestFrame& frame = gate.frame;
    if (frame.state == RequestFrame::State::Refuse) {
      // Nothing after it is served: where it ends is not known for certain.
      drop(fd, 400, "Bad Request", "The request's length or transfer coding cannot be read");
      return;
    }
    if (frame.state != RequestFrame::State::NeedMore) {
      // A request handed over unread is refused by the host itself.
      const size_t service = frame.state == RequestFrame::State::Complete && serviceOf_
                                 ? serviceOf_(frame.target)
                                 : ServiceLanes::kNone;
      Ready ready{w.socket, w.address, service};
      gate.SetDeadline(requestDeadline(w));
      forget(it);
      Hand(std::move(ready));
      return;
    }
    if (ended) {
      drop(fd, 0, "", "");
    } else if (frame.headLength == 0 && bytes.size() > settings_.maxHeadBytes) {
      drop(fd, 431, "Request Header Fields Too Large", "The request head is too large");
    } else if (w.started) {
      if (frame.expectsContinue && !gate.continueSent) {
        // The client waits for this before it sends the body the gate waits for.
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        ::send(fd, kContinue.data(), kContinue.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        gate.continueSent = true;
      }
      setDeadline(w, fd, requestDeadline(w));
    }
  };
  auto add = [&](Poco::Net::StreamSocket socket, std::string address, Clock::time_point deadline, bool returned) {
    if (waiting.size() >= settings_.maxWaiting && !deadlines.empty()) {
      // Full: the connection closest to its deadline makes way for the new one.
      drop(deadlines.begin()->second, 503, "Service Unavailable", "The server is busy");
    }
    const int fd = FdOf(socket);
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLET | EPOLLRDHUP;
    ev.data.fd = fd;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) {
      AnswerAndClose(socket, 0, "", "");
      Closed(address);
      return;
    }
    GateSocketImpl& gate = GateOf(socket);
    gate.continueSent = false;
    gate.SetDeadline(Clock::time_point::max());
    held += gate.Pending().size();
    Waiting w{std::move(socket), std::move(address), deadline, Clock::now(), false, returned, gate.Pending().size()};
    waiting.emplace(fd, std::move(w));
    deadlines.insert({deadline, fd});
    look(fd);
  };
  auto acceptAll = [&] {
    for (;;) {
      sockaddr_storage from{};
      socklen_t length = sizeof from;
      const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
          // Out of descriptors, say: accept again a little later instead of spinning.
          ::epoll_ctl(epoll_, EPOLL_CTL_DEL, listenFd, nullptr);
          acceptPaused = true;
          acceptPausedUntil = Clock::now() + std::chrono::milliseconds(100);
        }
        return;
      }
      // An answer goes in at most two writes, the second its last byte, which
      // must not wait for the client's delayed acknowledgement of the first.
      const int noDelay = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
      auto* impl = new GateSocketImpl(fd);
      impl->answerBound = settings_.answerBound;
      Poco::Net::StreamSocket socket(impl);
      // An address that cannot be read counts as one client.
      std::string address = ClientOf(reinterpret_cast<const sockaddr*>(&from), length);
      bool refused = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t& count = open_[address];
        refused = count >= settings_.maxPerClient;
        if (!refused) ++count;
      }
      if (refused) {
        AnswerAndClose(socket, 503, "Service Unavailable", "Too many connections from this address");
        continue;
      }
      add(std::move(socket), std::move(address), Clock::now() + settings_.requestTimeout, false);
    }
  };

  epoll_event events[128];
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) break;
    }
    int timeout = -1;
    const Clock::time_point now = Clock::now();
    auto until = [&](Clock::time_point t) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - now).count() + 1;
      const int wait = ms < 0 ? 0 : static_cast<int>(std::min<long long>(ms, 60000));
      timeout = timeout < 0 ? wait : std::min(timeout, wait);
    };
    if (!deadlines.empty()) until(deadlines.begin()->first);
    if (acceptPaused) until(acceptPausedUntil);
    const int n = ::epoll_wait(epoll_, events, 128, timeout);
    for (int i = 0; i < n; ++i) {
      const int fd = events[i].data.fd;
      if (fd == listenFd) {
        acceptAll();
      } else if (fd == wake_) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(wake_, &count, sizeof count);
        std::vector<Ready> back;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          back.swap(returned_);
        }
        for (Ready& r : back) add(std::move(r.socket), std::move(r.address), Clock::now() + settings_.keepAliveTimeout, true);
      } else {
        look(fd);
      }
    }
    if (acceptPaused && Clock::now() >= acceptPausedUntil) {
      acceptPaused = false;
      epoll_event ev{};
      ev.events = EPOLLIN | EPOLLET;
      ev.data.fd = listenFd;
      ::epoll_ctl(epoll_, EPOLL_CTL_ADD, listenFd, &ev);
      acceptAll();
    }
    if (!unread.empty() && held < settings_.maxHeldBytes) {
      const std::set<int> again = std::exchange(unread, {});
      for (int fd : again) look(fd);
    }
    const Clock::time_point later = Clock::now();
    while (!deadlines.empty() && deadlines.begin()->first <= later) {
      const int fd = deadlines.begin()->second;
      const Waiting& w = waiting.at(fd);
      // An idle kept-alive connection is closed quietly; a request that did not come in time is answered.
      if (w.returned && !w.started) {
        drop(fd, 0, "", "");
      } else {
        drop(fd, 408, "Request Timeout", "The request did not arrive in time");
      }
    }
  }
  std::vector<int> left;
  for (const auto& [fd, w] : waiting) left.push_back(fd);
  for (int fd : left) drop(fd, 0, "", "");
  CloseTaken(returned_, 0);
}

void HostServer::WorkerLoop(IdleWorker& self) {
  std::optional<Ready> next;  // the next request of the connection this thread served last
  for (;;) {
    Ready ready;
    bool mine = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // It goes on here when no request waits before it and it may start;
      // otherwise it waits its turn with the others.
      if (next && !stopping_) {
        mine = ready_.empty() && MayStart(*next);
        if (mine) {
          ready = std::move(*next);
          Started(ready);
        } else {
          ready_.push_back(std::move(*next));
        }
        next.reset();
      }
      auto found = ready_.end();
      // The first request that may start: one address may not take the
      // reserve of threads nor of its service's places, and a full service's
      // requests wait here, where they hold no thread.
      for (; !mine;) {
        if (stopping_) break;
        for (found = ready_.begin(); found != ready_.end(); ++found)
          if (MayStart(*found)) break;
        if (found != ready_.end()) break;
        self.woken = false;
        idle_.push_back(&self);
        // Whoever wakes it has taken it off idle_.
        self.wake.wait(lock, [&] { return self.woken; });
      }
      if (!mine) {
        if (stopping_) break;
        ready = std::move(*found);
        ready_.erase(found);
        Started(ready);
      }
    }
    bool keep = false;
    // A client that has given up on its request does not have it served;
    // one read on this thread just now has not waited since.
    if (mine || !PeerReset(ready.socket)) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        self.serving = ready.socket;
      }
      try {
        keep = Serve(ready.socket);
      } catch (...) {
        keep = false;  // the handlers answer their own failures; this is POCO's
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        self.serving.reset();
      }
      GateOf(ready.socket).answerClaim.Release();
    }
    IdleWorker* freed = nullptr;  // a waiting request may now have a thread
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (Ended(ready) && !ready_.empty()) freed = TakeIdle();
    }
    if (freed) freed->wake.notify_one();
    if (keep) {
      next = NextOnThread(self, std::move(ready));
    } else {
      AnswerAndClose(ready.socket, 0, "", "");
      Closed(ready.address);
    }
  }
  if (next) {
    AnswerAndClose(next->socket, 503, "Service Unavailable", "Service Unavailable");
    Closed(next->address);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  --workersRunning_;
  workersEnded_.notify_all();
}

std::optional<HostServer::Ready> HostServer::NextOnThread(IdleWorker& self, Ready kept) {
  GateSocketImpl& gate = GateOf(kept.socket);
  const int fd = FdOf(kept.socket);
  std::string& bytes = gate.Pending();
  if (bytes.empty()) {
    bool wait = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Not while another request needs the thread: the gate waits for this one's.
      wait = !stopping_ && ready_.empty();
      if (wait) {
        self.called = false;
        lingering_.push_back(&self);
      }
    }
    if (!wait) {
      Return(std::move(kept));
      return std::nullopt;
    }
    pollfd polled[2] = {{fd, POLLIN | POLLRDHUP, 0}, {self.interrupt, POLLIN, 0}};
    const int timeout = static_cast<int>(std::min<long long>(settings_.keepAliveTimeout.count(), INT_MAX));
    int n = 0;
    do {
      n = ::poll(polled, 2, timeout);
    } while (n < 0 && errno == EINTR);
    bool called = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      called = self.called;
      if (!called) std::erase(lingering_, &self);
    }
    if (called) {
      uint64_t count = 0;
      [[maybe_unused]] const ssize_t read = ::read(self.interrupt, &count, sizeof count);
      Return(std::move(kept));
      return std::nullopt;
    }
    if (n == 0) {
      // Idle for the keep-alive time: closed quietly, as the gate closes its idle ones.
      AnswerAndClose(kept.socket, 0, "", "");
      Closed(kept.address);
      return std::nullopt;
    }
  }
  // One piece of what has come: a request longer than that, or one that
  // comes in parts, is read on by the gate.
  thread_local std::string piece(64 * 1024, '\0');
  ssize_t n = 0;
  do {
    n = ::recv(fd, piece.data(), piece.size(), MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n > 0) bytes.append(piece.data(), static_cast<size_t>(n));
  if (bytes.empty() && (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))) {
    AnswerAndClose(kept.socket, 0, "", "");
    Closed(kept.address);
    return std::nullopt;
  }
  gate.frame = FrameRequest(bytes, settings_.maxBodyBytes, &gate.head);
  const RequestFrame& frame = gate.frame;
  if (frame.state != RequestFrame::State::Complete) {
    // The gate reads the rest, refuses a framing it cannot read one way, or hands it over.
    Return(std::move(kept));
    return std::nullopt;
  }
  kept.service = serviceOf_ ? serviceOf_(frame.target) : ServiceLanes::kNone;
  const size_t rate = std::max<size_t>(settings_.minBytesPerSecond, 1);
  gate.SetDeadline(Clock::now() + settings_.requestTimeout + std::chrono::milliseconds(bytes.size() * 1000 / rate));
  return kept;
}

bool HostServer::Serve(Poco::Net::StreamSocket& socket) {
  GateSocketImpl& gate = GateOf(socket);
  // What the gate has framed whole with a plain head is served from its
  // bytes; the rest (chunks, a body over the limit, "Expect", a head near
  // the library's limits) as the library reads it.
  if (gate.frame.state == RequestFrame::State::Complete && gate.head.plain &&
      gate.Pending().size() >= gate.frame.length)
    return ServeWhole(socket, gate);
  gate.frame = {};
  gate.BeginAnswer();
  GateSession session(socket, params_);
  bool keepAlive = false;
  if (session.hasMoreRequests()) {
    try {
      Poco::Net::HTTPServerResponseImpl response(session);
      Poco::Net::HTTPServerRequestImpl request(response, session, params_.get());
      response.set("Date", HttpDateNow());
      // The host's own version, whatever the request named.
      response.setVersion(Poco::Net::HTTPMessage::HTTP_1_1);
      response.setKeepAlive(params_->getKeepAlive() && request.getKeepAlive() && session.canKeepAlive());
      std::unique_ptr<Poco::Net::HTTPRequestHandler> handler(factory_->createRequestHandler(request));
      if (!handler) {
        SendError(session, HTTPResponse::HTTP_NOT_IMPLEMENTED);
      } else {
        if (request.getExpectContinue() && response.getStatus() == HTTPResponse::HTTP_OK && !gate.continueSent)
          response.sendContinue();
        handler->handleRequest(request, response);
        keepAlive = params_->getKeepAlive() && response.getKeepAlive() && session.canKeepAlive();
      }
    } catch (const Poco::Net::NoMessageException&) {
      keepAlive = false;
    } catch (const Poco::Net::MessageException&) {
      SendError(session, HTTPResponse::HTTP_BAD_REQUEST);
      keepAlive = false;
    }
  }
  // What the session read beyond the request is the start of the next one,
  // which the gate reads on; the session must not close the socket it shares
  // with the gate.
  std::string ahead = session.TakeBuffered();
  socket = session.detachSocket();
  if (keepAlive) GateOf(socket).PutBack(std::move(ahead));
  return keepAlive;
}

bool HostServer::ServeWhole(Poco::Net::StreamSocket& socket, GateSocketImpl& gate) {
  const RequestFrame frame = std::exchange(gate.frame, {});
  const RequestHead& head = gate.head;
  std::string& bytes = gate.Pending();
  // Each text of the head ends in the byte after it (a blank, colon or line
  // end, read already), which becomes a NUL: the library takes them as C
  // strings where they stand.
  auto ended = [&](std::string_view text) {
    bytes[static_cast<size_t>(text.data() - bytes.data()) + text.size()] = '\0';
    return text.data();
  };
  thread_local std::vector<QvHttpHeader> headers;
  headers.clear();
  for (const RequestField& field : head.fields) {
    // Fields of one name together, in the order sent, as the web library
    // lists them to the service.
    auto at = std::find_if(headers.begin(), headers.end(), [&](const QvHttpHeader& h) { return SameText(h.name, field.name); });
    while (at != headers.end() && SameText(at->name, field.name)) ++at;
    headers.insert(at, {ended(field.name), ended(field.value)});
  }
  ended(head.method);
  ended(head.target);
  ended(head.version);
  const ExtensionRequest request{head.method,
                                 head.target,
                                 head.version,
                                 headers.data(),
                                 headers.size(),
                                 gate.PeerHost(),
                                 gate.LocalHost(),
                                 gate.LocalPort(),
                                 std::string_view(bytes).substr(frame.headLength, frame.length - frame.headLength)};
  // As POCO's session decides it: a server that keeps connections, a client
  // that asks for it, and a session that may serve another request.
  const bool mayKeep = params_->getKeepAlive() && params_->getMaxKeepAliveRequests() != 1;
  SocketAnswer answer(FdOf(socket), HttpDateNow(), mayKeep && head.keepAlive, head.method == "HEAD",
                      settings_.answerBound, &gate.answerClaim);
  factory_->ServeWhole(request, answer);
  // What follows the request is the start of the next one, left for it.
  gate.Take(frame.length);
  return mayKeep && answer.KeepAlive();
}

}  // namespace qv::host
