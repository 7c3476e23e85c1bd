// TStoreData: the record's lock. Every write of a stored record takes it
// before it reads the record, inside the transaction it commits in, so that
// what it joins, checks, computes and posts is the record as the write
// before it left it. A record a road loaded before it took the lock is
// written only while it is stored as it was loaded.
#include <algorithm>
#include <cstdint>
#include <cstring>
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

// One step of the digest: a word mixed into `hash`.
uint64_t Mix(uint64_t hash, uint64_t word) {
  hash = (hash ^ word) * 0x9e3779b97f4a7c15ULL;
  return hash ^ (hash >> 29);
}

// The bytes of `text` from `at`, eight at most; the rest of the word zeros.
uint64_t Word(std::string_view text, size_t at) {
  uint64_t w = 0;
  std::memcpy(&w, text.data() + at, std::min<size_t>(8, text.size() - at));
  return w;
}

// The length first, so that two texts never read as one; then a word at a time.
uint64_t MixText(uint64_t hash, std::string_view text) {
  hash = Mix(hash, text.size());
  for (size_t at = 0; at < text.size(); at += 8) hash = Mix(hash, Word(text, at));
  return hash;
}

uint64_t MixNumber(uint64_t hash, double number) {
  uint64_t w = 0;
  std::memcpy(&w, &number, sizeof number);
  return Mix(hash, w);
}

// A name in any case: the ASCII capitals of a word are lowered together.
uint64_t MixName(uint64_t hash, std::string_view name) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  hash = Mix(hash, name.size());
  for (size_t at = 0; at < name.size(); at += 8) {
    const uint64_t w = Word(name, at);
    const uint64_t low7 = w & ~kHigh;
    // The high bit of each byte below 0x80 that is 'A'..'Z'.
    const uint64_t capital = ((low7 + (0x80 - 'A') * kOnes) ^ (low7 + (0x80 - 'Z' - 1) * kOnes)) & ~w & kHigh;
    hash = Mix(hash, w | (capital >> 2));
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
    uint64_t h = MixName(0xcbf29ce484222325ULL, r.FieldName);
    h = MixNumber(h, r.RecordId);
    h = Mix(h, static_cast<uint32_t>(r.RowNo));
    // A source field's text is its master's: the record holds the key.
    if (r.SourceKey) h = MixNumber(h, r.IdValue);
    else h = MixText(h, r.Value);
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
