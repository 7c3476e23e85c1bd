// The one rule for files the action engine and the print runner make or
// read on a name that may come from a form value, a variable or a request:
// the file stays inside the services' folder (InsideServicesFolder, which
// lives with the other file helpers so that the print renderers use it too).
#pragma once

#include "foundation/uFileUtils.h"
