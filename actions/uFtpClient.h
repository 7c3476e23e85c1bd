// TFtpClient: the action engine's FTP client: host, user name and password
// are set before Connect, which opens the control connection and logs in;
// files go over passive data connections in binary mode with the client's
// default time-out. Failures raise QvException with the client's or the
// server's text (never the password). One engine owns one client; not
// copyable, not safe for concurrent use.
#pragma once

#include <memory>
#include <string>

namespace Poco::Net {
class FTPClientSession;
}

namespace qv {

class TFtpClient {
 public:
  TFtpClient();
  ~TFtpClient();
  TFtpClient(const TFtpClient&) = delete;
  TFtpClient& operator=(const TFtpClient&) = delete;

  std::string Host;  // "name" or "name:port" (port 21 by default)
  std::string Username;
  std::string Password;  // used only to log in

  bool Connected() const;
  void Connect();
  // Sends the local file as the remote name, replacing it.
  void Put(const std::string& localFile, const std::string& remoteName);
  // Writes the remote file into the local file, replacing it.
  void Get(const std::string& remoteName, const std::string& localFile);
  void Delete(const std::string& remoteName);
  void ChangeDir(const std::string& folder);
  void MakeDir(const std::string& folder);
  // Logs out and closes; never raises.
  void Disconnect();

 private:
  std::unique_ptr<Poco::Net::FTPClientSession> session_;
};

}  // namespace qv
