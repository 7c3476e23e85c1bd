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

// The number that the published report API's token clients share, where the
// environment gives it (QV_PUBLISHED_API_TOKEN_NUMBER); "" when not set, for
// there is no built-in one (the server's qvprops.xml may set it instead).
// Never traced or logged.
std::string PublishedApiTokenNumber();
void SetPublishedApiTokenNumber(std::string number);

}  // namespace qv
