#include "session/uSessionKey.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "base/uQvException.h"
#include "base/uHex.h"
#include "base/uStrUtils.h"
#include "base/uBase64.h"
#include "foundation/uFileUtils.h"
#include "foundation/uKeyParts.h"
#include "foundation/uMD5.h"

namespace qv {

namespace {

constexpr const char* kSecretFile = "qvsessionkey.secret";

// HMAC-SHA256 on a digest looked up once and a context kept per thread:
// the one-shot HMAC() looks its algorithms up under a lock on every call,
// which cost more than the hashing on a busy host.
std::string Hmac(const std::string& secret, std::string_view data) {
  constexpr size_t kBlock = 64;
  static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  struct CtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  };
  thread_local std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
  if (!sha256 || !ctx) throw QvException("No SHA-256 digest for the key");
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  auto hash = [&](std::string_view first, std::string_view second) {
    if (EVP_DigestInit_ex2(ctx.get(), sha256, nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), first.data(), first.size()) != 1 ||
        EVP_DigestUpdate(ctx.get(), second.data(), second.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
      throw QvException("The key digest failed");
    return std::string_view(reinterpret_cast<char*>(digest), length);
  };
  std::string key = secret;
  if (key.size() > kBlock) key = std::string(hash(key, {}));
  key.resize(kBlock, '\0');
  std::string inner(kBlock, '\0'), outer(kBlock, '\0');
  for (size_t i = 0; i < kBlock; ++i) {
    inner[i] = static_cast<char>(key[i] ^ 0x36);
    outer[i] = static_cast<char>(key[i] ^ 0x5c);
  }
  const std::string innerMac(hash(inner, data));
  std::string mac(hash(outer, innerMac));
  OPENSSL_cleanse(key.data(), key.size());
  OPENSSL_cleanse(inner.data(), inner.size());
  OPENSSL_cleanse(outer.data(), outer.size());
  return mac;
}

const char* KindLabel(TKeyKind kind) {
  switch (kind) {
    case TKeyKind::Session: return "appsessionkey";
    case TKeyKind::SSO: return "ssokey";
    case TKeyKind::MailLink: return "wfmaillink";
  }
  return "";
}

std::string NewSecret() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw QvException("No random bytes for the key secret");
  return HexText(std::string_view(reinterpret_cast<char*>(bytes), sizeof bytes), true);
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
  // By the folder, whose file it is: every call asks, and its path is
  // composed only when the file is read.
  static std::map<std::string, std::string, std::less<>> secrets;
  std::lock_guard<std::mutex> guard(lock);
  auto found = secrets.find(servicesFolder);
  if (found != secrets.end()) return found->second;
  const std::string secret = SecretOfFile(JoinPath(servicesFolder, kSecretFile));
  secrets.emplace(servicesFolder, secret);
  return secret;
}

long long KeyAgeMinutes(TDateTime issued, TDateTime now) {
  const long long seconds =
      std::llround(std::floor(now * 86400.0 + 1e-6)) - std::llround(std::floor(issued * 86400.0 + 1e-6));
  return seconds >= 0 ? seconds / 60 : -((-seconds) / 60);
}

namespace {

// A key's nonce: random bytes drawn a block at a time per thread, since each
// draw of the generator costs far more than the bytes.
void Nonce(unsigned char* out, size_t size) {
  thread_local unsigned char block[384];
  thread_local size_t used = sizeof block;
  if (used + size > sizeof block) {
    if (RAND_bytes(block, sizeof block) != 1) throw QvException("No random bytes for the key");
    used = 0;
  }
  std::memcpy(out, block + used, size);
  // Handed out once.
  std::memset(block + used, 0, size);
  used += size;
}

}  // namespace

std::string MakeKey(TKeyKind kind, const std::string& secret, std::string_view text,
                    std::string_view timeId) {
  unsigned char nonce[12];
  Nonce(nonce, sizeof nonce);
  const std::string body = Base64Url(text) + "." + std::string(timeId) + "." +
                           Base64Url(std::string_view(reinterpret_cast<char*>(nonce), sizeof nonce));
  return body + "." + Base64Url(Hmac(secret, std::string(KindLabel(kind)) + "\n" + body));
}

std::string KeyMac(TKeyKind kind, const std::string& secret, std::string_view data) {
  return Base64Url(Hmac(secret, std::string(KindLabel(kind)) + "\n" + std::string(data)));
}

namespace {

// Keys read before. A caller presents the key it was last given at each of
// its calls, and the two keyed hashes of its check cost more than the rest of
// it. An entry holds only a key whose mac verified; it is found by the whole
// key and used only for its kind and the very secret it was read under.
struct TReadKey {
  TKeyKind kind = TKeyKind::Session;
  std::string secret;
  TKeyContents contents;
  std::string fileName;  // KeyFileName's, once asked
};
constexpr size_t kReadKeysKept = 4096;

struct TReadKeys {
  std::mutex mutex;
  std::unordered_map<std::string, TReadKey> byKey;
};

TReadKeys& ReadKeys() {
  static TReadKeys* keys = new TReadKeys;
  return *keys;
}

// The entry of `key` read as `kind` under `secret`, or null; the caller
// holds the lock.
TReadKey* ReadBefore(TReadKeys& keys, TKeyKind kind, const std::string& secret, std::string_view key) {
  const auto it = keys.byKey.find(std::string(key));
  if (it == keys.byKey.end() || it->second.kind != kind || !SameSecret(it->second.secret, secret))
    return nullptr;
  return &it->second;
}

std::optional<TKeyContents> ReadKeyOnce(TKeyKind kind, const std::string& secret, std::string_view key) {
  const size_t macAt = key.rfind('.');
  if (macAt == std::string_view::npos) return std::nullopt;
  const std::string_view body = key.substr(0, macAt);
  const size_t nonceAt = body.rfind('.');
  if (nonceAt == std::string_view::npos) return std::nullopt;
  const size_t timeAt = body.rfind('.', nonceAt - 1);
  if (nonceAt == 0 || timeAt == std::string_view::npos) return std::nullopt;
  const std::string expected =
      Base64Url(Hmac(secret, std::string(KindLabel(kind)) + "\n" + std::string(body)));
  if (!SameSecret(expected, key.substr(macAt + 1))) return std::nullopt;
  const std::optional<std::string> text = FromBase64Url(body.substr(0, timeAt));
  const std::string_view timeId = body.substr(timeAt + 1, nonceAt - timeAt - 1);
  const std::optional<TDateTime> issued = KeyTime(timeId);
  if (!text || !issued) return std::nullopt;
  return TKeyContents{*text, std::string(timeId), *issued};
}

std::string KeyFileNameOnce(const std::string& secret, std::string_view key) {
  const std::string mac = Hmac(secret, "keyfile\n" + std::string(key));
  return HexText(std::string_view(mac).substr(0, 16), true);
}

}  // namespace

std::optional<TKeyContents> ReadKey(TKeyKind kind, const std::string& secret, std::string_view key) {
  TReadKeys& keys = ReadKeys();
  {
    const std::lock_guard<std::mutex> lock(keys.mutex);
    if (const TReadKey* before = ReadBefore(keys, kind, secret, key)) return before->contents;
  }
  std::optional<TKeyContents> contents = ReadKeyOnce(kind, secret, key);
  if (!contents) return contents;
  const std::lock_guard<std::mutex> lock(keys.mutex);
  if (keys.byKey.size() >= kReadKeysKept) keys.byKey.clear();
  TReadKey& entry = keys.byKey[std::string(key)];
  if (entry.kind != kind || !SameSecret(entry.secret, secret)) entry.fileName.clear();
  entry.kind = kind;
  entry.secret = secret;
  entry.contents = *contents;
  return contents;
}

std::string KeyFileName(const std::string& secret, std::string_view key) {
  TReadKeys& keys = ReadKeys();
  {
    const std::lock_guard<std::mutex> lock(keys.mutex);
    const TReadKey* before = ReadBefore(keys, TKeyKind::Session, secret, key);
    if (before && !before->fileName.empty()) return before->fileName;
  }
  std::string name = KeyFileNameOnce(secret, key);
  const std::lock_guard<std::mutex> lock(keys.mutex);
  if (TReadKey* before = ReadBefore(keys, TKeyKind::Session, secret, key)) before->fileName = name;
  return name;
}

std::shared_ptr<const TSessionKeyRead> ReadSessionKey(const std::string& secret, std::string_view key) {
  // A caller presents the key it was last given, mostly to the thread that
  // served him last: that key is compared, not copied, hashed and looked up
  // twice under the lock. It may be another caller's, so the comparison
  // shows nothing of where a key presented differs from it.
  struct TLast {
    std::string key, secret;
    std::shared_ptr<const TSessionKeyRead> read;
  };
  thread_local TLast last;
  if (last.read && SameSecret(last.key, key) && SameSecret(last.secret, secret)) return last.read;
  std::optional<TKeyContents> contents = ReadKey(TKeyKind::Session, secret, key);
  if (!contents) return nullptr;
  auto read = std::make_shared<const TSessionKeyRead>(TSessionKeyRead{std::move(*contents), KeyFileName(secret, key)});
  last.key.assign(key);
  last.secret = secret;
  last.read = read;
  return read;
}

namespace {

void AppendUtf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The code points of UTF-8 text; false for a broken sequence.
bool CodePoints(std::string_view text, std::vector<unsigned>& codes) {
  for (size_t at = 0; at < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    const size_t extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : 3;
    if ((lead & 0xC0) == 0x80 || lead >= 0xF8) return false;
    unsigned code = extra == 0 ? lead : lead & (0x3F >> extra);
    for (size_t i = 1; i <= extra; ++i) {
      if (at + i >= text.size()) return false;
      const unsigned char next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    codes.push_back(code);
    at += extra + 1;
  }
  return true;
}

std::string FourDigits(unsigned value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04u", value);
  return buf;
}

}  // namespace

std::string MakeUserAuthKey(std::string_view username, std::string_view offset) {
  std::vector<unsigned> codes;
  // Trailing zeros of the offset change no code: the key is written without them.
  while (!offset.empty() && offset.back() == '0') offset.remove_suffix(1);
  if (!CodePoints(username, codes) || codes.empty() || codes.size() > 9999 || offset.size() > codes.size() ||
      offset.find_first_not_of("0123456789") != std::string_view::npos)
    return {};
  std::string key = FourDigits(static_cast<unsigned>(codes.size()));
  for (size_t j = 0; j < codes.size(); ++j) {
    const unsigned encoded = codes[j] + static_cast<unsigned char>(j < offset.size() ? offset[j] : '0');
    if (encoded > 9999) return {};
    key += FourDigits(encoded);
  }
  return key + std::string(offset) + "0000";
}

std::string UserOfAuthKey(std::string_view key) {
  if (key.size() < 8 || key.find_first_not_of("0123456789") != std::string_view::npos) return {};
  const size_t count = std::stoul(std::string(key.substr(0, 4)));
  if (count == 0 || 4 + 4 * count + 4 > key.size()) return {};
  // The key is read to its end and is written one way only: an offset of at
  // most one digit a character, not ending in a zero, then "0000".
  if (key.substr(key.size() - 4) != "0000") return {};
  const std::string_view offset = key.substr(4 + 4 * count, key.size() - 4 - (4 + 4 * count));
  if (offset.size() > count || (!offset.empty() && offset.back() == '0')) return {};
  std::string name;
  for (size_t j = 0; j < count; ++j) {
    const int encoded = std::stoi(std::string(key.substr(4 + 4 * j, 4)));
    const int code = encoded - static_cast<unsigned char>(j < offset.size() ? offset[j] : '0');
    if (code <= 0) return {};
    AppendUtf8(name, static_cast<unsigned>(code));
  }
  return name;
}

}  // namespace qv
