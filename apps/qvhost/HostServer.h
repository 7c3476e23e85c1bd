// qvhost's HTTP server: the extension handlers behind a gate that keeps
// connections off the request threads until a whole request (head and body)
// has come. A whole request with a plain head (as RequestFraming reads it)
// is served from the gate's bytes and answered in one send; any other
// through POCO's HTTP message handling. One gate thread holds every
// connection that is waiting for a request (new ones, and kept-alive ones
// between requests) and reads what arrives; a connection goes to a request
// thread only when its request is complete, so clients that dawdle hold a
// socket each but never a thread. A kept-alive connection's next request is
// awaited by the thread that answered the last one, while no other request
// needs that thread: it reads and serves it without a hand-off through the
// gate, and gives the connection to the gate when another request calls it,
// when the request comes in part only, or when its framing is to be refused. Limits: one deadline for the whole request,
// growing with the bytes that came by no more than a minimum rate allows
// (answered 408), connections per client address (more are answered 503; an
// IPv6 client counts by its /64), a reserve of request threads that no single
// address may take, a cap on
// waiting connections (the one waiting longest makes way) and on the bytes the
// gate holds (beyond it, connections wait unread), and the time a client may
// take to take its answer, after which its connection is reset and its
// request thread and place are free again. A whole request waits
// without a thread until its service has a place for it (ServiceLanes), and
// is dropped unserved when its client has reset the connection meanwhile (a
// client that only closed its side is answered).
// Start, Stop and Join from one thread; the server itself works on its own
// threads.
#pragma once

#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "apps/qvhost/AnswerSend.h"
#include "apps/qvhost/ExtensionRequestHandler.h"

namespace qv::host {

class GateSocketImpl;

struct HostServerSettings {
  std::chrono::milliseconds requestTimeout{10000};    // from the first byte (or accept) to the request's end,
  size_t minBytesPerSecond = 8192;                    // ... longer by the bytes that came at this rate
  size_t maxBodyBytes = 64 * 1024 * 1024;             // a longer body is handed on unread (its handler refuses it)
  size_t maxHeldBytes = 512 * 1024 * 1024;            // the bytes of waiting requests the gate holds
  std::chrono::milliseconds keepAliveTimeout{10000};  // idle between requests of a connection
  size_t threads = 64;                                // request threads
  size_t maxPerClient = 128;                          // open connections of one client address
  size_t reserve = 8;                                 // request threads one address may not take
  size_t maxWaiting = 4096;                           // connections waiting for a head
  size_t maxHeadBytes = 64 * 1024;                    // a longer head is answered 431
  AnswerBound answerBound;                            // for the client to take an answer, or lose the connection
};

// The services behind the host, as far as their requests wait in it: a
// request goes to a request thread only once its service has a place for it
// and its client address has one of its share of those places (all but the
// reserve), so that the requests a full service keeps waiting hold no thread
// another service could use, and one address cannot take a service whole.
struct ServiceLanes {
  static constexpr size_t kNone = static_cast<size_t>(-1);
  // The service of a request target (as sent); kNone for one no service bounds.
  std::function<size_t(std::string_view target)> serviceOf;
  // How many requests each service serves at a time, by its number (0: no bound).
  std::vector<size_t> places;
};

class HostServer {
 public:
  // Borrows `socket` (bound and listening), which outlives the server; the
  // factory and params are shared with POCO's request objects.
  HostServer(Poco::Net::ServerSocket& socket, const HostServerSettings& settings,
             Poco::SharedPtr<ExtensionRequestHandlerFactory> factory, Poco::Net::HTTPServerParams::Ptr params,
             ServiceLanes lanes = {});
  // Stops and joins; waits for requests being served.
  ~HostServer();
  HostServer(const HostServer&) = delete;
  HostServer& operator=(const HostServer&) = delete;

  // Starts the gate and the request threads.
  void Start();
  // Accepts no more connections, closes those waiting for a head and answers
  // 503 to the whole requests waiting for a thread; requests being served go on.
  void Stop();
  // Waits up to `timeout` for the requests being served to end; true when
  // every request thread has ended (they are then joined), false otherwise
  // (the threads are left running; the caller ends the process).
  bool Join(std::chrono::milliseconds timeout);
  // For a stop that ran out of time, before the process ends: answers 503
  // for every request still being served whose answer has not begun (its
  // request thread then writes nothing of it) and ends its connection.
  void AnswerUnfinished();

 private:
  struct Ready {
    Poco::Net::StreamSocket socket;
    std::string address;
    size_t service = ServiceLanes::kNone;
  };
  // The places of one service and who holds them.
  struct Lane {
    size_t places = 0;      // 0: no bound
    size_t perAddress = 0;  // of them one address may hold
    size_t running = 0;
    std::map<std::string, size_t> byAddress;
  };
  // A request thread waiting for a request, woken by itself; or waiting
  // on a kept-alive connection, called off it by `interrupt`.
  struct IdleWorker {
    std::condition_variable wake;
    bool woken = false;
    int interrupt = -1;   // eventfd
    bool called = false;  // taken off lingering_ for another request
    std::optional<Poco::Net::StreamSocket> serving;  // the connection of the request it serves (under mutex_)
  };
  void GateLoop();
  void WorkerLoop(IdleWorker& self);
  // Serves the request the gate has read; true when the connection stays
  // open for another request.
  bool Serve(Poco::Net::StreamSocket& socket);
  // Serves a whole plain request from the gate's bytes and its head, without
  // POCO's request and response objects; the same answer, written in one send.
  bool ServeWhole(Poco::Net::StreamSocket& socket, GateSocketImpl& gate);
  // Hands a connection with a complete head to the request threads.
  void Hand(Ready ready);
  // A kept-alive connection goes back to the gate for its next head.
  void Return(Ready ready);
  // The next request of the kept-alive connection `kept`, awaited by the
  // thread `self` that served its last one while no request waits for a
  // thread; none when the connection went to the gate or was closed.
  std::optional<Ready> NextOnThread(IdleWorker& self, Ready kept);
  // The connection of `address` is closed for good.
  void Closed(const std::string& address);
  // Whether `ready` may have a thread now, and its thread and place taken
  // and given back; the caller holds mutex_. Ended answers true when one of
  // them was at its bound, so that a waiting request may now start.
  bool MayStart(const Ready& ready) const;
  void Started(const Ready& ready);
  bool Ended(const Ready& ready);
  // Takes every connection out of `list` (under the lock) and closes it,
  // answering `status` first when it is not 0.
  template <class List>
  void CloseTaken(List& list, int status);
  void Wake();
  // Takes the request thread that went idle last off idle_ (the caller holds
  // mutex_) and answers it, to be woken after the lock is let go; null when
  // none is idle.
  IdleWorker* TakeIdle();
  // The last of `list`, taken off it with its flag `taken` set.
  static IdleWorker* TakeLast(std::vector<IdleWorker*>& list, bool IdleWorker::*taken);
  // Takes a request thread waiting on a kept-alive connection off
  // lingering_ (the caller holds mutex_), to be interrupted after the lock
  // is let go; null when none waits.
  IdleWorker* CallLingering();
  static void Interrupt(IdleWorker* w);

  Poco::Net::ServerSocket& socket_;
  const HostServerSettings settings_;
  Poco::SharedPtr<ExtensionRequestHandlerFactory> factory_;
  Poco::Net::HTTPServerParams::Ptr params_;

  std::mutex mutex_;
  // Idle request threads, the last to go idle at the back: the next request
  // goes to it, whose stack, caches and memory arena are still warm, rather
  // than round the whole pool.
  std::vector<IdleWorker*> idle_;
  std::vector<IdleWorker*> lingering_;  // request threads waiting on a kept-alive connection
  std::vector<std::unique_ptr<IdleWorker>> idleSlots_;  // one per request thread, kept with the server
  std::condition_variable workersEnded_;
  bool stopping_ = false;
  std::deque<Ready> ready_;             // complete heads waiting for a thread
  std::vector<Ready> returned_;         // kept-alive connections for the gate
  std::map<std::string, size_t> open_;  // connections per client address
  // Request threads per client address; an address's count stays (at 0)
  // while it has connections open, so that its requests add no entry each.
  std::map<std::string, size_t> busy_;
  size_t threadsPerAddress_ = 1;        // of them one address may hold
  const std::function<size_t(std::string_view)> serviceOf_;
  std::vector<Lane> lanes_;  // by service
  size_t workersRunning_ = 0;

  int epoll_ = -1;
  int wake_ = -1;  // eventfd: returned connections, or the stop
  std::thread gate_;
  std::vector<std::thread> workers_;
};

}  // namespace qv::host
