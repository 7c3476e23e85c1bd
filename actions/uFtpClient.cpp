#include "actions/uFtpClient.h"

#include <Poco/Exception.h>
#include <Poco/Net/FTPClientSession.h>
#include <Poco/StreamCopier.h>

#include <cstdio>
#include <fstream>

#include "base/uQvException.h"
#include "foundation/uNumberText.h"

namespace qv {

namespace {

// Runs an FTP step; the client's failures become the system's error form.
template <class Work>
void Step(Work&& work) {
  try {
    work();
  } catch (const Poco::Exception& e) {
    throw QvException(e.displayText());
  }
}

}  // namespace

TFtpClient::TFtpClient() = default;

TFtpClient::~TFtpClient() { Disconnect(); }

bool TFtpClient::Connected() const { return session_ && session_->isOpen() && session_->isLoggedIn(); }

void TFtpClient::Connect() {
  std::string host = Host;
  int port = 21;
  if (const size_t colon = host.rfind(':'); colon != std::string::npos) {
    if (!TryTextToInt(host.substr(colon + 1), port) || port <= 0 || port > 65535)
      throw QvException("Invalid FTP address " + Host);
    host.resize(colon);
  }
  Disconnect();
  Step([&] {
    session_ = std::make_unique<Poco::Net::FTPClientSession>();
    session_->open(host, static_cast<Poco::UInt16>(port));
    session_->login(Username, Password);
  });
}

void TFtpClient::Put(const std::string& localFile, const std::string& remoteName) {
  std::ifstream in(localFile, std::ios::binary);
  if (!in) throw QvException("Cannot open file " + localFile);
  Step([&] {
    std::ostream& out = session_->beginUpload(remoteName);
    Poco::StreamCopier::copyStream(in, out);
    session_->endUpload();
  });
}

void TFtpClient::Get(const std::string& remoteName, const std::string& localFile) {
  // The download goes to a file beside the target, which it replaces only
  // when complete: a failed transfer leaves an existing file as it was.
  const std::string part = localFile + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out) throw QvException("Cannot create file " + localFile);
    try {
      Step([&] {
        std::istream& in = session_->beginDownload(remoteName);
        Poco::StreamCopier::copyStream(in, out);
        session_->endDownload();
      });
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

void TFtpClient::Delete(const std::string& remoteName) { Step([&] { session_->remove(remoteName); }); }

void TFtpClient::ChangeDir(const std::string& folder) {
  Step([&] { session_->setWorkingDirectory(folder); });
}

void TFtpClient::MakeDir(const std::string& folder) { Step([&] { session_->createDirectory(folder); }); }

void TFtpClient::Disconnect() {
  if (!session_) return;
  try {
    session_->close();
  } catch (...) {
    // A broken connection is gone either way.
  }
  session_.reset();
}

}  // namespace qv
