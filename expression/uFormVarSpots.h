// The variables the form engine registers on every row and every call, as
// spots: their names hashed once, their last places remembered.
#pragma once

#include "expression/uVarSlots.h"

namespace qv {

const TVarSpot& ActiveRowVar();
const TVarSpot& ActivePRowVar();
const TVarSpot& ActiveFrameVar();
const TVarSpot& ActiveFieldVar();
const TVarSpot& RecordIdVar();
const TVarSpot& OnSaveVar();

}  // namespace qv
