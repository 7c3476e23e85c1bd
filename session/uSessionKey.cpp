#include "session/uSessionKey.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <mutex>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include "foundation/uFileUtils.h"
#include "foundation/uMD5.h"
#include "foundation/uQvException.h"
#include "foundation/uStrUtils.h"

namespace qv {

namespace {

constexpr const char* kSecretFile = "qvsessionkey.secret";
constexpr const char* kBase64Url =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string Base64Url(std::string_view bytes) {
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    value = (value << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kBase64Url[(value >> bits) & 0x3F];
    }
  }
  if (bits > 0) out += kBase64Url[(value << (6 - bits)) & 0x3F];
  return out;
}

std::optional<std::string> FromBase64Url(std::string_view text) {
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    const char* at = std::char_traits<char>::find(kBase64Url, 64, c);
    if (!at) return std::nullopt;
    value = (value << 6) | static_cast<unsigned>(at - kBase64Url);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((value >> bits) & 0xFF);
    }
  }
  // A single leftover character, or leftover bits that are set, is no encoding of ours.
  if (bits >= 6 || (value & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

std::string Hex(const unsigned char* bytes, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

std::string Hmac(const std::string& secret, std::string_view data) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac, &length);
  return std::string(reinterpret_cast<char*>(mac), length);
}

const char* KindLabel(TKeyKind kind) { return kind == TKeyKind::Session ? "appsessionkey" : "ssokey"; }

std::string NewSecret() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw QvException("No random bytes for the key secret");
  return Hex(bytes, sizeof bytes);
}

// Reads the secret file, or makes it readable by this user alone. Two
// processes making it at once agree: the file appears whole or not at all.
std::string SecretOfFile(const std::string& file) {
  std::string text;
  if (ReadFileText(file, text) && !Trim(text).empty()) return Trim(text);
  const std::string secret = NewSecret();
  const std::string temp = file + "." + std::to_string(getpid()) + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
  if (fd < 0) throw QvException("The key secret file cannot be made");
  const bool written = ::write(fd, secret.data(), secret.size()) ==
                       static_cast<ssize_t>(secret.size()) && ::fsync(fd) == 0;
  ::close(fd);
  const bool linked = written && ::link(temp.c_str(), file.c_str()) == 0;
  ::unlink(temp.c_str());
  if (linked) return secret;
  // Another process made it first; its secret stands.
  if (ReadFileText(file, text) && !Trim(text).empty()) return Trim(text);
  throw QvException("The key secret file cannot be made");
}

}  // namespace

bool SameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string LowerMd5(std::string_view text) {
  auto digest = NewMD5Digest();
  digest->Update(text);
  return LowerCase(digest->AsString());
}

std::string ServerKeySecret(const std::string& servicesFolder, const std::string& setting) {
  if (!Trim(setting).empty()) return setting;
  static std::mutex lock;
  static std::map<std::string, std::string> secrets;
  const std::string file = JoinPath(servicesFolder, kSecretFile);
  std::lock_guard<std::mutex> guard(lock);
  auto found = secrets.find(file);
  if (found != secrets.end()) return found->second;
  const std::string secret = SecretOfFile(file);
  secrets.emplace(file, secret);
  return secret;
}

std::string KeyTimeId(TDateTime at) { return FormatDateTime("yyyymmddhhnnss", at); }

std::optional<TDateTime> KeyTime(std::string_view timeId) {
  if (timeId.size() != 14 || timeId.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  auto part = [&](size_t at, size_t n) { return std::stoi(std::string(timeId.substr(at, n))); };
  const int y = part(0, 4), m = part(4, 2), d = part(6, 2), h = part(8, 2), n = part(10, 2),
            s = part(12, 2);
  if (!IsValidDateTime(y, m, d, h, n, s)) return std::nullopt;
  return EncodeDateTime(y, m, d, h, n, s);
}

long long KeyAgeMinutes(TDateTime issued, TDateTime now) {
  const long long seconds =
      std::llround(std::floor(now * 86400.0 + 1e-6)) - std::llround(std::floor(issued * 86400.0 + 1e-6));
  return seconds >= 0 ? seconds / 60 : -((-seconds) / 60);
}

std::string MakeKey(TKeyKind kind, const std::string& secret, std::string_view text,
                    std::string_view timeId) {
  const std::string body = Base64Url(text) + "." + std::string(timeId);
  return body + "." + Base64Url(Hmac(secret, std::string(KindLabel(kind)) + "\n" + body));
}

std::optional<TKeyContents> ReadKey(TKeyKind kind, const std::string& secret, std::string_view key) {
  const size_t macAt = key.rfind('.');
  if (macAt == std::string_view::npos) return std::nullopt;
  const std::string_view body = key.substr(0, macAt);
  const size_t timeAt = body.rfind('.');
  if (timeAt == std::string_view::npos) return std::nullopt;
  const std::string expected =
      Base64Url(Hmac(secret, std::string(KindLabel(kind)) + "\n" + std::string(body)));
  if (!SameSecret(expected, key.substr(macAt + 1))) return std::nullopt;
  const std::optional<std::string> text = FromBase64Url(body.substr(0, timeAt));
  const std::string_view timeId = body.substr(timeAt + 1);
  const std::optional<TDateTime> issued = KeyTime(timeId);
  if (!text || !issued) return std::nullopt;
  return TKeyContents{*text, std::string(timeId), *issued};
}

std::string KeyIdentityText(std::string_view identityPart) {
  return FromBase64Url(identityPart).value_or("");
}

std::string KeyFileName(const std::string& secret, std::string_view key) {
  const std::string mac = Hmac(secret, "keyfile\n" + std::string(key));
  return Hex(reinterpret_cast<const unsigned char*>(mac.data()), 16);
}

std::string MakeUserAuthKey(std::string_view username, int number) {
  std::string key;
  for (unsigned char c : username) {
    const int value = (c + number % 1000 + 1000) % 1000;
    key += static_cast<char>('0' + value / 100);
    key += static_cast<char>('0' + value / 10 % 10);
    key += static_cast<char>('0' + value % 10);
  }
  return key;
}

std::string UserOfAuthKey(std::string_view key, int number) {
  if (key.empty() || key.size() % 3 != 0 ||
      key.find_first_not_of("0123456789") != std::string_view::npos)
    return {};
  std::string name;
  for (size_t at = 0; at < key.size(); at += 3) {
    const int value = std::stoi(std::string(key.substr(at, 3)));
    const int byte = ((value - number) % 1000 + 1000) % 1000;
    if (byte == 0 || byte > 255) return {};
    name += static_cast<char>(byte);
  }
  return name;
}

}  // namespace qv
