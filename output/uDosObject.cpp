#include "output/uDosObject.h"

#include "foundation/uQvException.h"

namespace qv {

void TDosObject::PrepareDoc() { throw QvException("TDosObject.PrepareDoc is not available yet"); }

void TDosObject::Print() { throw QvException("TDosObject.Print is not available yet"); }

}  // namespace qv
