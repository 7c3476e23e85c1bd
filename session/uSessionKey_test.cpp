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

// A key read once is read again from what was kept, but only the very key,
// as its own kind and under the secret it verified under; its marker's name
// follows the secret asked with. More keys than are kept still read.
TEST(SessionKeyMac, AKeyReadBeforeCountsOnlyForItsKindAndSecret) {
  const std::string secret = "kept secret", other = "kept secreu";
  const std::string key = MakeKey(TKeyKind::Session, secret, "s1admin", "20260101120000");
  const std::string fileName = KeyFileName(secret, key);
  for (int i = 0; i < 2; ++i) {
    const auto read = ReadKey(TKeyKind::Session, secret, key);
    ASSERT_TRUE(read) << "read " << i;
    EXPECT_EQ(read->text, "s1admin");
    EXPECT_EQ(read->timeId, "20260101120000");
    EXPECT_EQ(KeyFileName(secret, key), fileName);
  }
  std::string lastChanged = key, partChanged = key;
  lastChanged.back() = lastChanged.back() == 'A' ? 'B' : 'A';
  partChanged[0] = partChanged[0] == 'A' ? 'B' : 'A';
  const struct {
    const char* what;
    TKeyKind kind;
    std::string secret, key;
  } refused[] = {
      {"another secret", TKeyKind::Session, other, key},
      {"no secret", TKeyKind::Session, "", key},
      {"another kind", TKeyKind::SSO, secret, key},
      {"mac changed", TKeyKind::Session, secret, lastChanged},
      {"text changed", TKeyKind::Session, secret, partChanged},
      {"cut short", TKeyKind::Session, secret, key.substr(0, key.size() - 1)},
      {"longer", TKeyKind::Session, secret, key + "A"},
  };
  for (const auto& c : refused) EXPECT_FALSE(ReadKey(c.kind, c.secret, c.key)) << c.what;
  EXPECT_NE(KeyFileName(other, key), fileName);
  EXPECT_TRUE(ReadKey(TKeyKind::Session, secret, key));

  std::vector<std::string> many;
  for (int i = 0; i < 5000; ++i)
    many.push_back(MakeKey(TKeyKind::Session, secret, "u" + std::to_string(i), "20260101120000"));
  int unread = 0;
  for (int round = 0; round < 2; ++round)
    for (size_t i = 0; i < many.size(); ++i) {
      const auto read = ReadKey(TKeyKind::Session, secret, many[i]);
      if (!read || read->text != "u" + std::to_string(i)) ++unread;
    }
  EXPECT_EQ(unread, 0);
  EXPECT_FALSE(ReadKey(TKeyKind::Session, other, many.back()));
}

// The session check's read of a key answers as ReadKey and KeyFileName do,
// for keys and secrets asked in turn on one thread: a key read last never
// answers for another key or under another secret.
TEST(SessionKeyMac, ASessionKeyReadInTurnIsEachKeysOwnUnderItsSecret) {
  const std::string secret = "turn secret", other = "turn secreu";
  const std::string alice = MakeKey(TKeyKind::Session, secret, "s1alice", "20260101120000");
  const std::string bob = MakeKey(TKeyKind::Session, secret, "s2bob", "20260101120001");
  const std::string sso = MakeKey(TKeyKind::SSO, secret, "s1alice", "20260101120000");
  std::string forged = alice;
  forged.back() = forged.back() == 'A' ? 'B' : 'A';
  const struct {
    const char* what;
    std::string secret, key;
    const char* text;  // nullptr: refused
  } cases[] = {
      {"alice", secret, alice, "s1alice"},   {"alice again", secret, alice, "s1alice"},
      {"bob after alice", secret, bob, "s2bob"}, {"alice after bob", secret, alice, "s1alice"},
      {"alice under another secret", other, alice, nullptr}, {"alice's mac changed", secret, forged, nullptr},
      {"alice's text as an SSO key", secret, sso, nullptr}, {"alice after those", secret, alice, "s1alice"},
      {"alice cut short", secret, alice.substr(0, alice.size() - 1), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::shared_ptr<const TSessionKeyRead> read = ReadSessionKey(c.secret, c.key);
    if (!c.text) {
      EXPECT_FALSE(read);
      continue;
    }
    ASSERT_TRUE(read);
    EXPECT_EQ(read->contents.text, c.text);
    EXPECT_EQ(read->contents.timeId, ReadKey(TKeyKind::Session, c.secret, c.key)->timeId);
    EXPECT_EQ(read->fileName, KeyFileName(c.secret, c.key));
  }
}

}  // namespace
}  // namespace qv::testing
