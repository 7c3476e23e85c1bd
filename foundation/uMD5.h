// MD5 digests (RFC 1321) of texts. An IMD5 is made by NewMD5Digest, shared by
// reference and freed with its last reference. One digest is not safe for
// concurrent use; separate digests are independent.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace qv {

class IMD5 {
 public:
  virtual ~IMD5() = default;
  // Adds the bytes (UTF-8) of the text; an empty text adds nothing.
  virtual void Update(std::string_view text) = 0;
  // Finishes the digest: its 16 bytes as 32 upper-case hexadecimal digits.
  // Later calls answer the same text.
  virtual std::string AsString() = 0;
};

// A new, initialised digest.
std::shared_ptr<IMD5> NewMD5Digest();

}  // namespace qv
