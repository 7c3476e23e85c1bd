// Fills the expression hooks of the structure definitions (StructDefLinks):
// preparing a field's expression and registering a variable go to the
// definition's evaluator. Call once at start-up, before the first call runs.
#pragma once

namespace qv {

void FillStructDefExpressionLinks();

}  // namespace qv
