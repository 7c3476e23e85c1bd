// A dataset made at its first use, for an owner that keeps datasets few
// calls use.
#pragma once

#include <memory>
#include <string>

namespace qv {

struct TConnection;
class TGeneralFunctions;
class TXDS;

// Made as TDBManager::GetXDS would have made it when this was made: its
// name, connection and the check of the connection are taken then.
class TLaterXDS {
 public:
  TLaterXDS() = default;
  // Raises as TXDS's constructor when `c` or its back-end is missing.
  TLaterXDS(std::string name, TConnection* c, TGeneralFunctions* gfun);
  TLaterXDS(TLaterXDS&&) noexcept;
  TLaterXDS& operator=(TLaterXDS&&) noexcept;
  ~TLaterXDS();

  TXDS* get() const { return made_ ? made_.get() : Make(); }
  TXDS* operator->() const { return get(); }
  TXDS& operator*() const { return *get(); }
  // Whether it has been used (made).
  bool Made() const { return made_ != nullptr; }

 private:
  TXDS* Make() const;
  std::string name_;
  TConnection* connection_ = nullptr;
  TGeneralFunctions* gf_ = nullptr;
  mutable std::unique_ptr<TXDS> made_;
};

}  // namespace qv
