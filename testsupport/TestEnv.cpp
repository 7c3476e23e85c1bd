#include "testsupport/TestEnv.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>

namespace qv::testing {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::optional<ServerAddress> FromEnv(const std::string& prefix) {
  ServerAddress address;
  address.host = Env((prefix + "HOST").c_str());
  std::string port = Env((prefix + "PORT").c_str());
  if (address.host.empty() || port.empty()) return std::nullopt;
  address.port = std::atoi(port.c_str());
  address.user = Env((prefix + "USER").c_str());
  address.password = Env((prefix + "PASSWORD").c_str());
  address.database = Env((prefix + "DB").c_str());
  address.socket = Env((prefix + "SOCKET").c_str());
  return address;
}

}  // namespace

std::optional<ServerAddress> PgServer() { return FromEnv("QV_PG_"); }
std::optional<ServerAddress> MyServer() { return FromEnv("QV_MY_"); }
std::optional<ServerAddress> RedisServer() { return FromEnv("QV_REDIS_"); }

std::optional<std::string> OdbcConnection() {
  std::string text = Env("QV_ODBC_CONN");
  if (text.empty()) return std::nullopt;
  return text;
}

bool UnderCi() { return Env("CI") == "true"; }

std::string UniqueName(const std::string& prefix) {
  static std::atomic<int> counter{0};
  std::string name = prefix + "_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

}  // namespace qv::testing
