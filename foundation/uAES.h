// The system's symmetric encryption of stored values: AES-128 in ECB mode over
// the 4-byte little-endian plain length followed by the plain text, the last
// block zero-padded; the key text cut or zero-padded to 16 bytes; the cipher
// as upper-case hexadecimal text. Kept in this form because stored data was
// written with it. Free functions; safe across threads. Keys are never traced.
#pragma once

#include <string>
#include <string_view>

namespace qv {

std::string AESEncryptToHex(std::string_view plain, std::string_view key);
// The plain text of AESEncryptToHex's output; raises QvException for a text
// that is not such a cipher (bad hexadecimal, length, or plain length).
std::string AESDecryptFromHex(std::string_view hex, std::string_view key);

}  // namespace qv
