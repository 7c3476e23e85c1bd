// Process-wide deployment settings that foundation needs. The field-encryption
// key is read once from the environment (QV_FIELD_ENCRYPTION_KEY) unless the
// host sets it first; it is never traced or logged. Safe across threads.
#pragma once

#include <string>

namespace qv {

// The installation's field-encryption key, used by the field encryption and
// by EncryptStr/DecryptStr alike.
std::string FieldEncryptionKey();
void SetFieldEncryptionKey(std::string key);

}  // namespace qv
