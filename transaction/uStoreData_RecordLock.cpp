// TStoreData: the record's lock. Every write of a stored record takes it
// before it reads the record, inside the transaction it commits in, so that
// what it joins, checks, computes and posts is the record as the write
// before it left it. A record a road loaded before it took the lock is
// written only while it is stored as it was loaded.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "foundation/uGeneralFunctions.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"

namespace qv {

void TStoreData::TakeRecordLock(double RecordId) {
  if (RecordId <= 0) return;
  // Outside a transaction the lock would end with its statement.
  if (!dbm().InTransaction())
    throw QvException("Record " + IdText(RecordId) + " of form " + fTransType +
                      " is read for a write outside its transaction");
  // The form's lock first, then the record's: every write waits in one order.
  KeepFormLock();
  if (const std::string missing = MissingRecordText(RecordId, true); !missing.empty()) throw QvException(missing);
  lockedRecord_ = RecordId;
  Trace("The record " + IdText(RecordId) + " is locked to the end of the transaction");
}

void TStoreData::LockToLoad(double RecordId) {
  if (RecordId <= 0 || !dbm().InTransaction() || !MissingRecordText(RecordId).empty()) return;
  TakeRecordLock(RecordId);
}

namespace {

// FNV-1a over `bytes`, from `hash` on.
uint64_t Fnv(uint64_t hash, const void* bytes, size_t size) {
  const auto* b = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < size; ++i) hash = (hash ^ b[i]) * 0x100000001b3ULL;
  return hash;
}

// The length first, so that two texts never read as one.
uint64_t Fnv(uint64_t hash, std::string_view text) {
  const uint64_t size = text.size();
  return Fnv(Fnv(hash, &size, sizeof size), text.data(), text.size());
}

// A name in any case.
uint64_t FnvName(uint64_t hash, std::string_view name) {
  const uint64_t size = name.size();
  hash = Fnv(hash, &size, sizeof size);
  for (const char c : name) {
    const unsigned char b = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    hash = (hash ^ b) * 0x100000001b3ULL;
  }
  return hash;
}

}  // namespace

void TStoreData::NoteLoadedRecord() {
  loadedUnlocked_ = 0;
  if (ChildTrans || readLatest_ || RecId <= 0) return;
  if (dbm().InTransaction() && lockedRecord_ == RecId) return;
  loadedUnlocked_ = RecId;
  loadedDigest_ = ValuesDigest();
}

uint64_t TStoreData::ValuesDigest() const {
  uint64_t sum = 0;
  for (const auto& owned : FieldList) {
    const TFieldRec& r = *owned;
    if (r.TableName.empty() || r.RecordId == 0) continue;
    uint64_t h = FnvName(0xcbf29ce484222325ULL, r.FieldName);
    h = Fnv(h, &r.RecordId, sizeof r.RecordId);
    h = Fnv(h, &r.RowNo, sizeof r.RowNo);
    // A source field's text is its master's: the record holds the key.
    if (r.SourceKey) h = Fnv(h, &r.IdValue, sizeof r.IdValue);
    else h = Fnv(h, r.Value);
    // A sum, so that the order of the values does not count.
    sum += h;
  }
  return sum;
}

bool TStoreData::ReadsLatest(double RecordId) const {
  return readLatest_ || (RecordId > 0 && RecordId == lockedRecord_ && dbm().InTransaction());
}

std::string TStoreData::LatestRead(const std::string& select, double RecordId) const {
  if (!ReadsLatest(RecordId) || !IsMySqlFamily(connection->DbType)) return select;
  return RowLockSql(connection->DbType, gf().forupdate, select);
}

}  // namespace qv
