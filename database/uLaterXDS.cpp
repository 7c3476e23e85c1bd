/*
 * Puts off building a dataset: the constructor checks the connection at once, while the first
 * get() reaches Make, which builds it from the kept name and pointers.
 */
#include "database/uLaterXDS.h"

#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"

namespace qv {

TLaterXDS::TLaterXDS(std::string name, TConnection* c, TGeneralFunctions* gfun)
    : name_(std::move(name)), connection_(c), gf_(gfun) {
  if (!c || !c->Backend || !gfun) throw QvException(kNoConnectionMessage);
}

// Defaulted here, where TXDS is complete, as destroying the held dataset requires.
TLaterXDS::TLaterXDS(TLaterXDS&&) noexcept = default;
TLaterXDS& TLaterXDS::operator=(TLaterXDS&&) noexcept = default;
TLaterXDS::~TLaterXDS() = default;

TXDS* TLaterXDS::Make() const {
  made_ = std::make_unique<TXDS>(name_, connection_, gf_, TXDS::TCheckedBefore{});
  return made_.get();
}

}  // namespace qv
