// TStoreData: values that a form declares free of duplicates. The
// validation finds no other record holding the value; the save checks it
// again as it writes it, under a lock on the table, field and value held to
// the commit, so that two saves of one value at once (on one host or on
// several over one database) store it once.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uCommittedRead.h"
#include "database/uDBManager.h"
#include "database/uNamedLock.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "structure/uStructDef.h"
#include "transaction/uStoreData.h"

namespace qv {

namespace {

// A save of the value waits this long for another one to commit.
constexpr std::chrono::seconds kUniqueValueWait{30};
// The values of one field share this many locks, so that a transaction
// that saves many records holds a bounded number of them (the server's lock
// table is shared by all its sessions); two values that share one only wait
// for each other.
constexpr uint64_t kLockBuckets = 1024;

// The text two equal values share: a number in one form, a date as bound.
std::string NumberKey(const std::string& text) {
  char out[40];
  std::snprintf(out, sizeof out, "%.15g", std::strtod(text.c_str(), nullptr));
  return out;
}

// A hash that every host computes alike (FNV-1a).
uint64_t StableHash(const std::string& text) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return h;
}

}  // namespace

std::optional<TStoreData::TDuplicateQuery> TStoreData::DuplicateQuery(const TFld& f, const std::string& value,
                                                                      double idValue, int RowNo) const {
  if (f.ModeofEntry == "autogenerate" && NoAutoGenStr.find(";" + f.FieldName + ";") == std::string::npos)
    return std::nullopt;  // numbered at save
  if (f.Tablename.empty()) return std::nullopt;
  const std::string& type = f.DataType;
  if (type != "c" && type != "n" && type != "d") return std::nullopt;
  const std::string stored = f.EncryptValue ? gf().EncryptFldValue(value, type) : value;
  TDuplicateQuery q;
  q.sql = "Select " + f.FieldName + " from " + CompanyName() + f.Tablename + " where ";
  q.param = stored;
  q.letter = type;
  if (type == "c" && idValue == 0) {
    q.sql += gf().SQLLower + "(" + f.FieldName + ") = :S";
    q.param = LowerCase(Trim(stored));
  } else {
    q.sql += f.FieldName + " = :S";
    if (type == "c") {
      q.param = FloatToFixedText(idValue);
      q.letter = "n";
    } else if (type == "d" && Trim(stored).empty()) {
      q.param = gf().DummyDate;
    }
  }
  if (LastSavedRecordId != 0)
    q.sql += " and " + f.Tablename + "ID <> " + FloatToFixedText(GetParentDocId(f.FrameNo, f.AsGrid ? RowNo : 1));
  return q;
}

void TStoreData::ClaimUniqueValue(pFld f, int RowNo, std::string caption, std::function<void()> refused) {
  for (TUniqueClaim& c : uniqueClaims_) {
    if (c.fld != f || c.row != RowNo) continue;
    c.caption = std::move(caption);
    c.refused = std::move(refused);
    return;
  }
  uniqueClaims_.push_back({f, RowNo, std::move(caption), std::move(refused)});
}

void TStoreData::HoldUniqueValues() {
  std::vector<TUniqueClaim> claims = std::move(uniqueClaims_);
  uniqueClaims_.clear();
  struct TCheck {
    std::string lock;
    std::unique_ptr<TXDS> query;
    const TUniqueClaim* claim;
  };
  std::vector<TCheck> checks;
  const std::string dbType = dbm().Connection ? dbm().Connection->DbType : std::string();
  const bool locks = !TNamedLock::TrySql(dbType).empty();
  for (const TUniqueClaim& c : claims) {
    const int at = GetFieldIndex(c.fld->FieldName, c.row);
    if (at < 0) continue;
    const TFieldRec& r = *FieldList[static_cast<size_t>(at)];
    const std::optional<TDuplicateQuery> dq = DuplicateQuery(*c.fld, r.Value, r.IdValue, c.row);
    if (!dq) continue;
    std::unique_ptr<TXDS> q = dbm().GetXDS();
    q->SetSqlText(dq->sql);
    q->AssignParam(0, dq->param, dq->letter);
    std::string key = q->BoundParams().at(0).value.value_or("");
    if (!locks) {
      // This engine takes no named lock: the check is made again alone.
    } else if (dq->letter == "n") {
      key = NumberKey(key);
    } else if (dq->letter == "c") {
      // Equal as the check compares them: lower case as the engine writes it.
      std::unique_ptr<TXDS> lower = dbm().GetXDS();
      lower->SetSqlText("select " + gf().SQLLower + "(:S) as v");
      lower->AssignParam(0, key, "c");
      lower->open();
      key = lower->isempty() ? key : lower->Fields(0).AsString();
    }
    const uint64_t bucket = StableHash(key) % kLockBuckets;
    checks.push_back({"unique/" + LowerCase(CompanyName() + c.fld->Tablename) + "/" + LowerCase(c.fld->FieldName) +
                          "/" + std::to_string(bucket),
                      std::move(q), &c});
  }
  // One order for every save, so that two saves never wait for each other's locks.
  std::sort(checks.begin(), checks.end(), [](const TCheck& a, const TCheck& b) { return a.lock < b.lock; });
  std::vector<std::unique_ptr<TNamedLock>> held;
  for (const TCheck& c : checks) {
    if (!locks) break;
    held.push_back(std::make_unique<TNamedLock>(
        dbm(), c.lock, kUniqueValueWait,
        "Another save of the same " + c.claim->caption + " is under way; please save again."));
  }
  for (const TCheck& c : checks) {
    if (!FindsRowNow(dbm(), *c.query)) continue;
    if (c.claim->refused) c.claim->refused();
    throw QvException("Duplicate values are not allowed in " + c.claim->caption);
  }
}

}  // namespace qv
