/*
 * Resolves the address, then binds and listens, and turns a Poco exception from either step into a
 * QvException naming the host and port.
 */
#include "apps/qvhost/ListenSocket.h"

#include <Poco/Exception.h>
#include <Poco/Net/SocketAddress.h>

#include <cctype>
#include <cstring>

#include "base/uQvException.h"

namespace qv::host {

namespace {

// The socket layer's errno as a message ("address already in use"), else Poco's text.
std::string Reason(const Poco::Exception& e) {
  // Without a positive code there is no errno to put into words.
  if (e.code() <= 0) return e.displayText();
  std::string text = std::strerror(e.code());
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace

Poco::Net::ServerSocket ListenExclusively(const std::string& host, int port, int backlog) {
  // A host with a colon gets brackets, so ::1 and 8080 read as [::1]:8080 in messages.
  const std::string where = (host.find(':') == std::string::npos ? host : "[" + host + "]") + ":" + std::to_string(port);
  Poco::Net::SocketAddress address;
  try {
    address = Poco::Net::SocketAddress(host, static_cast<Poco::UInt16>(port));
  } catch (const Poco::Exception& e) {
    // A failure to resolve keeps Poco's own text; only socket errors go through Reason.
    throw QvException("Cannot listen on " + where + ": " + e.displayText());
  }
  try {
    Poco::Net::ServerSocket socket;
    socket.bind(address, /*reuseAddress=*/true, /*reusePort=*/false);
    socket.listen(backlog);
    return socket;
  } catch (const Poco::Exception& e) {
    throw QvException("Cannot listen on " + where + ": " + Reason(e));
  }
}

}  // namespace qv::host
