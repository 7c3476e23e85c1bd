// Field-encryption members of TGeneralFunctions.
#include "base/uStrUtils.h"
#include "foundation/uAES.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uSettings.h"

namespace qv {

namespace {
bool IsTextType(std::string_view dataType) {
  return SameText(dataType, "c") || SameText(dataType, "t");
}
}  // namespace

std::string TGeneralFunctions::EncryptFldValue(std::string_view Value,
                                               std::string_view DataType) const {
  if (Value.empty() || !IsTextType(DataType)) return std::string(Value);
  return AESEncryptToHex(Value, FieldEncryptionKey());
}

std::string TGeneralFunctions::DecryptFldValue(std::string_view Value,
                                               std::string_view DataType) const {
  if (Value.empty() || !IsTextType(DataType)) return std::string(Value);
  try {
    return AESDecryptFromHex(Value, FieldEncryptionKey());
  } catch (const QvException&) {
    return std::string(Value);  // a value stored before encryption was switched on
  }
}

std::string TGeneralFunctions::DecryptStr(std::string_view hex) const {
  return Trim(AESDecryptFromHex(hex, FieldEncryptionKey()));
}

std::string TGeneralFunctions::EncryptStr(std::string_view text) const {
  return AESEncryptToHex(text, FieldEncryptionKey());
}

namespace {
constexpr std::string_view kProtected = "aes:";
}  // namespace

std::string TGeneralFunctions::ProtectedSecret(std::string_view plain) {
  if (plain.empty()) return {};
  return std::string(kProtected) + AESEncryptToHex(plain, FieldEncryptionKey());
}

std::string TGeneralFunctions::RevealedSecret(std::string_view stored) {
  if (stored.substr(0, kProtected.size()) != kProtected) return std::string(stored);
  return AESDecryptFromHex(stored.substr(kProtected.size()), FieldEncryptionKey());
}

}  // namespace qv
