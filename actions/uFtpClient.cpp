#include "actions/uFtpClient.h"

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

#include "base/uQvException.h"
#include "foundation/uNumberText.h"

namespace qv {

namespace {

constexpr size_t kChunk = 64 * 1024;

Poco::Timespan Millis(int ms) { return Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(ms) * 1000); }

std::string LateText(int timeoutMs) {
  return "The FTP server did not finish within " + std::to_string(timeoutMs / 1000) + " seconds";
}

// Runs an FTP step; the socket layer's failures become the system's error
// form. Every wait is cut at the task's deadline, so a time-out is its end.
template <class Work>
auto Step(int timeoutMs, Work&& work) {
  try {
    return work();
  } catch (const Poco::TimeoutException&) {
    throw QvException(LateText(timeoutMs));
  } catch (const Poco::Exception& e) {
    throw QvException(e.displayText());
  }
}

// A line break in a name would end the command and start another.
void RefuseControlCharacters(const std::string& text) {
  if (std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
      }))
    throw QvException("The FTP name holds a control character; nothing was sent");
}

// The port a PASV (h1,h2,h3,h4,p1,p2) or EPSV (|||port|) answer names; 0
// when it names none. The host part is not read: data goes to the peer.
int AnsweredPort(const std::string& text, bool extended) {
  const size_t open = text.find('(');
  const size_t close = text.find(')', open == std::string::npos ? 0 : open);
  if (open == std::string::npos || close == std::string::npos) return 0;
  const std::string inside = text.substr(open + 1, close - open - 1);
  int port = 0;
  if (extended) {
    const size_t last = inside.find_last_not_of('|');
    const size_t first = inside.find_last_of('|', last);
    if (last == std::string::npos || first == std::string::npos) return 0;
    if (!TryTextToInt(inside.substr(first + 1, last - first), port)) return 0;
  } else {
    std::vector<int> numbers;
    size_t from = 0;
    while (from <= inside.size()) {
      const size_t comma = std::min(inside.find(',', from), inside.size());
      int n = 0;
      if (!TryTextToInt(inside.substr(from, comma - from), n) || n < 0 || n > 255) return 0;
      numbers.push_back(n);
      from = comma + 1;
    }
    if (numbers.size() != 6) return 0;
    port = numbers[4] * 256 + numbers[5];
  }
  return port > 0 && port <= 65535 ? port : 0;
}

}  // namespace

TFtpClient::TFtpClient() = default;

TFtpClient::~TFtpClient() { Disconnect(); }

bool TFtpClient::Connected() const { return control_ && loggedIn_; }

int TFtpClient::RemainingMs() const {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
  if (left.count() <= 0) throw QvException(LateText(TimeoutMs));
  return static_cast<int>(left.count());
}

void TFtpClient::Connect() {
  std::string host = Host;
  int port = 21;
  if (const size_t colon = host.rfind(':'); colon != std::string::npos) {
    if (!TryTextToInt(host.substr(colon + 1), port) || port <= 0 || port > 65535)
      throw QvException("Invalid FTP address " + Host);
    host.resize(colon);
  }
  Disconnect();
  deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  Step(TimeoutMs, [&] {
    control_ = std::make_unique<Poco::Net::StreamSocket>();
    control_->connect(Poco::Net::SocketAddress(host, static_cast<Poco::UInt16>(port)), Millis(RemainingMs()));
  });
  Expect(Receive(), 200, 299);
  const TReply user = Command("USER", Username, 200, 399);
  if (user.code >= 300) {
    const TReply pass = Command("PASS", Password, 0, 999);
    if (pass.code < 200 || pass.code > 299) throw QvException("Login denied: " + pass.text);
  }
  Command("TYPE", "I", 200, 299);
  loggedIn_ = true;
}

void TFtpClient::Send(const std::string& command, const std::string& argument) {
  RefuseControlCharacters(argument);
  if (!control_) throw QvException("Not connected to the FTP server");
  const std::string line = command + (argument.empty() ? "" : " " + argument) + "\r\n";
  Step(TimeoutMs, [&] {
    control_->setSendTimeout(Millis(RemainingMs()));
    size_t sent = 0;
    while (sent < line.size())
      sent += static_cast<size_t>(control_->sendBytes(line.data() + sent, static_cast<int>(line.size() - sent)));
  });
}

TFtpClient::TReply TFtpClient::Receive() {
  TReply reply;
  std::string code;  // set by the first line; a multi-line reply ends with "code "
  size_t total = 0;
  for (;;) {
    size_t end = pending_.find('\n');
    while (end == std::string::npos) {
      if (pending_.size() > kMaxReplyBytes)
        throw QvException("The FTP server's reply is longer than " + std::to_string(kMaxReplyBytes) + " bytes");
      char buffer[4096];
      const int n = Step(TimeoutMs, [&] {
        control_->setReceiveTimeout(Millis(RemainingMs()));
        return control_->receiveBytes(buffer, sizeof buffer);
      });
      if (n <= 0) throw QvException("The FTP server closed the connection");
      pending_.append(buffer, static_cast<size_t>(n));
      end = pending_.find('\n');
    }
    std::string line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    total += line.size() + 1;
    if (total > kMaxReplyBytes)
      throw QvException("The FTP server's reply is longer than " + std::to_string(kMaxReplyBytes) + " bytes");
    if (!reply.text.empty()) reply.text += "\n";
    reply.text += line;
    if (code.empty()) {
      if (line.size() < 3 || !TryTextToInt(line.substr(0, 3), reply.code))
        throw QvException("The FTP server's reply is not understood: " + line.substr(0, 80));
      code = line.substr(0, 3);
      if (line.size() < 4 || line[3] != '-') return reply;
    } else if (line.size() >= 4 && line.compare(0, 3, code) == 0 && line[3] == ' ') {
      return reply;
    }
  }
}

void TFtpClient::Expect(const TReply& reply, int lowest, int highest) const {
  if (reply.code < lowest || reply.code > highest) throw QvException(reply.text);
}

TFtpClient::TReply TFtpClient::Command(const std::string& command, const std::string& argument, int lowest,
                                       int highest) {
  Send(command, argument);
  TReply reply = Receive();
  Expect(reply, lowest, highest);
  return reply;
}

std::unique_ptr<Poco::Net::StreamSocket> TFtpClient::OpenData() {
  Send("EPSV");
  TReply reply = Receive();
  int port = reply.code == 229 ? AnsweredPort(reply.text, true) : 0;
  if (!port) {
    reply = Command("PASV", "", 227, 227);
    port = AnsweredPort(reply.text, false);
  }
  if (!port) throw QvException("The FTP server's passive answer names no port: " + reply.text);
  // Whatever host the answer names, the data goes to the server we logged in to.
  const Poco::Net::IPAddress peer = control_->peerAddress().host();
  return Step(TimeoutMs, [&] {
    auto data = std::make_unique<Poco::Net::StreamSocket>();
    data->connect(Poco::Net::SocketAddress(peer, static_cast<Poco::UInt16>(port)), Millis(RemainingMs()));
    return data;
  });
}

void TFtpClient::Put(const std::string& localFile, const std::string& remoteName) {
  std::ifstream in(localFile, std::ios::binary);
  if (!in) throw QvException("Cannot open file " + localFile);
  RefuseControlCharacters(remoteName);  // before a data connection opens
  std::unique_ptr<Poco::Net::StreamSocket> data = OpenData();
  Command("STOR", remoteName, 100, 199);
  std::vector<char> buffer(kChunk);
  Step(TimeoutMs, [&] {
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
      const auto n = static_cast<size_t>(in.gcount());
      size_t sent = 0;
      while (sent < n) {
        data->setSendTimeout(Millis(RemainingMs()));
        sent += static_cast<size_t>(data->sendBytes(buffer.data() + sent, static_cast<int>(n - sent)));
      }
    }
    data->shutdownSend();
    data->close();
  });
  Expect(Receive(), 200, 299);
}

void TFtpClient::Get(const std::string& remoteName, const std::string& localFile) {
  RefuseControlCharacters(remoteName);
  // The download goes to a file beside the target, which it replaces only
  // when complete: a failed transfer leaves an existing file as it was.
  const std::string part = localFile + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out) throw QvException("Cannot create file " + localFile);
    try {
      std::unique_ptr<Poco::Net::StreamSocket> data = OpenData();
      Command("RETR", remoteName, 100, 199);
      std::vector<char> buffer(kChunk);
      int64_t received = 0;
      for (;;) {
        const int n = Step(TimeoutMs, [&] {
          data->setReceiveTimeout(Millis(RemainingMs()));
          return data->receiveBytes(buffer.data(), static_cast<int>(buffer.size()));
        });
        if (n <= 0) break;
        received += n;
        if (received > MaxFileBytes)
          throw QvException("The file " + remoteName + " is larger than " + std::to_string(MaxFileBytes) + " bytes");
        out.write(buffer.data(), n);
      }
      data->close();
      Expect(Receive(), 200, 299);
    } catch (...) {
      out.close();
      std::remove(part.c_str());
      throw;
    }
    if (!out.flush()) {
      out.close();
      std::remove(part.c_str());
      throw QvException("Cannot write file " + localFile);
    }
  }
  if (std::rename(part.c_str(), localFile.c_str()) != 0) {
    std::remove(part.c_str());
    throw QvException("Cannot write file " + localFile);
  }
}

void TFtpClient::Delete(const std::string& remoteName) { Command("DELE", remoteName, 200, 299); }

void TFtpClient::ChangeDir(const std::string& folder) { Command("CWD", folder, 200, 299); }

void TFtpClient::MakeDir(const std::string& folder) { Command("MKD", folder, 200, 299); }

void TFtpClient::Disconnect() {
  loggedIn_ = false;
  pending_.clear();
  if (!control_) return;
  try {
    if (std::chrono::steady_clock::now() < deadline_) {
      control_->setSendTimeout(Millis(1000));
      control_->sendBytes("QUIT\r\n", 6);
    }
    control_->close();
  } catch (...) {
    // A broken connection is gone either way.
  }
  control_.reset();
}

}  // namespace qv
