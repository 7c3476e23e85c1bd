// AES, MD5 and the field encryption of TGeneralFunctions.
#include <gtest/gtest.h>

#include <vector>

#include "base/uQvException.h"
#include "foundation/uAES.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uMD5.h"
#include "foundation/uSettings.h"

namespace qv {
namespace {

TEST(AES, KnownVectorAndFraming) {
  // An empty text is one block of zero bytes (length 0, zero padding): the
  // zero-key zero-block vector of AES-128.
  EXPECT_EQ(AESEncryptToHex("", ""), "66E94BD4EF8A2C3B884CFA59CA342B2E");
  EXPECT_EQ(AESEncryptToHex("", std::string(16, '\0') + "cut"), "66E94BD4EF8A2C3B884CFA59CA342B2E");
  EXPECT_EQ(AESEncryptToHex("12345678901", "k").size(), 32u);  // 4 + 11 bytes: one block
  // The length takes 4 bytes, so 12 characters fill one 16-byte block exactly, which is 32 hex
  // digits. The 13 characters of the next case make 17 bytes and need a second block, hence 64.
  EXPECT_EQ(AESEncryptToHex("123456789012", "k").size(), 32u);
  EXPECT_EQ(AESEncryptToHex("1234567890123", "k").size(), 64u);
}

TEST(AES, RoundTripAndBadCipher) {
  // The text of 100 characters covers several blocks: 104 bytes with the length, padded to 112, or
  // seven blocks.
  for (const std::string& plain : std::vector<std::string>{"", "a", "secret value", std::string(100, 'x'), "naïve ü"}) {
    // The keys lie below, at and above 16 bytes; each must work for both directions without the
    // caller adjusting it.
    for (const char* key : {"", "short", "exactly16bytes!!", "a key longer than sixteen"}) {
      const std::string hex = AESEncryptToHex(plain, key);
      EXPECT_EQ(AESDecryptFromHex(hex, key), plain);
    }
  }
  // Three ways not to be a cipher: a length that makes no whole block, a fitting length without
  // hex digits, and no text at all. Each must raise instead of returning some text.
  EXPECT_THROW(AESDecryptFromHex("XYZ", "k"), QvException);
  EXPECT_THROW(AESDecryptFromHex(std::string(32, 'G'), "k"), QvException);
  EXPECT_THROW(AESDecryptFromHex("", "k"), QvException);
  // A wrong key gives a length that does not fit the blocks.
  EXPECT_THROW(AESDecryptFromHex(AESEncryptToHex("hello", "right"), "wrong"), QvException);
}

TEST(AES, FieldEncryptionMembers) {
  // The key is set through a free function, not on the object. The comparison with AESEncryptToHex
  // below shows that gf encrypts with this very key.
  SetFieldEncryptionKey("test-field-key");
  TGeneralFunctions gf;
  const std::string stored = gf.EncryptFldValue("Alice", "c");
  EXPECT_NE(stored, "Alice");
  EXPECT_EQ(stored, AESEncryptToHex("Alice", "test-field-key"));
  // Encrypted under "c" and decrypted under "C": the case of the type letter makes no difference
  // here.
  EXPECT_EQ(gf.DecryptFldValue(stored, "C"), "Alice");
  EXPECT_EQ(gf.EncryptFldValue("12", "n"), "12");
  EXPECT_EQ(gf.EncryptFldValue("", "c"), "");
  EXPECT_EQ(gf.DecryptFldValue("plain text", "t"), "plain text");  // not a cipher: unchanged
  // Under "n" even a genuine cipher comes back as it is, matching the encrypting side, which
  // leaves "12" alone.
  EXPECT_EQ(gf.DecryptFldValue(stored, "n"), stored);
  // Blanks around the text do not survive the round trip, so this pair does not suit values whose
  // outer blanks matter.
  EXPECT_EQ(gf.DecryptStr(gf.EncryptStr("  padded  ")), "padded");
  // A stored credential: protected, read back from either form.
  const std::string secret = TGeneralFunctions::ProtectedSecret("s3cret pw");
  // rfind with position 0 tests only the front of the text. A value without this prefix, such as
  // "written before" below, is returned unchanged.
  EXPECT_EQ(secret.rfind("aes:", 0), 0u);
  EXPECT_EQ(secret.find("s3cret"), std::string::npos);
  EXPECT_EQ(TGeneralFunctions::RevealedSecret(secret), "s3cret pw");
  EXPECT_EQ(TGeneralFunctions::RevealedSecret("written before"), "written before");
  EXPECT_EQ(TGeneralFunctions::ProtectedSecret(""), "");
}

// The last two texts, of 62 and 80 bytes, go beyond one 64-byte MD5 block: 62 bytes leave no room
// for the padding and the 8-byte length, and 80 already fill more than a block. The digests are
// compared in upper case.
TEST(MD5, Rfc1321Vectors) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const auto& [text, digest] : vectors) {
    // A new digest for each text, because Update adds to what the object was given before.
    auto md5 = NewMD5Digest();
    md5->Update(text);
    EXPECT_EQ(md5->AsString(), digest) << text;
    EXPECT_EQ(md5->AsString(), digest);  // finishing twice answers the same
  }
  // The same message in pieces must give the digest of the whole, and an empty piece between them
  // must change nothing.
  auto parts = NewMD5Digest();
  parts->Update("message ");
  parts->Update("");
  parts->Update("digest");
  EXPECT_EQ(parts->AsString(), "F96B697D7CB7938D525A2F31AAF161D0");
}

}  // namespace
}  // namespace qv
