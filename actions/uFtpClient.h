// TFtpClient: the action engine's FTP client: host, user name and password
// are set before Connect, which opens the control connection and logs in;
// files go over passive data connections in binary mode, always to the
// control connection's peer whatever address the server's answer names.
// From Connect on, everything until Disconnect must end within TimeoutMs; a
// download is bounded by MaxFileBytes and each server reply by
// kMaxReplyBytes; a name or folder holding a control character is refused
// before anything is sent. Failures raise QvException with the client's or
// the server's text (never the password). One engine owns one client; not
// copyable, not safe for concurrent use.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace Poco::Net {
class StreamSocket;
}

namespace qv {

class TFtpClient {
 public:
  TFtpClient();
  ~TFtpClient();
  TFtpClient(const TFtpClient&) = delete;
  TFtpClient& operator=(const TFtpClient&) = delete;

  // The most a server's reply (all the lines of one answer) may hold.
  static constexpr size_t kMaxReplyBytes = 64 * 1024;

  std::string Host;  // "name" or "name:port" (port 21 by default)
  std::string Username;
  std::string Password;  // used only to log in
  int TimeoutMs = 30000;                      // Connect up to Disconnect
  int64_t MaxFileBytes = int64_t{1} << 30;    // the largest download

  bool Connected() const;
  void Connect();
  // Sends the local file as the remote name, replacing it.
  void Put(const std::string& localFile, const std::string& remoteName);
  // Writes the remote file into the local file, replacing it only when the
  // whole file came within the bounds.
  void Get(const std::string& remoteName, const std::string& localFile);
  void Delete(const std::string& remoteName);
  void ChangeDir(const std::string& folder);
  void MakeDir(const std::string& folder);
  // Logs out and closes; never raises.
  void Disconnect();

 private:
  struct TReply {
    int code = 0;
    std::string text;
  };
  // Sends one command line; refuses an argument with a control character.
  void Send(const std::string& command, const std::string& argument = "");
  // The next whole reply, within the deadline and the reply bound.
  TReply Receive();
  // Send and Receive; raises the server's text unless the code is in
  // [lowest, highest].
  TReply Command(const std::string& command, const std::string& argument, int lowest, int highest);
  // A passive data connection to the control connection's peer.
  std::unique_ptr<Poco::Net::StreamSocket> OpenData();
  // The time left before the deadline; raises when none is.
  int RemainingMs() const;
  void Expect(const TReply& reply, int lowest, int highest) const;

  std::unique_ptr<Poco::Net::StreamSocket> control_;
  std::string pending_;  // bytes read past the last reply line
  std::chrono::steady_clock::time_point deadline_{};
  bool loggedIn_ = false;
};

}  // namespace qv
