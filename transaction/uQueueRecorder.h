// A queue API on loopback for tests: an HTTP server on a free port that
// keeps the path and body of every POST it gets and answers "queued" (or
// the answer set). It
// runs from construction to destruction; its handler threads only append
// under the lock.
#pragma once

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
#include <Poco/StreamCopier.h>

namespace qv::testing {

class QueueRecorder {
 public:
  QueueRecorder()
      : server_(new Factory(*this), Poco::Net::ServerSocket(Poco::Net::SocketAddress("127.0.0.1", 0)),
                new Poco::Net::HTTPServerParams) {
    server_.start();
  }
  ~QueueRecorder() { server_.stop(); }
  QueueRecorder(const QueueRecorder&) = delete;
  QueueRecorder& operator=(const QueueRecorder&) = delete;

  // The URL of the queue endpoint.
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(server_.port()) + "/push"; }
  // Every POST so far: path and body.
  std::vector<std::pair<std::string, std::string>> Posts() {
    std::lock_guard<std::mutex> lock(m_);
    return posts_;
  }
  // The body of the last POST ("" before any).
  std::string LastBody() {
    std::lock_guard<std::mutex> lock(m_);
    return posts_.empty() ? std::string() : posts_.back().second;
  }
  // The Authorization header of the last POST.
  std::string LastAuthorization() {
    std::lock_guard<std::mutex> lock(m_);
    return authorization_;
  }
  // What every later POST is answered.
  void Answer(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_);
    answer_ = text;
  }

 private:
  class Handler : public Poco::Net::HTTPRequestHandler {
   public:
    explicit Handler(QueueRecorder& r) : r_(r) {}
    void handleRequest(Poco::Net::HTTPServerRequest& req, Poco::Net::HTTPServerResponse& resp) override {
      std::string body;
      Poco::StreamCopier::copyToString(req.stream(), body);
      std::string answer;
      {
        std::lock_guard<std::mutex> lock(r_.m_);
        r_.posts_.emplace_back(req.getURI(), body);
        r_.authorization_ = req.get("Authorization", "");
        answer = r_.answer_;
      }
      resp.setContentType("application/json");
      resp.send() << answer;
    }

   private:
    QueueRecorder& r_;
  };
  class Factory : public Poco::Net::HTTPRequestHandlerFactory {
   public:
    explicit Factory(QueueRecorder& r) : r_(r) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
      return new Handler(r_);
    }

   private:
    QueueRecorder& r_;
  };

  std::mutex m_;
  std::vector<std::pair<std::string, std::string>> posts_;
  std::string authorization_;
  std::string answer_ = "{\"status\":\"queued\"}";
  Poco::Net::HTTPServer server_;
};

}  // namespace qv::testing
