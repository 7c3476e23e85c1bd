// A dataset of the store made when it is first used. A store takes ten
// datasets for its form type, and a call uses a few of them: the others
// cost their making and freeing on every call for nothing.
//
// Taken (Take) it stands for a dataset on the connection and call state of
// that moment, and is true as the taken dataset was; the dataset itself is
// made on the first use, on that connection. Not safe across threads (as the
// store that owns it).
#pragma once

#include <memory>

#include "database/uXDS.h"

namespace qv {

class TDBManager;

class TStoreDataset {
 public:
  TStoreDataset() = default;
  TStoreDataset(const TStoreDataset&) = delete;
  TStoreDataset& operator=(const TStoreDataset&) = delete;

  // Takes a dataset of `dbm`'s current connection; raises what TDBManager::GetXDS
  // raises without a connection, as the dataset's making would.
  void Take(TDBManager& dbm);
  // Holds `made` (owned) as the dataset.
  TStoreDataset& operator=(std::unique_ptr<TXDS> made);
  // Frees the dataset, made or not; false after.
  void reset();

  // The dataset, made now when it is taken and not made yet; null when none is taken.
  TXDS* get() const;
  TXDS* operator->() const { return get(); }
  TXDS& operator*() const { return *get(); }
  explicit operator bool() const { return made_ || connection_; }
  // Whether the dataset has been made: one not made needs no closing.
  bool Made() const { return made_ != nullptr; }

 private:
  mutable std::unique_ptr<TXDS> made_;
  TConnection* connection_ = nullptr;  // borrowed, as a dataset's own
  TGeneralFunctions* gf_ = nullptr;
};

}  // namespace qv
