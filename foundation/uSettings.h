// Process-wide deployment settings. Each is read once from the environment
// unless the host sets it first; none is ever traced or logged. Safe across
// threads.
#pragma once

#include <string>

namespace qv {

// The installation's field-encryption key, used by the field encryption and
// by EncryptStr/DecryptStr alike.
std::string FieldEncryptionKey();
void SetFieldEncryptionKey(std::string key);

// The number that the published report API's token clients share
// (QV_PUBLISHED_API_TOKEN_NUMBER, default kDefaultPublishedApiTokenNumber);
// never traced or logged.
inline constexpr const char* kDefaultPublishedApiTokenNumber = "472915038624";
std::string PublishedApiTokenNumber();
void SetPublishedApiTokenNumber(std::string number);

}  // namespace qv
