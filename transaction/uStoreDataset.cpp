#include "transaction/uStoreDataset.h"

#include "database/uDBManager.h"

namespace qv {

void TStoreDataset::Take(TDBManager& dbm) {
  reset();
  // Without a back-end the dataset could not be made: raised here, where the
  // store takes it, as before.
  if (!dbm.Connection || !dbm.Connection->Backend) {
    made_ = dbm.GetXDS();
    return;
  }
  connection_ = dbm.Connection;
  gf_ = &dbm.gf;
}

TStoreDataset& TStoreDataset::operator=(std::unique_ptr<TXDS> made) {
  reset();
  made_ = std::move(made);
  return *this;
}

void TStoreDataset::reset() {
  made_.reset();
  connection_ = nullptr;
  gf_ = nullptr;
}

TXDS* TStoreDataset::get() const {
  if (!made_ && connection_) made_ = std::make_unique<TXDS>("xdsstore", connection_, gf_);
  return made_.get();
}

}  // namespace qv
