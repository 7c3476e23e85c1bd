/*
 * Maps column kinds to letters, sorts driver errors by their SQLSTATE and masks secrets in
 * messages.
 */
#include "platform/sql/SqlTypes.h"

namespace qv::sql {

char KindLetter(FieldKind kind) {
  switch (kind) {
    case FieldKind::Character: return 'c';
    case FieldKind::Numeric: return 'n';
    case FieldKind::DateTime: return 'd';
    case FieldKind::Memo: return 't';
    case FieldKind::Blob: return 'i';
    case FieldKind::Boolean: return 'b';
  }
  return 'c';
}

bool SqlError::Retryable() const {
  if (connectionLost_) return true;
  // 40001 serialization failure, 40P01 deadlock (PostgreSQL), 40001/HY000 deadlock texts elsewhere.
  return sqlState_ == "40001" || sqlState_ == "40P01" || sqlState_.rfind("08", 0) == 0;
}

bool SqlError::DeadlockVictim() const {
  // The message is searched too, since a lock wait time-out may come under another state than
  // these two.
  return sqlState_ == "40001" || sqlState_ == "40P01" ||
         std::string_view(what()).find("try restarting transaction") != std::string_view::npos;
}

bool SqlError::ConnectMayPass() const {
  // The class is tested by prefix, so "28000" and "28P01" both fail it; an unknown, empty state
  // counts as worth another try.
  return sqlState_.rfind("28", 0) != 0 && sqlState_ != "3D000" && sqlState_ != "42000" &&
         sqlState_ != kServerSettingState;
}

bool SqlError::TableMissing() const { return sqlState_ == "42P01" || sqlState_ == "42S02"; }

std::string WithoutSecret(std::string text, const std::string& secret) {
  if (secret.empty()) return text;
  // Searching on behind the three asterisks keeps a secret such as "*" from matching its own mask
  // forever.
  for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
    text.replace(at, secret.size(), "***");
  }
  return text;
}

}  // namespace qv::sql
