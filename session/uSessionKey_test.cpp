#include <gtest/gtest.h>
#include <openssl/hmac.h>

#include <string>
#include <thread>
#include <vector>

#include "base/uBase64.h"
#include "foundation/uDateTime.h"
#include "foundation/uKeyParts.h"
#include "session/uSessionKey.h"

namespace qv::testing {
namespace {

// The library's one-shot HMAC-SHA256 of the same label and data.
std::string ReferenceMac(const std::string& secret, const std::string& labelled) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(labelled.data()), labelled.size(), mac, &length);
  return Base64Url(std::string(reinterpret_cast<char*>(mac), length));
}

// Keys issued before stay readable: the MAC is the standard HMAC-SHA256 for
// every length of secret (short, one block, longer than a block, which is
// hashed first) and of data.
TEST(SessionKeyMac, IsTheStandardHmacForEverySecretLength) {
  const std::vector<std::string> secrets = {"", "s", std::string(63, 'a'), std::string(64, 'b'),
                                            std::string(65, 'c'), std::string(200, '\xee')};
  const std::vector<std::string> data = {"", "fs1admin.260101120000.nonce", std::string(1000, 'x')};
  for (const std::string& secret : secrets)
    for (const std::string& d : data)
      EXPECT_EQ(KeyMac(TKeyKind::Session, secret, d), ReferenceMac(secret, "appsessionkey\n" + d))
          << "secret of " << secret.size() << " bytes, data of " << d.size();
}

// Threads share the digest and keep their own context.
TEST(SessionKeyMac, KeysMadeOnManyThreadsReadBack) {
  const std::string secret = "threads secret";
  std::vector<std::thread> threads;
  std::vector<int> bad(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const std::string text = "s" + std::to_string(t) + "u" + std::to_string(i);
        const std::string key = MakeKey(TKeyKind::Session, secret, text, KeyTimeId(Now()));
        const auto read = ReadKey(TKeyKind::Session, secret, key);
        if (!read || read->text != text || ReadKey(TKeyKind::SSO, secret, key)) ++bad[t];
      }
    });
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(bad[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace qv::testing
