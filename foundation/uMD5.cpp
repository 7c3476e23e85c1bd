/*
 * Runs MD5 on an OpenSSL context that the constructor starts, Update feeds and the first AsString
 * finishes; the kept text then marks the digest as closed.
 */
#include "foundation/uMD5.h"

#include <openssl/evp.h>

#include "base/uHex.h"
#include "base/uQvException.h"

namespace qv {

namespace {

class TMD5 : public IMD5 {
 public:
  TMD5() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr) != 1)
      throw QvException("MD5 digest cannot be created");
  }
  ~TMD5() override { EVP_MD_CTX_free(ctx_); }
  // The object owns ctx_, so a copy would free it twice.
  TMD5(const TMD5&) = delete;
  TMD5& operator=(const TMD5&) = delete;

  void Update(std::string_view text) override {
    // Text that arrives after AsString is ignored, since a finished context must not be updated.
    if (!text.empty() && result_.empty()) EVP_DigestUpdate(ctx_, text.data(), text.size());
  }

  std::string AsString() override {
    if (result_.empty()) {
      unsigned char digest[EVP_MAX_MD_SIZE];
      unsigned int len = 0;
      EVP_DigestFinal_ex(ctx_, digest, &len);
      result_ = HexText(std::string_view(reinterpret_cast<char*>(digest), len));
    }
    return result_;
  }

 private:
  EVP_MD_CTX* ctx_;
  std::string result_;
};

}  // namespace

std::shared_ptr<IMD5> NewMD5Digest() { return std::make_shared<TMD5>(); }

}  // namespace qv
