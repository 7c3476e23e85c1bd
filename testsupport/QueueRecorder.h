// A queue API on loopback for tests: an HTTP server on a free port that
// keeps the path, body and headers of every POST it gets and
// answers "queued" (or the answer set, with an error status when told to).
// It runs from construction until Stop or its destruction; its handler
// threads append under the lock and call the arrival hook, when one is set.
// Held, it takes requests and answers none of them (a peer that accepts and
// holds); such requests are not kept.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/NameValueCollection.h>
#include <Poco/StreamCopier.h>

namespace qv::testing {

class QueueRecorder {
 public:
  QueueRecorder()
      : server_(std::make_unique<Poco::Net::HTTPServer>(
            new Factory(guard_), Poco::Net::ServerSocket(Poco::Net::SocketAddress("127.0.0.1", 0)),
            new Poco::Net::HTTPServerParams)),
        port_(server_->port()) {
    server_->start();
  }
  // The same with SettleWith(settle).
  explicit QueueRecorder(std::function<void()> settle) : QueueRecorder() { settle_ = std::move(settle); }
  ~QueueRecorder() { Stop(); }
  QueueRecorder(const QueueRecorder&) = delete;
  QueueRecorder& operator=(const QueueRecorder&) = delete;

  // The URL of the queue endpoint.
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/push"; }
  // Every POST so far: path and body.
  std::vector<std::pair<std::string, std::string>> Posts() {
    if (settle_) settle_();
    std::lock_guard<std::mutex> lock(m_);
    return posts_;
  }
  // The body of the last POST ("" before any).
  std::string LastBody() {
    if (settle_) settle_();
    std::lock_guard<std::mutex> lock(m_);
    return posts_.empty() ? std::string() : posts_.back().second;
  }
  // The Authorization header of the last POST.
  std::string LastAuthorization() {
    std::lock_guard<std::mutex> lock(m_);
    return authorization_;
  }
  // The status every POST so far was answered with, in order.
  std::vector<int> StatusOfEach() {
    std::lock_guard<std::mutex> lock(m_);
    return statuses_;
  }
  // The header `name` of every POST so far, in order ("" where it had none).
  std::vector<std::string> HeaderOfEach(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_);
    std::vector<std::string> values;
    for (const Poco::Net::NameValueCollection& h : headers_) values.push_back(h.get(name, ""));
    return values;
  }
  // What every later POST is answered.
  void Answer(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_);
    answer_ = text;
  }
  // Answers every later POST with `status` (200 when 0) and `text`.
  void AnswerWith(int status, const std::string& text) {
    std::lock_guard<std::mutex> lock(m_);
    status_ = status;
    answer_ = text;
  }
  // Answers every later request with content type `type` (JSON until set).
  void AnswerAs(const std::string& type) {
    std::lock_guard<std::mutex> lock(m_);
    contentType_ = type;
  }
  // Every POST so far once there are at least `count` (waiting up to `most`
  // for them: the poster may send after its call's answer).
  std::vector<std::pair<std::string, std::string>> PostsWhen(size_t count,
                                                             std::chrono::milliseconds most = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> lock(m_);
    arrived_.wait_for(lock, most, [&] { return arrivals_ >= count; });
    return posts_;
  }
  // Runs `settle` before Posts and LastBody answer: a poster in the test's
  // own process that posts off the caller's thread waits there for its posts.
  void SettleWith(std::function<void()> settle) { settle_ = std::move(settle); }
  // Holds every later request unanswered until Hold(false) or Stop.
  void Hold(bool on) {
    std::lock_guard<std::mutex> lock(m_);
    held_ = on;
    arrived_.notify_all();
  }
  // How many requests came while held.
  int HeldRequests() {
    std::lock_guard<std::mutex> lock(m_);
    return heldRequests_;
  }
  // Runs `hook` with the body of every later POST on its arrival, before it
  // is answered (so that a test sees what the poster had written by then).
  // Set it before the posts begin.
  void OnArrival(std::function<void(const std::string&)> hook) { arrival_ = std::move(hook); }
  // Stops listening and closes the port: later pushes find no peer.
  void Stop() {
    if (!server_) return;
    {
      std::lock_guard<std::mutex> lock(m_);
      held_ = false;
      arrived_.notify_all();
    }
    server_->stopAll(true);
    // The server's threads may still be in a handler, or about to make one
    // for a request read before the stop: the recorder is done with them
    // once none runs, and a later one finds it gone.
    {
      std::unique_lock<std::mutex> lock(guard_->m);
      guard_->ended.wait(lock, [&] { return guard_->running == 0; });
      guard_->recorder = nullptr;
    }
    server_.reset();
  }

 private:
  // Whether the recorder is still there for a handler, and how many run.
  struct Guard {
    explicit Guard(QueueRecorder* r) : recorder(r) {}
    std::mutex m;
    std::condition_variable ended;
    QueueRecorder* recorder;
    int running = 0;
  };
  class Handler : public Poco::Net::HTTPRequestHandler {
   public:
    explicit Handler(std::shared_ptr<Guard> guard) : guard_(std::move(guard)) {}
    void handleRequest(Poco::Net::HTTPServerRequest& req, Poco::Net::HTTPServerResponse& resp) override {
      {
        std::lock_guard<std::mutex> lock(guard_->m);
        if (!guard_->recorder) return;  // stopped: nobody answers
        ++guard_->running;
      }
      try {
        Record(*guard_->recorder, req, resp);
      } catch (...) {
        End();
        throw;
      }
      End();
    }

   private:
    void End() {
      std::lock_guard<std::mutex> lock(guard_->m);
      --guard_->running;
      guard_->ended.notify_all();
    }
    static void Record(QueueRecorder& r_, Poco::Net::HTTPServerRequest& req, Poco::Net::HTTPServerResponse& resp) {
      std::string body;
      Poco::StreamCopier::copyToString(req.stream(), body);
      std::string answer, type;
      int status = 0;
      {
        std::unique_lock<std::mutex> lock(r_.m_);
        if (r_.held_) {
          ++r_.heldRequests_;
          // Its caller has given up by the time the hold ends.
          r_.arrived_.wait(lock, [&] { return !r_.held_; });
          return;
        }
        r_.posts_.emplace_back(req.getURI(), body);
        r_.headers_.push_back(req);
        r_.statuses_.push_back(r_.status_ ? r_.status_ : 200);
        r_.authorization_ = req.get("Authorization", "");
        answer = r_.answer_;
        status = r_.status_;
        type = r_.contentType_;
      }
      if (r_.arrival_) r_.arrival_(body);
      {
        // PostsWhen counts a post once its arrival hook is done.
        std::lock_guard<std::mutex> lock(r_.m_);
        ++r_.arrivals_;
        r_.arrived_.notify_all();
      }
      if (status) resp.setStatus(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(status));
      resp.setContentType(type);
      resp.send() << answer;
    }

    std::shared_ptr<Guard> guard_;
  };
  class Factory : public Poco::Net::HTTPRequestHandlerFactory {
   public:
    explicit Factory(std::shared_ptr<Guard> guard) : guard_(std::move(guard)) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
      return new Handler(guard_);
    }

   private:
    std::shared_ptr<Guard> guard_;
  };

  std::mutex m_;
  std::condition_variable arrived_;
  bool held_ = false;
  int heldRequests_ = 0;
  size_t arrivals_ = 0;
  std::vector<std::pair<std::string, std::string>> posts_;
  std::vector<Poco::Net::NameValueCollection> headers_;  // of each post
  std::vector<int> statuses_;                            // each post was answered with
  std::string authorization_;
  std::string answer_ = "{\"status\":\"queued\"}";
  std::string contentType_ = "application/json";
  int status_ = 0;
  std::function<void(const std::string&)> arrival_;
  std::function<void()> settle_;
  std::shared_ptr<Guard> guard_ = std::make_shared<Guard>(this);
  std::unique_ptr<Poco::Net::HTTPServer> server_;
  unsigned short port_;
};

}  // namespace qv::testing
