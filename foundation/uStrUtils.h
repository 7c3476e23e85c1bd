// Kept for the units that still include it by this name; the header's home is
// base/uStrUtils.h, below the platform layers. Include that one instead.
#pragma once

#include "base/uStrUtils.h"
