// The expression engine's variables as a source of values for the Word
// print-form writer, which lies below the engine and so cannot read it.
#pragma once

#include "output/uMSWord.h"

namespace qv {

class TEVAL;

// The variables of `engine` (borrowed; it must outlive the source), each as
// row 1 with its type letter, in order of registration; nothing for none.
TWordValues WordValuesOf(const TEVAL* engine);

}  // namespace qv
