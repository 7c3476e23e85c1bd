// Kept for the units that still include it by this name; the header's home is
// base/uXmlEscape.h, below the platform layers. Include that one instead.
#pragma once

#include "base/uXmlEscape.h"
