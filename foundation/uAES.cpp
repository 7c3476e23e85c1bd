/*
 * Turns text into hexadecimal cipher text and back, both directions sharing one cipher routine.
 * Encrypting frames the text with its length, pads it to whole blocks, runs the cipher and
 * hex-encodes; decrypting undoes these steps in reverse, and the stored length tells text from
 * padding.
 */
#include "foundation/uAES.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "base/uHex.h"
#include "base/uQvException.h"

namespace qv {

namespace {

constexpr size_t kBlock = 16;

// The cipher reads 16 key bytes whatever the text's length, so the result must be exactly that
// long.
std::string KeyBytes(std::string_view key) {
  std::string k(key.substr(0, kBlock));
  k.resize(kBlock, '\0');
  return k;
}

// Runs AES-128-ECB without padding over whole blocks.
std::string Crypt(const std::string& input, std::string_view key, bool encrypt) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
  const std::string k = KeyBytes(key);
  std::string out(input.size() + kBlock, '\0');
  int len = 0, tail = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  // Each step runs only if the one before succeeded. Padding is switched off before any data goes
  // in; left on, encrypting would append a further block.
  if (!ctx ||
      EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr,
                        reinterpret_cast<const unsigned char*>(k.data()), nullptr, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
      EVP_CipherUpdate(ctx.get(), o, &len, reinterpret_cast<const unsigned char*>(input.data()),
                       static_cast<int>(input.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), o + len, &tail) != 1)
    throw QvException("AES operation failed");
  out.resize(static_cast<size_t>(len + tail));
  return out;
}

}  // namespace

std::string AESEncryptToHex(std::string_view plain, std::string_view key) {
  const uint32_t n = static_cast<uint32_t>(plain.size());
  std::string data = {char(n & 0xFF), char((n >> 8) & 0xFF), char((n >> 16) & 0xFF),
                      char((n >> 24) & 0xFF)};
  data.append(plain);
  // Rounds up to whole blocks: 10 characters make 14 bytes, padded to 16; 13 make 17, padded to
  // 32. Empty text still fills one block.
  data.resize((data.size() + kBlock - 1) / kBlock * kBlock, '\0');
  const std::string cipher = Crypt(data, key, true);
  return HexText(cipher);
}

std::string AESDecryptFromHex(std::string_view hex, std::string_view key) {
  // A block is 32 hex digits, so passing this leaves at least 16 bytes to read the length from.
  if (hex.empty() || hex.size() % (2 * kBlock) != 0) throw QvException("Invalid cipher text");
  const std::optional<std::string> cipher = HexBytes(hex);
  if (!cipher) throw QvException("Invalid cipher text");
  const std::string data = Crypt(*cipher, key, false);
  const auto* b = reinterpret_cast<const unsigned char*>(data.data());
  const uint32_t n = b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t(b[3]) << 24);
  // The size is at least 16 here, so the subtraction cannot wrap; one block allows a length of up
  // to 12.
  if (n > data.size() - 4) throw QvException("Invalid cipher text");
  return data.substr(4, n);
}

}  // namespace qv
